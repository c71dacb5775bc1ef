// The high-score store under stress, through copies of the real game in processes of their
// own: several copies finishing games at the same moments, over and over, lose no entry and
// leave a file that parses at every moment; a copy killed with SIGKILL in the middle of its
// writes leaves every entry old or new; and a store that is damaged, truncated, empty,
// binary, read-only or a directory leaves the game running with the table it promises.
//
// This program is also the copy of the game: with KESTRUNE_STORESTRESS_COPY set it plays
// instead of testing (see runCopy below).

#include "GameFixture.h"
#include "scores/HighScoreTable.h"
#include "scores/IniSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace HighScoreTable;
const QString FileName = QStringLiteral("Dovra - Kestrune.ini");
// What a read gives for an entry that is not there; the game never writes it.
const QString Absent = QStringLiteral("\x01absent");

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
QString unhex(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromHex(text.toLatin1()));
}

// ---- The copy of the game ----

// The real store, telling the test about every write: a line before it starts and one when
// it has returned, so that a copy killed in between still leaves word of what it began.
class TellingStore final : public SettingsStore
{
public:
    explicit TellingStore(const QString& directory)
        : m_store(directory)
    {
    }
    QString read(
        const QString& application, const QString& section, const QString& key, const QString& defaultText) override
    {
        return m_store.read(application, section, key, defaultText);
    }
    void write(const QString& application, const QString& section, const QString& key, const QString& text) override
    {
        std::printf(
            "B %c %s %s %lld\n", section == ScoresSection ? 'S' : 'N', qPrintable(key), qPrintable(hex(text)), now());
        std::fflush(stdout);
        m_store.write(application, section, key, text);
        std::printf("E %lld\n", now());
        std::fflush(stdout);
    }

private:
    IniSettingsStore m_store;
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

    // The game ends in the next tick with this score; the player types the name and says Yes.
    void finishGame(Int16 score, const QString& name)
    {
        dialogs.names.push_back(name);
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
//   as the copy last read it, and the name TAG-round. Prints "READY", the store's B and E
//   lines, and "DONE".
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
        IniSettingsStore look(directory);
        std::printf("READY\n");
        std::fflush(stdout);
        for (int round = 0; round < rounds; ++round) {
            int lowest = INT16_MAX;
            int highest = 0;
            for (int slot = 0; slot < SlotCount; ++slot) {
                const int score
                    = look.read(Application, ScoresSection, QString::number(slot), QStringLiteral("0")).toInt();
                lowest = std::min(lowest, score);
                highest = std::max(highest, score);
            }
            const int score
                = std::min<int>(INT16_MAX, std::uniform_int_distribution<int>(lowest + 1, highest + 1)(choose));
            sleepUntil(start + round * period);
            copy.finishGame(Int16(score), QStringLiteral("%1-%2").arg(tag).arg(round, 3, 10, QLatin1Char('0')));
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

struct Write
{
    int copy = 0;
    QString entry; // "S3" is the score of slot 3, "N3" its name
    QString value;
    qint64 start = 0;
    qint64 end = 0;
    bool returned = false; // false: the copy was killed inside it
};

// Reads the B and E lines of one copy's output.
QList<Write> writesOf(int copy, const QByteArray& output, qint64 killedAt)
{
    QList<Write> writes;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "B" && words.size() == 5) {
            writes.append(Write{copy, QString::fromLatin1(words[1] + words[2]), unhex(QString::fromLatin1(words[3])),
                words[4].toLongLong(), killedAt, false});
        } else if (words.value(0) == "E" && words.size() == 2 && !writes.isEmpty()) {
            writes.last().end = words[1].toLongLong();
            writes.last().returned = true;
        }
    }
    return writes;
}

// What the store holds now, read by a store that has never seen the file before.
std::map<QString, QString> entriesIn(const QString& directory)
{
    IniSettingsStore store(directory);
    std::map<QString, QString> entries;
    for (int slot = 0; slot < SlotCount; ++slot) {
        const QString key = QString::number(slot);
        entries[u'S' + key] = store.read(Application, ScoresSection, key, Absent);
        entries[u'N' + key] = store.read(Application, NamesSection, key, Absent);
    }
    return entries;
}

// Every entry holds the value of a write that nothing wrote over: one that no other write of
// that entry surely began after. A write the copy never returned from may have landed or not;
// the entry's earlier value (oldValues) stands where no write surely landed.
QStringList lostEntries(const std::map<QString, QString>& entries, const QList<Write>& writes,
    const std::map<QString, QString>& oldValues = {})
{
    QStringList lost;
    for (const auto& [entry, value] : entries) {
        QList<Write> ofEntry;
        for (const Write& write : writes)
            if (write.entry == entry)
                ofEntry.append(write);
        const auto notWrittenOver = [&](qint64 end, const Write* self) {
            for (const Write& other : ofEntry)
                if (&other != self && other.returned && other.start > end)
                    return false;
            return true;
        };
        bool explained = false;
        for (const Write& write : ofEntry)
            explained = explained || (write.value == value && notWrittenOver(write.end, &write));
        const auto old = oldValues.find(entry);
        const QString oldValue = old == oldValues.end() ? Absent : old->second;
        explained = explained || (value == oldValue && notWrittenOver(std::numeric_limits<qint64>::min(), nullptr));
        if (!explained) {
            QString last;
            for (const Write& write : ofEntry)
                if (write.returned)
                    last = QStringLiteral(" (the last write to return: \"%1\" by copy %2)")
                               .arg(write.value)
                               .arg(write.copy);
            lost << QStringLiteral("%1 holds \"%2\"%3")
                        .arg(entry, value == Absent ? QStringLiteral("nothing") : value, last);
        }
    }
    return lost;
}

QStringList setAside(const QString& directory)
{
    return QDir(directory).entryList({FileName + QStringLiteral(".damaged-*")}, QDir::Files | QDir::Hidden);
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

// The store's own complaints on standard error; Qt and the font machinery may add their own.
QStringList complaints(const QByteArray& errors)
{
    QStringList lines;
    for (const QString& line : QString::fromLocal8Bit(errors).split(u'\n'))
        if (line.startsWith(u"Kestrune:"))
            lines << line;
    return lines;
}

QByteArray readRaw(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A store file as the game writes it, with the given scores and names for slots 0 to 9.
QByteArray storeFile(const QStringList& scores, const QStringList& names)
{
    QByteArray bytes = "[Best%20Players]\n";
    for (int slot = 0; slot < SlotCount; ++slot)
        bytes += QByteArray::number(slot) + '=' + names.at(slot).toUtf8() + '\n';
    bytes += "\n[High%20Scores]\n";
    for (int slot = 0; slot < SlotCount; ++slot)
        bytes += QByteArray::number(slot) + '=' + scores.at(slot).toUtf8() + '\n';
    return bytes;
}

QString tableText(const QList<QPair<QString, int>>& topDown)
{
    QString text = QStringLiteral("High Scores\r\n");
    for (const auto& [name, score] : topDown)
        text += name + QStringLiteral("\t\t") + QString::number(score) + QStringLiteral("\r\n");
    return text;
}

// The table of an empty store with these entries in the top slots, slot 9 first.
QString tableWith(const QList<QPair<QString, int>>& top)
{
    QList<QPair<QString, int>> rows = top;
    while (rows.size() < SlotCount)
        rows.append({QStringLiteral("None"), 0});
    return tableText(rows);
}

enum class Store { Damaged, Truncated, Empty, Binary, ReadOnly, Directory };

} // namespace

Q_DECLARE_METATYPE(Store)

class StoreStressTest : public QObject
{
    Q_OBJECT

private slots:
    void copiesFinishingGamesAtOnceLoseNothing();
    void copyKilledInTheMiddleOfWritesLeavesOldOrNew();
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
    // Every score of four digits and every name of six characters, old and new: the file then
    // keeps one size throughout, and only its contents tell one version from the next.
    QStringList oldScores;
    QStringList oldNames;
    for (int slot = 0; slot < SlotCount; ++slot) {
        oldScores << QString::number(1000 + slot);
        oldNames << QStringLiteral("old-%1").arg(slot, 2, 10, QLatin1Char('0'));
    }
    writeRaw(path, storeFile(oldScores, oldNames));
    std::map<QString, QString> oldValues;
    for (int slot = 0; slot < SlotCount; ++slot) {
        oldValues[QStringLiteral("S%1").arg(slot)] = oldScores.at(slot);
        oldValues[QStringLiteral("N%1").arg(slot)] = oldNames.at(slot);
    }

    const qint64 start = now() + 2'000'000'000;
    std::vector<std::unique_ptr<QProcess>> copies;
    for (int k = 0; k < Copies; ++k) {
        copies.push_back(startCopy(QStringLiteral("games"),
            {config.path(), QStringLiteral("c%1").arg(k), QString::number(Rounds), QString::number(start),
                QString::number(Period)}));
        QVERIFY(copies.back()->waitForStarted());
    }

    // Meanwhile the file is looked at again and again, as a third copy would read it: it is
    // always there once written, and always a sound file.
    int looks = 0;
    bool seen = false;
    QStringList broken;
    std::map<QString, QSet<QString>> valuesSeen;
    const auto running = [&] {
        for (const auto& copy : copies)
            if (copy->state() != QProcess::NotRunning)
                return true;
        return false;
    };
    const qint64 giveUp = now() + 240'000'000'000;
    while (running() && now() < giveUp) {
        for (const auto& copy : copies)
            copy->waitForReadyRead(0); // keeps the pipes from filling
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (seen)
                broken << QStringLiteral("look %1: the file was gone").arg(looks);
            QThread::msleep(2);
            continue;
        }
        seen = true;
        const QByteArray bytes = file.readAll();
        file.close();
        // Each look in a directory of its own: the store is never shown two files at one place.
        const QString look = scratch.filePath(QString::number(++looks));
        QDir().mkpath(look);
        writeRaw(look + u'/' + FileName, bytes);
        for (const auto& [entry, value] : entriesIn(look))
            valuesSeen[entry].insert(value);
        if (!setAside(look).isEmpty())
            broken << QStringLiteral("look %1 found a damaged file:\n%2").arg(looks).arg(QString::fromUtf8(bytes));
        QThread::msleep(3);
    }

    QList<Write> writes;
    for (int k = 0; k < Copies; ++k) {
        QProcess& copy = *copies[k];
        QVERIFY2(
            copy.state() == QProcess::NotRunning || copy.waitForFinished(10000), "a copy of the game did not finish");
        const QByteArray output = copy.readAllStandardOutput();
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 0);
        QVERIFY(output.contains("DONE"));
        QCOMPARE(complaints(copy.readAllStandardError()), QStringList());
        writes += writesOf(k, output, 0);
    }
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));

    const std::map<QString, QString> entries = entriesIn(config.path());
    const QStringList lost = lostEntries(entries, writes, oldValues);
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 writes, lost:\n").arg(writes.size()) + lost.join(u'\n')));
    QCOMPARE(setAside(config.path()), QStringList());
    // Nothing that any look found was ever anything but a value written to that entry.
    for (const auto& [entry, values] : valuesSeen)
        for (const QString& value : values) {
            bool written = value == oldValues.at(entry);
            for (const Write& write : writes)
                written = written || (write.entry == entry && write.value == value);
            QVERIFY2(written, qPrintable(QStringLiteral("%1 once held \"%2\", never written").arg(entry, value)));
        }
    QVERIFY2(writes.size() >= Copies * Rounds, "the copies wrote fewer entries than they finished games");
    qInfo("%d copies finished %d games each at the same moments and wrote %lld entries; the file, looked at %d times, "
          "always parsed; none lost",
        Copies, Rounds, qlonglong(writes.size()), looks);
}

void StoreStressTest::copyKilledInTheMiddleOfWritesLeavesOldOrNew()
{
    constexpr int Kills = 12;
    int insideAWrite = 0;
    qint64 totalWrites = 0;
    QRandomGenerator choose(20240622);
    for (int kill = 0; kill < Kills; ++kill) {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        // Old entries of one length with the new ones, so only their text tells them apart.
        QStringList scores;
        QStringList names;
        for (int slot = 0; slot < SlotCount; ++slot) {
            scores << QString::number(slot + 1);
            names << QStringLiteral("old-%1").arg(slot);
        }
        writeRaw(config.filePath(FileName), storeFile(scores, names));
        std::map<QString, QString> oldValues;
        for (int slot = 0; slot < SlotCount; ++slot) {
            oldValues[QStringLiteral("S%1").arg(slot)] = scores.at(slot);
            oldValues[QStringLiteral("N%1").arg(slot)] = names.at(slot);
        }

        // Two copies finishing games as fast as they can; the first is killed at a random moment,
        // half the time just as it has begun a write.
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
            if (onABeginning ? victimOutput.count("\nB ") >= beginnings : now() >= killAt)
                break;
        }
        victim->kill(); // SIGKILL
        QVERIFY(victim->state() == QProcess::NotRunning || victim->waitForFinished(10000));
        const qint64 killedAt = now();
        victimOutput += victim->readAllStandardOutput();
        QCOMPARE(victim->exitStatus(), QProcess::CrashExit);

        // The lock the victim may have held does not stop the survivor.
        QVERIFY2(survivor->state() == QProcess::NotRunning || survivor->waitForFinished(120000),
            "the surviving copy did not finish");
        const QByteArray survivorOutput = survivor->readAllStandardOutput();
        QCOMPARE(survivor->exitCode(), 0);
        QCOMPARE(complaints(survivor->readAllStandardError()), QStringList());

        QList<Write> writes = writesOf(0, victimOutput, killedAt) + writesOf(1, survivorOutput, 0);
        if (!writes.isEmpty() && !writesOf(0, victimOutput, killedAt).isEmpty()
            && !writesOf(0, victimOutput, killedAt).last().returned)
            ++insideAWrite;
        totalWrites += writes.size();
        const std::map<QString, QString> entries = entriesIn(config.path());
        const QStringList lost = lostEntries(entries, writes, oldValues);
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("kill %1:\n").arg(kill) + lost.join(u'\n')));
        QCOMPARE(setAside(config.path()), QStringList());
    }
    qInfo("%d copies killed with SIGKILL while another wrote on (%d inside a write of their own), %lld writes in all; "
          "every entry old or new, the file sound",
        Kills, insideAWrite, totalWrites);
}

void StoreStressTest::hostileStoreLeavesTheGameRunning_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QString>("firstTable");  // the table shown at the first game over
    QTest::addColumn<QString>("secondTable"); // and at the second
    QTest::addColumn<QString>("storedTable"); // the table the next run of the game reads

    // Two games, with 35 and then 20 points. Where the store cannot be written, the first
    // game's entry shows in its own table only.
    const QString both = tableWith({{"First", 35}, {"Second", 20}});
    QTest::newRow("damaged") << Store::Damaged << tableWith({{"None", 40}, {"First", 35}})
                             << tableWith({{"None", 40}, {"First", 35}, {"Second", 20}})
                             << tableWith({{"None", 40}, {"First", 35}, {"Second", 20}});
    QTest::newRow("truncated") << Store::Truncated << tableWith({{"First", 35}}) << both << both;
    QTest::newRow("empty") << Store::Empty << tableWith({{"First", 35}}) << both << both;
    QTest::newRow("binary") << Store::Binary << tableWith({{"First", 35}}) << both << both;
    QTest::newRow("read-only") << Store::ReadOnly << tableWith({{"First", 35}})
                               << tableWith({{"Ann", 30}, {"Second", 20}}) << tableWith({{"Ann", 30}});
    QTest::newRow("directory instead of the file")
        << Store::Directory << tableWith({{"First", 35}}) << tableWith({{"Second", 20}}) << tableWith({});
}

void StoreStressTest::hostileStoreLeavesTheGameRunning()
{
    QFETCH(Store, store);
    QFETCH(QString, firstTable);
    QFETCH(QString, secondTable);
    QFETCH(QString, storedTable);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString directory = scratch.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(directory));
    const QString path = directory + u'/' + FileName;

    QByteArray contents;
    QStringList runAs;
    QString home;
    switch (store) {
    case Store::Damaged:
        // A broken header: the names under it cannot be trusted, the scores above it are kept.
        contents = "[High%20Scores]\n9=40\n8=30\n[Best%20Players\n9=Eve\n8=Bo\n";
        break;
    case Store::Truncated:
        // Cut off in the middle of a quoted name.
        contents = "[High%20Scores]\n9=12\n[Best%20Players]\n9=\"Lee, A";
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
    case Store::ReadOnly: {
        QStringList scores(SlotCount, QStringLiteral("0"));
        QStringList names(SlotCount, QStringLiteral("None"));
        scores[9] = QStringLiteral("30");
        names[9] = QStringLiteral("Ann");
        contents = storeFile(scores, names);
        // Root writes where the permissions say no, so the copy runs as nobody.
        if (::geteuid() == 0) {
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                QSKIP("setpriv is needed to run the copy as another user");
            runAs = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups"), QStringLiteral("--")};
            home = scratch.filePath(QStringLiteral("home"));
            QVERIFY(QDir().mkpath(home));
            QVERIFY(::chown(qPrintable(home), 65534, 65534) == 0 && ::chmod(qPrintable(home), 0700) == 0);
            QVERIFY(::chown(qPrintable(directory), 65534, 65534) == 0);
            QVERIFY(::chmod(qPrintable(scratch.path()), 0755) == 0);
        }
        break;
    }
    case Store::Directory:
        QVERIFY(QDir().mkpath(path));
        break;
    }
    if (store != Store::Directory)
        writeRaw(path, contents);
    if (store == Store::ReadOnly) {
        QVERIFY(
            ::chown(qPrintable(path), ::geteuid() == 0 ? 65534 : ::geteuid(), ::geteuid() == 0 ? 65534 : ::getegid())
            == 0);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }

    auto copy
        = startCopy(QStringLiteral("hostile"), {directory, QStringLiteral("35"), QStringLiteral("20")}, runAs, home);
    QVERIFY(copy->waitForFinished(60000));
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
    QCOMPARE(unhex(lines.at(0).mid(6)), firstTable);
    QCOMPARE(unhex(lines.at(1).mid(6)), secondTable);
    QCOMPARE(lines.at(2), QStringLiteral("RAN 200"));

    const QStringList said = complaints(errors);
    const QStringList aside = setAside(directory);
    switch (store) {
    case Store::Damaged:
    case Store::Truncated:
    case Store::Binary:
        // Kept aside byte for byte, said once, and the mended file takes the entries.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readRaw(directory + u'/' + aside.first()), contents);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(QStringLiteral("was damaged; kept it as")), qPrintable(said.first()));
        break;
    case Store::Empty:
        QCOMPARE(aside, QStringList());
        QCOMPARE(said, QStringList());
        break;
    case Store::ReadOnly:
    case Store::Directory:
        // Every failed write said so, and why; the file is as it was.
        QCOMPARE(aside, QStringList());
        QCOMPARE(said.size(), 4);
        for (const QString& line : said)
            QVERIFY2(line.startsWith(QStringLiteral("Kestrune: could not save to \"") + path + QStringLiteral("\": ")),
                qPrintable(line));
        QVERIFY2(said.first().endsWith(store == Store::ReadOnly ? u"Permission denied" : u"Is a directory"),
            qPrintable(said.first()));
        if (store == Store::ReadOnly)
            QCOMPARE(readRaw(path), contents);
        break;
    }

    // What the next run of the game reads.
    const std::map<QString, QString> entries = entriesIn(directory);
    QList<QPair<QString, int>> stored;
    for (int slot = SlotCount - 1; slot >= 0; --slot) {
        const QString name = entries.at(QStringLiteral("N%1").arg(slot));
        const QString score = entries.at(QStringLiteral("S%1").arg(slot));
        stored.append({name == Absent ? QStringLiteral("None") : name, score == Absent ? 0 : score.toInt()});
    }
    QCOMPARE(tableText(stored), storedTable);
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
