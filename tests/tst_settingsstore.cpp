// The high-score store through its real INI file in a scratch configuration directory:
// entries read back exactly in another process, stored scores that are not numbers read 0,
// damaged files are set aside and sound ones never, a failed write says why on standard
// error, and two copies of the game writing at once lose nothing.

#include "programs/store_tool_text.h"
#include "scores/IniSettingsStore.h"
#include "scores/StoredScore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <unistd.h>

namespace {

const QString Application = QStringLiteral("Dovra - Kestrune");
const QString FileName = QStringLiteral("Dovra - Kestrune.ini");
const QString Scores = QStringLiteral("High Scores");
const QString Names = QStringLiteral("Best Players");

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

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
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

// A write by a second copy of the game; its standard error tells whether the write failed.
Run writeElsewhere(const QString& directory, const QString& section, const QString& key, const QString& text)
{
    return run(toolPath(), {QStringLiteral("write"), directory, Application, section, key, storeToolEncode(text)});
}

void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readRaw(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList setAside(const QString& directory)
{
    return QDir(directory).entryList({FileName + QStringLiteral(".damaged-*")}, QDir::Files | QDir::Hidden);
}

bool isRoot()
{
    return ::geteuid() == 0;
}

// What stands in the way of a write in failedWriteSaysWhy().
enum class Obstacle { DirectoryInPlace, DirectoryIsAFile, ImmutableFile, ReadOnlyFileSystem, FullDisk, ReadOnlyDirectory };

} // namespace

Q_DECLARE_METATYPE(Obstacle)

class tst_SettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileLivesInTheUserConfigurationDirectory();
    void emptyStoreReadsDefaults();
    void applicationNameStaysInTheDirectory();
    void namesReadBackExactly_data();
    void namesReadBackExactly();
    void namesBehindByteOrderMarksReadBackExactly_data();
    void namesBehindByteOrderMarksReadBackExactly();
    void storedScoreValue_data();
    void storedScoreValue();
    void storedScoresThatAreNoNumbersReadZero_data();
    void storedScoresThatAreNoNumbersReadZero();
    void soundFilesAreNeverSetAside_data();
    void soundFilesAreNeverSetAside();
    void damagedFileIsSetAsideAndTheGameGoesOn_data();
    void damagedFileIsSetAsideAndTheGameGoesOn();
    void unreadableFileIsSetAside();
    void fileWrittenByAnotherCopyIsKept();
    void failedWriteSaysWhy_data();
    void failedWriteSaysWhy();
    void twoCopiesWritingAtOnceLoseNothing();
};

void tst_SettingsStore::initTestCase()
{
    QVERIFY2(QFile::exists(toolPath()), qPrintable(toolPath() + QStringLiteral(" is missing")));
}

void tst_SettingsStore::fileLivesInTheUserConfigurationDirectory()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // A new account may have no configuration directory yet.
    const QString config = home.path() + QStringLiteral("/new/.config");
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", previous); });

    IniSettingsStore store;
    const QString expected = config + u'/' + FileName;
    QCOMPARE(store.filePath(Application), expected);
    // The same file Qt keeps per-user INI settings of that name in.
    QCOMPARE(QSettings(QSettings::IniFormat, QSettings::UserScope, Application).fileName(), expected);

    store.write(Application, Names, QStringLiteral("9"), QStringLiteral("Ann"));
    QVERIFY(readRaw(expected).contains("[Best%20Players]\n9=Ann\n"));
}

void tst_SettingsStore::emptyStoreReadsDefaults()
{
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    for (int slot = 0; slot < 10; ++slot) {
        const QString key = QString::number(slot);
        QCOMPARE(store.read(Application, Scores, key, QStringLiteral("0")), QStringLiteral("0"));
        QCOMPARE(store.read(Application, Names, key, QStringLiteral("None")), QStringLiteral("None"));
    }
    // Reading creates nothing.
    QVERIFY(QDir(config.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void tst_SettingsStore::applicationNameStaysInTheDirectory()
{
    QTemporaryDir outer;
    const QString inner = outer.path() + QStringLiteral("/config");
    QVERIFY(QDir().mkpath(inner));
    IniSettingsStore store(inner);
    for (const QString& name : {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral(".."),
                                QString()}) {
        QVERIFY2(store.filePath(name).isEmpty(), qPrintable(name));
        store.write(name, Names, QStringLiteral("0"), QStringLiteral("Ann"));
        QCOMPARE(store.read(name, Names, QStringLiteral("0"), QStringLiteral("None")), QStringLiteral("None"));
    }
    QVERIFY(!QFile::exists(outer.path() + QStringLiteral("/escape.ini")));
    QVERIFY(QDir(inner).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void tst_SettingsStore::namesReadBackExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("Ann");
    QTest::newRow("empty") << QString();
    QTest::newRow("leading and trailing spaces") << QStringLiteral("  Ann Lee  ");
    QTest::newRow("only spaces") << QStringLiteral("   ");
    QTest::newRow("INI syntax") << QStringLiteral("[Best Players]\n0=x ; y # z");
    QTest::newRow("equals and semicolon") << QStringLiteral("a=b;c");
    QTest::newRow("brackets") << QStringLiteral("[x]");
    QTest::newRow("hash first") << QStringLiteral("#1");
    QTest::newRow("backslashes") << QStringLiteral("C:\\dir\\ \\x41 \\n end\\");
    QTest::newRow("quotes") << QStringLiteral("\"Ann\" 'Lee' \"");
    QTest::newRow("tabs") << QStringLiteral("\tAnn\t\t5\t");
    QTest::newRow("newline") << QStringLiteral("Ann\nLee");
    QTest::newRow("CR LF") << QStringLiteral("Ann\r\nLee\r");
    QTest::newRow("comma and space") << QStringLiteral("Lee, Ann");
    QTest::newRow("comma") << QStringLiteral("a,b,,c,");
    QTest::newRow("leading at") << QStringLiteral("@Ann");
    QTest::newRow("at at") << QStringLiteral("@@Ann");
    QTest::newRow("variant look-alike") << QStringLiteral("@Variant(\\0\\0\\0\\x2)");
    QTest::newRow("invalid look-alike") << QStringLiteral("@Invalid()");
    QTest::newRow("byte array look-alike") << QStringLiteral("@ByteArray(Ann)");
    QTest::newRow("non-ASCII letters") << QStringLiteral("Zoë Ærøskøbing Łódź Ελένη 名前");
    QTest::newRow("outside the BMP") << QStringLiteral("Ann \U0001F600 \U00010348");
    QTest::newRow("control characters") << QStringLiteral("a\x01\x1b[31mb\x7f");
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QTest::newRow("HTML") << QStringLiteral("<b>Ann</b> &amp;");
    QTest::newRow("10,000 characters") << QString(10000, u'x').replace(5000, 3, QStringLiteral(", ="));
}

void tst_SettingsStore::namesReadBackExactly()
{
    QFETCH(QString, name);
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    store.write(Application, Names, QStringLiteral("3"), name);
    store.write(Application, Scores, QStringLiteral("3"), QStringLiteral("7"));

    QCOMPARE(readElsewhere(config.path(), Names, QStringLiteral("3"), QStringLiteral("None")), name);
    QCOMPARE(IniSettingsStore(config.path()).read(Application, Names, QStringLiteral("3"), QStringLiteral("None")),
             name);
    QCOMPARE(readElsewhere(config.path(), Scores, QStringLiteral("3"), QStringLiteral("0")), QStringLiteral("7"));
    // What QSettings writes must never look damaged.
    QCOMPARE(setAside(config.path()), QStringList());
}

// A U+FEFF that begins a value cannot survive a save; whatever follows it must, '@' and all.
void tst_SettingsStore::namesBehindByteOrderMarksReadBackExactly_data()
{
    const QString mark(QChar(0xFEFF));
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("mark and name") << mark + QStringLiteral("Ann") << QStringLiteral("Ann");
    QTest::newRow("mark and at at") << mark + QStringLiteral("@@Ann") << QStringLiteral("@@Ann");
    QTest::newRow("two marks and at at") << mark + mark + QStringLiteral("@@i") << QStringLiteral("@@i");
    QTest::newRow("mark and invalid look-alike") << mark + QStringLiteral("@Invalid()") << QStringLiteral("@Invalid()");
    QTest::newRow("mark and variant look-alike")
        << mark + QStringLiteral("@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0)") << QStringLiteral("@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0)");
    QTest::newRow("mark and byte array look-alike") << mark + QStringLiteral("@ByteArray(Ann)")
                                                    << QStringLiteral("@ByteArray(Ann)");
    QTest::newRow("only marks") << mark + mark << QString();
}

void tst_SettingsStore::namesBehindByteOrderMarksReadBackExactly()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    store.write(Application, Names, QStringLiteral("3"), name);

    QCOMPARE(readElsewhere(config.path(), Names, QStringLiteral("3"), QStringLiteral("None")), expected);
    QCOMPARE(IniSettingsStore(config.path()).read(Application, Names, QStringLiteral("3"), QStringLiteral("None")),
             expected);
    QCOMPARE(setAside(config.path()), QStringList());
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
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("value");
    QTest::newRow("a number") << QByteArray("0=12") << 12;
    QTest::newRow("quoted number") << QByteArray("0=\"-40\"") << -40;
    QTest::newRow("too large") << QByteArray("0=99999") << 0;
    QTest::newRow("quoted spaces") << QByteArray("0=\" 5 \"") << 0;
    QTest::newRow("leading zero") << QByteArray("0=007") << 0;
    QTest::newRow("plus sign") << QByteArray("0=+5") << 0;
    QTest::newRow("exponent") << QByteArray("0=1e3") << 0;
    QTest::newRow("empty") << QByteArray("0=") << 0;
    QTest::newRow("words") << QByteArray("0=lots") << 0;
    QTest::newRow("read as a list") << QByteArray("0=5, 6") << 0;
    QTest::newRow("invalid variant") << QByteArray("0=@Invalid()") << 0;
    QTest::newRow("byte array") << QByteArray("0=@ByteArray(5x)") << 0;
    QTest::newRow("Arabic-Indic digits") << QByteArray("0=\xD9\xA3\xD9\xA3") << 0;
}

void tst_SettingsStore::storedScoresThatAreNoNumbersReadZero()
{
    QFETCH(QByteArray, line);
    QFETCH(int, value);
    QTemporaryDir config;
    writeRaw(config.filePath(FileName), "[High%20Scores]\n" + line + "\n1=3\n");
    IniSettingsStore store(config.path());
    QCOMPARE(int(::storedScoreValue(store.read(Application, Scores, QStringLiteral("0"), QStringLiteral("0")))),
             value);
    QCOMPARE(store.read(Application, Scores, QStringLiteral("1"), QStringLiteral("0")), QStringLiteral("3"));
    // A strange value is no damage: the file stays where it is.
    QCOMPARE(setAside(config.path()), QStringList());
}

void tst_SettingsStore::soundFilesAreNeverSetAside_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("name");
    QTest::newRow("as QSettings writes it") << QByteArray("[Best%20Players]\n0=Ann\n1=\"Lee, Ann\"\n") << "Ann";
    QTest::newRow("CR LF line ends") << QByteArray("[Best%20Players]\r\n0=Ann\r\n") << "Ann";
    QTest::newRow("old Mac line ends") << QByteArray("[Best%20Players]\r0=Ann\r") << "Ann";
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[Best%20Players]\n0=Ann\n") << "Ann";
    QTest::newRow("comments and blank lines")
        << QByteArray("; kept by hand\n\n[Best%20Players] ; names\n  ; indented\n0=Ann ; the best\n\n") << "Ann";
    QTest::newRow("spaces around the equals sign") << QByteArray("[Best%20Players]\n  0  =  Ann  \n") << "Ann";
    QTest::newRow("General section first") << QByteArray("[General]\nx=1\n[Best%20Players]\n0=Ann\n") << "Ann";
    QTest::newRow("no final line end") << QByteArray("[Best%20Players]\n0=Ann") << "Ann";
    QTest::newRow("raw UTF-8 and a TAB") << QByteArray("[Best%20Players]\n0=Zo\xC3\xAB\tAnn\n") << "Zoë\tAnn";
    QTest::newRow("escapes") << QByteArray("[Best%20Players]\n0=say \\\"hi\\\" \\\\ now ; aside\n")
                             << "say \"hi\" \\ now";
    QTest::newRow("unquoted comma") << QByteArray("[Best%20Players]\n0=Lee, Ann\n") << "Lee, Ann";
    QTest::newRow("quotes") << QByteArray("[Best%20Players]\n0=\"Lee, Ann; [x]\"\n") << "Lee, Ann; [x]";
    QTest::newRow("empty file") << QByteArray() << "None";
}

void tst_SettingsStore::soundFilesAreNeverSetAside()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);
    QTemporaryDir config;
    const QString path = config.filePath(FileName);
    writeRaw(path, contents);

    IniSettingsStore store(config.path());
    QCOMPARE(store.read(Application, Names, QStringLiteral("0"), QStringLiteral("None")), name);
    QCOMPARE(readRaw(path), contents);
    const Run writer = writeElsewhere(config.path(), Names, QStringLiteral("5"), QStringLiteral("Zed"));
    QCOMPARE(writer.exitCode, 0);
    QCOMPARE(writer.errors, QByteArray());

    QCOMPARE(setAside(config.path()), QStringList());
    QCOMPARE(readElsewhere(config.path(), Names, QStringLiteral("0"), QStringLiteral("None")), name);
    QCOMPARE(readElsewhere(config.path(), Names, QStringLiteral("5"), QStringLiteral("None")), QStringLiteral("Zed"));
}

void tst_SettingsStore::damagedFileIsSetAsideAndTheGameGoesOn_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("name");

    QByteArray noise(4096, '\0');
    QRandomGenerator random(20240611);
    for (char& byte : noise)
        byte = static_cast<char>(random.bounded(256));
    QTest::newRow("random bytes") << noise << "0" << "None";

    const QByteArray sound = "[High%20Scores]\n0=7\n[Best%20Players]\n0=Ann\n";
    QTest::newRow("binary junk after sound lines") << sound + QByteArray("\x00\x01\x02\xFF\xFE", 5) << "7" << "Ann";
    QTest::newRow("NUL inside an entry") << "[High%20Scores]\n0=7\n[Best%20Players]\n" + QByteArray("0=A\0nn\n", 7)
                                         << "7" << "None";
    QTest::newRow("broken section header")
        << QByteArray("[High%20Scores\n0=5\n[Best%20Players]\n0=Ann\n") << "0" << "Ann";
    QTest::newRow("truncated inside a quoted name") << sound + "1=\"Lee, A" << "7" << "Ann";
    QTest::newRow("truncated inside a letter") << QByteArray("[High%20Scores]\n0=7\n[Best%20Players]\n0=Zo\xC3")
                                               << "7" << "None";
    QTest::newRow("not UTF-8") << QByteArray("[High%20Scores]\n0=7\n[Best%20Players]\n0=Zo\xEB\n") << "7" << "None";
    QTest::newRow("line without equals sign") << QByteArray("[High%20Scores]\n0=7\nrubbish\n[Best%20Players]\n0=Ann\n")
                                              << "7" << "Ann";
}

void tst_SettingsStore::damagedFileIsSetAsideAndTheGameGoesOn()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, score);
    QFETCH(QString, name);
    QTemporaryDir config;
    const QString path = config.filePath(FileName);
    writeRaw(path, contents);

    IniSettingsStore store(config.path());
    QCOMPARE(store.read(Application, Scores, QStringLiteral("0"), QStringLiteral("0")), score);
    QCOMPARE(store.read(Application, Names, QStringLiteral("0"), QStringLiteral("None")), name);

    const QStringList aside = setAside(config.path());
    QCOMPARE(aside.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("\\.damaged-\\d{8}-\\d{6}$")).match(aside.first()).hasMatch(),
             qPrintable(aside.first()));
    QCOMPARE(readRaw(config.filePath(aside.first())), contents);

    // The mended file is sound: a second copy of the game writes to it without a word.
    const Run writer = writeElsewhere(config.path(), Names, QStringLiteral("9"), QStringLiteral("Zed"));
    QCOMPARE(writer.exitCode, 0);
    QCOMPARE(writer.errors, QByteArray());
    QCOMPARE(setAside(config.path()), aside);
    store.write(Application, Names, QStringLiteral("8"), QStringLiteral("Yu"));
    QCOMPARE(readElsewhere(config.path(), Names, QStringLiteral("8"), QStringLiteral("None")), QStringLiteral("Yu"));
    QCOMPARE(readElsewhere(config.path(), Names, QStringLiteral("9"), QStringLiteral("None")), QStringLiteral("Zed"));
    QCOMPARE(readElsewhere(config.path(), Names, QStringLiteral("0"), QStringLiteral("None")), name);
    QCOMPARE(readElsewhere(config.path(), Scores, QStringLiteral("0"), QStringLiteral("0")), score);
}

void tst_SettingsStore::unreadableFileIsSetAside()
{
    if (isRoot())
        QSKIP("root reads every file");
    QTemporaryDir config;
    const QString path = config.filePath(FileName);
    const QByteArray contents = "[Best%20Players]\n0=Ann\n";
    writeRaw(path, contents);
    QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));

    IniSettingsStore store(config.path());
    QCOMPARE(store.read(Application, Names, QStringLiteral("0"), QStringLiteral("None")), QStringLiteral("None"));
    store.write(Application, Names, QStringLiteral("1"), QStringLiteral("Zed"));
    QCOMPARE(readElsewhere(config.path(), Names, QStringLiteral("1"), QStringLiteral("None")), QStringLiteral("Zed"));

    const QStringList aside = setAside(config.path());
    QCOMPARE(aside.size(), 1);
    QVERIFY(QFile::setPermissions(config.filePath(aside.first()), QFile::ReadOwner));
    QCOMPARE(readRaw(config.filePath(aside.first())), contents);
}

void tst_SettingsStore::fileWrittenByAnotherCopyIsKept()
{
    QTemporaryDir config;
    IniSettingsStore store(config.path());
    store.write(Application, Names, QStringLiteral("0"), QStringLiteral("Ann"));

    const Run other = writeElsewhere(config.path(), Names, QStringLiteral("1"), QStringLiteral("Lee, \"Bo\" = [x]"));
    QCOMPARE(other.exitCode, 0);
    QCOMPARE(other.errors, QByteArray());

    store.write(Application, Names, QStringLiteral("2"), QStringLiteral("Cy"));
    QCOMPARE(setAside(config.path()), QStringList());
    QCOMPARE(readElsewhere(config.path(), Names, QStringLiteral("0"), QString()), QStringLiteral("Ann"));
    QCOMPARE(readElsewhere(config.path(), Names, QStringLiteral("1"), QString()), QStringLiteral("Lee, \"Bo\" = [x]"));
    QCOMPARE(readElsewhere(config.path(), Names, QStringLiteral("2"), QString()), QStringLiteral("Cy"));
}

void tst_SettingsStore::failedWriteSaysWhy_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("reason");
    QTest::newRow("directory where the file should be") << Obstacle::DirectoryInPlace << "Is a directory";
    QTest::newRow("configuration directory is a file") << Obstacle::DirectoryIsAFile << "Not a directory";
    QTest::newRow("immutable file") << Obstacle::ImmutableFile << "Operation not permitted";
    QTest::newRow("read-only file system") << Obstacle::ReadOnlyFileSystem << "Read-only file system";
    QTest::newRow("full disk") << Obstacle::FullDisk << "No space left on device";
    QTest::newRow("read-only directory") << Obstacle::ReadOnlyDirectory << "Permission denied";
}

// Root ignores permission bits, so most of these build a store that fails for root too.
void tst_SettingsStore::failedWriteSaysWhy()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, reason);
    QTemporaryDir scratch;
    QString directory = scratch.path();
    const QByteArray table = "[Best%20Players]\n0=Ann\n";
    const QStringList write = {QStringLiteral("write"), directory, Application, Names, QStringLiteral("0"),
                               storeToolEncode(QStringLiteral("Zed"))};
    QString program = toolPath();
    QStringList arguments = write;
    std::function<void()> undo;
    const auto cleanUp = qScopeGuard([&] {
        if (undo)
            undo();
    });

    switch (obstacle) {
    case Obstacle::DirectoryInPlace:
        QVERIFY(QDir(directory).mkdir(FileName));
        break;
    case Obstacle::DirectoryIsAFile:
        writeRaw(scratch.filePath(QStringLiteral("config")), table);
        directory = scratch.filePath(QStringLiteral("config"));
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
        QVERIFY(QFile::setPermissions(scratch.filePath(FileName), QFile::ReadOwner));
        break;
    }

    const Run writer = run(program, arguments);
    if (writer.exitCode == 77 || writer.errors.startsWith("unshare:"))
        QSKIP("cannot mount a small file system here");
    QCOMPARE(writer.exitCode, 0);
    const QString errors = QString::fromLocal8Bit(writer.errors);
    const QStringList lines = errors.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(errors.endsWith(u'\n'), qPrintable(errors));
    QVERIFY2(lines.first().contains(directory + u'/' + FileName), qPrintable(lines.first()));
    QVERIFY2(lines.first().endsWith(reason), qPrintable(lines.first()));
}

void tst_SettingsStore::twoCopiesWritingAtOnceLoseNothing()
{
    constexpr int Rounds = 150;
    QTemporaryDir config;
    QProcess first;
    QProcess second;
    first.start(toolPath(), {QStringLiteral("hammer"), config.path(), Application, QStringLiteral("0"),
                             QStringLiteral("5"), QString::number(Rounds), QStringLiteral("A")});
    second.start(toolPath(), {QStringLiteral("hammer"), config.path(), Application, QStringLiteral("5"),
                              QStringLiteral("5"), QString::number(Rounds), QStringLiteral("B")});
    QVERIFY(first.waitForStarted());
    QVERIFY(second.waitForStarted());
    writeRaw(config.filePath(QStringLiteral("go")), "");
    QVERIFY(first.waitForFinished(240000));
    QVERIFY(second.waitForFinished(240000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.readAllStandardError(), QByteArray());
    QCOMPARE(second.readAllStandardError(), QByteArray());

    // Read from disk by a store this process has not used on that file.
    IniSettingsStore store(config.path());
    const QString lastScore = QString::number(1000 + (Rounds - 1) % 9000);
    const QString lastRound = QStringLiteral("%1").arg(Rounds - 1, 6, 10, QLatin1Char('0'));
    for (int slot = 0; slot < 10; ++slot) {
        const QString key = QString::number(slot);
        const QString tag = slot < 5 ? QStringLiteral("A-") : QStringLiteral("B-");
        QCOMPARE(store.read(Application, Scores, key, QStringLiteral("absent")), lastScore);
        QCOMPARE(store.read(Application, Names, key, QStringLiteral("absent")), tag + lastRound);
    }
    // Every entry either copy ever added is there.
    for (int round = 0; round < Rounds; ++round) {
        for (const QString& tag : {QStringLiteral("A"), QStringLiteral("B")}) {
            QCOMPARE(store.read(Application, QStringLiteral("Rounds"), tag + QString::number(round),
                                QStringLiteral("absent")),
                     QString::number(round));
        }
    }
    QCOMPARE(setAside(config.path()), QStringList());
    qInfo("%d writes from each of two processes at once, none lost", Rounds * (5 * 2 + 1));
}

QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_settingsstore.moc"
