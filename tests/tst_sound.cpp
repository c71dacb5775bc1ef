// The sound player through SDL's own test drivers: "dummy" discards the output,
// "disk" writes every sample the device plays to a file that the tests read back.

#include "audio/SdlSoundPlayer.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

using Samples = std::vector<qint16>;

namespace {

constexpr int rate = 22050;
// The player asks for 512-frame callbacks; an effect can only start at one's beginning.
constexpr int callbackFrames = 512;

// 16-bit mono PCM; the fixtures' samples are never 0, so silence and sound never mix up.
void writeWav(const QString& path, const Samples& samples)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = quint32(samples.size() * 2);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (qint16 sample : samples)
        out << sample;
}

Samples rampUp(int count)
{
    Samples samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(qint16(1000 + (i * 7) % 9000));
    return samples;
}

Samples rampDown(int count)
{
    Samples samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(qint16(-1000 - (i * 13) % 9000));
    return samples;
}

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

// The disk driver writes in real time through a buffered file, so its size trails the
// output a little; waiting on the size works however slow the machine is.
bool waitForFileSize(const QString& path, qint64 bytes)
{
    QElapsedTimer timer;
    timer.start();
    while (fileSize(path) < bytes) {
        if (timer.elapsed() > 20000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

Samples readRaw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    Samples samples(std::size_t(bytes.size() / 2));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

} // namespace

class TestSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fallbackOnlyForBadFiles_data();
    void fallbackOnlyForBadFiles();
    void playsOnceFromItsStart();
    void newRequestCutsOffAndRestarts_data();
    void newRequestCutsOffAndRestarts();
    void leavesSignalsToTheProgram();

private:
    // A player on SDL's disk driver writing to `output`, with its fallback counted.
    std::unique_ptr<SdlSoundPlayer> diskPlayer(const QString& output);

    QTemporaryDir m_root;
    QString m_plain;
    QString m_nonAscii;
    Samples m_long = rampUp(rate * 3 / 2);
    Samples m_short = rampDown(rate * 3 / 10);
    int m_fallbacks = 0;
};

void TestSound::initTestCase()
{
    QVERIFY(m_root.isValid());
    QDir root(m_root.path());
    m_plain = root.filePath("plain");
    // Far outside any 8-bit character set; the name reaches SDL as the file system's bytes.
    m_nonAscii = root.filePath(QStringLiteral("Kestrune Ærø жар 日本語"));
    QVERIFY(root.mkpath(m_plain));
    QVERIFY(root.mkpath(m_nonAscii));

    for (const QString& dir : {m_plain, m_nonAscii}) {
        writeWav(dir + "/long.wav", m_long);
        writeWav(dir + "/short.wav", m_short);
    }

    QFile garbage(m_plain + "/garbage.wav");
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    QByteArray bytes;
    for (int i = 0; i < 4000; ++i)
        bytes.append(char((i * 37 + 11) % 256));
    garbage.write(bytes);
    garbage.close();

    QFile empty(m_plain + "/empty.wav");
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    QFile whole(m_plain + "/short.wav");
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QFile cut(m_plain + "/cut.wav");
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(30)); // ends inside the format chunk
    cut.close();

    QVERIFY(root.mkpath(m_plain + "/folder.wav"));
}

std::unique_ptr<SdlSoundPlayer> TestSound::diskPlayer(const QString& output)
{
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
    m_fallbacks = 0;
    return std::make_unique<SdlSoundPlayer>([this] { ++m_fallbacks; });
}

void TestSound::fallbackOnlyForBadFiles_data()
{
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fallback");

    const QString shoot = QFINDTESTDATA("../assets/shoot.wav");
    const QString explode = QFINDTESTDATA("../assets/explode.wav");
    QVERIFY(!shoot.isEmpty() && !explode.isEmpty());

    // Without any device the good files stay silent, and the bad ones still ring the bell.
    for (const QByteArray& driver : {QByteArray("dummy"), QByteArray("no-such-driver")}) {
        auto row = [&](const char* name, const QString& path, bool fallback) {
            QTest::addRow("%s: %s", driver.constData(), name) << driver << path << fallback;
        };
        row("missing", m_plain + "/missing.wav", true);
        row("missing directory", m_plain + "/nowhere/shoot.wav", true);
        row("garbage bytes", m_plain + "/garbage.wav", true);
        row("empty", m_plain + "/empty.wav", true);
        row("header cut short", m_plain + "/cut.wav", true);
        row("a directory", m_plain + "/folder.wav", true);
        row("empty path", QString(), true);
        row("good", m_plain + "/short.wav", false);
        row("good, non-ASCII directory", m_nonAscii + "/short.wav", false);
        row("shoot.wav", shoot, false);
        row("explode.wav", explode, false);
    }
}

void TestSound::fallbackOnlyForBadFiles()
{
    QFETCH(QByteArray, driver);
    QFETCH(QString, path);
    QFETCH(bool, fallback);

    qputenv("SDL_AUDIODRIVER", driver);
    int fallbacks = 0;
    SdlSoundPlayer player([&fallbacks] { ++fallbacks; });
    QCOMPARE(player.hasDevice(), driver == "dummy");

    player.play(QFile::encodeName(path));
    QCOMPARE(fallbacks, fallback ? 1 : 0);
    // A second request of the same file behaves the same: nothing sticks after a failure.
    player.play(QFile::encodeName(path));
    QCOMPARE(fallbacks, fallback ? 2 : 0);
}

void TestSound::playsOnceFromItsStart()
{
    const QString output = m_root.filePath("once.raw");
    auto player = diskPlayer(output);
    QVERIFY(player->hasDevice());

    const qint64 start = fileSize(output);
    player->play(QFile::encodeName(m_nonAscii + "/short.wav"));
    // Long enough for the effect twice over, so a loop or a repeat would show.
    QVERIFY(waitForFileSize(output, start + qint64(m_short.size()) * 2 * 3 + 16384));
    player.reset();
    QCOMPARE(m_fallbacks, 0);

    const Samples out = readRaw(output);
    const auto first = std::find_if(out.begin(), out.end(), [](qint16 s) { return s != 0; });
    QVERIFY2(first != out.end(), "nothing sounded");
    QCOMPARE((first - out.begin()) % callbackFrames, 0);
    const auto end = first + std::ptrdiff_t(m_short.size());
    QVERIFY(end < out.end());
    QVERIFY(std::equal(first, end, m_short.begin()));
    QVERIFY(std::all_of(end, out.end(), [](qint16 s) { return s == 0; }));
    QVERIFY(out.end() - end > std::ptrdiff_t(m_short.size()));
}

void TestSound::newRequestCutsOffAndRestarts_data()
{
    QTest::addColumn<QString>("firstFile");
    QTest::addColumn<QString>("secondFile");
    QTest::addColumn<bool>("firstHeard");

    // Holding Space restarts the shot; a hit cuts the shot off with the explosion.
    QTest::newRow("another effect") << "long.wav" << "short.wav" << true;
    QTest::newRow("the same effect again") << "long.wav" << "long.wav" << true;
    // The ship's two explosions in one tick: heard once, whole.
    QTest::newRow("same effect twice at once") << "short.wav" << "short.wav" << false;
    QTest::newRow("another effect at once") << "long.wav" << "short.wav" << false;
}

void TestSound::newRequestCutsOffAndRestarts()
{
    QFETCH(QString, firstFile);
    QFETCH(QString, secondFile);
    QFETCH(bool, firstHeard);
    const Samples& first = firstFile == "long.wav" ? m_long : m_short;
    const Samples& second = secondFile == "long.wav" ? m_long : m_short;

    const QString output = m_root.filePath("restart.raw");
    auto player = diskPlayer(output);
    QVERIFY(player->hasDevice());

    player->play(QFile::encodeName(m_nonAscii + "/" + firstFile));
    if (firstHeard) {
        // Well into the first effect, which lasts longer than this by far.
        QVERIFY(waitForFileSize(output, fileSize(output) + 16384));
    }
    const qint64 cut = fileSize(output);
    player->play(QFile::encodeName(m_nonAscii + "/" + secondFile));
    QVERIFY(waitForFileSize(output, cut + qint64(second.size()) * 2 + 32768));
    player.reset();
    QCOMPARE(m_fallbacks, 0);

    // The output must be silence, a piece of the first from its start, the whole second
    // from its start, then silence: never both at once, never a piece twice.
    const Samples out = readRaw(output);
    const auto isSound = [](qint16 s) { return s != 0; };
    const auto begin = std::find_if(out.begin(), out.end(), isSound);
    QVERIFY2(begin != out.end(), "nothing sounded");
    const auto end = std::find_if(out.rbegin(), out.rend(), isSound).base();
    const std::ptrdiff_t firstPart = (end - begin) - std::ptrdiff_t(second.size());
    QVERIFY(firstPart >= 0);
    QVERIFY(firstPart < std::ptrdiff_t(first.size()));
    if (firstHeard)
        QVERIFY(firstPart > 0);
    QCOMPARE(firstPart % callbackFrames, 0);
    QVERIFY(std::equal(begin, begin + firstPart, first.begin()));
    QVERIFY(std::equal(begin + firstPart, end, second.begin()));
    // Silence after the second, so the first does not come back either.
    QVERIFY(out.end() - end >= 4 * callbackFrames);
}

void TestSound::leavesSignalsToTheProgram()
{
    // SDL would take Ctrl-C and kill for itself, and a Qt program would then not end.
    struct sigaction saved[2];
    const int handled[2] = {SIGINT, SIGTERM};
    for (int i = 0; i < 2; ++i) {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigaction(handled[i], &plain, &saved[i]);
    }
    qputenv("SDL_AUDIODRIVER", "dummy");
    auto player = std::make_unique<SdlSoundPlayer>([] {});
    QVERIFY(player->hasDevice());
    bool untouched = true;
    for (int i = 0; i < 2; ++i) {
        struct sigaction now {};
        sigaction(handled[i], nullptr, &now);
        untouched = untouched && now.sa_handler == SIG_DFL;
        sigaction(handled[i], &saved[i], nullptr);
    }
    QVERIFY(untouched);
}

QTEST_GUILESS_MAIN(TestSound)
#include "tst_sound.moc"
