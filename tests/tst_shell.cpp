// The game shell without a window: start-up values, a new game, the tick's moves and
// clamps, firing, and the keyboard handlers.

#include "GameFixture.h"

#include <QtTest>

class ShellTest : public QObject
{
    Q_OBJECT

private slots:
    void loadGivesTheFirstGame()
    {
        GameFixture f;
        f.random.script = {0.5};
        f.load();
        const Game& g = f.game;
        QCOMPARE(int(g.playerx), 316); // (695 - 64) / 2 = 315.5, to the even 316
        QCOMPARE(int(g.playery), 374);
        QCOMPARE(int(g.enemy1x), 315); // floor(0.5 * 631)
        QCOMPARE(int(g.enemy1y), 0);
        QCOMPARE(int(g.enemy1blastx), 315);
        QCOMPARE(int(g.enemy1blasty), 64);
        QCOMPARE(int(g.score), 0);
        QCOMPARE(int(g.lives), 2);
        QCOMPARE(int(g.playing), -1);
        QCOMPARE(int(g.enemy1blasting), -1);
        QCOMPARE(int(g.blasting), 0);
        QCOMPARE(f.random.draws, 1);
        QCOMPARE(f.random.seeds, 0);
        QCOMPARE(f.window.titlePosition, QPointF(187.5, 126));
        QVERIFY(!f.window.timerOn);
        QCOMPARE(f.window.presents, 0);
        for (const Star& star : g.stars)
            QVERIFY(star.x == 0 && star.y == 0 && star.speed == 0);
    }

    void firstEnemyColumnIsTheSameOnEveryRun()
    {
        GameFixture first, second;
        first.random.script.clear();
        second.random.script.clear();
        first.load();
        second.load();
        QCOMPARE(first.game.enemy1x, second.game.enemy1x);
        QVERIFY(first.game.enemy1x >= 0 && first.game.enemy1x <= 630);
    }

    void newGameFloorsTheEnemyColumn_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("draw");
        QTest::addColumn<int>("playerx");
        QTest::addColumn<int>("enemy1x");
        QTest::newRow("695 wide, highest draw") << 695.0 << 0.9999999 << 316 << 630;
        QTest::newRow("695 wide, lowest draw") << 695.0 << 0.0 << 316 << 0;
        QTest::newRow("696 wide") << 696.0 << 0.5 << 316 << 316;
    }
    void newGameFloorsTheEnemyColumn()
    {
        QFETCH(double, width);
        QFETCH(double, draw);
        QFETCH(int, playerx);
        QFETCH(int, enemy1x);
        GameFixture f;
        f.window.width = width;
        f.random.script = {draw};
        f.game.init();
        QCOMPARE(int(f.game.playerx), playerx);
        QCOMPARE(int(f.game.enemy1x), enemy1x);
    }

    // The directory's bytes go to the sound player as they are, UTF-8 or not.
    void apppathEndsInOneSeparator_data()
    {
        QTest::addColumn<QByteArray>("directory");
        QTest::addColumn<QByteArray>("apppath");
        QTest::newRow("ordinary") << QByteArray("/opt/kestrune") << QByteArray("/opt/kestrune/");
        QTest::newRow("root") << QByteArray("/") << QByteArray("/");
        QTest::newRow("UTF-8") << QByteArray("/home/zo\xc3\xab/spiele") << QByteArray("/home/zo\xc3\xab/spiele/");
        QTest::newRow("Latin-1, not UTF-8") << QByteArray("/opt/k\xfcnstler") << QByteArray("/opt/k\xfcnstler/");
    }
    void apppathEndsInOneSeparator()
    {
        QFETCH(QByteArray, directory);
        QFETCH(QByteArray, apppath);
        GameFixture f;
        f.window.directory = directory;
        f.load();
        QCOMPARE(f.game.apppath, apppath);
        f.game.KeyDown(KeyCode::Enter);
        f.game.KeyDown(KeyCode::Space);
        f.ticks(1);
        QCOMPARE(f.sound.played.first(), apppath + "shoot.wav");
    }

    void initClearsKeysHeldAndTheShot()
    {
        GameFixture f;
        f.startPlaying();
        f.game.KeyDown(KeyCode::Left);
        f.game.KeyDown(KeyCode::Up);
        f.game.KeyDown(KeyCode::Space);
        f.ticks(1);
        QCOMPARE(int(f.game.blasting), -1);
        f.game.init();
        QCOMPARE(int(f.game.leftkey), 0);
        QCOMPARE(int(f.game.upkey), 0);
        QCOMPARE(int(f.game.firekey), 0);
        QCOMPARE(int(f.game.blasting), 0);
        const Int16 x = f.game.playerx;
        f.ticks(1);
        QCOMPARE(f.game.playerx, x); // the held key counts again only at its next key-down
    }

    void clampsHoldTheShipInside_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("startX");
        QTest::addColumn<int>("startY");
        QTest::addColumn<int>("endX");
        QTest::addColumn<int>("endY");
        QTest::newRow("right edge") << int(KeyCode::Right) << 628 << 200 << 631 << 200;
        QTest::newRow("bottom edge") << int(KeyCode::Down) << 300 << 370 << 300 << 374;
        QTest::newRow("left edge") << int(KeyCode::Left) << 3 << 200 << 0 << 200;
        QTest::newRow("top edge") << int(KeyCode::Up) << 300 << 5 << 300 << 0;
    }
    void clampsHoldTheShipInside()
    {
        QFETCH(int, key);
        QFETCH(int, startX);
        QFETCH(int, startY);
        QFETCH(int, endX);
        QFETCH(int, endY);
        GameFixture f;
        f.startPlaying();
        f.parkEverythingAwayFromShip();
        f.game.enemy1x = startX < 300 ? 600 : 0; // keep the enemy clear of the ship
        f.game.enemy1blastx = f.game.enemy1x;
        f.game.playerx = Int16(startX);
        f.game.playery = Int16(startY);
        f.game.KeyDown(Int16(key));
        for (int i = 0; i < 3; ++i) {
            f.ticks(1);
            QCOMPARE(int(f.game.playerx), endX);
            QCOMPARE(int(f.game.playery), endY);
        }
    }

    void shotLeavesFromWhereTheKeysPushedTheShip_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("blastx");
        QTest::addColumn<int>("blasty");
        QTest::newRow("pushed past the left edge") << int(KeyCode::Left) << 9 << 342;
        QTest::newRow("pushed past the top edge") << int(KeyCode::Up) << 16 << -39;
    }
    void shotLeavesFromWhereTheKeysPushedTheShip()
    {
        QFETCH(int, key);
        QFETCH(int, blastx);
        QFETCH(int, blasty);
        GameFixture f;
        f.startPlaying();
        f.parkEverythingAwayFromShip();
        f.game.enemy1x = 600;
        f.game.enemy1blastx = 600;
        f.game.playerx = 0;
        f.game.playery = key == KeyCode::Up ? 0 : 374;
        f.game.KeyDown(Int16(key));
        f.game.KeyDown(KeyCode::Space);
        // The shot is placed, drawn and moved within the tick: catch it where it was placed.
        f.game.Timer1_Timer();
        QCOMPARE(int(f.game.blastx), blastx);
        QCOMPARE(int(f.game.blasty), blasty - 35);
        QCOMPARE(int(f.game.playerx), 0);
        QCOMPARE(int(f.game.playery), key == KeyCode::Up ? 0 : 374);
        QCOMPARE(f.sound.played.first(), QByteArray("/opt/kestrune/shoot.wav"));
    }

    void oppositeArrowsCancel()
    {
        GameFixture f;
        f.startPlaying();
        f.parkEverythingAwayFromShip();
        f.game.playerx = 300;
        f.game.playery = 200;
        f.game.enemy1x = 0;
        for (Int16 key : {KeyCode::Left, KeyCode::Right, KeyCode::Up, KeyCode::Down})
            f.game.KeyDown(key);
        f.ticks(4);
        QCOMPARE(int(f.game.playerx), 300);
        QCOMPARE(int(f.game.playery), 200);
        f.game.KeyUp(KeyCode::Left);
        f.game.KeyUp(KeyCode::Up);
        f.ticks(1);
        QCOMPARE(int(f.game.playerx), 307);
        QCOMPARE(int(f.game.playery), 207);
    }

    void pressAndReleaseBetweenTicksMovesNothing()
    {
        GameFixture f;
        f.startPlaying();
        f.parkEverythingAwayFromShip();
        f.game.playerx = 300;
        f.ticks(1);
        f.game.KeyDown(KeyCode::Right);
        f.game.KeyUp(KeyCode::Right);
        f.game.KeyDown(KeyCode::Space);
        f.game.KeyUp(KeyCode::Space);
        f.ticks(1);
        QCOMPARE(int(f.game.playerx), 300);
        QCOMPARE(int(f.game.blasting), 0);
        QVERIFY(f.sound.played.isEmpty());
    }

    void titleScreenKeys_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<bool>("producesCharacter");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("ends");
        QTest::newRow("Enter") << int(KeyCode::Enter) << true << true << false;
        QTest::newRow("Space") << int(KeyCode::Space) << true << true << false;
        QTest::newRow("a letter") << int('K') << true << true << false;
        QTest::newRow("an arrow") << int(KeyCode::Left) << false << false << false;
        QTest::newRow("Shift") << 0 << false << false << false;
        QTest::newRow("Escape") << int(KeyCode::Escape) << true << false << true;
    }
    void titleScreenKeys()
    {
        QFETCH(int, keyCode);
        QFETCH(bool, producesCharacter);
        QFETCH(bool, starts);
        QFETCH(bool, ends);
        GameFixture f;
        f.load();
        f.game.KeyDown(Int16(keyCode));
        if (producesCharacter && !f.game.programEnded())
            f.game.KeyPress(Int16(keyCode));
        QCOMPARE(f.window.timerOn, starts);
        QCOMPARE(!f.window.titleVisible, starts);
        QCOMPARE(f.random.seeds, starts ? 1 : 0); // the stars are scattered once, Enter included
        QCOMPARE(f.window.endRequests, ends ? 1 : 0);
        QCOMPARE(f.window.presents, 0); // nothing is drawn before the first tick
    }

    void spaceOnTheTitleStartsAndFiresAtTheFirstTick()
    {
        GameFixture f;
        f.load();
        f.game.KeyDown(KeyCode::Space);
        f.game.KeyPress(' ');
        QVERIFY(f.window.timerOn);
        f.ticks(1);
        QCOMPARE(f.sound.played, QByteArrayList{"/opt/kestrune/shoot.wav"});
    }

    void enterDuringPlayOnlyScattersTheStars()
    {
        GameFixture f;
        f.startPlaying();
        f.ticks(3);
        const int starts = f.window.timerStarts;
        const Int16 score = f.game.score, lives = f.game.lives;
        f.game.KeyDown(KeyCode::Enter);
        f.game.KeyPress('\r');
        f.game.KeyPress('x'); // character keys do nothing during play
        QCOMPARE(f.random.seeds, 2);
        QCOMPARE(f.window.timerStarts, starts);
        QCOMPARE(f.game.score, score);
        QCOMPARE(f.game.lives, lives);
    }

    void tickDrawsAFrameAndPresentsItOnce()
    {
        GameFixture f;
        f.startPlaying();
        f.parkEverythingAwayFromShip();
        f.ticks(1);
        QCOMPARE(f.window.presents, 1);
        // The score line's letters are white, in the top-left corner, printed over the stars.
        bool white = false;
        for (int y = 0; y < f.canvas.lineHeight() && !white; ++y)
            for (int x = 0; x < 100 && !white; ++x)
                white = f.pixel(x, y) == 0xFFFFFF;
        QVERIFY(white);
        QCOMPARE(f.canvas.textPosition().y(), 2 * f.canvas.lineHeight());
    }

    void scoreNeverWraps()
    {
        GameFixture f;
        f.startPlaying();
        f.parkEverythingAwayFromShip();
        f.game.score = 32767;
        // A shot tested at the enemy's place hits it.
        f.game.enemy1x = 300;
        f.game.enemy1y = 100;
        f.game.blasting = FlagTrue;
        f.game.blastx = 310;
        f.game.blasty = 140;
        f.game.blast();
        QCOMPARE(int(f.game.score), 32767);
        QCOMPARE(int(f.game.blasting), 0);
    }
};

QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
