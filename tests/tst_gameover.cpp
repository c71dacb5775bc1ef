// The end of a game: when it comes, the dialogs in their order, the high-score table
// through the real store, and what Yes and No do to the rest of the tick.

#include "GameFixture.h"
#include "scores/JsonSettingsStore.h"

#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Drives the end of a game through GameFixture: a test sets lives, score and positions, then
// either runs ticks or calls HighScore() directly, and reads back what the scripted dialogs,
// window and canvas recorded. Scores go to the fixture's in-memory settings, or to a
// JsonSettingsStore in a temporary directory where the test is about the file. The hook
// dialogs.whileOpen runs code while a dialog is open, which is how ticks, a closing window, a
// second game or a lock probe are slipped in between two steps. Expected tables are built by
// tableText() and compared with the box that lastTable() finds.
const QString LineEnd = QStringLiteral("\r\n");
using Entries = QList<QPair<QString, int>>; // names and scores

// Builds the exact text of the table box, highest slot first: the heading, then a line per entry
// with two tabs between name and score, each line closed by CR LF, the last one too. {"Bo", 5}
// becomes "Bo\t\t5\r\n". The number of rows is the caller's affair, so a test has to pad its list
// to ten itself.
QString tableText(const QList<QPair<QString, int>>& topDown)
{
    QString text = QStringLiteral("High Scores") + LineEnd;
    for (const auto& [name, score] : topDown)
        text += name + QStringLiteral("\t\t") + QString::number(score) + LineEnd;
    return text;
}

// The table text of the last "High Scores" box shown.
QString lastTable(const ScriptedDialogs& dialogs)
{
    // Searches from the newest dialog back, since "Another Game?" may have followed the table. If
    // no table was shown, the result is an empty string, which matches no expected table.
    for (auto it = dialogs.shown.crbegin(); it != dialogs.shown.crend(); ++it)
        if (it->title == QLatin1String("High Scores"))
            return it->prompt;
    return QString();
}

// A ship about to be rammed: the enemy sits on it.
void setUpRam(GameFixture& f)
{
    // Parking comes first, so that the positions set below are the ones that stand. Ship and enemy
    // then share x = 300, with the enemy 44 above the ship. Lives and score are left to the
    // caller.
    f.parkEverythingAwayFromShip();
    f.game.playerx = 300;
    f.game.playery = 374;
    f.game.enemy1x = 300;
    f.game.enemy1y = 330;
}

} // namespace

// QtTest runs the private slots, and calls a slot once for each row of the slot of the same name
// ending in _data. Each test builds its own fixture, so none depends on what another left behind.
class GameOverTest : public QObject
{
    Q_OBJECT

private slots:
    // The ram is noticed, the dialogs are answered and a new game is set up, all inside one call
    // of the tick. No name is asked for here, as the score beats no slot.
    void ramOnTheLastLifeEndsTheGameInTheSameTick()
    {
        GameFixture f;
        f.startPlaying();
        setUpRam(f);
        f.game.lives = 1;
        f.dialogs.questionAnswers = {MessageAnswer::Yes};
        f.ticks(1);
        QCOMPARE(f.dialogs.titles(), (QStringList{"You Lose!", "High Scores", "Another Game?"}));
        QCOMPARE(f.dialogs.shown[0].prompt, QStringLiteral("Game Over"));
        QCOMPARE(f.dialogs.shown[2].prompt, QStringLiteral("Play Again?"));
        // Yes: a new game, and the rest of the same tick ran with its values.
        QCOMPARE(int(f.game.lives), 2);
        QCOMPARE(int(f.game.score), 0);
        // One frame for the one tick: the game over neither skips it nor adds another.
        QCOMPARE(f.window.presents, 1);
        QVERIFY(f.window.timerOn);
        // The timer is started once for the first game and once more after the question, for which
        // it is switched off.
        QCOMPARE(f.window.timerStarts, 2);
        QCOMPARE(int(f.game.blasting), 0);
        // The enemy's shot was drawn from its new start and moved once.
        QCOMPARE(int(f.game.enemy1blasty), 64 + 20);
        QCOMPARE(f.game.enemy1blastx, f.game.enemy1x);
    }

    // Unlike a ram, a shot that takes the last life leaves the game at zero lives for the rest of
    // that tick; the dialogs come with the next one. The enemy itself is put at x = 0, so that its
    // shot is what hits the ship.
    void enemyShotOnTheLastLifeEndsTheGameAtTheNextTick()
    {
        GameFixture f;
        f.startPlaying();
        f.parkEverythingAwayFromShip();
        f.game.lives = 1;
        f.game.enemy1x = 0;
        f.game.enemy1blastx = f.game.playerx;
        f.game.enemy1blasty = f.game.playery - 30;
        f.ticks(1);
        QCOMPARE(int(f.game.lives), 0);
        QVERIFY(f.dialogs.shown.isEmpty());
        f.ticks(1);
        QCOMPARE(f.dialogs.titles().first(), QStringLiteral("You Lose!"));
    }

    // The end must be recognised for counts below zero as well: the ram takes a life from a count
    // that is already 0, so a test for exactly 0 would let the game run on.
    void livesBelowZeroStillEndTheGame()
    {
        GameFixture f;
        f.startPlaying();
        setUpRam(f);
        f.game.lives = 0; // the enemy's shot took the last one, and now a ram
        f.ticks(1);
        QCOMPARE(f.dialogs.titles().count(QStringLiteral("You Lose!")), 1);
        // A new game's count. No answer was scripted, so the dialogs' default answer is the one
        // that starts another game.
        QCOMPARE(int(f.game.lives), 2);
    }

    // Timer ticks can arrive while a dialog is open, because the timer stays on under the first
    // two. Such a nested tick must neither move anything nor open a second set of dialogs.
    void ticksDeliveredWhileTheDialogsAreOpenDoNothing()
    {
        GameFixture f;
        f.startPlaying();
        setUpRam(f);
        f.game.lives = 1;
        int ticksDelivered = 0;
        f.dialogs.whileOpen = [&](const ScriptedDialogs::Shown&) {
            const GameState before = f.game;
            // A deep copy, so that nothing drawn by the nested ticks can reach the picture they
            // are compared with.
            const QImage canvas = f.canvas.image().copy();
            f.game.Timer1_Timer();
            f.game.Timer1_Timer();
            ticksDelivered += 2;
            QCOMPARE(f.game.playerx, before.playerx);
            QCOMPARE(f.game.enemy1y, before.enemy1y);
            QCOMPARE(f.game.lives, before.lives);
            QCOMPARE(f.canvas.image(), canvas);
        };
        f.ticks(1);
        // Two ticks under each of three dialogs: "You Lose!", "High Scores" and "Another Game?".
        // The count also proves that the hook ran, without which its comparisons would say
        // nothing.
        QCOMPARE(ticksDelivered, 6);
        QCOMPARE(f.dialogs.titles().count(QStringLiteral("You Lose!")), 1);
        QCOMPARE(f.window.presents, 1);
    }

    void timerIsOffOnlyForTheQuestion()
    {
        GameFixture f;
        f.startPlaying();
        setUpRam(f);
        f.game.lives = 1;
        QList<bool> timerDuring;
        f.dialogs.whileOpen = [&](const ScriptedDialogs::Shown&) { timerDuring << f.window.timerOn; };
        f.ticks(1);
        // In the order of the dialogs: on under "You Lose!" and "High Scores", off under "Another
        // Game?".
        QCOMPARE(timerDuring, (QList<bool>{true, true, false}));
    }

    void noEndsTheProgramWithNothingMoreDrawn()
    {
        GameFixture f;
        f.startPlaying();
        setUpRam(f);
        f.game.lives = 1;
        f.dialogs.questionAnswers = {MessageAnswer::No};
        f.ticks(1);
        QCOMPARE(f.window.endRequests, 1);
        QVERIFY(f.game.programEnded());
        QCOMPARE(f.window.presents, 0);
        // No score line was printed after the game over.
        QCOMPARE(f.canvas.textPosition(), QPoint(0, 0));
        // Ticks that still come after the end must draw nothing either.
        f.ticks(3);
        QCOMPARE(f.window.presents, 0);
    }

    // Each row names the dialog under which the window closes and the dialogs seen by then. The
    // list ends with that dialog, so none may open after it.
    void closingTheWindowUnderADialogEndsEverything_data()
    {
        QTest::addColumn<QString>("closedUnder");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("game over") << "You Lose!" << QStringList{"You Lose!"};
        QTest::newRow("name") << "New High Score!" << QStringList{"You Lose!", "New High Score!"};
        QTest::newRow("table") << "High Scores" << QStringList{"You Lose!", "New High Score!", "High Scores"};
        QTest::newRow("question") << "Another Game?" << QStringList{"You Lose!", "New High Score!", "High Scores", "Another Game?"};
    }
    void closingTheWindowUnderADialogEndsEverything()
    {
        QFETCH(QString, closedUnder);
        QFETCH(QStringList, shown);
        GameFixture f;
        f.startPlaying();
        setUpRam(f);
        f.game.lives = 1;
        // Above the 0 that an empty slot counts as, so the name dialog is part of the sequence.
        f.game.score = 3;
        f.dialogs.names = {QStringLiteral("Never written")};
        f.dialogs.whileOpen = [&](const ScriptedDialogs::Shown& dialog) {
            if (dialog.title == closedUnder)
                f.game.endProgram();
        };
        f.ticks(1);
        QCOMPARE(f.dialogs.titles(), shown);
        // The game must not ask a second time to end when it returns from the dialog.
        QCOMPARE(f.window.endRequests, 1);
        QCOMPARE(f.window.presents, 0);
        // The entry is saved between the name dialog and the table. Closing under the name dialog
        // therefore discards the name although one was scripted, while closing under the table or
        // the question finds it already stored.
        const bool written = closedUnder == QLatin1String("High Scores") || closedUnder == QLatin1String("Another Game?");
        // On an empty table the score goes to slot 9. The default "absent" tells a slot never
        // written from one that holds an empty name.
        QCOMPARE(f.memorySettings.stored.read(QStringLiteral("Best Players"), QStringLiteral("9"), QStringLiteral("absent")) != u"absent", written);
    }

    void replayKeepsTheOldFrameAndNoTitle()
    {
        GameFixture f;
        f.startPlaying();
        setUpRam(f);
        f.game.lives = 1;
        f.ticks(1);
        QVERIFY(!f.window.titleVisible);
        // Still the one seeding from the first start.
        QCOMPARE(f.random.seeds, 1); // the stars were not scattered anew
        // The frame shows the new game's counts over the old game's picture.
        QCOMPARE(f.canvas.textPosition().y(), 2 * f.canvas.lineHeight());
    }

    void emptyStoreTableIsTenNones()
    {
        // Declared in this order so that they go in reverse: the fixture before the store it was
        // given, and the store before its directory is deleted.
        QTemporaryDir directory;
        JsonSettingsStore store(directory.path());
        GameFixture f(&store);
        f.load();
        // A score has to be above a slot's to take it, and missing slots count as 0, so no name is
        // asked for.
        f.game.score = 0;
        f.game.HighScore();
        QCOMPARE(f.dialogs.titles(), QStringList{QStringLiteral("High Scores")});
        QList<QPair<QString, int>> rows;
        for (int i = 0; i < 10; ++i)
            rows.append({QStringLiteral("None"), 0});
        QCOMPARE(lastTable(f.dialogs), tableText(rows));
    }

    // Slot by slot: 3 takes slot 9; 2 is not above 3 and takes slot 8; 5 replaces the 3 in slot 9,
    // so Ann is gone; 0 beats nothing; the last 2 does not beat the equal 2 in slot 8 and takes
    // slot 7.
    void scoresFillTheTableInOrder()
    {
        QTemporaryDir directory;
        JsonSettingsStore store(directory.path());
        GameFixture f(&store);
        f.load();
        const QList<int> games{3, 2, 5, 0, 2};
        const QStringList names{QStringLiteral("Ann"), QStringLiteral("Bo"), QStringLiteral("Cy"),
                                QStringLiteral("Di"), QStringLiteral("Ed")};
        QList<bool> asked;
        for (int i = 0; i < games.size(); ++i) {
            // Cleared for each game, so that the first dialog shown below belongs to this one: an
            // input box if the score qualified, otherwise the table.
            f.dialogs.shown.clear();
            f.dialogs.names = {names[i]};
            f.game.score = Int16(games[i]);
            f.game.HighScore();
            asked << (f.dialogs.shown.first().kind == QLatin1String("input"));
        }
        QCOMPARE(asked, (QList<bool>{true, true, true, false, true}));
        QList<QPair<QString, int>> expected{{"Cy", 5}, {"Bo", 2}, {"Ed", 2}};
        for (int i = 0; i < 7; ++i)
            expected.append({QStringLiteral("None"), 0});
        QCOMPARE(lastTable(f.dialogs), tableText(expected));

        // A new call reads the same table back from the store.
        JsonSettingsStore reopened(directory.path());
        GameFixture g(&reopened);
        g.load();
        // Again a score that takes no slot, so that this call shows the table without changing it.
        g.game.score = 0;
        g.game.HighScore();
        QCOMPARE(lastTable(g.dialogs), tableText(expected));
    }

    void equalScoresNeverTakeASlot()
    {
        GameFixture f;
        f.load();
        // Scores are stored as text under the slot numbers "0" to "9"; all ten equal the score
        // about to be entered.
        for (int i = 0; i < 10; ++i)
            f.memorySettings.stored.write(QStringLiteral("High Scores"), QString::number(i), QStringLiteral("7"));
        f.game.score = 7;
        f.game.HighScore();
        QCOMPARE(f.dialogs.titles(), QStringList{QStringLiteral("High Scores")});
    }

    void cancelStoresAnEmptyName()
    {
        GameFixture f;
        f.load();
        f.game.score = 4;
        // A null string stands for Cancel. The score is still entered, with nothing before the
        // tabs in its row.
        f.dialogs.names = {QString()};
        f.game.HighScore();
        QCOMPARE(f.dialogs.shown[0].prompt, QStringLiteral("Enter your name"));
        QCOMPARE(f.dialogs.shown[0].title, QStringLiteral("New High Score!"));
        // With "absent" as the default, an empty result shows that the entry was written.
        QCOMPARE(f.memorySettings.stored.read(QStringLiteral("Best Players"), QStringLiteral("9"), QStringLiteral("absent")), QString());
        QCOMPARE(f.memorySettings.stored.read(QStringLiteral("High Scores"), QStringLiteral("9"), {}), QStringLiteral("4"));
        QVERIFY(lastTable(f.dialogs).contains(LineEnd + QStringLiteral("\t\t4") + LineEnd));
    }

    // A new score takes the highest slot whose score is below it and replaces what is there:
    // nothing moves down, so the table keeps a lower score and loses the one replaced.
    void aNewScoreReplacesTheHighestSlotBelowItAndNothingMoves_data()
    {
        QTest::addColumn<Entries>("stored"); // slots 0 to 9
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("table"); // shown after "New" is entered
        // Stored lists run from slot 0 up, while the table shows slot 9 first, so Old in slot 9
        // would be the top row.
        Entries topOnly(10, {QStringLiteral("None"), 0});
        topOnly[9] = {QStringLiteral("Old"), 5};
        Entries rows(9, {QStringLiteral("None"), 0});
        rows.prepend({QStringLiteral("New"), 6});
        QTest::newRow("a top score replaces slot 9, and 5 is not moved to slot 8") << topOnly << 6 << tableText(rows);

        // Slots 0 to 4 hold -5 to -1 and slots 5 to 9 hold 1 to 5. For a score of 0 the highest
        // slot below it is slot 4 with -1: P-1 is lost, and the lower scores stay where they are.
        Entries signedScores;
        for (int score : {-5, -4, -3, -2, -1, 1, 2, 3, 4, 5})
            signedScores.append({QStringLiteral("P%1").arg(score), score});
        QTest::newRow("0 replaces -1 and keeps -5")
            << signedScores << 0
            << tableText({{"P5", 5}, {"P4", 4}, {"P3", 3}, {"P2", 2}, {"P1", 1},
                          {"New", 0}, {"P-2", -2}, {"P-3", -3}, {"P-4", -4}, {"P-5", -5}});
    }
    void aNewScoreReplacesTheHighestSlotBelowItAndNothingMoves()
    {
        QFETCH(Entries, stored);
        QFETCH(int, score);
        QFETCH(QString, table);
        GameFixture f;
        f.load();
        for (int slot = 0; slot < stored.size(); ++slot) {
            f.memorySettings.stored.write(QStringLiteral("High Scores"), QString::number(slot), QString::number(stored[slot].second));
            f.memorySettings.stored.write(QStringLiteral("Best Players"), QString::number(slot), stored[slot].first);
        }
        f.game.score = Int16(score);
        f.dialogs.names = {QStringLiteral("New")};
        f.game.HighScore();
        QCOMPARE(lastTable(f.dialogs), table);
    }

    // Two copies of the game on one account reach "New High Score!" together; the second
    // player presses Enter while the first is still typing.
    void twoGamesFinishingAtOnceKeepBothEntries_data()
    {
        QTest::addColumn<QList<int>>("stored"); // slots 0 to 9 before both games end
        QTest::addColumn<int>("firstScore");     // the game whose player types longer
        QTest::addColumn<int>("secondScore");
        QTest::addColumn<QString>("firstTable"); // what each player is shown
        QTest::addColumn<QString>("secondTable");
        const QList<int> empty(10, 0);
        const auto top = [](const QList<QPair<QString, int>>& rows) {
            QList<QPair<QString, int>> all = rows;
            while (all.size() < 10)
                all.append({QStringLiteral("None"), 0});
            return tableText(all);
        };
        // The second game saves first and is shown Bo alone. When the first player is done, slot 9
        // holds 5, which neither 5 nor 3 beats, so Ann goes to slot 8. Had the slot been chosen
        // before the name was typed, Ann would have overwritten Bo.
        QTest::newRow("equal scores") << empty << 5 << 5 << top({{"Bo", 5}, {"Ann", 5}}) << top({{"Bo", 5}});
        QTest::newRow("the first lower") << empty << 3 << 5 << top({{"Bo", 5}, {"Ann", 3}}) << top({{"Bo", 5}});
        // The second game took the only slot below 1: the first no longer qualifies.
        QList<int> full(10, 4);
        // Slot 0 is the one slot that a score of 1 can take. Once Bo has it, Ann's equal 1 beats
        // nothing, and both players see the same table.
        full[0] = 0;
        QList<QPair<QString, int>> fours;
        for (int slot = 9; slot >= 1; --slot)
            fours.append({QStringLiteral("None"), 4});
        QTest::newRow("no slot left") << full << 1 << 1 << tableText(fours + QList<QPair<QString, int>>{{"Bo", 1}})
                                      << tableText(fours + QList<QPair<QString, int>>{{"Bo", 1}});
    }
    void twoGamesFinishingAtOnceKeepBothEntries()
    {
        QFETCH(QList<int>, stored);
        QFETCH(int, firstScore);
        QFETCH(int, secondScore);
        QFETCH(QString, firstTable);
        QFETCH(QString, secondTable);
        QTemporaryDir directory;
        {
            JsonSettingsStore store(directory.path());
            store.change(QStringLiteral("Dovra - Kestrune"), [&](SettingsEntries& entries) {
                for (int slot = 0; slot < 10; ++slot)
                    entries.write(QStringLiteral("High Scores"), QString::number(slot), QString::number(stored[slot]));
            });
        }
        // Two stores on one directory stand for the two running copies; they share nothing but the
        // file.
        JsonSettingsStore firstStore(directory.path());
        JsonSettingsStore secondStore(directory.path());
        GameFixture first(&firstStore);
        GameFixture second(&secondStore);
        first.load();
        second.load();
        first.game.score = Int16(firstScore);
        second.game.score = Int16(secondScore);
        first.dialogs.names = {QStringLiteral("Ann")};
        second.dialogs.names = {QStringLiteral("Bo")};
        first.dialogs.whileOpen = [&](const ScriptedDialogs::Shown& shown) {
            // Lets the second game run from start to finish inside the first one's name dialog.
            // Without the check on the kind it would run again under the first game's table.
            if (shown.kind == QLatin1String("input"))
                second.game.HighScore();
        };
        first.game.HighScore();
        QCOMPARE(second.dialogs.titles(), (QStringList{"New High Score!", "High Scores"}));
        QCOMPARE(lastTable(second.dialogs), secondTable);
        QCOMPARE(lastTable(first.dialogs), firstTable);

        // The next game reads what the file holds: the first table shown.
        JsonSettingsStore reopened(directory.path());
        GameFixture next(&reopened);
        next.load();
        // The lowest Int16: no stored score can be below it, so this call is a pure read.
        next.game.score = Int16(-32768);
        next.game.HighScore();
        QCOMPARE(lastTable(next.dialogs), firstTable);
    }

    // Another copy of the game may save while this one's dialogs wait for the player.
    void noDialogWaitsWithTheStoreLocked()
    {
        QTemporaryDir directory;
        JsonSettingsStore store(directory.path());
        GameFixture f(&store);
        f.startPlaying();
        setUpRam(f);
        f.game.lives = 1;
        f.game.score = 3;
        f.dialogs.names = {QStringLiteral("Ann")};
        QStringList lockedUnder;
        f.dialogs.whileOpen = [&](const ScriptedDialogs::Shown& shown) {
            // A second lock object on the same path is refused even within one process, so it can
            // stand for another copy of the game. The name must be that of the store's own lock
            // file, or the probe would succeed whatever the store did. The lock is released when
            // the hook returns, before the game goes on to save.
            QLockFile other(store.filePath(QStringLiteral("Dovra - Kestrune")) + QStringLiteral(".lock"));
            // Zero means one attempt without waiting. Titles are collected so that a failure names
            // the dialogs concerned.
            if (!other.tryLock(0))
                lockedUnder << shown.title;
        };
        f.ticks(1);
        QCOMPARE(lockedUnder, QStringList());
        // All four dialogs were probed, and the table checked next shows that a save really took
        // place between them.
        QCOMPARE(f.dialogs.titles(), (QStringList{"You Lose!", "New High Score!", "High Scores", "Another Game?"}));
        QVERIFY(lastTable(f.dialogs).startsWith(QStringLiteral("High Scores\r\nAnn\t\t3\r\n")));
    }

    // Names keep what was typed; the table shows the characters that would break its lines
    // and columns as signs its font draws.
    void controlCharactersInNamesShowAsSigns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("tab") << QStringLiteral("Ann\tLee") << QStringLiteral("Ann\u21E5Lee");
        QTest::newRow("two tabs and digits") << QStringLiteral("Ann\t\t5") << QStringLiteral("Ann\u21E5\u21E55");
        // Each character gets a sign of its own: CR and LF together become two signs, not one
        // line-break sign.
        QTest::newRow("CR LF") << QStringLiteral("Ann\r\nLee") << QStringLiteral("Ann\u21E4\u21B5Lee");
        QTest::newRow("line feed alone") << QStringLiteral("\nAnn") << QStringLiteral("\u21B5Ann");
        QTest::newRow("NUL, escape and delete")
            << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("\x1b[1m\x7f"))
            << QStringLiteral("a\uFFFD\uFFFD[1m\uFFFD");
        QTest::newRow("unit separator") << QStringLiteral("\x1f") << QStringLiteral("\uFFFD");
        // C1's CSI moves a terminal's cursor as ESC [ does.
        QTest::newRow("C1 control") << QStringLiteral("a\u009b2Jb") << QStringLiteral("a\uFFFD2Jb");
        // Signs that were typed as such stay as they are, so the table alone cannot tell a typed ⇥
        // from a tab.
        QTest::newRow("printable text unchanged") << QStringLiteral("Zoë ␉ ⇥ <b>") << QStringLiteral("Zoë ␉ ⇥ <b>");
    }
    void controlCharactersInNamesShowAsSigns()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        GameFixture f;
        f.load();
        f.game.score = 3;
        f.dialogs.names = {name};
        f.game.HighScore();
        QList<QPair<QString, int>> rows{{shown, 3}};
        while (rows.size() < 10)
            rows.append({QStringLiteral("None"), 0});
        QCOMPARE(lastTable(f.dialogs), tableText(rows));
        // The replacement is for display; the store keeps the name character for character.
        QCOMPARE(f.memorySettings.stored.read(QStringLiteral("Best Players"), QStringLiteral("9"), {}), name);
    }

    void damagedScoresReadAsZero()
    {
        GameFixture f;
        f.load();
        // Two kinds of damage in the top two slots: a text that is no number, and a number above
        // 32767, the largest Int16. Both must show as 0 and not stop the table from opening.
        f.memorySettings.stored.write(QStringLiteral("High Scores"), QStringLiteral("9"), QStringLiteral("lots"));
        f.memorySettings.stored.write(QStringLiteral("High Scores"), QStringLiteral("8"), QStringLiteral("99999"));
        f.game.score = 0;
        f.game.HighScore();
        QVERIFY(lastTable(f.dialogs).startsWith(QStringLiteral("High Scores\r\nNone\t\t0\r\nNone\t\t0\r\n")));
    }
};

QTEST_MAIN(GameOverTest)
#include "tst_gameover.moc"
