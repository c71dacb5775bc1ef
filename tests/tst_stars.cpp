// The starfield: invisible on row 0 at the first start, clipped at the left edge, drawn on
// the last row and wrapped only below it with a new floored column and speed, and scattered
// by Enter from a freshly seeded generator without disturbing the game.

#include "GameFixture.h"

#include <QtTest>

#include <cmath>

namespace {

// Lit pixels of the canvas within the area, row by row, as "x,y".
QStringList litPixels(const GameFixture& f, const QRect& area)
{
    // The result is ordered top to bottom, then left to right, and expected lists must be written
    // in that order to compare equal.
    QStringList lit;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (f.pixel(x, y) != 0)
                lit << QStringLiteral("%1,%2").arg(x).arg(y);
    return lit;
}

// The random source that logs the order of seeding and drawing.
class LoggingRandom final : public RandomSource
{
public:
    std::deque<double> script;
    QStringList events;

    double next() override
    {
        // Logged before the script is looked at, so a draw beyond its end counts as well. Such a
        // draw returns 0.0.
        events << QStringLiteral("draw");
        if (script.empty())
            return 0.0;
        const double value = script.front();
        script.pop_front();
        return value;
    }
    // Seeding leaves the script untouched, so the scripted values still come out in order
    // afterwards.
    void seedFromTimeOfDay() override { events << QStringLiteral("seed"); }
};

// A snapshot for comparing the game before and after Enter. The stars are left out because Enter
// is meant to change them.
QList<int> playState(const Game& g)
{
    return {g.playerx, g.playery, g.blastx, g.blasty, g.score, g.lives, g.enemy1x, g.enemy1y,
            g.enemy1blastx, g.enemy1blasty, g.rightkey, g.leftkey, g.upkey, g.downkey, g.firekey,
            g.playing, g.blasting, g.enemy1blasting};
}

} // namespace

class StarsTest : public QObject
{
    Q_OBJECT

private slots:
    void firstFrameShowsNoStars()
    {
        // Two equal games; in the second every star is moved far above the window.
        GameFixture onRowZero, outOfSight;
        onRowZero.startPlaying();
        outOfSight.startPlaying();
        // Makes sure of the starting point, without which the equal pictures below would prove
        // nothing about row 0.
        for (const Star& star : onRowZero.game.stars)
            QCOMPARE(int(star.y), 0);
        for (Star& star : outOfSight.game.stars)
            star.y = -100;
        onRowZero.ticks(1);
        outOfSight.ticks(1);
        QCOMPARE(onRowZero.canvas.image(), outOfSight.canvas.image());
        // Falling at their speeds, they come into view.
        onRowZero.ticks(6);
        outOfSight.ticks(6);
        // Even at speed 9 a star from -100 only gets to -37 in seven ticks, so the difference
        // comes from the stars that began on row 0.
        QVERIFY(onRowZero.canvas.image() != outOfSight.canvas.image());
    }

    void starsAtTheLeftEdgeShowOnlyTheirInsidePart_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<QStringList>("lit");
        QTest::newRow("x 0, wholly left of the window") << 0 << QStringList{};
        QTest::newRow("x 1") << 1 << QStringList{"0,198"};
        QTest::newRow("x 2") << 2 << QStringList{"0,197", "1,198", "0,199"};
        // A star lights the four neighbours of the point (x - 2, y - 2), here (8, 198), and not
        // the point itself. For x 1 that point is at column -1, so only its right neighbour is
        // inside.
        QTest::newRow("x 10, whole") << 10 << QStringList{"8,197", "7,198", "9,198", "8,199"};
    }
    void starsAtTheLeftEdgeShowOnlyTheirInsidePart()
    {
        QFETCH(int, x);
        QFETCH(QStringList, lit);
        GameFixture f;
        f.startQuietGame();
        // Moves the enemy out of columns 0 to 19, where the lit pixels are collected.
        f.game.enemy1x = 300;
        f.game.enemy1blastx = 300;
        f.game.stars[0] = Star{Int16(x), 200, 5};
        f.ticks(1);
        // A star moved before drawing would light rows 202 to 204, which are inside this area too,
        // so the wrong order would show.
        QCOMPARE(litPixels(f, QRect(0, 190, 20, 20)), lit); // drawn where it was
        QCOMPARE(int(f.game.stars[0].y), 205);              // then moved
    }

    void starsWrapOnlyBelowTheLastRow_data()
    {
        QTest::addColumn<int>("startY");
        QTest::addColumn<int>("speed");
        QTest::addColumn<bool>("wraps");
        // H is 452: 443 + 9 = 452 stays, while 444 + 9 = 453 in the next row wraps.
        QTest::newRow("lands on H") << 443 << 9 << false;
        QTest::newRow("lands one past H") << 444 << 9 << true;
        QTest::newRow("on H, fastest: reaches H + 9") << 452 << 9 << true;
        QTest::newRow("on H, slowest that moves") << 452 << 1 << true;
        QTest::newRow("on H, no speed") << 452 << 0 << false;
        QTest::newRow("on row 0, no speed") << 0 << 0 << false;
    }
    void starsWrapOnlyBelowTheLastRow()
    {
        QFETCH(int, startY);
        QFETCH(int, speed);
        QFETCH(bool, wraps);
        GameFixture f;
        f.startQuietGame();
        f.game.stars[0] = Star{400, Int16(startY), Int16(speed)};
        // Distinct draws: swapping column and speed, or rounding instead of flooring, shows.
        f.random.script = {0.5, 0.95};
        const int draws = f.random.draws;
        // Called directly instead of through a tick, so the two scripted draws can go only to the
        // stars.
        f.game.drawstars();
        const Star& star = f.game.stars[0];
        if (wraps) {
            QCOMPARE(int(star.y), 0);
            // With the draws swapped, the column would be 660 and the speed 5.
            QCOMPARE(int(star.x), 347);   // floor(0.5 * 695 = 347.5)
            QCOMPARE(int(star.speed), 9); // floor(0.95 * 10 = 9.5)
            QCOMPARE(f.random.draws - draws, 2);
        } else {
            QCOMPARE(int(star.y), startY + speed);
            QCOMPARE(int(star.x), 400);
            QCOMPARE(int(star.speed), speed);
            QCOMPARE(f.random.draws, draws);
        }
    }

    void starsOnTheLastRowAreDrawn()
    {
        GameFixture f;
        f.startQuietGame();
        Game& g = f.game;
        // The first star reaches row 452 on the first tick and wraps on the second. The other has
        // no speed and rests there.
        g.stars[0] = Star{400, 443, 9};
        g.stars[1] = Star{500, 452, 0};
        // For row 452 the lit pixels are on rows 449 to 451, the last ones of the canvas, so the
        // star still shows whole.
        const QStringList bottomOfFirst{"398,449", "397,450", "399,450", "398,451"};
        const QStringList bottomOfSecond{"498,449", "497,450", "499,450", "498,451"};
        f.ticks(1);
        QCOMPARE(int(g.stars[0].y), 452);
        QCOMPARE(litPixels(f, QRect(490, 440, 20, 12)), bottomOfSecond);
        // Set just before the tick in which the first star wraps and takes both values.
        f.random.script = {0.5, 0.95};
        f.ticks(1);
        QCOMPARE(litPixels(f, QRect(390, 440, 20, 12)), bottomOfFirst); // drawn on H, then wrapped
        QCOMPARE(int(g.stars[0].y), 0);
        QCOMPARE(int(g.stars[0].x), 347);
        QCOMPARE(int(g.stars[0].speed), 9);
        // A star without speed stays where it is, tick after tick.
        const int draws = f.random.draws;
        // In 20 ticks the wrapped star falls only to 20 * 9 = 180, so it needs no new draws and
        // the counter must stand still.
        for (int tick = 0; tick < 20; ++tick) {
            f.ticks(1);
            QCOMPARE(litPixels(f, QRect(490, 440, 20, 12)), bottomOfSecond);
        }
        QCOMPARE(int(g.stars[1].y), 452);
        QCOMPARE(f.random.draws, draws);
    }

    void enterSeedsThenScattersEveryStarAndTheGameGoesOn()
    {
        TestWindow window;
        RecordingSound sound;
        ScriptedDialogs dialogs;
        MemorySettings settings;
        LoggingRandom random;
        Canvas canvas(695, 452);
        const Sprites sprites = Sprites::loadFromResources();
        Game game(canvas, sprites, Platform{window, sound, dialogs, settings, random});

        // Columns rise with i while speeds fall, so mixed-up stars or draws give wrong values. The
        // column is pushed first because it is drawn first.
        const auto scatterScript = [](double shift) {
            // Star i gets its column from (i + shift) / 31 and its speed from (30.5 - i) / 31.
            std::deque<double> draws;
            for (int i = 0; i < StarCount; ++i) {
                draws.push_back((i + shift) / StarCount);
                draws.push_back((30.5 - i) / StarCount);
            }
            return draws;
        };
        const auto checkScattered = [&](double shift) {
            for (int i = 0; i < StarCount; ++i) {
                QCOMPARE(int(game.stars[i].x), int(std::floor((i + shift) / StarCount * 695)));
                QCOMPARE(int(game.stars[i].speed), int(std::floor((30.5 - i) / StarCount * 10)));
            }
        };
        // One seed followed by two draws per star. Comparing the whole list also rejects a second
        // seed or a draw made before it.
        QStringList seedThenStars{QStringLiteral("seed")};
        for (int i = 0; i < 2 * StarCount; ++i)
            seedThenStars << QStringLiteral("draw");

        game.Load();
        // Drops whatever loading logged, so that the list holds only what Enter causes.
        random.events.clear();
        random.script = scatterScript(0.25);
        game.KeyDown(KeyCode::Enter);
        QCOMPARE(random.events, seedThenStars);
        checkScattered(0.25);
        QCOMPARE(int(game.stars[0].x), 5); // floor(0.25 / 31 * 695)
        QCOMPARE(int(game.stars[0].speed), 9);
        QCOMPARE(int(game.stars[30].x), 678);
        QCOMPARE(int(game.stars[30].speed), 0);
        for (const Star& star : game.stars)
            QCOMPARE(int(star.y), 0);

        // Some play, with the stars on rows of their own.
        for (int i = 0; i < StarCount; ++i)
            game.stars[i].y = Int16(7 * i);
        // The lowest star starts on row 210 and three ticks add 27 at most, so none wraps and
        // changes its column or speed.
        for (int tick = 0; tick < 3; ++tick)
            game.Timer1_Timer();
        QList<int> rows;
        for (const Star& star : game.stars)
            rows << star.y;
        const QList<int> before = playState(game);

        random.events.clear();
        // The new shift moves star 0 from column 5 to 16, which shows that the second Enter really
        // scattered again. The speeds come out the same.
        random.script = scatterScript(0.75);
        game.KeyDown(KeyCode::Enter);
        QCOMPARE(random.events, seedThenStars);
        checkScattered(0.75);
        QList<int> rowsAfter;
        for (const Star& star : game.stars)
            rowsAfter << star.y;
        // During play Enter replaces only columns and speeds, and each star keeps its row.
        QCOMPARE(rowsAfter, rows);
        QCOMPARE(playState(game), before);
        QVERIFY(window.timerOn);
        // Still one start in total, so the second Enter did not start the timer again.
        QCOMPARE(window.timerStarts, 1);

        const Int16 enemyRow = game.enemy1y;
        game.Timer1_Timer();
        // One more tick moves the enemy down five rows, so the game is still running.
        QCOMPARE(int(game.enemy1y), enemyRow + 5);
    }
};

QTEST_MAIN(StarsTest)
#include "tst_stars.moc"
