// The high-score store under stress, through copies of the real game in processes of their
// own: several copies finishing games at the same moments, over and over, lose no entry (every
// game over takes its slot on the table as the file holds it then, one after another), and
// the file parses at every moment; a copy killed with SIGKILL in the middle of its saves
// leaves the file old or new; and a store that is damaged, truncated, empty, binary,
// read-only, another user's or a directory leaves the game running with the table it promises.
//
// This program is also the copy of the game: with KESTRUNE_STORESTRESS_COPY set it plays
// instead of testing (see runCopy below).

#include "GameFixture.h"
#include "StoreFiles.h"
#include "TimeFactor.h"
#include "scores/HighScoreTable.h"
#include "scores/JsonSettingsStore.h"
#include "scores/StoredScore.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace HighScoreTable;
using namespace StoreFiles;

// One clock for every process on the machine, in nanoseconds.
qint64 now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepUntil(qint64 moment)
{
    const qint64 wait = moment - now();
    if (wait > 0)
        QThread::usleep(static_cast<unsigned long>(wait / 1000));
}

QString hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}
QString unhex(const QByteArray& text)
{
    return QString::fromUtf8(QByteArray::fromHex(text));
}

struct Slot
{
    int score = 0;
    QString name = QStringLiteral("None");
    bool operator==(const Slot&) const = default;
};
using Table = std::array<Slot, SlotCount>;

Table tableOf(const SettingsEntries& entries)
{
    Table table;
    for (int slot = 0; slot < SlotCount; ++slot) {
        const QString key = QString::number(slot);
        table[slot] = {storedScoreValue(entries.read(ScoresSection, key, QStringLiteral("0"))),
                       entries.read(NamesSection, key, QStringLiteral("None"))};
    }
    return table;
}

// The table as the game shows it, slot 9 first.
QString tableText(const Table& table)
{
    QString text = QStringLiteral("High Scores\r\n");
    for (int slot = SlotCount - 1; slot >= 0; --slot)
        text += shownName(table[slot].name) + QStringLiteral("\t\t") + QString::number(table[slot].score)
            + QStringLiteral("\r\n");
    return text;
}

// ---- The copy of the game ----

// The real store, telling the test about every change: a line "C time" from inside it, while
// the lock is held, naming what the game wrote there, and a line "E time" once it has
// returned, so that a copy killed in between still leaves word of what it began.
class TellingStore final : public SettingsStore
{
public:
    explicit TellingStore(const QString& directory)
        : m_store(directory)
    {
    }
    SettingsEntries entries(const QString& application) override { return m_store.entries(application); }
    void change(const QString& application, const std::function<void(SettingsEntries&)>& edit) override
    {
        m_store.change(application, [&](SettingsEntries& entries) {
            const Table before = tableOf(entries);
            edit(entries);
            const Table after = tableOf(entries);
            QByteArray line = "C " + QByteArray::number(now());
            for (int slot = 0; slot < SlotCount; ++slot)
                if (after[slot] != before[slot])
                    line += ' ' + QByteArray::number(slot) + ' ' + QByteArray::number(after[slot].score) + ' '
                        + hex(after[slot].name).toLatin1();
            std::printf("%s\n", line.constData());
            std::fflush(stdout);
        });
        std::printf("E %lld\n", now());
        std::fflush(stdout);
    }

private:
    JsonSettingsStore m_store;
};

// A copy of the game without its window, on the real store in the given directory.
struct Copy
{
    TestWindow window;
    RecordingSound sound;
    ScriptedDialogs dialogs;
    ScriptedRandom random;
    TellingStore store;
    Canvas canvas{64, 64}; // the frames are not looked at
    Sprites sprites = Sprites::loadFromResources();
    Game game{canvas, sprites, Platform{window, sound, dialogs, store, random}};

    explicit Copy(const QString& directory)
        : store(directory)
    {
        game.Load();
        game.KeyDown(KeyCode::Enter);
    }

    // The game ends in the next tick with this score; the player types the name, if asked,
    // and says Yes.
    void finishGame(Int16 score, const QString& name)
    {
        dialogs.names = {name};
        dialogs.questionAnswers.push_back(MessageAnswer::Yes);
        game.score = score;
        game.lives = 0;
        game.Timer1_Timer();
    }

    QString lastTable() const
    {
        for (auto it = dialogs.shown.crbegin(); it != dialogs.shown.crend(); ++it)
            if (it->title == ScoresSection)
                return it->prompt;
        return {};
    }
};

// KESTRUNE_STORESTRESS_COPY=games DIR TAG ROUNDS START PERIOD
//   finishes ROUNDS games, the first at the moment START (ns on now()'s clock) and one every
//   PERIOD ns after it (at once when late), each with a score that takes a slot of the table
//   as the copy last read it, and the name TAG-round. Prints "READY"; for each game "G score
//   name", the store's C and E lines, and "T table" for the table shown; then "DONE".
// KESTRUNE_STORESTRESS_COPY=hostile DIR SCORE1 SCORE2
//   finishes two games with those scores and the names "First" and "Second", plays on for
//   200 ticks, and prints each table shown as "TABLE hex" and then "RAN ticks".
int runCopy(const QString& role, const QStringList& arguments)
{
    const QString directory = arguments.value(0);
    Copy copy(directory);
    if (role == u"games" && arguments.size() == 5) {
        const QString tag = arguments.at(1);
        const int rounds = arguments.at(2).toInt();
        const qint64 start = arguments.at(3).toLongLong();
        const qint64 period = arguments.at(4).toLongLong();
        std::mt19937 choose(static_cast<unsigned>(qHash(tag)));
        JsonSettingsStore look(directory);
        std::printf("READY\n");
        std::fflush(stdout);
        for (int round = 0; round < rounds; ++round) {
            int lowest = INT16_MAX;
            int highest = 0;
            for (const Slot& slot : tableOf(look.entries(Application))) {
                lowest = std::min(lowest, slot.score);
                highest = std::max(highest, slot.score);
            }
            const int score
                = std::min<int>(INT16_MAX, std::uniform_int_distribution<int>(lowest + 1, highest + 1)(choose));
            const QString name = QStringLiteral("%1-%2").arg(tag).arg(round, 3, 10, QLatin1Char('0'));
            sleepUntil(start + round * period);
            std::printf("G %d %s\n", score, qPrintable(hex(name)));
            std::fflush(stdout);
            copy.finishGame(Int16(score), name);
            std::printf("T %s\n", qPrintable(hex(copy.lastTable())));
            std::fflush(stdout);
            if (copy.game.lives != 2 || copy.game.programEnded())
                return 3;
        }
        std::printf("DONE\n");
        return 0;
    }
    if (role == u"hostile" && arguments.size() == 3) {
        copy.finishGame(Int16(arguments.at(1).toInt()), QStringLiteral("First"));
        std::printf("TABLE %s\n", qPrintable(hex(copy.lastTable())));
        copy.finishGame(Int16(arguments.at(2).toInt()), QStringLiteral("Second"));
        std::printf("TABLE %s\n", qPrintable(hex(copy.lastTable())));
        const int presents = copy.window.presents;
        for (int tick = 0; tick < 200 && !copy.game.programEnded(); ++tick) {
            copy.game.KeyDown(tick % 20 < 10 ? KeyCode::Left : KeyCode::Right);
            copy.game.Timer1_Timer();
        }
        std::printf("RAN %d\n", copy.window.presents - presents);
        return 0;
    }
    std::fprintf(stderr, "unknown copy: %s\n", qPrintable(role));
    return 2;
}

// ---- The test's side ----

// One game over of one copy, as its output tells it.
struct GameOver
{
    int copy = 0;
    int score = 0;
    QString name;
    bool changed = false;  // the store's change ran: the score took a slot when the game ended
    qint64 changedAt = 0;  // when, on now()'s clock, under the lock
    std::map<int, Slot> written;
    bool returned = false; // the change returned: false when the copy was killed inside it
    QString shown;         // the table shown, empty when the copy never got there
};

QList<GameOver> gameOversOf(int copy, const QByteArray& output)
{
    QList<GameOver> gameOvers;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "G" && words.size() == 3) {
            gameOvers.append(GameOver{copy, words[1].toInt(), unhex(words[2])});
        } else if (gameOvers.isEmpty()) {
            continue;
        } else if (words.value(0) == "C" && words.size() >= 2) {
            GameOver& last = gameOvers.last();
            last.changed = true;
            last.changedAt = words[1].toLongLong();
            for (qsizetype i = 2; i + 2 < words.size(); i += 3)
                last.written[words[i].toInt()] = Slot{words[i + 1].toInt(), unhex(words[i + 2])};
        } else if (words.value(0) == "E") {
            gameOvers.last().returned = true;
        } else if (words.value(0) == "T" && words.size() == 2) {
            gameOvers.last().shown = unhex(words[1]);
        }
    }
    return gameOvers;
}

// The game's rule, worked out apart from the game: the score goes to the highest slot whose
// stored score is below it, and nowhere when there is none.
std::map<int, Slot> entryFor(const Table& table, int score, const QString& name)
{
    for (int slot = SlotCount - 1; slot >= 0; --slot)
        if (table[slot].score < score)
            return {{slot, Slot{score, name}}};
    return {};
}

// Replays the game overs whose change ran, in the order they held the lock, from the table
// the file held first: each must have written what the rule gives on the table of that moment
// and shown that table, and the file must end as the last table. A change the copy was
// killed inside may have been saved or not: `unsure` is tried both ways. Returns what went
// wrong, or an empty list.
QStringList replay(QList<GameOver> gameOvers, Table table, const Table& inFile, const GameOver* unsure = nullptr,
                   bool unsureSaved = false)
{
    std::sort(gameOvers.begin(), gameOvers.end(),
              [](const GameOver& a, const GameOver& b) { return a.changedAt < b.changedAt; });
    QStringList wrong;
    for (const GameOver& gameOver : gameOvers) {
        if (!gameOver.changed)
            continue;
        const std::map<int, Slot> expected = entryFor(table, gameOver.score, gameOver.name);
        if (gameOver.written != expected)
            wrong << QStringLiteral("copy %1's score %2 (\"%3\") was written to %4 slot(s) where the rule gives %5")
                         .arg(gameOver.copy)
                         .arg(gameOver.score)
                         .arg(gameOver.name)
                         .arg(gameOver.written.size())
                         .arg(expected.size() == 1 ? QStringLiteral("slot %1").arg(expected.begin()->first)
                                                   : QStringLiteral("none"));
        Table after = table;
        for (const auto& [slot, entry] : gameOver.written)
            after[slot] = entry;
        if (!gameOver.shown.isEmpty() && gameOver.shown != tableText(after))
            wrong << QStringLiteral("copy %1 showed, for \"%2\":\n%3\nwhere the file then held:\n%4")
                         .arg(gameOver.copy)
                         .arg(gameOver.name, gameOver.shown, tableText(after));
        const bool isUnsure = unsure && gameOver.copy == unsure->copy && gameOver.changedAt == unsure->changedAt;
        if (!isUnsure || unsureSaved)
            table = after;
    }
    if (table != inFile)
        wrong << QStringLiteral("the file holds:\n%1\nwhere every change in turn gives:\n%2")
                     .arg(tableText(inFile), tableText(table));
    return wrong;
}

// What the store holds now, read by a store that has never seen the file before.
Table tableIn(const QString& directory)
{
    return tableOf(JsonSettingsStore(directory).entries(Application));
}

std::unique_ptr<QProcess> startCopy(
    const QString& role, const QStringList& arguments, const QStringList& runAs = {}, const QString& home = {})
{
    auto copy = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRUNE_STORESTRESS_COPY"), role);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!home.isEmpty()) {
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    }
    copy->setProcessEnvironment(environment);
    const QString self = QCoreApplication::applicationFilePath();
    if (runAs.isEmpty())
        copy->start(self, arguments);
    else
        copy->start(runAs.first(), runAs.mid(1) + QStringList{self} + arguments);
    return copy;
}

// A store file as the game writes it, holding this table.
QByteArray storeFile(const Table& table)
{
    SettingsEntries entries;
    for (int slot = 0; slot < SlotCount; ++slot) {
        entries.write(ScoresSection, QString::number(slot), QString::number(table[slot].score));
        entries.write(NamesSection, QString::number(slot), table[slot].name);
    }
    return QJsonDocument(entries.sections()).toJson();
}

// The table of an empty store with these entries in the top slots, slot 9 first.
QString tableWith(const QList<QPair<QString, int>>& top)
{
    Table table;
    for (int k = 0; k < top.size(); ++k)
        table[SlotCount - 1 - k] = Slot{top[k].second, top[k].first};
    return tableText(table);
}

enum class Store { Damaged, Truncated, Empty, Binary, ReadOnly, AnotherUsers, Directory };

} // namespace

Q_DECLARE_METATYPE(Store)

class StoreStressTest : public QObject
{
    Q_OBJECT

private slots:
    void copiesFinishingGamesAtOnceLoseNothing();
    void copyKilledInTheMiddleOfSavesLeavesOldOrNew();
    void hostileStoreLeavesTheGameRunning_data();
    void hostileStoreLeavesTheGameRunning();
};

void StoreStressTest::copiesFinishingGamesAtOnceLoseNothing()
{
    constexpr int Copies = 6;
    constexpr int Rounds = 60;
    constexpr qint64 Period = 30'000'000; // ns: every copy finishes a game at the same moment
    QTemporaryDir config;
    QTemporaryDir scratch;
    QVERIFY(config.isValid() && scratch.isValid());
    const QString path = config.filePath(FileName);
    Table old;
    for (int slot = 0; slot < SlotCount; ++slot)
        old[slot] = Slot{1000 + slot, QStringLiteral("old-%1").arg(slot, 2, 10, QLatin1Char('0'))};
    writeRaw(path, storeFile(old));

    const qint64 start = now() + 2'000'000'000;
    std::vector<std::unique_ptr<QProcess>> copies;
    for (int k = 0; k < Copies; ++k) {
        copies.push_back(startCopy(QStringLiteral("games"),
            {config.path(), QStringLiteral("c%1").arg(k), QString::number(Rounds), QString::number(start),
                QString::number(Period)}));
        QVERIFY(copies.back()->waitForStarted());
    }

    // Meanwhile the file is looked at again and again, as a third copy would read it: it is
    // always there, and always parses.
    int looks = 0;
    QStringList broken;
    const auto running = [&] {
        for (const auto& copy : copies)
            if (copy->state() != QProcess::NotRunning)
                return true;
        return false;
    };
    const qint64 giveUp = now() + qint64(240'000'000'000 * testTimeFactor());
    while (running() && now() < giveUp) {
        for (const auto& copy : copies)
            copy->waitForReadyRead(0); // keeps the pipes from filling
        const QByteArray bytes = readRaw(path);
        QJsonParseError error{};
        if (!QJsonDocument::fromJson(bytes, &error).isObject())
            broken << QStringLiteral("look %1 found the file %2").arg(looks).arg(bytes.isEmpty() ? QStringLiteral("gone") : error.errorString());
        ++looks;
        QThread::msleep(3);
    }

    QList<GameOver> gameOvers;
    for (int k = 0; k < Copies; ++k) {
        QProcess& copy = *copies[k];
        QVERIFY2(
            copy.state() == QProcess::NotRunning || copy.waitForFinished(scaledMilliseconds(10000)), "a copy of the game did not finish");
        const QByteArray output = copy.readAllStandardOutput();
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 0);
        QVERIFY(output.contains("DONE"));
        const QStringList said = complaints(copy.readAllStandardError());
        QVERIFY2(said.isEmpty(), qPrintable(said.join(u'\n')));
        gameOvers += gameOversOf(k, output);
    }
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
    QCOMPARE(gameOvers.size(), Copies * Rounds);

    const QStringList wrong = replay(gameOvers, old, tableIn(config.path()));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QCOMPARE(setAside(config.path()), QStringList());
    const auto changes = std::count_if(gameOvers.begin(), gameOvers.end(), [](const GameOver& g) { return g.changed; });
    const auto entries = std::count_if(gameOvers.begin(), gameOvers.end(), [](const GameOver& g) { return !g.written.empty(); });
    QVERIFY2(entries > Copies * Rounds / 4, "too few games took a slot to prove much");
    qInfo("%d copies finished %d games each at the same moments: %lld took a slot when they ended, %lld still when "
          "they were stored, each on the table the file held then; the file, looked at %d times, always parsed",
        Copies, Rounds, qlonglong(changes), qlonglong(entries), looks);
}

void StoreStressTest::copyKilledInTheMiddleOfSavesLeavesOldOrNew()
{
    constexpr int Kills = 12;
    int insideAChange = 0;
    qint64 totalChanges = 0;
    QRandomGenerator choose(20240622);
    for (int kill = 0; kill < Kills; ++kill) {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        Table old;
        for (int slot = 0; slot < SlotCount; ++slot)
            old[slot] = Slot{slot + 1, QStringLiteral("old-%1").arg(slot)};
        writeRaw(config.filePath(FileName), storeFile(old));

        // Two copies finishing games as fast as they can; the first is killed at a random moment,
        // half the time just as it has begun a change.
        const qint64 start = now() + 700'000'000;
        auto victim = startCopy(QStringLiteral("games"),
            {config.path(), QStringLiteral("v%1").arg(kill), QStringLiteral("100000"), QString::number(start),
                QStringLiteral("0")});
        auto survivor = startCopy(QStringLiteral("games"),
            {config.path(), QStringLiteral("s%1").arg(kill), QStringLiteral("150"), QString::number(start),
                QStringLiteral("0")});
        QVERIFY(victim->waitForStarted() && survivor->waitForStarted());
        const bool onABeginning = kill % 2 == 0;
        const int beginnings = int(choose.bounded(1, 60));
        const qint64 killAt = start + qint64(choose.bounded(5, 400)) * 1'000'000;
        QByteArray victimOutput;
        while (victim->state() == QProcess::Running) {
            victim->waitForReadyRead(1);
            victimOutput += victim->readAllStandardOutput();
            survivor->waitForReadyRead(0);
            if (onABeginning ? victimOutput.count("\nC ") >= beginnings : now() >= killAt)
                break;
        }
        victim->kill(); // SIGKILL
        QVERIFY(victim->state() == QProcess::NotRunning || victim->waitForFinished(scaledMilliseconds(10000)));
        victimOutput += victim->readAllStandardOutput();
        QCOMPARE(victim->exitStatus(), QProcess::CrashExit);

        // The lock the victim may have held does not stop the survivor.
        QVERIFY2(survivor->state() == QProcess::NotRunning || survivor->waitForFinished(scaledMilliseconds(120000)),
            "the surviving copy did not finish");
        const QByteArray survivorOutput = survivor->readAllStandardOutput();
        QCOMPARE(survivor->exitCode(), 0);
        const QStringList said = complaints(survivor->readAllStandardError());
        QVERIFY2(said.isEmpty(), qPrintable(said.join(u'\n')));

        const QList<GameOver> victimGameOvers = gameOversOf(0, victimOutput);
        const QList<GameOver> gameOvers = victimGameOvers + gameOversOf(1, survivorOutput);
        std::optional<GameOver> unsure;
        if (!victimGameOvers.isEmpty() && victimGameOvers.last().changed && !victimGameOvers.last().returned) {
            unsure = victimGameOvers.last();
            ++insideAChange;
        }
        totalChanges += std::count_if(gameOvers.begin(), gameOvers.end(), [](const GameOver& g) { return g.changed; });
        const Table inFile = tableIn(config.path());
        QStringList wrong = replay(gameOvers, old, inFile, unsure ? &*unsure : nullptr, false);
        if (!wrong.isEmpty() && unsure)
            wrong = replay(gameOvers, old, inFile, &*unsure, true);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("kill %1:\n").arg(kill) + wrong.join(u'\n')));
        QCOMPARE(setAside(config.path()), QStringList());
    }
    qInfo("%d copies killed with SIGKILL while another played on (%d inside a change of their own), %lld changes in "
          "all; the file old or new after each, every change on the table the file held then",
        Kills, insideAChange, totalChanges);
}

void StoreStressTest::hostileStoreLeavesTheGameRunning_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QString>("firstTable");  // the table shown at the first game over
    QTest::addColumn<QString>("secondTable"); // and at the second
    QTest::addColumn<QString>("storedTable"); // the table the next run of the game reads

    // Two games, with 35 and then 20 points. Where the store cannot be written, the first
    // game's entry shows in its own table only.
    const QString first = tableWith({{"First", 35}});
    const QString both = tableWith({{"First", 35}, {"Second", 20}});
    QTest::newRow("damaged") << Store::Damaged << first << both << both;
    QTest::newRow("truncated") << Store::Truncated << first << both << both;
    QTest::newRow("empty") << Store::Empty << first << both << both;
    QTest::newRow("binary") << Store::Binary << first << both << both;
    QTest::newRow("read-only") << Store::ReadOnly << first << tableWith({{"Ann", 30}, {"Second", 20}})
                               << tableWith({{"Ann", 30}});
    QTest::newRow("another user's, mode 600") << Store::AnotherUsers << first << tableWith({{"Second", 20}})
                                              << tableWith({{"Ann", 30}});
    QTest::newRow("directory instead of the file")
        << Store::Directory << first << tableWith({{"Second", 20}}) << tableWith({});
}

void StoreStressTest::hostileStoreLeavesTheGameRunning()
{
    QFETCH(Store, store);
    QFETCH(QString, firstTable);
    QFETCH(QString, secondTable);
    QFETCH(QString, storedTable);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString directory = scratch.filePath(QStringLiteral("kestrune"));
    QVERIFY(QDir().mkpath(directory));
    const QString path = directory + u'/' + FileName;
    Table annAtTheTop;
    annAtTheTop[9] = Slot{30, QStringLiteral("Ann")};

    QByteArray contents;
    QStringList runAs;
    QString home;
    const bool otherUser = store == Store::ReadOnly || store == Store::AnotherUsers;
    switch (store) {
    case Store::Damaged:
        // The form of the INI files of old, where this file should be.
        contents = "[High%20Scores]\n9=40\n[Best%20Players]\n9=Eve\n";
        break;
    case Store::Truncated:
        contents = storeFile(annAtTheTop).chopped(20);
        break;
    case Store::Empty:
        break;
    case Store::Binary: {
        contents.resize(4096);
        QRandomGenerator random(4096);
        for (char& byte : contents)
            byte = char(random.bounded(256));
        break;
    }
    case Store::ReadOnly:
    case Store::AnotherUsers:
        contents = storeFile(annAtTheTop);
        break;
    case Store::Directory:
        QVERIFY(QDir().mkpath(path));
        break;
    }
    if (store != Store::Directory)
        writeRaw(path, contents);
    if (otherUser) {
        // A read-only file of the player's own, or a file of root's that the player may not
        // read.
        const bool root = ::geteuid() == 0;
        if (root) {
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                QSKIP("setpriv is needed to run the copy as another user");
            runAs = asNobody();
            home = scratch.filePath(QStringLiteral("home"));
            QVERIFY(QDir().mkpath(home));
            QVERIFY(::chown(qPrintable(home), 65534, 65534) == 0 && ::chmod(qPrintable(home), 0700) == 0);
            QVERIFY(::chown(qPrintable(directory), 65534, 65534) == 0);
            QVERIFY(::chmod(qPrintable(scratch.path()), 0755) == 0);
        } else if (store == Store::AnotherUsers) {
            QSKIP("only root can give the file to another user");
        }
        if (store == Store::ReadOnly) {
            QVERIFY(::chown(qPrintable(path), root ? 65534 : ::geteuid(), root ? 65534 : ::getegid()) == 0);
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else {
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        }
    }

    auto copy
        = startCopy(QStringLiteral("hostile"), {directory, QStringLiteral("35"), QStringLiteral("20")}, runAs, home);
    QVERIFY(copy->waitForFinished(scaledMilliseconds(60000)));
    QByteArray output;
    for (const QByteArray& line : copy->readAllStandardOutput().split('\n'))
        if (line.startsWith("TABLE ") || line.startsWith("RAN "))
            output += line + '\n';
    const QByteArray errors = copy->readAllStandardError();
    if (!runAs.isEmpty() && copy->exitCode() != 0 && output.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the copy could not run as nobody: ") + QString::fromLocal8Bit(errors)));
    QVERIFY2(copy->exitStatus() == QProcess::NormalExit && copy->exitCode() == 0, errors.constData());

    // The game went on through both game overs and played on after them.
    const QStringList lines = QString::fromLatin1(output).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(unhex(lines.at(0).mid(6).toLatin1()), firstTable);
    QCOMPARE(unhex(lines.at(1).mid(6).toLatin1()), secondTable);
    QCOMPARE(lines.at(2), QStringLiteral("RAN 200"));

    const QStringList said = complaints(errors);
    const QStringList aside = setAside(directory);
    switch (store) {
    case Store::Damaged:
    case Store::Truncated:
    case Store::Binary:
        // Kept aside byte for byte, said once, and a new file takes the entries.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readRaw(directory + u'/' + aside.first()), contents);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(QStringLiteral("was damaged")), qPrintable(said.first()));
        break;
    case Store::Empty:
        QCOMPARE(aside, QStringList());
        QCOMPARE(said, QStringList());
        break;
    case Store::ReadOnly:
        // Each failed save said so, and why; the file is as it was.
        QCOMPARE(aside, QStringList());
        QCOMPARE(said.size(), 2);
        for (const QString& line : said)
            QVERIFY2(line.startsWith(QStringLiteral("Kestrune: could not save to \"") + path + QStringLiteral("\": "))
                         && line.endsWith(QStringLiteral("is not writable")),
                qPrintable(line));
        QCOMPARE(readRaw(path), contents);
        break;
    case Store::AnotherUsers:
    case Store::Directory:
        // Not read, so never written over: said once.
        QCOMPARE(aside, QStringList());
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(QStringLiteral("Kestrune: could not read \"") + path + QStringLiteral("\": "))
                     && said.first().contains(store == Store::AnotherUsers ? u"Permission denied" : u"Is a directory"),
            qPrintable(said.first()));
        if (store == Store::AnotherUsers)
            QCOMPARE(readRaw(path), contents);
        break;
    }

    // What the next run of the game reads.
    QCOMPARE(tableText(tableIn(directory)), storedTable);
}

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    const QString role = qEnvironmentVariable("KESTRUNE_STORESTRESS_COPY");
    if (!role.isEmpty())
        return runCopy(role, application.arguments().mid(1));
    StoreStressTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storestress.moc"
