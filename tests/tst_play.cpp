// The play rules, tick by tick: the ship rammed by the enemy, the falling enemy, the
// player's shot, the enemy's shot, their explosions and sounds, the order in which one
// tick takes its random numbers, and sprites drawn through their masks onto the canvas.

#include "GameFixture.h"

#include <QtTest>

namespace {

bool isOpaque(QRgb mask, QRgb image) { return (mask & ~image & 0xFFFFFFu) == 0; }
bool isTransparent(QRgb mask, QRgb image) { return (mask & 0xFFFFFFu) == 0xFFFFFFu && (image & 0xFFFFFFu) == 0; }

// True when every opaque pixel of the sprite at (x, y), from the given row of the sprite
// down, that lies on the canvas shows the image's colour, and at least one does.
bool shows(const GameFixture& f, const SpritePair& sprite, int x, int y, int fromRow = 0)
{
    int seen = 0;
    for (int sy = fromRow; sy < sprite.image.height(); ++sy)
        for (int sx = 0; sx < sprite.image.width(); ++sx) {
            const int cx = x + sx, cy = y + sy;
            if (cx < 0 || cy < 0 || cx >= f.canvas.width() || cy >= f.canvas.height())
                continue;
            const QRgb image = sprite.image.pixel(sx, sy) & 0xFFFFFFu;
            if (!isOpaque(sprite.mask.pixel(sx, sy), image))
                continue;
            if (f.pixel(cx, cy) != image)
                return false;
            ++seen;
        }
    return seen > 0;
}

bool isBlack(const GameFixture& f, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (f.pixel(x, y) != 0)
                return false;
    return true;
}

// True when the top-left corner shows exactly these two lines on black, as the tick prints them.
bool showsTextLines(const GameFixture& f, const QString& scoreLine, const QString& livesLine)
{
    Canvas reference(f.canvas.width(), f.canvas.height());
    reference.printLine(scoreLine);
    reference.printLine(livesLine);
    const int height = 2 * reference.lineHeight();
    int right = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < reference.width(); ++x)
            if ((reference.image().pixel(x, y) & 0xFFFFFFu) != 0)
                right = std::max(right, x);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < right + 8; ++x)
            if (f.pixel(x, y) != (reference.image().pixel(x, y) & 0xFFFFFFu))
                return false;
    return true;
}

int countOf(const GameFixture& f, const char* fileName) { return int(f.sound.played.count(f.game.apppath + fileName)); }

// A canvas of many colours, so that every bit of a mask is seen at work.
void paintPattern(Canvas& canvas)
{
    QImage pattern(canvas.width(), canvas.height(), QImage::Format_RGB32);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            pattern.setPixel(x, y, qRgb((x * 7 + y * 3) & 255, ((x * 13) ^ (y * 5)) & 255, (x + y * 11) & 255));
    canvas.clear();
    canvas.BitBlt(0, 0, canvas.width(), canvas.height(), pattern, RasterOp::SRCPAINT);
}

struct MaskedCounts
{
    int opaque = 0;
    int transparent = 0;
    int blackOpaque = 0;
};

// Checks the whole canvas against the masked copy of the sprite at (x, y) over `before`:
// opaque pixels take the image's colour, transparent ones keep what was there, the rest
// keep it darkened by the mask, and nothing outside the sprite's box changes.
MaskedCounts checkMaskedCopy(const QImage& before, const QImage& after, const SpritePair& sprite, int x, int y)
{
    MaskedCounts counts;
    for (int cy = 0; cy < after.height(); ++cy)
        for (int cx = 0; cx < after.width(); ++cx) {
            const QRgb was = before.pixel(cx, cy) & 0xFFFFFFu;
            const QRgb now = after.pixel(cx, cy) & 0xFFFFFFu;
            const int sx = cx - x, sy = cy - y;
            if (sx < 0 || sy < 0 || sx >= sprite.image.width() || sy >= sprite.image.height()) {
                if (now != was) {
                    QTest::qFail(qPrintable(QStringLiteral("changed outside the sprite at %1,%2").arg(cx).arg(cy)), __FILE__, __LINE__);
                    return counts;
                }
                continue;
            }
            const QRgb mask = sprite.mask.pixel(sx, sy) & 0xFFFFFFu;
            const QRgb image = sprite.image.pixel(sx, sy) & 0xFFFFFFu;
            QRgb expected = (was & mask) | image;
            if (isOpaque(mask, image)) {
                expected = image;
                ++counts.opaque;
                if (image == 0 && was != 0)
                    ++counts.blackOpaque;
            } else if (isTransparent(mask, image)) {
                expected = was;
                ++counts.transparent;
            }
            if (now != expected) {
                QTest::qFail(qPrintable(QStringLiteral("sprite pixel %1,%2 on canvas %3,%4 is %5, not %6")
                                            .arg(sx).arg(sy).arg(cx).arg(cy)
                                            .arg(now, 6, 16, QLatin1Char('0')).arg(expected, 6, 16, QLatin1Char('0'))),
                             __FILE__, __LINE__);
                return counts;
            }
        }
    return counts;
}

// Draws one sprite at (x, y) through the routine of the game that draws it, with nothing
// else hit, and returns the pair that routine must have used.
const SpritePair& drawWithTheGame(GameFixture& f, const QString& sprite, int x, int y)
{
    Game& g = f.game;
    if (sprite == QLatin1String("ship")) {
        g.playerx = Int16(x);
        g.playery = Int16(y);
        g.enemy1x = Int16(x);
        g.enemy1y = Int16(y + 200); // well below the ship: no ram
        g.drawplayer();
        return f.sprites.player;
    }
    if (sprite == QLatin1String("enemy")) {
        g.enemy1x = Int16(x);
        g.enemy1y = Int16(y);
        g.drawenemy1();
        return f.sprites.alien;
    }
    if (sprite == QLatin1String("shot")) {
        g.blasting = FlagTrue;
        g.blastx = Int16(x);
        g.blasty = Int16(y);
        g.enemy1x = Int16(x);
        g.enemy1y = Int16(y + 200); // well below the shot: no hit
        g.blast();
        return f.sprites.bullet;
    }
    g.drawexplosion(Int16(x), Int16(y));
    return f.sprites.explode;
}

} // namespace

class PlayTest : public QObject
{
    Q_OBJECT

private slots:
    // ---- The ship rammed by the enemy ----

    void ramEdges_data()
    {
        QTest::addColumn<int>("dx"); // enemy1x - playerx
        QTest::addColumn<int>("dy"); // enemy1y - playery
        QTest::addColumn<bool>("hit");
        QTest::newRow("enemy's last row on the ship's top row") << 0 << -63 << true;
        QTest::newRow("enemy just above") << 0 << -64 << false;
        QTest::newRow("enemy's top row on the ship's last row") << 0 << 77 << true;
        QTest::newRow("enemy just below") << 0 << 78 << false;
        QTest::newRow("right, one column shared") << 63 << 0 << true;
        QTest::newRow("right, beside") << 64 << 0 << false;
        QTest::newRow("left, one column shared") << -63 << 0 << true;
        QTest::newRow("left, beside") << -64 << 0 << false;
    }
    void ramEdges()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(bool, hit);
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.playerx = 300;
        g.playery = 200;
        g.enemy1x = Int16(300 + dx);
        g.enemy1y = Int16(200 + dy);
        f.random.script = {0.25, 0.75};
        const int draws = f.random.draws;
        g.drawplayer();
        QCOMPARE(int(g.lives), hit ? 1 : 2);
        QCOMPARE(countOf(f, "explode.wav"), hit ? 2 : 0);
        QCOMPARE(f.random.draws - draws, hit ? 2 : 0);
        QCOMPARE(int(g.enemy1y), hit ? 0 : 200 + dy);
        QCOMPARE(int(g.enemy1x), hit ? 158 : 300 + dx);
        QCOMPARE(int(g.playerx), hit ? 473 : 300);
        QCOMPARE(int(g.playery), hit ? 374 : 200);
    }

    void ramCostsALifeAndPutsEnemyAndShipAnew()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.playerx = 300;
        g.playery = 200;
        g.enemy1x = 300;
        g.enemy1y = 150;
        g.enemy1blastx = 0;
        g.enemy1blasty = 64;
        f.random.script = {0.25, 0.75};
        const int draws = f.random.draws;
        f.ticks(1);

        QCOMPARE(int(g.lives), 1);
        QCOMPARE(f.random.draws - draws, 2);
        QCOMPARE(f.sound.played, (QByteArrayList{g.apppath + "explode.wav", g.apppath + "explode.wav"}));
        QCOMPARE(int(g.enemy1x), 158); // round(0.25 * 631), the first draw
        QCOMPARE(int(g.enemy1y), 5);   // back at 0, then moved by the enemy's own step
        QCOMPARE(int(g.playerx), 473); // round(0.75 * 631), the second draw
        QCOMPARE(int(g.playery), 374);
        // The enemy's shot goes on falling from where it was.
        QCOMPARE(int(g.enemy1blastx), 0);
        QCOMPARE(int(g.enemy1blasty), 84);

        // The frame: one explosion over the ship's old place, with the ship's lower rows
        // below it; one at the new place with no ship under it; the enemy at its new top.
        QVERIFY(shows(f, f.sprites.explode, 300, 200));
        QVERIFY(shows(f, f.sprites.player, 300, 200, 64));
        QVERIFY(shows(f, f.sprites.explode, 473, 374));
        QVERIFY(isBlack(f, QRect(473, 374 + 64, 64, 78 - 64)));
        QVERIFY(shows(f, f.sprites.alien, 158, 0));
        QVERIFY(showsTextLines(f, "Score - 0", "Lives - 1"));
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void ramOnTheLastLifeEndsTheGameInTheSameTick()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.lives = 1;
        g.playerx = 300;
        g.playery = 200;
        g.enemy1x = 300;
        g.enemy1y = 150;
        f.random.script = {0.5, 0.75, 0.9}; // the ram's two, then the new game's enemy
        f.ticks(1);
        QVERIFY(!f.dialogs.shown.isEmpty());
        QCOMPARE(f.dialogs.shown.first().title, QStringLiteral("You Lose!"));
        QCOMPARE(int(g.lives), 2); // the fixture answers Yes: a new game
        // The game ended before the lines were printed: they show the new game's values.
        QVERIFY(showsTextLines(f, "Score - 0", "Lives - 2"));
    }

    // ---- The enemy ----

    void enemyFallsFiveATickAndComesBackInANewColumn()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        f.random.script = {0.5};
        const int draws = f.random.draws;
        QList<int> drawnAt, expected;
        for (int frame = 0; frame < 78; ++frame) {
            expected << 5 * frame;
            drawnAt << g.enemy1y;
            QCOMPARE(int(g.enemy1x), 0);
            f.ticks(1);
        }
        QCOMPARE(drawnAt, expected);
        QVERIFY(shows(f, f.sprites.alien, 0, 385)); // its lowest row on 448
        QCOMPARE(int(g.enemy1y), 0);
        QCOMPARE(int(g.enemy1x), 316); // 0.5 * 631 = 315.5, to the even 316
        QCOMPARE(f.random.draws - draws, 1);
        QCOMPARE(int(g.lives), 2);
        QCOMPARE(int(g.score), 0); // leaving at the bottom scores nothing
        f.ticks(1);
        QVERIFY(shows(f, f.sprites.alien, 316, 0));
    }

    void enemyOnTheLastRowIsNotYetSentBack()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        f.window.height = 454; // H - 64 = 390, a multiple of 5
        g.enemy1x = 100;
        g.enemy1y = 385;
        f.random.script = {0.5};
        const int draws = f.random.draws;
        g.drawenemy1();
        QCOMPARE(int(g.enemy1y), 390);
        QCOMPARE(int(g.enemy1x), 100);
        QCOMPARE(f.random.draws, draws);
        g.drawenemy1();
        QCOMPARE(int(g.enemy1y), 0);
        QCOMPARE(int(g.enemy1x), 316);
        QCOMPARE(f.random.draws - draws, 1);
    }

    void returnColumnIsRoundedHalfToEven_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("draw");
        QTest::addColumn<int>("column");
        QTest::newRow("315.5 up to 316") << 695.0 << 0.5 << 316;
        QTest::newRow("316.5 down to 316") << 697.0 << 0.5 << 316;
        QTest::newRow("317.5 up to 318") << 699.0 << 0.5 << 318;
        QTest::newRow("157.75 to 158") << 695.0 << 0.25 << 158;
        QTest::newRow("lowest draw") << 695.0 << 0.0 << 0;
        QTest::newRow("highest draw reaches W - 64") << 695.0 << 0.9999999 << 631;
    }
    void returnColumnIsRoundedHalfToEven()
    {
        QFETCH(double, width);
        QFETCH(double, draw);
        QFETCH(int, column);
        GameFixture f;
        f.startQuietGame();
        f.window.width = width;
        f.game.enemy1x = 10;
        f.game.enemy1y = 385;
        f.random.script = {draw};
        f.game.drawenemy1();
        QCOMPARE(int(f.game.enemy1y), 0);
        QCOMPARE(int(f.game.enemy1x), column);
    }

    void onlyANewGamesColumnIsFloored_data()
    {
        QTest::addColumn<double>("draw");
        QTest::addColumn<int>("newGameColumn");
        QTest::addColumn<int>("returnColumn");
        QTest::newRow("highest draw") << 0.9999999 << 630 << 631;
        QTest::newRow("tie") << 0.5 << 315 << 316;
    }
    void onlyANewGamesColumnIsFloored()
    {
        QFETCH(double, draw);
        QFETCH(int, newGameColumn);
        QFETCH(int, returnColumn);
        GameFixture f;
        f.random.script = {draw};
        f.load();
        QCOMPARE(int(f.game.enemy1x), newGameColumn);
        f.random.script = {draw};
        f.game.enemy1y = 385;
        f.game.drawenemy1();
        QCOMPARE(int(f.game.enemy1x), returnColumn);
    }

    // ---- The player's shot ----

    void shotFromTheBottomRowFliesTenFrames()
    {
        GameFixture f;
        f.startQuietGame(); // ship at (600, 374), enemy in column 0
        Game& g = f.game;
        g.KeyDown(KeyCode::Space);
        f.ticks(1);
        g.KeyUp(KeyCode::Space);
        QCOMPARE(int(g.blastx), 616);
        for (int frame = 0; frame < 10; ++frame) {
            if (frame > 0)
                f.ticks(1);
            const int row = 342 - 35 * frame;
            QVERIFY2(shows(f, f.sprites.bullet, 616, row), qPrintable(QStringLiteral("frame at %1").arg(row)));
            QCOMPARE(int(g.blasty), row - 35);
            QCOMPARE(int(g.blasting), frame < 9 ? -1 : 0);
        }
        QCOMPARE(int(g.blasty), -8);
        f.ticks(1);
        QCOMPARE(int(g.blasty), -8); // idle: neither drawn nor moved
        QVERIFY(isBlack(f, QRect(616, 0, 32, 374)));
        QCOMPARE(f.sound.played, QByteArrayList{g.apppath + "shoot.wav"});
    }

    void shotIsStillTestedAfterLeavingTheTop_data()
    {
        QTest::addColumn<int>("enemyTop");
        QTest::addColumn<bool>("hit");
        QTest::newRow("enemy's top at 23") << 23 << true;
        QTest::newRow("enemy's top at 24") << 24 << false;
        QTest::newRow("enemy above the window") << -71 << true;
    }
    void shotIsStillTestedAfterLeavingTheTop()
    {
        QFETCH(int, enemyTop);
        QFETCH(bool, hit);
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.blasting = FlagTrue;
        g.blastx = 300;
        g.blasty = 27;
        g.enemy1x = 290;
        g.enemy1y = Int16(enemyTop);
        f.random.script = {0.5};
        g.blast();
        QCOMPARE(int(g.blasty), -8);
        QCOMPARE(int(g.blasting), 0);
        QCOMPARE(int(g.score), hit ? 1 : 0);
        QCOMPARE(countOf(f, "explode.wav"), hit ? 1 : 0);
    }

    void shotHitScoresAndSendsTheEnemyBack()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.enemy1x = 290;
        g.enemy1y = 150; // drawn there, then moved to 155
        g.enemy1blastx = 0;
        g.enemy1blasty = 100;
        g.blasting = FlagTrue;
        g.blastx = 300;
        g.blasty = 200; // drawn there, then tested at 165
        f.random.script = {0.75};
        const int draws = f.random.draws;
        f.ticks(1);

        QCOMPARE(int(g.score), 1);
        QCOMPARE(int(g.enemy1y), 0);
        QCOMPARE(int(g.enemy1x), 473);
        QCOMPARE(f.random.draws - draws, 1);
        QCOMPARE(int(g.blasting), 0);
        QCOMPARE(int(g.blastx), 300);
        QCOMPARE(int(g.blasty), 165);
        QCOMPARE(f.sound.played, QByteArrayList{g.apppath + "explode.wav"});
        QVERIFY(shows(f, f.sprites.explode, 300 - 16, 165 - 16));
        QVERIFY(showsTextLines(f, "Score - 0", "Lives - 2")); // printed before the hit

        f.ticks(1);
        QVERIFY(showsTextLines(f, "Score - 1", "Lives - 2"));
        QVERIFY(shows(f, f.sprites.alien, 473, 0));
        QVERIFY(isBlack(f, QRect(300, 0, 32, 170))); // no shot any more
    }

    void heldSpaceRestartsTheShotAtTheShipEveryTick()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.playerx = 300;
        g.KeyDown(KeyCode::Space);
        g.KeyDown(KeyCode::Right);
        for (int tick = 1; tick <= 4; ++tick) {
            f.ticks(1);
            QCOMPARE(int(g.playerx), 300 + 7 * tick);
            QCOMPARE(int(g.blastx), g.playerx + 16);
            QCOMPARE(int(g.blasty), 374 - 32 - 35);
            QVERIFY(shows(f, f.sprites.bullet, g.playerx + 16, 342));
            QCOMPARE(int(f.sound.played.size()), tick);
            QCOMPARE(countOf(f, "shoot.wav"), tick);
        }

        // Released: the shot flies on in its own column while the ship moves on.
        g.KeyUp(KeyCode::Space);
        const int column = g.blastx;
        for (int tick = 1; tick <= 3; ++tick) {
            f.ticks(1);
            QCOMPARE(int(g.playerx), 328 + 7 * tick);
            QCOMPARE(int(g.blastx), column);
            QCOMPARE(int(g.blasty), 307 - 35 * tick);
            QVERIFY(shows(f, f.sprites.bullet, column, 307 - 35 * (tick - 1)));
        }
        QCOMPARE(int(f.sound.played.size()), 4);
    }

    // ---- The enemy's shot ----

    void enemyShotFallsTwentyFramesFromTheStartOfAGame()
    {
        GameFixture f;
        f.random.script = {0.0}; // the first enemy in column 0, away from the ship at 316
        f.startPlaying();
        f.quietStars();
        Game& g = f.game;
        QCOMPARE(int(g.enemy1x), 0);
        for (int frame = 0; frame < 20; ++frame) {
            const int row = 64 + 20 * frame;
            QCOMPARE(int(g.enemy1blasty), row);
            f.ticks(1);
            QVERIFY2(shows(f, f.sprites.bullet, 0, row), qPrintable(QStringLiteral("frame at %1").arg(row)));
        }
        // Moved to 464, past H: back under the enemy, which has moved to 100.
        QCOMPARE(int(g.enemy1y), 100);
        QCOMPARE(int(g.enemy1blastx), 0);
        QCOMPARE(int(g.enemy1blasty), 164);
        QCOMPARE(int(g.lives), 2);
    }

    void enemyShotRestartsOnlyBelowTheLastRow_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("moved onto H") << 432 << false;
        QTest::newRow("moved one past H") << 433 << true;
    }
    void enemyShotRestartsOnlyBelowTheLastRow()
    {
        QFETCH(int, start);
        QFETCH(bool, restarts);
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.enemy1x = 200;
        g.enemy1y = 100;
        g.enemy1blastx = 0;
        g.enemy1blasty = Int16(start);
        g.enemy1blast();
        QCOMPARE(int(g.enemy1blastx), restarts ? 200 : 0);
        QCOMPARE(int(g.enemy1blasty), restarts ? 164 : start + 20);
    }

    void restartedEnemyShotIsTestedAtOnce()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.enemy1x = 300;
        g.enemy1y = 100;
        g.playerx = 300;
        g.playery = 180; // clear of the enemy, but not of the shot's restart at 164
        g.enemy1blastx = 0;
        g.enemy1blasty = 440;
        f.random.script = {0.75};
        g.enemy1blast();
        QCOMPARE(int(g.lives), 1);
        QCOMPARE(countOf(f, "explode.wav"), 1);
        QCOMPARE(int(g.playerx), 473);
        QCOMPARE(int(g.playery), 374);
    }

    void enemyShotHitCostsALifeAndMovesTheShip()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.playerx = 300;
        g.playery = 300;
        g.enemy1x = 100;
        g.enemy1y = 50; // moves to 55 before the shot's step
        g.enemy1blastx = 310;
        g.enemy1blasty = 250; // tested at 270: its last row on the ship's top row
        f.random.script = {0.75};
        const int draws = f.random.draws;
        f.ticks(1);

        QCOMPARE(int(g.lives), 1);
        QCOMPARE(f.random.draws - draws, 1);
        QCOMPARE(f.sound.played, QByteArrayList{g.apppath + "explode.wav"});
        QVERIFY(shows(f, f.sprites.explode, 300, 300)); // where the ship was hit
        QCOMPARE(int(g.playerx), 473);
        QCOMPARE(int(g.playery), 374);
        QCOMPARE(int(g.enemy1blastx), 100);
        QCOMPARE(int(g.enemy1blasty), 119);
        QCOMPARE(int(g.enemy1x), 100); // the enemy stays where it is
        QCOMPARE(int(g.enemy1y), 55);
        QVERIFY(showsTextLines(f, "Score - 0", "Lives - 2")); // printed before the hit
    }

    void enemyShotTakingTheLastLifeEndsTheGameAtTheNextTick()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.lives = 1;
        g.playerx = 300;
        g.playery = 300;
        g.enemy1x = 100;
        g.enemy1y = 50;
        g.enemy1blastx = 310;
        g.enemy1blasty = 250;
        f.ticks(1);
        QCOMPARE(int(g.lives), 0);
        QVERIFY(f.dialogs.shown.isEmpty());
        QVERIFY(showsTextLines(f, "Score - 0", "Lives - 1"));
        f.ticks(1);
        QVERIFY(!f.dialogs.shown.isEmpty());
        QCOMPARE(f.dialogs.shown.first().title, QStringLiteral("You Lose!"));
    }

    // ---- The order of the random draws within one tick ----

    // A wrapping star, a ram, a hit by the enemy's shot and a hit by the player's shot.
    void drawsGoToStarsThenShipThenShots()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.stars[4] = Star{100, 450, 5};
        g.playerx = 400;
        g.playery = 200;
        g.enemy1x = 400;
        g.enemy1y = 180;
        g.enemy1blastx = 320; // where the ship lands after the ram
        g.enemy1blasty = 360;
        g.blasting = FlagTrue;
        g.blastx = 170; // where the enemy lands after the ram
        g.blasty = 40;
        f.random.script = {0.1, 0.35, 0.25, 0.5, 0.9, 0.6};
        const int draws = f.random.draws;
        f.ticks(1);

        QCOMPARE(f.random.draws - draws, 6);
        QCOMPARE(int(g.stars[4].x), 69); // floor(0.1 * 695)
        QCOMPARE(int(g.stars[4].speed), 3);
        QCOMPARE(int(g.stars[4].y), 0);
        QCOMPARE(int(g.enemy1blastx), 158); // the shot restarted under the rammed enemy's column
        QCOMPARE(int(g.enemy1blasty), 69);
        QCOMPARE(int(g.lives), 0); // the ram and then the shot, which met the ship at 316
        QCOMPARE(int(g.playerx), 568);
        QCOMPARE(int(g.score), 1); // the player's shot met the enemy at 158
        QCOMPARE(int(g.enemy1x), 379);
        QCOMPARE(countOf(f, "explode.wav"), 4);
    }

    // Two wrapping stars, an enemy coming back at the top, and both shots hitting.
    void drawsGoToStarsThenEnemyThenShots()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        g.stars[3] = Star{100, 450, 5};
        g.stars[7] = Star{200, 452, 1};
        g.playerx = 500;
        g.playery = 300;
        g.enemy1x = 450;
        g.enemy1y = 385;
        g.enemy1blastx = 510;
        g.enemy1blasty = 280;
        g.blasting = FlagTrue;
        g.blastx = 330; // where the enemy comes back
        g.blasty = 30;
        f.random.script = {0.1, 0.35, 0.125, 0.875, 0.5, 0.9, 0.6};
        const int draws = f.random.draws;
        f.ticks(1);

        QCOMPARE(f.random.draws - draws, 7);
        QCOMPARE(int(g.stars[3].x), 69);
        QCOMPARE(int(g.stars[3].speed), 3);
        QCOMPARE(int(g.stars[7].x), 86); // floor(0.125 * 695)
        QCOMPARE(int(g.stars[7].speed), 8);
        QCOMPARE(int(g.enemy1blastx), 316); // restarted under the column the enemy came back in
        QCOMPARE(int(g.enemy1blasty), 64);
        QCOMPARE(int(g.lives), 1);
        QCOMPARE(int(g.playerx), 568);
        QCOMPARE(int(g.score), 1);
        QCOMPARE(int(g.enemy1x), 379);
    }

    // ---- Sprites through their masks ----

    void spritesAreDrawnThroughTheirMasks_data()
    {
        QTest::addColumn<QString>("sprite");
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<bool>("visible");
        QTest::newRow("ship") << "ship" << QPoint(100, 100) << true;
        QTest::newRow("enemy") << "enemy" << QPoint(300, 50) << true;
        QTest::newRow("shot") << "shot" << QPoint(500, 200) << true;
        QTest::newRow("explosion") << "explosion" << QPoint(200, 300) << true;
        QTest::newRow("explosion past the top-left") << "explosion" << QPoint(-20, -30) << true;
        QTest::newRow("shot past the top-left") << "shot" << QPoint(-8, -8) << true;
        QTest::newRow("ship past the left and bottom") << "ship" << QPoint(-30, 420) << true;
        QTest::newRow("enemy past the right") << "enemy" << QPoint(660, 200) << true;
        QTest::newRow("explosion wholly left and above") << "explosion" << QPoint(-64, -64) << false;
        QTest::newRow("explosion wholly right and below") << "explosion" << QPoint(695, 452) << false;
    }
    void spritesAreDrawnThroughTheirMasks()
    {
        QFETCH(QString, sprite);
        QFETCH(QPoint, place);
        QFETCH(bool, visible);
        GameFixture f;
        f.startQuietGame();
        paintPattern(f.canvas);
        const QImage before = f.canvas.image().copy();
        const SpritePair& pair = drawWithTheGame(f, sprite, place.x(), place.y());
        const MaskedCounts counts = checkMaskedCopy(before, f.canvas.image(), pair, place.x(), place.y());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(counts.opaque > 0 && counts.transparent > 0, visible);
        if (sprite == QLatin1String("enemy") && place == QPoint(300, 50))
            QVERIFY(counts.blackOpaque > 0); // its black outline paints black
    }

    void twoExplosionsInOneFrameBothShow()
    {
        GameFixture f;
        f.startQuietGame();
        paintPattern(f.canvas);
        const QImage before = f.canvas.image().copy();
        f.game.drawexplosion(100, 100);
        const QImage between = f.canvas.image().copy();
        f.game.drawexplosion(130, 120);
        checkMaskedCopy(before, between, f.sprites.explode, 100, 100);
        checkMaskedCopy(between, f.canvas.image(), f.sprites.explode, 130, 120);
        if (QTest::currentTestFailed())
            return;
        // Where the later one is transparent, the earlier one still shows.
        int earlierShowing = 0;
        const SpritePair& e = f.sprites.explode;
        for (int sy = 0; sy < 64; ++sy)
            for (int sx = 0; sx < 64; ++sx) {
                if (!isOpaque(e.mask.pixel(sx, sy), e.image.pixel(sx, sy)))
                    continue;
                const int lx = 100 + sx - 130, ly = 100 + sy - 120;
                const bool underLater = lx >= 0 && ly >= 0 && lx < 64 && ly < 64
                    && !isTransparent(e.mask.pixel(lx, ly), e.image.pixel(lx, ly));
                if (!underLater && f.pixel(100 + sx, 100 + sy) == (e.image.pixel(sx, sy) & 0xFFFFFFu))
                    ++earlierShowing;
            }
        QVERIFY(earlierShowing > 0);
        QCOMPARE(countOf(f, "explode.wav"), 2);
    }

    // In a real frame, stars lie under the ship and the text under the shots.
    void starsAndTextShowThroughTransparentPixels()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        const SpritePair& ship = f.sprites.player;
        // A 3 x 3 patch of the ship that is wholly transparent, and one wholly opaque.
        QPoint clear(-1, -1), solid(-1, -1);
        for (int sy = 0; sy + 3 <= 78; ++sy)
            for (int sx = 0; sx + 3 <= 64; ++sx) {
                bool allClear = true, allSolid = true;
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx) {
                        const QRgb m = ship.mask.pixel(sx + dx, sy + dy), i = ship.image.pixel(sx + dx, sy + dy);
                        allClear = allClear && isTransparent(m, i);
                        allSolid = allSolid && isOpaque(m, i) && (i & 0xFFFFFFu) != 0xFFFFFFu;
                    }
                if (allClear && clear.x() < 0)
                    clear = QPoint(sx, sy);
                if (allSolid && solid.x() < 0)
                    solid = QPoint(sx, sy);
            }
        QVERIFY(clear.x() >= 0 && solid.x() >= 0);

        g.playerx = 300;
        g.playery = 200;
        g.enemy1x = 450;
        g.enemy1y = 0;
        // Each star's 3 x 3 square lies on its patch; (x, y) is the square's lower-right corner.
        g.stars[0] = Star{Int16(300 + clear.x() + 3), Int16(200 + clear.y() + 3), 0};
        g.stars[1] = Star{Int16(300 + solid.x() + 3), Int16(200 + solid.y() + 3), 0};
        g.enemy1blastx = 10; // both shots over the text lines
        g.enemy1blasty = 2;
        g.blasting = FlagTrue;
        g.blastx = 60;
        g.blasty = 5;
        f.ticks(1);

        int starPixels = 0;
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx) {
                const QRgb under = f.pixel(300 + clear.x() + dx, 200 + clear.y() + dy);
                QVERIFY(under == 0 || under == 0xFFFFFF);
                starPixels += under == 0xFFFFFF ? 1 : 0;
                QCOMPARE(f.pixel(300 + solid.x() + dx, 200 + solid.y() + dy),
                         ship.image.pixel(solid.x() + dx, solid.y() + dy) & 0xFFFFFFu);
            }
        QVERIFY(starPixels > 0);

        Canvas text(f.canvas.width(), f.canvas.height());
        text.printLine(QStringLiteral("Score - 0"));
        text.printLine(QStringLiteral("Lives - 2"));
        const SpritePair& shot = f.sprites.bullet;
        int letterPixelsThrough = 0;
        for (const QPoint& at : {QPoint(10, 2), QPoint(60, 5)})
            for (int sy = 0; sy < 32; ++sy)
                for (int sx = 0; sx < 32; ++sx) {
                    const QRgb m = shot.mask.pixel(sx, sy), i = shot.image.pixel(sx, sy) & 0xFFFFFFu;
                    const QRgb shown = f.pixel(at.x() + sx, at.y() + sy);
                    if (isOpaque(m, i)) {
                        QCOMPARE(shown, i);
                    } else if (isTransparent(m, i)) {
                        const QRgb letter = text.image().pixel(at.x() + sx, at.y() + sy) & 0xFFFFFFu;
                        QCOMPARE(shown, letter);
                        letterPixelsThrough += letter == 0xFFFFFF ? 1 : 0;
                    }
                }
        QVERIFY(letterPixelsThrough > 0);
    }
};

QTEST_MAIN(PlayTest)
#include "tst_play.moc"
