// The high-score store through its real JSON file in a scratch directory: entries read back
// exactly in another process, stored scores that are not numbers read 0, what else a file
// holds is kept, damaged files are set aside and intact ones never, a file that cannot be read
// is left alone, a big file costs little memory, a symbolic link stays a link, the old INI file
// is imported once, a failed save says why on standard error, a save failing at any of its
// steps leaves the old file or the new one, and two copies of the game writing at once lose
// nothing.

#include "StoreFiles.h"
#include "TimeFactor.h"
#include "programs/store_tool_text.h"
#include "scores/JsonSettingsStore.h"
#include "scores/StoreLock.h"
#include "scores/StoredScore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace StoreFiles;
const QString Application = QStringLiteral("Dovra - Kestrune");
const QString Scores = QStringLiteral("High Scores");
const QString Names = QStringLiteral("Best Players");
// How a line gives the store's limit.
const QString OverTheLimit = QStringLiteral("over a score table's limit of 1 MiB, 1048576 bytes");

QString toolPath()
{
    const QByteArray buildDirectory = qgetenv("KESTRUNE_TEST_BINARY_DIR");
    const QString base = buildDirectory.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..")
                                                  : QString::fromLocal8Bit(buildDirectory);
    return base + QStringLiteral("/tests/programs/kestrune_store_tool");
}

struct Run
{
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(), int milliseconds = 120000,
        const QString& workingDirectory = QString())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(scaledMilliseconds(milliseconds)) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

// What a second copy of the game reads: from the file, not from this process's memory.
QString readElsewhere(const QString& directory, const QString& section, const QString& key,
                      const QString& defaultText)
{
    const Run reader = run(toolPath(), {QStringLiteral("read"), directory, Application, section, key,
                                        storeToolEncode(defaultText)});
    if (reader.exitCode != 0)
        return QStringLiteral("<kestrune_store_tool failed: %1>").arg(QString::fromLocal8Bit(reader.errors));
    return storeToolDecode(QString::fromLatin1(reader.output.trimmed()));
}

QStringList writeArguments(const QString& directory, const QString& section, const QString& key, const QString& text)
{
    return {QStringLiteral("write"), directory, Application, section, key, storeToolEncode(text)};
}

// For a process that strace traces: LeakSanitizer refuses to run under a tracer, and fails
// the process.
QProcessEnvironment tracedEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    return environment;
}

// A write by a second copy of the game; its standard error tells whether the write failed.
Run writeElsewhere(const QString& directory, const QString& section, const QString& key, const QString& text)
{
    return run(toolPath(), writeArguments(directory, section, key, text));
}

void write(JsonSettingsStore& store, const QString& section, const QString& key, const QString& text)
{
    store.change(Application, [&](SettingsEntries& entries) { entries.write(section, key, text); });
}

QJsonObject parsed(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// What a file of the tables below means. Qt's reader drops a U+FEFF that begins a string, so a
// mark is given to it as an escape, which means the same inside a string; in these files every
// mark but one that begins the file is inside a string.
QJsonObject meaningOf(QByteArray bytes)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    if (bytes.startsWith(mark))
        bytes.remove(0, mark.size());
    return parsed(bytes.replace(mark, "\\ufeff"));
}

QStringList everythingIn(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

bool isRoot()
{
    return ::geteuid() == 0;
}

// What keeps the store from reading its file in unreadableFileIsLeftAlone().
enum class Unreadable { AnotherUsersFile, InputOutputError, DirectoryInPlace, DamagedInAFolderNotWritable };

// What stands where the file or its lock should be in nothingThatIsNoFileIsOpened().
enum class InThePlace { FifoAsTheFile, LinkToADevice, FifoAsTheLock, DirectoryAsTheLock, FreshLockOfRubbish,
                        LinkLoop, LinkIntoAMissingFolder };

// What the old INI file holds in onlyTheOldTableIsImported().
enum class OldFile { RandomBytes, OtherSectionsAndKeys, TooLarge, UnknownType };

// What stands in the way of a save in failedSaveSaysWhy().
enum class Obstacle {
    DirectoryIsAFile,
    ImmutableFile,
    ReadOnlyFileSystem,
    FullDisk,
    ReadOnlyDirectory,
    LockHeld,
    LockHeldByAnotherProgram
};

// Where the file stands before the save in everyFailingCallOfASaveLeavesOldOrNew().
enum class Before { File, NoFile, SymbolicLink };

// ---- One save under strace ----

struct TracedSave
{
    int exitCode = -1;
    QByteArray errors;
    QStringList calls; // the save's calls as strace wrote them, without the process number
    QString program; // what the kernel ran: the tool, or an emulator running it (qemu-user)
};

// The tool reads the store, then makes its change only once strace is attached: the calls
// strace sees, and counts for "inject=...:when=N", are the change's own.
TracedSave traceOneSave(const QString& directory, const QString& text, const QString& log, const QString& inject)
{
    TracedSave result;
    QProcess tool;
    tool.setProcessEnvironment(tracedEnvironment());
    tool.start(toolPath(), {QStringLiteral("write-when-signalled"), directory, Application, Names, QStringLiteral("5"),
                            storeToolEncode(text)});
    if (!tool.waitForStarted() || !tool.waitForReadyRead(scaledMilliseconds(30000))
        || !tool.readAllStandardOutput().startsWith("READY"))
        return result;
    result.program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(tool.processId())).symLinkTarget();
    QFile::remove(log);
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-qq"), QStringLiteral("-o"), log};
    if (!inject.isEmpty())
        arguments << QStringLiteral("-e") << QStringLiteral("inject=") + inject;
    QProcess tracer;
    tracer.start(QStringLiteral("strace"), arguments << QStringLiteral("-p") << QString::number(tool.processId()));
    // strace writes the call the tool waits in as soon as it traces it.
    for (int wait = 0; wait < scaledMilliseconds(3000) && QFileInfo(log).size() == 0; ++wait)
        QThread::msleep(2);
    ::kill(pid_t(tool.processId()), SIGUSR1);
    if (!tool.waitForFinished(scaledMilliseconds(60000)) || !tracer.waitForFinished(scaledMilliseconds(60000))
        || tool.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = tool.exitCode();
    result.errors = tool.readAllStandardError();
    // The calls after the wait for the signal.
    const QStringList lines = QString::fromUtf8(readRaw(log)).split(u'\n', Qt::SkipEmptyParts);
    bool waited = false;
    for (const QString& line : lines) {
        if (waited)
            result.calls << line.mid(line.indexOf(u' ') + 1).trimmed();
        waited = waited || line.contains(QStringLiteral("rt_sigtimedwait("));
    }
    return result;
}

// One save of the entry Best Players/1 = Zed by the tool, with its heap limited to dataLimit
// bytes: a store that holds more copies of a file than it should runs out and fails.
Run saveWithDataLimit(const QString& directory, rlim_t dataLimit)
{
    QProcess writer;
    writer.setChildProcessModifier([dataLimit] {
        const rlimit data{dataLimit, dataLimit};
        ::setrlimit(RLIMIT_DATA, &data);
    });
    writer.start(toolPath(), writeArguments(directory, Names, QStringLiteral("1"), QStringLiteral("Zed")));
    Run result;
    if (!writer.waitForFinished(scaledMilliseconds(120000)) || writer.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = writer.exitCode();
    result.errors = writer.readAllStandardError();
    return result;
}

// A call of the file system: one that names a path, or a descriptor of a file.
bool isFileSystemCall(const QString& call)
{
    return call.contains(QStringLiteral("\"/")) || call.contains(QStringLiteral("</"));
}

// A call by its name and the first file it names, without what changes from run to run: the
// random ends of temporary names, inode numbers of unnamed files, process numbers.
QString shapeOf(const QString& call)
{
    static const QRegularExpression file(QStringLiteral("\"/[^\"]*\"|</[^>]*>"));
    static const QRegularExpression temporary(QStringLiteral("\\.[A-Za-z0-9]{6}(?=[\">])"));
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    return QString(call.left(call.indexOf(u'(')) + u' ' + file.match(call).captured())
        .replace(temporary, QStringLiteral(".XXXXXX"))
        .replace(digits, QStringLiteral("#"));
}

} // namespace

Q_DECLARE_METATYPE(Unreadable)
Q_DECLARE_METATYPE(Obstacle)
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(InThePlace)
Q_DECLARE_METATYPE(OldFile)

class tst_SettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileLivesInTheUserDataDirectory_data();
    void fileLivesInTheUserDataDirectory();
    void relativeOrMissingPlacesAreNotUsed_data();
    void relativeOrMissingPlacesAreNotUsed();
    void noHomeAtAllIsSaidAndTheGameGoesOn();
    void emptyStoreReadsDefaults();
    void applicationNameStaysInTheDirectory();
    void namesReadBackExactly_data();
    void namesReadBackExactly();
    void storedScoreValue_data();
    void storedScoreValue();
    void storedScoresThatAreNoNumbersReadZero_data();
    void storedScoresThatAreNoNumbersReadZero();
    void intactFilesAreReadAndKept_data();
    void intactFilesAreReadAndKept();
    void damagedFileIsSetAsideAndTheGameGoesOn_data();
    void damagedFileIsSetAsideAndTheGameGoesOn();
    void unreadableFileIsLeftAlone_data();
    void unreadableFileIsLeftAlone();
    void nothingThatIsNoFileIsOpened_data();
    void nothingThatIsNoFileIsOpened();
    void bigFileIsReadAndSavedInLittleMemory();
    void everyShapeOfFileTakesLittleMemory_data();
    void everyShapeOfFileTakesLittleMemory();
    void fileTooLargeForAScoreTableIsSetAside_data();
    void fileTooLargeForAScoreTableIsSetAside();
    void saveTooLargeForAScoreTableIsRefused();
    void symbolicLinkStaysALink_data();
    void symbolicLinkStaysALink();
    void oldFileIsImportedOnce();
    void oldFileIsNotImportedAfterADamagedFile();
    void onlyTheOldTableIsImported_data();
    void onlyTheOldTableIsImported();
    void fileWrittenByAnotherCopyIsKept();
    void lockOfACopyThatDiedIsTakenOver_data();
    void lockOfACopyThatDiedIsTakenOver();
    void failedSaveSaysWhy_data();
    void failedSaveSaysWhy();
    void everyFailingCallOfASaveLeavesOldOrNew_data();
    void everyFailingCallOfASaveLeavesOldOrNew();
    void twoCopiesWritingAtOnceLoseNothing();
    void stalledHolderOfTheLockIsNeverRobbed();
    void turnAfterAChangeIsNeverBelowZero_data();
    void turnAfterAChangeIsNeverBelowZero();
};

void tst_SettingsStore::initTestCase()
{
    QVERIFY2(QFile::exists(toolPath()), qPrintable(toolPath() + QStringLiteral(" is missing")));
}

void tst_SettingsStore::fileLivesInTheUserDataDirectory_data()
{
    QTest::addColumn<bool>("dataHomeSet");
    QTest::newRow("XDG_DATA_HOME") << true;
    QTest::newRow("the default, under HOME") << false;
}

void tst_SettingsStore::fileLivesInTheUserDataDirectory()
{
    QFETCH(bool, dataHomeSet);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // A new account may have no data directory yet.
    const QString dataHome = dataHomeSet ? home.path() + QStringLiteral("/new/data") : home.path() + QStringLiteral("/.local/share");
    const QByteArray previousHome = qgetenv("HOME");
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    if (dataHomeSet)
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    else
        qunsetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", previousHome);
        if (previousDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousDataHome);
    });

    JsonSettingsStore store;
    const QString expected = dataHome + QStringLiteral("/kestrune/") + FileName;
    QCOMPARE(store.filePath(Application), expected);
    write(store, Names, QStringLiteral("9"), QStringLiteral("Zoë"));
    write(store, Scores, QStringLiteral("9"), QStringLiteral("12"));
    // Indented UTF-8 a player can read and edit, ending in a line end.
    QCOMPARE(readRaw(expected), QByteArray("{\n"
                                           "    \"Best Players\": {\n"
                                           "        \"9\": \"Zo\xC3\xAB\"\n"
                                           "    },\n"
                                           "    \"High Scores\": {\n"
                                           "        \"9\": \"12\"\n"
                                           "    }\n"
                                           "}\n"));
    QCOMPARE(everythingIn(dataHome + QStringLiteral("/kestrune")), QStringList{FileName});
}

void tst_SettingsStore::emptyStoreReadsDefaults()
{
    QTemporaryDir scratch;
    const QString directory = scratch.filePath(QStringLiteral("kestrune"));
    JsonSettingsStore store(directory, scratch.path());
    const SettingsEntries entries = store.entries(Application);
    for (int slot = 0; slot < 10; ++slot) {
        const QString key = QString::number(slot);
        QCOMPARE(entries.read(Scores, key, QStringLiteral("0")), QStringLiteral("0"));
        QCOMPARE(entries.read(Names, key, QStringLiteral("None")), QStringLiteral("None"));
    }
    // Reading creates nothing, and a change that writes nothing saves nothing.
    QVERIFY(everythingIn(scratch.path()).isEmpty());
    bool edited = false;
    store.change(Application, [&](SettingsEntries&) { edited = true; });
    QVERIFY(edited);
    QCOMPARE(everythingIn(directory), QStringList());
}

void tst_SettingsStore::applicationNameStaysInTheDirectory()
{
    QTemporaryDir outer;
    const QString inner = outer.path() + QStringLiteral("/store");
    QVERIFY(QDir().mkpath(inner));
    JsonSettingsStore store(inner);
    for (const QString& name : {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral(".."),
                                QString()}) {
        QVERIFY2(store.filePath(name).isEmpty(), qPrintable(name));
        bool edited = false;
        store.change(name, [&](SettingsEntries& entries) {
            entries.write(Names, QStringLiteral("0"), QStringLiteral("Ann"));
            edited = true;
        });
        QVERIFY(edited);
        QCOMPARE(store.entries(name).read(Names, QStringLiteral("0"), QStringLiteral("None")), QStringLiteral("None"));
    }
    QVERIFY(!QFile::exists(outer.path() + QStringLiteral("/escape.json")));
    QVERIFY(everythingIn(inner).isEmpty());
}

void tst_SettingsStore::namesReadBackExactly_data()
{
    const QChar mark(0xFEFF);
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("Ann");
    QTest::newRow("empty") << QString();
    QTest::newRow("leading and trailing spaces") << QStringLiteral("  Ann Lee  ");
    QTest::newRow("JSON syntax") << QStringLiteral("{\"Best Players\": {\"0\": \"x\"}}, [1, 2]");
    QTest::newRow("INI syntax") << QStringLiteral("[Best Players]\n0=x ; y # z");
    QTest::newRow("backslashes") << QStringLiteral("C:\\dir\\ \\u0041 \\n end\\");
    QTest::newRow("quotes") << QStringLiteral("\"Ann\" 'Lee' \"");
    QTest::newRow("tabs") << QStringLiteral("\tAnn\t\t5\t");
    QTest::newRow("newline") << QStringLiteral("Ann\nLee");
    QTest::newRow("CR LF") << QStringLiteral("Ann\r\nLee\r");
    QTest::newRow("at signs") << QStringLiteral("@@Ann @Variant(\\0\\0\\0\\x2) @Invalid()");
    QTest::newRow("byte order mark first") << mark + QStringLiteral("@@Ann");
    QTest::newRow("byte order marks only") << QString(mark) + mark;
    QTest::newRow("byte order mark inside") << QStringLiteral("A") + mark + QStringLiteral("nn");
    QTest::newRow("non-ASCII letters") << QStringLiteral("Zoë Ærøskøbing Łódź Ελένη 名前");
    QTest::newRow("outside the BMP") << QStringLiteral("Ann \U0001F600 \U00010348");
    QTest::newRow("lone surrogates") << QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDFFF);
    QTest::newRow("control characters") << QStringLiteral("a\x01\x1b[31mb\x7f\u0085\u2028");
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QTest::newRow("HTML") << QStringLiteral("<b>Ann</b> &amp;");
    QTest::newRow("100,000 characters") << QString(100000, u'x').replace(5000, 4, QStringLiteral("\", \\"));
}

void tst_SettingsStore::namesReadBackExactly()
{
    QFETCH(QString, name);
    QTemporaryDir directory;
    JsonSettingsStore store(directory.path());
    write(store, Names, QStringLiteral("3"), name);
    write(store, Scores, QStringLiteral("3"), QStringLiteral("7"));

    QCOMPARE(readElsewhere(directory.path(), Names, QStringLiteral("3"), QStringLiteral("None")), name);
    QCOMPARE(JsonSettingsStore(directory.path()).entries(Application).read(Names, QStringLiteral("3"), QStringLiteral("None")),
             name);
    QCOMPARE(readElsewhere(directory.path(), Scores, QStringLiteral("3"), QStringLiteral("0")), QStringLiteral("7"));
    // What the store writes is valid UTF-8, and never looks damaged.
    QVERIFY(QString::fromUtf8(readRaw(directory.filePath(FileName))).toUtf8() == readRaw(directory.filePath(FileName)));
    QCOMPARE(setAside(directory.path()), QStringList());
}

void tst_SettingsStore::storedScoreValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << QStringLiteral("0") << 0;
    QTest::newRow("positive") << QStringLiteral("1234") << 1234;
    QTest::newRow("negative") << QStringLiteral("-7") << -7;
    QTest::newRow("largest") << QStringLiteral("32767") << 32767;
    QTest::newRow("smallest") << QStringLiteral("-32768") << -32768;
    QTest::newRow("one over") << QStringLiteral("32768") << 0;
    QTest::newRow("one under") << QStringLiteral("-32769") << 0;
    QTest::newRow("wraps as 16 bits") << QStringLiteral("65537") << 0;
    QTest::newRow("long digit string") << QString(400, u'9') << 0;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("plus sign") << QStringLiteral("+5") << 0;
    QTest::newRow("leading space") << QStringLiteral(" 5") << 0;
    QTest::newRow("trailing space") << QStringLiteral("5 ") << 0;
    QTest::newRow("leading zero") << QStringLiteral("05") << 0;
    QTest::newRow("minus zero") << QStringLiteral("-0") << 0;
    QTest::newRow("minus alone") << QStringLiteral("-") << 0;
    QTest::newRow("exponent") << QStringLiteral("1e3") << 0;
    QTest::newRow("fraction") << QStringLiteral("5.0") << 0;
    QTest::newRow("hexadecimal") << QStringLiteral("0x10") << 0;
    QTest::newRow("thousands separator") << QStringLiteral("1,000") << 0;
    QTest::newRow("letters") << QStringLiteral("abc") << 0;
    QTest::newRow("digits then letters") << QStringLiteral("12abc") << 0;
    QTest::newRow("Arabic-Indic digit") << QStringLiteral("\u0663") << 0;
    QTest::newRow("full-width digit") << QStringLiteral("\uFF15") << 0;
    QTest::newRow("minus sign character") << QStringLiteral("\u22125") << 0;
}

void tst_SettingsStore::storedScoreValue()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(int(::storedScoreValue(text)), value);
}

void tst_SettingsStore::storedScoresThatAreNoNumbersReadZero_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("score");
    QTest::newRow("a number as text") << QByteArray("\"12\"") << 12;
    QTest::newRow("escaped digits") << QByteArray("\"-\\u00340\"") << -40;
    QTest::newRow("too large") << QByteArray("\"99999\"") << 0;
    QTest::newRow("spaces") << QByteArray("\" 5 \"") << 0;
    QTest::newRow("leading zero") << QByteArray("\"007\"") << 0;
    QTest::newRow("empty") << QByteArray("\"\"") << 0;
    QTest::newRow("words") << QByteArray("\"lots\"") << 0;
    // Not text at all: the default.
    QTest::newRow("a JSON number") << QByteArray("12") << 0;
    QTest::newRow("null") << QByteArray("null") << 0;
    QTest::newRow("true") << QByteArray("true") << 0;
    QTest::newRow("array") << QByteArray("[\"12\"]") << 0;
    QTest::newRow("object") << QByteArray("{\"0\": \"12\"}") << 0;
}

void tst_SettingsStore::storedScoresThatAreNoNumbersReadZero()
{
    QFETCH(QByteArray, value);
    QFETCH(int, score);
    QTemporaryDir directory;
    const QByteArray contents = "{\"High Scores\": {\"0\": " + value + ", \"1\": \"3\"}}";
    writeRaw(directory.filePath(FileName), contents);
    const SettingsEntries entries = JsonSettingsStore(directory.path()).entries(Application);
    QCOMPARE(int(::storedScoreValue(entries.read(Scores, QStringLiteral("0"), QStringLiteral("0")))), score);
    QCOMPARE(entries.read(Scores, QStringLiteral("1"), QStringLiteral("0")), QStringLiteral("3"));
    // A strange value is no damage: the file stays as it is.
    QCOMPARE(setAside(directory.path()), QStringList());
    QCOMPARE(readRaw(directory.filePath(FileName)), contents);
}

void tst_SettingsStore::intactFilesAreReadAndKept_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("name"); // slot 0's name as read
    QTest::newRow("as the game writes it")
        << QByteArray("{\n    \"Best Players\": {\n        \"0\": \"Ann\"\n    }\n}\n") << "Ann";
    QTest::newRow("on one line") << QByteArray("{\"Best Players\":{\"0\":\"Ann\",\"1\":\"Bo\"}}") << "Ann";
    QTest::newRow("byte order mark and CR LF")
        << QByteArray("\xEF\xBB\xBF{\r\n\t\"Best Players\" : { \"0\" : \"Ann\" }\r\n}\r\n") << "Ann";
    QTest::newRow("escapes") << QByteArray("{\"Best Players\": {\"0\": \"Zo\\u00eb \\\"A\\\"\\t\\ud83d\\ude00\"}}")
                             << "Zoë \"A\"\t\U0001F600";
    QTest::newRow("a name that is not text") << QByteArray("{\"Best Players\": {\"0\": 42, \"1\": \"Bo\"}}") << "None";
    QTest::newRow("a section that is not an object") << QByteArray("{\"Best Players\": [\"Ann\"], \"Extra\": 1}")
                                                     << "None";
    QTest::newRow("the same key twice") << QByteArray("{\"Best Players\": {\"0\": \"Old\", \"0\": \"Ann\"}}") << "Ann";
    QTest::newRow("other sections and deep values")
        << QByteArray("{\"Best Players\": {\"0\": \"Ann\"}, \"Extra\": {\"a\": [1, {\"b\": null}], \"c\": 1e300}}")
        << "Ann";
    // Marks that begin a section's name, a key or a name are part of them.
    QTest::newRow("a section whose name begins with a byte order mark")
        << QByteArray("{\"\xEF\xBB\xBF" "Best Players\": {\"0\": \"Old\"}, \"Best Players\": {\"0\": \"Ann\"}}") << "Ann";
    QTest::newRow("a key and a name that begin with byte order marks")
        << QByteArray("{\"Best Players\": {\"\xEF\xBB\xBF" "0\": \"Old\", \"0\": \"\xEF\xBB\xBF" "Ann\"}}")
        << QString(QChar(0xFEFF)) + QStringLiteral("Ann");
    QTest::newRow("empty object") << QByteArray("{}") << "None";
    QTest::newRow("empty file") << QByteArray() << "None";
}

// A file that parses is read as it stands and never set aside; a save keeps everything in it
// but the entry it writes.
void tst_SettingsStore::intactFilesAreReadAndKept()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);
    QTemporaryDir directory;
    const QString path = directory.filePath(FileName);
    writeRaw(path, contents);

    QCOMPARE(JsonSettingsStore(directory.path()).entries(Application).read(Names, QStringLiteral("0"), QStringLiteral("None")),
             name);
    QCOMPARE(readRaw(path), contents);
    const Run writer = writeElsewhere(directory.path(), Names, QStringLiteral("5"), QStringLiteral("Zed"));
    QCOMPARE(writer.exitCode, 0);
    QCOMPARE(writer.errors, QByteArray());
    QCOMPARE(setAside(directory.path()), QStringList());
    QCOMPARE(readElsewhere(directory.path(), Names, QStringLiteral("0"), QStringLiteral("None")), name);
    QCOMPARE(readElsewhere(directory.path(), Names, QStringLiteral("5"), QStringLiteral("None")), QStringLiteral("Zed"));

    // Everything else is as it was; a section that was no object now holds the new entry.
    QJsonObject expected = meaningOf(contents);
    QJsonObject names = expected.value(Names).toObject();
    names.insert(QStringLiteral("5"), QStringLiteral("Zed"));
    expected.insert(Names, names);
    QCOMPARE(parsed(readRaw(path)), expected);
}

void tst_SettingsStore::damagedFileIsSetAsideAndTheGameGoesOn_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("problem");

    QByteArray noise(4096, '\0');
    QRandomGenerator random(20240611);
    for (char& byte : noise)
        byte = static_cast<char>(random.bounded(256));
    QTest::newRow("random bytes") << noise << "at byte";
    const QByteArray intact = "{\"High Scores\": {\"0\": \"7\"}, \"Best Players\": {\"0\": \"Ann\"}}";
    QTest::newRow("truncated") << intact.left(intact.size() - 5) << "at byte";
    QTest::newRow("truncated inside a letter") << QByteArray("{\"Best Players\": {\"0\": \"Zo\xC3") << "at byte";
    QTest::newRow("not UTF-8") << QByteArray("{\"Best Players\": {\"0\": \"Zo\xEB\"}}") << "invalid UTF8 string";
    QTest::newRow("rubbish after the object") << intact + "\n}" << "garbage at the end";
    QTest::newRow("NUL between the tokens") << intact.left(1) + QByteArray(1, '\0') + intact.mid(1) << "at byte";
    QTest::newRow("a number too large") << QByteArray("{\"High Scores\": {\"0\": 1e999}}") << "illegal number";
    QTest::newRow("deep nesting") << QByteArray(2000, '[') + QByteArray(2000, ']') << "too deeply nested";
    QTest::newRow("an array at the top") << QByteArray("[{\"Best Players\": {\"0\": \"Ann\"}}]") << "no object";
    QTest::newRow("a string at the top") << QByteArray("\"Ann\"") << "at byte";
    QTest::newRow("the old INI form") << QByteArray("[Best%20Players]\n0=Ann\n") << "at byte";
    // The place is given in the file's own bytes, byte order marks in names and all.
    const QByteArray afterMarks = "{\"Best Players\": {\"\xEF\xBB\xBF" "0\": \"\xEF\xBB\xBF" "Ann\"} x}";
    QJsonParseError error{};
    QJsonDocument::fromJson(afterMarks, &error);
    QTest::newRow("rubbish after names that begin with byte order marks")
        << afterMarks << QStringLiteral("at byte %1)").arg(error.offset);
}

void tst_SettingsStore::damagedFileIsSetAsideAndTheGameGoesOn()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, problem);
    QTemporaryDir directory;
    const QString path = directory.filePath(FileName);
    writeRaw(path, contents);

    // Read by another copy of the game: set aside byte for byte, said once, the store empty.
    const Run reader = run(toolPath(), {QStringLiteral("read"), directory.path(), Application, Names,
                                        QStringLiteral("0"), storeToolEncode(QStringLiteral("None"))});
    QCOMPARE(storeToolDecode(QString::fromLatin1(reader.output.trimmed())), QStringLiteral("None"));
    const QStringList aside = setAside(directory.path());
    QCOMPARE(aside.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("\\.damaged-\\d{8}-\\d{6}$")).match(aside.first()).hasMatch(),
             qPrintable(aside.first()));
    QCOMPARE(readRaw(directory.filePath(aside.first())), contents);
    // An empty table stands in its place, so that an old INI file is not imported into it.
    QCOMPARE(readRaw(path), QByteArray("{\n}\n"));
    const QStringList said = complaints(reader.errors);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(path) && said.first().contains(directory.filePath(aside.first()))
                 && said.first().contains(problem),
             qPrintable(said.first()));

    // The game goes on with an intact file.
    const Run writer = writeElsewhere(directory.path(), Names, QStringLiteral("9"), QStringLiteral("Zed"));
    QCOMPARE(writer.exitCode, 0);
    QCOMPARE(writer.errors, QByteArray());
    QCOMPARE(readElsewhere(directory.path(), Names, QStringLiteral("9"), QStringLiteral("None")), QStringLiteral("Zed"));

    // Damaged again within the same second: the first copy set aside is never written over.
    writeRaw(path, contents + ' ');
    JsonSettingsStore store(directory.path());
    QCOMPARE(store.entries(Application).read(Names, QStringLiteral("9"), QStringLiteral("None")), QStringLiteral("None"));
    const QStringList both = setAside(directory.path());
    QCOMPARE(both.size(), 2);
    QVERIFY(both.contains(aside.first()));
    QCOMPARE(readRaw(directory.filePath(aside.first())), contents);
    QVERIFY(readRaw(directory.filePath(both.at(both.at(0) == aside.first() ? 1 : 0))) == contents + ' ');
}

void tst_SettingsStore::unreadableFileIsLeftAlone_data()
{
    QTest::addColumn<Unreadable>("obstacle");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another user's file, mode 600") << Unreadable::AnotherUsersFile << "Permission denied";
    QTest::newRow("I/O error") << Unreadable::InputOutputError << "Input/output error";
    QTest::newRow("directory in its place") << Unreadable::DirectoryInPlace << "Is a directory";
    // Damaged, and it cannot be set aside: that is the one thing said.
    QTest::newRow("damaged, in a folder the player may not write")
        << Unreadable::DamagedInAFolderNotWritable << "is damaged (";
}

// A file the game cannot read is no damaged file: it stays as it is, the game shows the
// defaults, and nothing is written over it.
void tst_SettingsStore::unreadableFileIsLeftAlone()
{
    QFETCH(Unreadable, obstacle);
    QFETCH(QString, reason);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString directory = scratch.filePath(QStringLiteral("store"));
    QVERIFY(QDir().mkpath(directory));
    const QString path = directory + u'/' + FileName;
    const QByteArray contents = obstacle == Unreadable::DamagedInAFolderNotWritable
        ? QByteArray("{\"Best Players\": {\"0\": ")
        : QByteArray("{\"Best Players\": {\"0\": \"Ann\"}}\n");
    QStringList runAs;
    std::function<void()> undo;
    const auto cleanUp = qScopeGuard([&] {
        if (undo)
            undo();
    });
    switch (obstacle) {
    case Unreadable::AnotherUsersFile:
        writeRaw(path, contents);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        if (isRoot()) {
            // Root reads every file: the game runs as nobody, in a directory of its own,
            // beside root's file.
            runAs = asNobody();
            QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 0755) == 0);
            QVERIFY(::chown(QFile::encodeName(directory).constData(), 65534, 65534) == 0);
        } else {
            QVERIFY(QFile::setPermissions(path, {}));
        }
        break;
    case Unreadable::InputOutputError:
        writeRaw(path, contents);
        // Every read of the file fails as a failing disk's would.
        runAs = {QStringLiteral("strace"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                 QStringLiteral("-y"), QStringLiteral("-P"), path, QStringLiteral("-e"), QStringLiteral("trace=read"),
                 QStringLiteral("-e"), QStringLiteral("inject=read:error=EIO")};
        break;
    case Unreadable::DirectoryInPlace:
        QVERIFY(QDir().mkpath(path));
        break;
    case Unreadable::DamagedInAFolderNotWritable:
        writeRaw(path, contents);
        if (isRoot()) {
            runAs = asNobody();
            QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 0755) == 0);
        } else {
            QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::ExeOwner));
            undo = [directory] {
                QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            };
        }
        break;
    }
    const auto tool = [&](const QStringList& arguments) {
        return runAs.isEmpty() ? run(toolPath(), arguments)
                               : run(runAs.first(), runAs.mid(1) + QStringList{toolPath()} + arguments,
                                     tracedEnvironment());
    };

    const Run reader = tool({QStringLiteral("read"), directory, Application, Names, QStringLiteral("0"),
                             storeToolEncode(QStringLiteral("None"))});
    QCOMPARE(reader.exitCode, 0);
    QCOMPARE(storeToolDecode(QString::fromLatin1(reader.output.trimmed())), QStringLiteral("None"));
    const Run writer = tool(writeArguments(directory, Names, QStringLiteral("1"), QStringLiteral("Zed")));
    QCOMPARE(writer.exitCode, 0);
    // As the file's owner, the test gives itself back the right to read what the game left.
    if (obstacle == Unreadable::AnotherUsersFile && !isRoot())
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));

    // Nothing moved, nothing written over it; each run said so once, naming the file and why.
    QCOMPARE(setAside(directory), QStringList());
    if (obstacle == Unreadable::DirectoryInPlace)
        QVERIFY(QFileInfo(path).isDir());
    else
        QCOMPARE(readRaw(path), contents);
    QCOMPARE(everythingIn(directory), QStringList{FileName});
    for (const Run& each : {reader, writer}) {
        const QStringList said = QString::fromLocal8Bit(each.errors).trimmed().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(path) && said.first().contains(reason), qPrintable(said.first()));
    }
}

// A store file many times the size the game makes (here thousands of extra keys an edit or
// another program added) is read and saved whole, without ever holding many copies of it.
void tst_SettingsStore::bigFileIsReadAndSavedInLittleMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer maps more memory than any limit this test could set");
#endif
    constexpr qint64 Megabyte = 1024 * 1024;
    QTemporaryDir directory;
    QByteArray bytes = "{\"Best Players\": {\"0\": \"Ann\"}, \"High Scores\": {\"0\": \"5\"}, \"Extra\": {";
    for (int key = 0; bytes.size() < JsonSettingsStore::MaximumFileSize - 64; ++key)
        bytes += "\"k" + QByteArray::number(key) + "\": \"x\", ";
    bytes += "\"end\": \"x\"}}";
    writeRaw(directory.filePath(FileName), bytes);

    // Room for the program itself and fifteen times the file, no more.
    const Run writer = saveWithDataLimit(directory.path(), rlim_t(24 * Megabyte + 15 * bytes.size()));
    QCOMPARE(writer.exitCode, 0);
    QCOMPARE(writer.errors, QByteArray());
    const SettingsEntries entries = JsonSettingsStore(directory.path()).entries(Application);
    QCOMPARE(entries.read(Names, QStringLiteral("1"), QStringLiteral("None")), QStringLiteral("Zed"));
    QCOMPARE(entries.read(Names, QStringLiteral("0"), QStringLiteral("None")), QStringLiteral("Ann"));
    QCOMPARE(entries.read(QStringLiteral("Extra"), QStringLiteral("k1000"), QString()), QStringLiteral("x"));
    QCOMPARE(entries.read(QStringLiteral("Extra"), QStringLiteral("end"), QString()), QStringLiteral("x"));
}

void tst_SettingsStore::fileTooLargeForAScoreTableIsSetAside_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("200 MiB") << (qint64(200) << 20);
    QTest::newRow("one byte over the limit") << JsonSettingsStore::MaximumFileSize + 1;
}

// A file larger than any table, which could not be read without running out of memory, is set
// aside as damaged, and the line gives its size and the limit as they are. Sparse: it takes no
// room on the disk.
void tst_SettingsStore::fileTooLargeForAScoreTableIsSetAside()
{
    QFETCH(qint64, size);
    QTemporaryDir directory;
    QFile file(directory.filePath(FileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("{\"Best Players\": {\"0\": \"Ann\"}}") > 0 && file.resize(size));
    file.close();

    const Run writer = writeElsewhere(directory.path(), Names, QStringLiteral("1"), QStringLiteral("Zed"));
    QCOMPARE(writer.exitCode, 0);
    const QStringList said = complaints(writer.errors);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(QStringLiteral("was damaged (%1 bytes, %2)").arg(size).arg(OverTheLimit)),
             qPrintable(said.first()));
    const QStringList aside = setAside(directory.path());
    QCOMPARE(aside.size(), 1);
    QCOMPARE(QFileInfo(directory.filePath(aside.first())).size(), size);
    const SettingsEntries entries = JsonSettingsStore(directory.path()).entries(Application);
    QCOMPARE(entries.read(Names, QStringLiteral("1"), QString()), QStringLiteral("Zed"));
    QCOMPARE(entries.read(Names, QStringLiteral("0"), QStringLiteral("None")), QStringLiteral("None"));
}

// An entry that would make the file too large to read back (a name of tens of megabytes
// pasted into the box) is not saved: saved, the whole table would be set aside at the next read.
void tst_SettingsStore::saveTooLargeForAScoreTableIsRefused()
{
    QTemporaryDir directory;
    const QByteArray before = "{\"Best Players\": {\"0\": \"Ann\"}}\n";
    writeRaw(directory.filePath(FileName), before);
    // JSON writes each of these as six bytes, \u0001: 66 MiB from a text of 11 Mi.
    const QString name(11 << 20, QChar(1));

    QTemporaryFile errors;
    QVERIFY(errors.open());
    std::fflush(stderr);
    const int standardError = ::dup(STDERR_FILENO);
    ::dup2(errors.handle(), STDERR_FILENO);
    {
        JsonSettingsStore store(directory.path());
        write(store, Names, QStringLiteral("1"), name);
    }
    std::fflush(stderr);
    ::dup2(standardError, STDERR_FILENO);
    ::close(standardError);

    const QStringList said = complaints(readRaw(errors.fileName()));
    QCOMPARE(said.size(), 1);
    const QRegularExpressionMatch size
        = QRegularExpression(QStringLiteral("the entries would take (\\d+) bytes, ") + QRegularExpression::escape(OverTheLimit))
              .match(said.first());
    QVERIFY2(said.first().contains(directory.filePath(FileName)) && size.hasMatch(), qPrintable(said.first()));
    QVERIFY(size.captured(1).toLongLong() > 6 * qint64(name.size()));
    QCOMPARE(readRaw(directory.filePath(FileName)), before);
    QCOMPARE(everythingIn(directory.path()), QStringList({FileName}));
}

void tst_SettingsStore::symbolicLinkStaysALink_data()
{
    QTest::addColumn<QByteArray>("target"); // what the link's target holds; null: no target yet
    QTest::addColumn<bool>("damaged");
    QTest::newRow("to an intact file") << QByteArray("{\"Best Players\": {\"0\": \"Ann\"}}") << false;
    QTest::newRow("to nothing yet") << QByteArray() << false;
    QTest::newRow("to a damaged file") << QByteArray("{\"Best Players\": ") << true;
}

// As dotfile managers leave it: the store file a link into another directory.
void tst_SettingsStore::symbolicLinkStaysALink()
{
    QFETCH(QByteArray, target);
    QFETCH(bool, damaged);
    QTemporaryDir scratch;
    const QString directory = scratch.filePath(QStringLiteral("store"));
    const QString dotfiles = scratch.filePath(QStringLiteral("dotfiles"));
    QVERIFY(QDir().mkpath(directory) && QDir().mkpath(dotfiles));
    const QString targetPath = dotfiles + QStringLiteral("/kestrune.json");
    if (!target.isNull())
        writeRaw(targetPath, target);
    const QString link = directory + u'/' + FileName;
    QVERIFY(QFile::link(targetPath, link));

    const Run writer = writeElsewhere(directory, Names, QStringLiteral("1"), QStringLiteral("Zed"));
    QCOMPARE(writer.exitCode, 0);
    QCOMPARE(complaints(writer.errors).size(), damaged ? 1 : 0);
    QCOMPARE(QFileInfo(link).symLinkTarget(), targetPath);
    QCOMPARE(parsed(readRaw(targetPath)).value(Names).toObject().value(QStringLiteral("1")).toString(),
             QStringLiteral("Zed"));
    QCOMPARE(readElsewhere(directory, Names, QStringLiteral("0"), QStringLiteral("None")),
             target.isNull() || damaged ? QStringLiteral("None") : QStringLiteral("Ann"));
    // A damaged target is set aside beside itself; the link's directory holds the link alone.
    QCOMPARE(everythingIn(directory), QStringList{FileName});
    QCOMPARE(everythingIn(dotfiles).size(), damaged ? 2 : 1);
    if (damaged)
        QCOMPARE(readRaw(dotfiles + u'/' + everythingIn(dotfiles).filter(QStringLiteral(".damaged-")).value(0)), target);
}

// Earlier versions of the game kept the table in "Dovra - Kestrune.ini" in the configuration
// directory, through QSettings.
void tst_SettingsStore::oldFileIsImportedOnce()
{
    QTemporaryDir scratch;
    const QString config = scratch.filePath(QStringLiteral("config"));
    const QString directory = scratch.filePath(QStringLiteral("data/kestrune"));
    QVERIFY(QDir().mkpath(config));
    const QString oldPath = config + QStringLiteral("/Dovra - Kestrune.ini");
    const QByteArray old = "[Best%20Players]\n9=\"Lee, Ann\"\n8=@@Bo\n7=Zo\\xeb\\tx\n"
                           "[High%20Scores]\n9=40\n8=30\n7=20\n";
    writeRaw(oldPath, old);
    const QStringList import = {QStringLiteral("--import-from"), config};

    // The first read imports; one line says so; the old file is left as it was.
    const Run first = run(toolPath(), import + QStringList{QStringLiteral("read"), directory, Application, Names,
                                                           QStringLiteral("9"), storeToolEncode(QString())});
    QCOMPARE(storeToolDecode(QString::fromLatin1(first.output.trimmed())), QStringLiteral("Lee, Ann"));
    const QStringList said = complaints(first.errors);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(oldPath) && said.first().contains(directory + u'/' + FileName)
                 && said.first().contains(QStringLiteral("imported")),
             qPrintable(said.first()));
    QCOMPARE(readRaw(oldPath), old);
    const QJsonObject imported = parsed(readRaw(directory + u'/' + FileName));
    QCOMPARE(imported.value(Names).toObject().value(QStringLiteral("8")).toString(), QStringLiteral("@Bo"));
    QCOMPARE(imported.value(Names).toObject().value(QStringLiteral("7")).toString(), QStringLiteral("Zoë\tx"));
    QCOMPARE(imported.value(Scores).toObject().value(QStringLiteral("7")).toString(), QStringLiteral("20"));

    // Once only: later changes to the old file are not read.
    writeRaw(oldPath, "[Best%20Players]\n9=Changed\n");
    const Run second = run(toolPath(), import + writeArguments(directory, Names, QStringLiteral("0"), QStringLiteral("Cy")));
    QCOMPARE(second.errors, QByteArray());
    JsonSettingsStore store(directory, config);
    const SettingsEntries entries = store.entries(Application);
    QCOMPARE(entries.read(Names, QStringLiteral("9"), QString()), QStringLiteral("Lee, Ann"));
    QCOMPARE(entries.read(Names, QStringLiteral("0"), QString()), QStringLiteral("Cy"));
    QCOMPARE(entries.read(Scores, QStringLiteral("9"), QString()), QStringLiteral("40"));

    // An old file that cannot be read is said so and not imported; no new file stands in for it.
    const QString fresh = scratch.filePath(QStringLiteral("fresh"));
    const Run refused = run(QStringLiteral("strace"),
                            QStringList{QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                             QStringLiteral("-P"), oldPath, QStringLiteral("-e"), QStringLiteral("trace=openat"),
                             QStringLiteral("-e"), QStringLiteral("inject=openat:error=EACCES"), toolPath()}
                                + import + QStringList{QStringLiteral("read"), fresh, Application, Names,
                                                       QStringLiteral("9"), storeToolEncode(QStringLiteral("None"))},
                            tracedEnvironment());
    QCOMPARE(storeToolDecode(QString::fromLatin1(refused.output.trimmed())), QStringLiteral("None"));
    QCOMPARE(complaints(refused.errors),
             QStringList{QStringLiteral("Kestrune: could not read \"%1\" to import it: Permission denied").arg(oldPath)});
    QVERIFY(!QFile::exists(fresh + u'/' + FileName));
}

void tst_SettingsStore::fileWrittenByAnotherCopyIsKept()
{
    QTemporaryDir directory;
    JsonSettingsStore store(directory.path());
    write(store, Names, QStringLiteral("0"), QStringLiteral("Ann"));

    const Run other = writeElsewhere(directory.path(), Names, QStringLiteral("1"), QStringLiteral("Lee, \"Bo\" = [x]"));
    QCOMPARE(other.exitCode, 0);
    QCOMPARE(other.errors, QByteArray());

    write(store, Names, QStringLiteral("2"), QStringLiteral("Cy"));
    QCOMPARE(setAside(directory.path()), QStringList());
    QCOMPARE(readElsewhere(directory.path(), Names, QStringLiteral("0"), QString()), QStringLiteral("Ann"));
    QCOMPARE(readElsewhere(directory.path(), Names, QStringLiteral("1"), QString()), QStringLiteral("Lee, \"Bo\" = [x]"));
    QCOMPARE(readElsewhere(directory.path(), Names, QStringLiteral("2"), QString()), QStringLiteral("Cy"));
}

void tst_SettingsStore::lockOfACopyThatDiedIsTakenOver_data()
{
    QTest::addColumn<bool>("written"); // false: the copy died before it wrote who held the lock
    QTest::newRow("who held it written") << true;
    QTest::newRow("empty") << false;
}

void tst_SettingsStore::lockOfACopyThatDiedIsTakenOver()
{
    QFETCH(bool, written);
    QTemporaryDir directory;
    // A copy of the game that ended without taking its lock away.
    QProcess died;
    died.start(QStringLiteral("true"), {});
    QVERIFY(died.waitForStarted());
    const qint64 pid = died.processId();
    QVERIFY(died.waitForFinished());
    writeRaw(directory.filePath(FileName + QStringLiteral(".lock")),
             written ? QByteArray::number(pid) + "\nkestrune\n" + QSysInfo::machineHostName().toUtf8() + '\n'
                     : QByteArray());
    // Left a few seconds ago.
    QFile lock(directory.filePath(FileName + QStringLiteral(".lock")));
    QVERIFY(lock.open(QIODevice::ReadWrite)
            && lock.setFileTime(QDateTime::currentDateTime().addSecs(-4), QFileDevice::FileModificationTime));
    lock.close();

    const Run writer = writeElsewhere(directory.path(), Names, QStringLiteral("1"), QStringLiteral("Zed"));
    QCOMPARE(writer.exitCode, 0);
    QCOMPARE(writer.errors, QByteArray());
    QCOMPARE(readElsewhere(directory.path(), Names, QStringLiteral("1"), QString()), QStringLiteral("Zed"));
    QCOMPARE(everythingIn(directory.path()), QStringList{FileName});
}

void tst_SettingsStore::failedSaveSaysWhy_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("reason");
    QTest::newRow("directory is a file") << Obstacle::DirectoryIsAFile << "Not a directory";
    QTest::newRow("immutable file") << Obstacle::ImmutableFile << "is not writable";
    QTest::newRow("read-only file system") << Obstacle::ReadOnlyFileSystem << "Read-only file system";
    QTest::newRow("full disk") << Obstacle::FullDisk << "No space left on device";
    QTest::newRow("read-only directory") << Obstacle::ReadOnlyDirectory << "Permission denied";
    QTest::newRow("another copy holds the lock") << Obstacle::LockHeld << "was held by another process for 5 s";
    QTest::newRow("another program holds the lock")
        << Obstacle::LockHeldByAnotherProgram << "was held by another process for 5 s";
}

// Root ignores permission bits, so most of these build a store that fails for root too.
void tst_SettingsStore::failedSaveSaysWhy()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, reason);
    QTemporaryDir scratch;
    QString directory = scratch.path();
    const QByteArray table = "{\"Best Players\": {\"0\": \"Ann\"}}";
    const QStringList write = writeArguments(directory, Names, QStringLiteral("0"), QStringLiteral("Zed"));
    QString program = toolPath();
    QStringList arguments = write;
    std::function<void()> undo;
    const auto cleanUp = qScopeGuard([&] {
        if (undo)
            undo();
    });
    QLockFile held(scratch.filePath(FileName + QStringLiteral(".lock")));

    switch (obstacle) {
    case Obstacle::DirectoryIsAFile:
        writeRaw(scratch.filePath(QStringLiteral("kestrune")), table);
        directory = scratch.filePath(QStringLiteral("kestrune"));
        arguments[1] = directory;
        break;
    case Obstacle::ImmutableFile: {
        writeRaw(scratch.filePath(FileName), table);
        if (run(QStringLiteral("chattr"), {QStringLiteral("+i"), scratch.filePath(FileName)}).exitCode != 0)
            QSKIP("chattr +i does not work here");
        const QString path = scratch.filePath(FileName);
        undo = [path] { run(QStringLiteral("chattr"), {QStringLiteral("-i"), path}); };
        break;
    }
    case Obstacle::ReadOnlyFileSystem:
    case Obstacle::FullDisk: {
        // A small file system of its own, mounted in a private namespace that ends with the process.
        const QString prepare = obstacle == Obstacle::FullDisk
            ? QStringLiteral("head -c 1000000 /dev/zero > \"$1/filler\" 2>/dev/null;")
            : QStringLiteral("mount -o remount,ro \"$1\" || exit 77;");
        const QString script = QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 77;"
                                              "printf '%s' \"$2\" > \"$1/$3\";")
            + prepare + QStringLiteral("shift 3; exec \"$@\"");
        program = QStringLiteral("unshare");
        arguments = QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                                directory, QString::fromLatin1(table), FileName, toolPath()}
            + write;
        break;
    }
    case Obstacle::ReadOnlyDirectory:
        if (isRoot())
            QSKIP("root writes into a read-only directory");
        writeRaw(scratch.filePath(FileName), table);
        QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::ExeOwner));
        undo = [directory] {
            QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        break;
    case Obstacle::LockHeld:
        writeRaw(scratch.filePath(FileName), table);
        QVERIFY(held.tryLock());
        break;
    case Obstacle::LockHeldByAnotherProgram: {
        // As a backup tool or a script's flock(1) holds it: nothing of the game's is in the file.
        writeRaw(scratch.filePath(FileName), table);
        const QString lockPath = scratch.filePath(FileName + QStringLiteral(".lock"));
        auto* holder = new QProcess;
        holder->start(QStringLiteral("flock"), {lockPath, QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY2(holder->waitForStarted(), "flock(1) is missing");
        undo = [holder] {
            holder->kill();
            holder->waitForFinished();
            delete holder;
        };
        const auto heldElsewhere = [name = QFile::encodeName(lockPath)] {
            const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            const bool held = descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0;
            if (descriptor >= 0)
                ::close(descriptor);
            return held;
        };
        QTRY_VERIFY_WITH_TIMEOUT(heldElsewhere(), scaledMilliseconds(10000));
        break;
    }
    }

    const Run writer = run(program, arguments);
    if (writer.exitCode == 77 || writer.errors.startsWith("unshare:"))
        QSKIP("cannot mount a small file system here");
    QCOMPARE(writer.exitCode, 0);
    const QString errors = QString::fromLocal8Bit(writer.errors);
    const QStringList lines = errors.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(errors.endsWith(u'\n'), qPrintable(errors));
    QVERIFY2(lines.first().startsWith(QStringLiteral("Kestrune: could not save to \"%1/%2\": ").arg(directory, FileName)),
             qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    // Nothing tells the game who holds its lock.
    QVERIFY2(!lines.first().contains(QStringLiteral("copy of the game")), qPrintable(lines.first()));
    if (obstacle != Obstacle::DirectoryIsAFile && obstacle != Obstacle::ReadOnlyFileSystem
        && obstacle != Obstacle::FullDisk)
        QCOMPARE(readRaw(scratch.filePath(FileName)), table);
}

void tst_SettingsStore::everyFailingCallOfASaveLeavesOldOrNew_data()
{
    QTest::addColumn<Before>("before");
    QTest::newRow("replacing the file") << Before::File;
    QTest::newRow("the first save") << Before::NoFile;
    QTest::newRow("through a symbolic link") << Before::SymbolicLink;
}

// One save of the game, with one of its calls of the file system made to fail with EIO, each
// in turn: the file is always whole, the old one or the new one, and a save that did not
// happen says so. The next save then goes through.
void tst_SettingsStore::everyFailingCallOfASaveLeavesOldOrNew()
{
    QFETCH(Before, before);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QFAIL("strace is missing: scripts/test installs it");
    QTemporaryDir scratch;
    const QString directory = scratch.filePath(QStringLiteral("store"));
    const QString log = scratch.filePath(QStringLiteral("strace.log"));
    const QString path = directory + u'/' + FileName;
    const QString target = before == Before::SymbolicLink ? scratch.filePath(QStringLiteral("dotfiles.json")) : path;
    const QByteArray old = "{\n    \"Best Players\": {\n        \"0\": \"Ann\"\n    }\n}\n";
    const auto reset = [&] {
        QDir(directory).removeRecursively();
        QFile::remove(target);
        QVERIFY(QDir().mkpath(directory));
        if (before != Before::NoFile)
            writeRaw(target, old);
        if (before == Before::SymbolicLink)
            QVERIFY(QFile::link(target, path));
    };

    reset();
    const TracedSave clean = traceOneSave(directory, QStringLiteral("Zed"), log, QString());
    if (clean.exitCode != 0 && clean.calls.isEmpty())
        QSKIP("strace cannot attach to another process here");
    QCOMPARE(clean.exitCode, 0);
    QCOMPARE(clean.errors, QByteArray());
    const QByteArray saved = readRaw(target);
    QCOMPARE(parsed(saved).value(Names).toObject().value(QStringLiteral("5")).toString(), QStringLiteral("Zed"));

    // Each call of the clean save in turn, by its name and its count among calls of that name.
    QHash<QString, int> seen;
    int tried = 0;
    int reported = 0;
    // Under an emulator strace sees the emulator's own calls among the tool's, and they are not
    // the same from run to run: a call there that the failure meant for the save did not reach is
    // passed over, counted, and said.
    const bool emulated = !clean.program.isEmpty() && !clean.program.endsWith(QStringLiteral("/kestrune_store_tool"));
    int missed = 0;
    for (const QString& call : clean.calls) {
        const QString name = call.left(call.indexOf(u'('));
        const int count = ++seen[name];
        if (!isFileSystemCall(call))
            continue;
        reset();
        const QString point = QStringLiteral("%1 #%2: %3").arg(name).arg(count).arg(call.left(160));
        const TracedSave failed
            = traceOneSave(directory, QStringLiteral("Zed"), log, QStringLiteral("%1:error=EIO:when=%2").arg(name).arg(count));
        QVERIFY2(failed.exitCode == 0, qPrintable(QStringLiteral("the save crashed at %1").arg(point)));
        const QStringList injected = failed.calls.filter(QStringLiteral("(INJECTED)"));
        if (emulated && !(injected.size() == 1 && shapeOf(injected.first()) == shapeOf(call))) {
            ++missed;
            continue;
        }
        QVERIFY2(injected.size() == 1 && shapeOf(injected.first()) == shapeOf(call),
                 qPrintable(QStringLiteral("meant to fail %1, failed %2").arg(point, injected.join(u'\n'))));
        ++tried;

        const QByteArray now = readRaw(target);
        const bool isOld = before == Before::NoFile ? !QFileInfo::exists(target) : now == old;
        QVERIFY2(isOld || now == saved, qPrintable(QStringLiteral("after %1 the file holds:\n%2").arg(point, QString::fromUtf8(now))));
        // Root reads any file, so the mode is looked at itself: the player must still read it.
        const QFile::Permissions mode = QFileInfo(target).permissions();
        QVERIFY2(before == Before::NoFile && isOld || (mode & (QFile::ReadOwner | QFile::WriteOwner)) == (QFile::ReadOwner | QFile::WriteOwner),
                 qPrintable(QStringLiteral("after %1 the file's mode is %2").arg(point).arg(int(mode), 0, 16)));
        const QStringList said = complaints(failed.errors);
        if (isOld) {
            ++reported;
            QVERIFY2(said.size() == 1 && said.first().contains(path),
                     qPrintable(QStringLiteral("after %1 the save did not happen, and stderr says: %2").arg(point, said.join(u'\n'))));
        } else {
            QVERIFY2(said.isEmpty(), qPrintable(QStringLiteral("after %1 the save happened, and stderr says: %2").arg(point, said.join(u'\n'))));
        }
        QCOMPARE(setAside(directory), QStringList());
        if (before == Before::SymbolicLink)
            QVERIFY(QFileInfo(path).isSymLink());

        // Nothing in the way of the next save.
        const Run next = writeElsewhere(directory, Names, QStringLiteral("6"), QStringLiteral("Next"));
        QVERIFY2(next.exitCode == 0 && next.errors.isEmpty(), qPrintable(point + u' ' + QString::fromLocal8Bit(next.errors)));
        QCOMPARE(everythingIn(directory), QStringList{FileName});
    }
    QVERIFY2(tried >= 10, "too few calls of the file system in a save: is the trace right?");
    qInfo("%d calls of one save failed in turn: %d stopped the save and said so, %d left it whole and new", tried,
          reported, tried - reported);
    if (missed > 0)
        qInfo("%d calls passed over: the tool ran under %s, whose own calls strace counts among the tool's", missed,
              qPrintable(clean.program));
}

void tst_SettingsStore::twoCopiesWritingAtOnceLoseNothing()
{
    constexpr int Rounds = 150;
    QTemporaryDir directory;
    QProcess first;
    QProcess second;
    first.start(toolPath(), {QStringLiteral("hammer"), directory.path(), Application, QStringLiteral("0"),
                             QStringLiteral("5"), QString::number(Rounds), QStringLiteral("A")});
    second.start(toolPath(), {QStringLiteral("hammer"), directory.path(), Application, QStringLiteral("5"),
                              QStringLiteral("5"), QString::number(Rounds), QStringLiteral("B")});
    QVERIFY(first.waitForStarted());
    QVERIFY(second.waitForStarted());
    writeRaw(directory.filePath(QStringLiteral("go")), "");
    QVERIFY(first.waitForFinished(scaledMilliseconds(240000)));
    QVERIFY(second.waitForFinished(scaledMilliseconds(240000)));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.readAllStandardError(), QByteArray());
    QCOMPARE(second.readAllStandardError(), QByteArray());

    const SettingsEntries entries = JsonSettingsStore(directory.path()).entries(Application);
    const QString lastScore = QString::number(1000 + (Rounds - 1) % 9000);
    const QString lastRound = QStringLiteral("%1").arg(Rounds - 1, 6, 10, QLatin1Char('0'));
    for (int slot = 0; slot < 10; ++slot) {
        const QString key = QString::number(slot);
        const QString tag = slot < 5 ? QStringLiteral("A-") : QStringLiteral("B-");
        QCOMPARE(entries.read(Scores, key, QStringLiteral("absent")), lastScore);
        QCOMPARE(entries.read(Names, key, QStringLiteral("absent")), tag + lastRound);
    }
    // Every entry either copy ever added is there.
    for (int round = 0; round < Rounds; ++round) {
        for (const QString& tag : {QStringLiteral("A"), QStringLiteral("B")})
            QCOMPARE(entries.read(QStringLiteral("Rounds"), tag + QString::number(round), QStringLiteral("absent")),
                     QString::number(round));
    }
    QCOMPARE(setAside(directory.path()), QStringList());
    qInfo("%d writes from each of two processes at once, none lost", Rounds * (5 * 2 + 1));
}

void tst_SettingsStore::relativeOrMissingPlacesAreNotUsed_data()
{
    QTest::addColumn<bool>("homeSet"); // false: HOME and the XDG variables are all unset
    QTest::newRow("relative XDG_DATA_HOME and XDG_CONFIG_HOME") << true;
    QTest::newRow("no HOME") << false;
}

// The base directory rules: a relative path in an XDG variable is ignored. Without HOME the
// home directory is the password database's, never the root of the file system.
void tst_SettingsStore::relativeOrMissingPlacesAreNotUsed()
{
    QFETCH(bool, homeSet);
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        const auto put = [](const char* name, const QByteArray& value) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        put("HOME", previousHome);
        put("XDG_DATA_HOME", previousDataHome);
        put("XDG_CONFIG_HOME", previousConfigHome);
    });
    QString expectedHome;
    if (homeSet) {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_HOME", "data");
        qputenv("XDG_CONFIG_HOME", "config");
        expectedHome = home.path();
    } else {
        qunsetenv("HOME");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        const passwd* entry = ::getpwuid(::getuid());
        if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/')
            QSKIP("this user has no home directory in the password database");
        expectedHome = QFile::decodeName(entry->pw_dir);
    }

    const JsonSettingsStore store;
    QCOMPARE(store.filePath(Application), expectedHome + QStringLiteral("/.local/share/kestrune/") + FileName);
    QCOMPARE(store.oldFileDirectory(), expectedHome + QStringLiteral("/.config"));
}

// A user the password database does not know, with no HOME: there is nowhere to keep the table.
// One line says so, and the game goes on with the defaults.
void tst_SettingsStore::noHomeAtAllIsSaidAndTheGameGoesOn()
{
    constexpr uid_t Unknown = 54321;
    if (!isRoot())
        QSKIP("only root can run the game as a user the password database does not know");
    if (::getpwuid(Unknown))
        QSKIP("the password database knows user 54321");
    QTemporaryDir scratch;
    QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 0777) == 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : {QStringLiteral("HOME"), QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CONFIG_HOME")})
        environment.remove(name);
    // Run from a folder the user may write, where a relative place would show. setpriv starts
    // the tool itself: a shell run as that user could not reach a build under /root.
    const QStringList asUnknown{QStringLiteral("--reuid=54321"), QStringLiteral("--regid=54321"),
                                QStringLiteral("--clear-groups"), QStringLiteral("--"), toolPath()};
    for (const QStringList& command :
         {QStringList{QStringLiteral("read"), QStringLiteral("-"), Application, Names, QStringLiteral("9"),
                      storeToolEncode(QStringLiteral("None"))},
          writeArguments(QStringLiteral("-"), Names, QStringLiteral("9"), QStringLiteral("Zed"))}) {
        const Run tool = run(QStringLiteral("setpriv"), asUnknown + command, environment, 120000, scratch.path());
        QCOMPARE(tool.exitCode, 0);
        if (command.first() == u"read")
            QCOMPARE(storeToolDecode(QString::fromLatin1(tool.output.trimmed())), QStringLiteral("None"));
        const QStringList said = complaints(tool.errors);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(QStringLiteral("no place for the high-score table")), qPrintable(said.first()));
    }
    QCOMPARE(everythingIn(scratch.path()), QStringList());
}

void tst_SettingsStore::nothingThatIsNoFileIsOpened_data()
{
    QTest::addColumn<InThePlace>("inThePlace");
    QTest::addColumn<QString>("said"); // what the one line says; empty: the save goes through
    QTest::newRow("a FIFO as the file") << InThePlace::FifoAsTheFile << "it is a FIFO, not a file; it is left as it is";
    QTest::newRow("a link to /dev/zero as the file")
        << InThePlace::LinkToADevice << "it leads to a character device, not a file; it is left as it is";
    QTest::newRow("a FIFO as the lock") << InThePlace::FifoAsTheLock << ".lock\" is a FIFO";
    QTest::newRow("a directory as the lock") << InThePlace::DirectoryAsTheLock << ".lock\" is a directory";
    QTest::newRow("a fresh lock file of rubbish") << InThePlace::FreshLockOfRubbish << "";
    QTest::newRow("a loop of links as the file")
        << InThePlace::LinkLoop << "Too many levels of symbolic links; it is left as it is";
    QTest::newRow("a link into a missing folder as the file")
        << InThePlace::LinkIntoAMissingFolder << "it is a symbolic link into";
}

// Whatever stands where the file or its lock should be, the game opens nothing that can block
// and reads nothing without end: at a game over (a read, then a change) it says in one line
// what is wrong, at once, and goes on. An old INI file waits to be imported beside it.
void tst_SettingsStore::nothingThatIsNoFileIsOpened()
{
    QFETCH(InThePlace, inThePlace);
    QFETCH(QString, said);
    QTemporaryDir scratch;
    const QString directory = scratch.filePath(QStringLiteral("store"));
    const QString config = scratch.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(directory) && QDir().mkpath(config));
    writeRaw(config + QStringLiteral("/Dovra - Kestrune.ini"), "[Best%20Players]\n9=Eve\n[High%20Scores]\n9=40\n");
    const QString path = directory + u'/' + FileName;
    const QString lock = path + QStringLiteral(".lock");
    const auto makeFifo = [](const QString& at) { return ::mkfifo(QFile::encodeName(at).constData(), 0600) == 0; };
    switch (inThePlace) {
    case InThePlace::FifoAsTheFile:
        QVERIFY(makeFifo(path));
        break;
    case InThePlace::LinkToADevice:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case InThePlace::FifoAsTheLock:
        QVERIFY(makeFifo(lock));
        break;
    case InThePlace::DirectoryAsTheLock:
        QVERIFY(QDir().mkpath(lock));
        break;
    case InThePlace::FreshLockOfRubbish:
        writeRaw(lock, "\x01\xff rubbish\n");
        break;
    case InThePlace::LinkLoop:
        QVERIFY(QFile::link(FileName + QStringLiteral(".other"), path));
        QVERIFY(QFile::link(FileName, path + QStringLiteral(".other")));
        break;
    case InThePlace::LinkIntoAMissingFolder:
        QVERIFY(QFile::link(scratch.filePath(QStringLiteral("missing/kestrune.json")), path));
        break;
    }
    const QStringList before = everythingIn(directory);

    // Bounded well below the run's own limit: a copy that blocks fails here.
    const Run writer = run(toolPath(), QStringList{QStringLiteral("--import-from"), config}
                                           + writeArguments(directory, Names, QStringLiteral("1"), QStringLiteral("Zed")),
                           QProcessEnvironment::systemEnvironment(), 30000);
    QCOMPARE(writer.exitCode, 0);
    const QStringList lines = complaints(writer.errors);
    if (said.isEmpty()) {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("imported")), qPrintable(lines.first()));
        QCOMPARE(readElsewhere(directory, Names, QStringLiteral("1"), QString()), QStringLiteral("Zed"));
        QCOMPARE(everythingIn(directory), QStringList{FileName});
        return;
    }
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(said) && lines.first().contains(path), qPrintable(lines.first()));
    QCOMPARE(QString::fromLocal8Bit(writer.errors).trimmed(), lines.first()); // nothing but the game's line
    // What stood there stands as it was.
    QCOMPARE(everythingIn(directory), before);
    if (inThePlace == InThePlace::FifoAsTheFile || inThePlace == InThePlace::FifoAsTheLock) {
        struct stat status {};
        QVERIFY(::lstat(QFile::encodeName(inThePlace == InThePlace::FifoAsTheFile ? path : lock).constData(), &status) == 0
                && S_ISFIFO(status.st_mode));
    }
}

void tst_SettingsStore::everyShapeOfFileTakesLittleMemory_data()
{
    QTest::addColumn<QByteArray>("element"); // repeated, with a comma after each, in an extra section
    QTest::addColumn<qint64>("size");
    const qint64 limit = JsonSettingsStore::MaximumFileSize;
    const QList<QPair<const char*, QByteArray>> shapes{
        {"zeros", "0"}, {"empty arrays", "[]"}, {"empty objects", "{}"}, {"empty strings", "\"\""},
        {"byte order marks", "\"\xEF\xBB\xBF\""}};
    for (const auto& [name, element] : shapes) {
        QTest::addRow("%s, just under the limit", name) << element << limit - 8;
        QTest::addRow("%s, 16 times the limit", name) << element << 16 * limit;
    }
}

// A file in its costliest shapes, thousands of tiny values an edit put in: up to the limit it
// is read whole, and beyond it set aside unread, each in a few tens of megabytes.
void tst_SettingsStore::everyShapeOfFileTakesLittleMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer maps more memory than any limit this test could set");
#endif
    QFETCH(QByteArray, element);
    QFETCH(qint64, size);
    constexpr qint64 Megabyte = 1024 * 1024;
    QTemporaryDir directory;
    const QByteArray head = "{\"Best Players\": {\"0\": \"Ann\"}, \"X\": [";
    const qint64 count = (size - head.size() - 3) / (element.size() + 1);
    QByteArray bytes = head;
    bytes.reserve(size);
    for (qint64 k = 0; k < count; ++k)
        bytes += element + ',';
    bytes += "0]}";
    writeRaw(directory.filePath(FileName), bytes);
    const bool fits = bytes.size() <= JsonSettingsStore::MaximumFileSize;

    const Run writer = saveWithDataLimit(directory.path(), rlim_t(64 * Megabyte));
    QCOMPARE(writer.exitCode, 0);
    const QStringList said = complaints(writer.errors);
    const SettingsEntries entries = JsonSettingsStore(directory.path()).entries(Application);
    QCOMPARE(entries.read(Names, QStringLiteral("0"), QStringLiteral("None")), fits ? QStringLiteral("Ann") : QStringLiteral("None"));
    if (fits && element.startsWith("\"\xEF")) {
        // Escaped, each mark takes twice its bytes: such a file cannot be saved, and says so.
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(OverTheLimit), qPrintable(said.first()));
        QCOMPARE(readRaw(directory.filePath(FileName)), bytes);
        return;
    }
    QCOMPARE(entries.read(Names, QStringLiteral("1"), QStringLiteral("None")), QStringLiteral("Zed"));
    if (fits) {
        QCOMPARE(said, QStringList());
        QCOMPARE(JsonSettingsStore(directory.path()).entries(Application).sections().value(QStringLiteral("X")).toArray().size(),
                 count + 1);
    } else {
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(QStringLiteral("was damaged (%1 bytes, %2)").arg(bytes.size()).arg(OverTheLimit)),
                 qPrintable(said.first()));
        QCOMPARE(setAside(directory.path()).size(), 1);
    }
}

// The table starts empty after a damaged file is set aside, and stays so: the old INI file is
// not imported at the next game.
void tst_SettingsStore::oldFileIsNotImportedAfterADamagedFile()
{
    QTemporaryDir scratch;
    const QString config = scratch.filePath(QStringLiteral("config"));
    const QString directory = scratch.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(config) && QDir().mkpath(directory));
    writeRaw(config + QStringLiteral("/Dovra - Kestrune.ini"), "[Best%20Players]\n9=Eve\n[High%20Scores]\n9=40\n");
    writeRaw(directory + u'/' + FileName, "{\"Best Players\": ");
    const QStringList import = {QStringLiteral("--import-from"), config};
    const QStringList read = {QStringLiteral("read"), directory, Application, Names, QStringLiteral("9"),
                              storeToolEncode(QStringLiteral("None"))};

    const Run first = run(toolPath(), import + read);
    QCOMPARE(storeToolDecode(QString::fromLatin1(first.output.trimmed())), QStringLiteral("None"));
    QCOMPARE(complaints(first.errors).size(), 1);
    QCOMPARE(setAside(directory).size(), 1);
    const Run second = run(toolPath(), import + read);
    QCOMPARE(storeToolDecode(QString::fromLatin1(second.output.trimmed())), QStringLiteral("None"));
    QCOMPARE(second.errors, QByteArray());
}

void tst_SettingsStore::onlyTheOldTableIsImported_data()
{
    QTest::addColumn<OldFile>("old");
    QTest::addColumn<QByteArray>("imported"); // the new file, compact; empty: none is written
    QTest::addColumn<QString>("said");
    QTest::newRow("random bytes") << OldFile::RandomBytes << QByteArray("{}")
                                  << "imported nothing from \"%1\": it holds no high-score table";
    QTest::newRow("other sections and keys")
        << OldFile::OtherSectionsAndKeys << QByteArray("{\"Best Players\":{\"9\":\"Ann\"},\"High Scores\":{\"0\":\"7\"}}")
        << "imported the entries of \"%1\" into";
    QTest::newRow("2 MiB") << OldFile::TooLarge << QByteArray("{}")
                           << "imported nothing from \"%1\": 2097152 bytes, " + OverTheLimit;
    QTest::newRow("an entry of a type the game does not know")
        << OldFile::UnknownType << QByteArray("{\"Best Players\":{\"9\":\"Ann\"}}")
        << "all but Best Players/8, which hold no text the game knows";
}

// An INI file that is not plausibly the game's brings nothing in: only the two sections of the
// table, and their slots 0 to 9, are imported, from a file no larger than the store's limit,
// each entry that holds no text said in the one line, Qt's own warnings not printed. The
// import then counts as done.
void tst_SettingsStore::onlyTheOldTableIsImported()
{
    QFETCH(OldFile, old);
    QFETCH(QByteArray, imported);
    QFETCH(QString, said);
    QTemporaryDir scratch;
    const QString config = scratch.filePath(QStringLiteral("config"));
    const QString directory = scratch.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(config));
    const QString oldPath = config + QStringLiteral("/Dovra - Kestrune.ini");
    QByteArray contents;
    switch (old) {
    case OldFile::RandomBytes: {
        contents.resize(4096);
        QRandomGenerator random(20261225);
        for (char& byte : contents)
            byte = char(random.bounded(256));
        break;
    }
    case OldFile::OtherSectionsAndKeys:
        contents = "[General]\nsize=3\n[Best%20Players]\n9=Ann\n10=Bo\n-1=Cy\nx=Di\n[High%20Scores]\n0=7\n09=8\n"
                   "[Best%20Players%202]\n0=Eve\n";
        break;
    case OldFile::TooLarge:
        contents = "[Best%20Players]\n9=Ann\n[Notes]\n";
        while (contents.size() < 2 * JsonSettingsStore::MaximumFileSize)
            contents += "n" + QByteArray::number(contents.size()) + "=" + QByteArray(100, 'x') + '\n';
        contents.truncate(2 * JsonSettingsStore::MaximumFileSize);
        break;
    case OldFile::UnknownType:
        contents = "[Best%20Players]\n9=Ann\n8=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5Thing)\n";
        break;
    }
    writeRaw(oldPath, contents);
    const QStringList read = {QStringLiteral("--import-from"), config, QStringLiteral("read"), directory, Application,
                              Names, QStringLiteral("9"), storeToolEncode(QStringLiteral("None"))};

    const Run first = run(toolPath(), read);
    QCOMPARE(first.exitCode, 0);
    const QStringList lines = QString::fromLocal8Bit(first.errors).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(u"Kestrune: ") && lines.first().contains(said.arg(oldPath)),
             qPrintable(lines.first()));
    QCOMPARE(QJsonDocument::fromJson(readRaw(directory + u'/' + FileName)).toJson(QJsonDocument::Compact), imported);
    QCOMPARE(readRaw(oldPath), contents);

    // Once only.
    const Run second = run(toolPath(), read);
    QCOMPARE(second.errors, QByteArray());
}

// A copy of the game stalled just as it takes the lock (its first write after it began the
// change held back 3 s, as a loaded machine or a slow network file system may hold it) keeps
// the lock: a second copy that comes meanwhile waits for it, and never changes the file at the
// same time. The second copy's read of the file under the lock (its third read of it, after
// the two of its look at a game over) returns 2 s late, so that a lock taken from the first
// would lose the first copy's entry.
void tst_SettingsStore::stalledHolderOfTheLockIsNeverRobbed()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QFAIL("strace is missing: scripts/test installs it");
    QTemporaryDir directory;
    writeRaw(directory.filePath(FileName), "{\"Best Players\": {\"0\": \"Old\"}}");
    QProcess first;
    first.setProcessEnvironment(tracedEnvironment());
    first.start(toolPath(), {QStringLiteral("write-when-signalled"), directory.path(), Application, Names,
                             QStringLiteral("5"), storeToolEncode(QStringLiteral("Ann"))});
    QVERIFY(first.waitForStarted() && first.waitForReadyRead(scaledMilliseconds(30000)));
    QVERIFY(first.readAllStandardOutput().startsWith("READY"));
    const QString log = directory.filePath(QStringLiteral("strace.log"));
    QProcess stall;
    stall.start(QStringLiteral("strace"),
                {QStringLiteral("-qq"), QStringLiteral("-o"), log, QStringLiteral("-e"),
                 QStringLiteral("trace=write,rt_sigtimedwait"), QStringLiteral("-e"),
                 QStringLiteral("inject=write:delay_enter=3000000:when=1"), QStringLiteral("-p"),
                 QString::number(first.processId())});
    for (int wait = 0; wait < scaledMilliseconds(3000) && QFileInfo(log).size() == 0; ++wait)
        QThread::msleep(2);
    if (QFileInfo(log).size() == 0)
        QSKIP("strace cannot attach to another process here");
    ::kill(pid_t(first.processId()), SIGUSR1);
    QThread::msleep(500);

    const Run second = run(QStringLiteral("strace"),
                           QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                                       QStringLiteral("/dev/null"), QStringLiteral("-P"), directory.filePath(FileName),
                                       QStringLiteral("-e"), QStringLiteral("trace=read"), QStringLiteral("-e"),
                                       QStringLiteral("inject=read:delay_exit=2000000:when=3"), toolPath()}
                               + writeArguments(directory.path(), Names, QStringLiteral("6"), QStringLiteral("Bo")),
                           tracedEnvironment());
    QVERIFY(first.waitForFinished(scaledMilliseconds(60000)) && stall.waitForFinished(scaledMilliseconds(60000)));
    QCOMPARE(readElsewhere(directory.path(), Names, QStringLiteral("5"), QStringLiteral("lost")), QStringLiteral("Ann"));
    QCOMPARE(readElsewhere(directory.path(), Names, QStringLiteral("6"), QStringLiteral("lost")), QStringLiteral("Bo"));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(first.readAllStandardError(), QByteArray());
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.errors, QByteArray());
}

void tst_SettingsStore::turnAfterAChangeIsNeverBelowZero_data()
{
    QTest::addColumn<qint64>("sinceLastChange");
    QTest::addColumn<qint64>("wait");
    QTest::newRow("just now") << qint64(0) << qint64(3);
    QTest::newRow("a moment ago") << qint64(2) << qint64(1);
    QTest::newRow("the turn past") << qint64(3) << qint64(0);
    // Where the clock has passed the turn between two readings: once a wait below zero, for ever.
    QTest::newRow("a little after the turn") << qint64(4) << qint64(0);
    QTest::newRow("long after") << qint64(1000000) << qint64(0);
}

// How long a copy waits after its own change, to let the others waiting for the lock have it.
void tst_SettingsStore::turnAfterAChangeIsNeverBelowZero()
{
    QFETCH(qint64, sinceLastChange);
    QFETCH(qint64, wait);
    QCOMPARE(LockTurns::waitAfter(sinceLastChange), wait);
}

QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_settingsstore.moc"
