// The sound player through SDL's own test drivers: "dummy" discards the output,
// "disk" writes every sample the device plays to a file that the tests read back, from the
// moment the device opens to the moment it closes. The fixtures are in the device's own
// format, so that the file holds their very samples, through SDL 2 and through SDL 3 alike.
// What the player says on standard error is read from a program of its own,
// tests/programs/play_sounds. Where each effect starts on the device's output is checked to the
// frame, without real time, in tests/tst_soundtimeline.cpp; here the whole plays in real time.

#include "audio/SdlSoundPlayer.h"
#include "TimeFactor.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QtEndian>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <SDL.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

using Samples = std::vector<qint16>;

namespace {

// The device's format: 16-bit stereo at 44100 Hz, samples of a frame side by side.
constexpr int deviceRate = 44100;
constexpr int deviceChannels = 2;
// The player asks for 512-frame callbacks.
constexpr int callbackSamples = 512 * deviceChannels;
// The game's own sounds: 16-bit mono at 22050 Hz.
constexpr int rate = 22050;

// A PCM WAV header announcing `dataBytes` of samples in the given format.
void writeWavHeader(QDataStream& out, int channels, int sampleRate, int bits, quint32 dataBytes)
{
    out.setByteOrder(QDataStream::LittleEndian);
    const int frameBytes = channels * bits / 8;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(sampleRate) << quint32(sampleRate * frameBytes)
        << quint16(frameBytes) << quint16(bits);
    out.writeRawData("data", 4);
    out << dataBytes;
}

// 16-bit PCM in the device's format; the fixtures' samples are never 0, so silence and sound
// never mix up.
void writeWav(const QString& path, const Samples& samples)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    writeWavHeader(out, deviceChannels, deviceRate, 16, quint32(samples.size() * 2));
    for (qint16 sample : samples)
        out << sample;
}

// A whole WAV file whose samples take `dataBytes`, written as a hole where they are many.
void writeLargeWav(const QString& path, int channels, int sampleRate, int bits, qint64 dataBytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    writeWavHeader(out, channels, sampleRate, bits, quint32(dataBytes));
    QVERIFY(file.resize(44 + dataBytes));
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
        if (timer.elapsed() > scaledMilliseconds(20000))
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The disk driver writes through a buffer of its own, at least every tenth of a second while
// the device is open, and the rest when it closes; a size that stays put for longer means the
// device has closed (longer on a slow machine, whose driver thread may be late to write).
// Returns when the file last grew, on `clock`, or -1 if it never stopped.
qint64 whenFileStopsGrowing(const QString& path, const QElapsedTimer& clock)
{
    qint64 size = fileSize(path);
    qint64 grew = clock.elapsed();
    while (clock.elapsed() - grew < scaledMilliseconds(400)) {
        if (clock.elapsed() > scaledMilliseconds(20000))
            return -1;
        QThread::msleep(5);
        if (fileSize(path) != size) {
            size = fileSize(path);
            grew = clock.elapsed();
        }
    }
    return grew;
}

QString helperPath()
{
    const QByteArray buildDirectory = qgetenv("KESTRUNE_TEST_BINARY_DIR");
    const QString base = buildDirectory.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..")
                                                  : QString::fromLocal8Bit(buildDirectory);
    return base + QStringLiteral("/tests/programs/play_sounds");
}

Samples readRaw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    Samples samples(std::size_t(bytes.size() / 2));
    if (!samples.empty())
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
    void holdsTheDeviceOnlyWhileSounding();
    void endsWhileTheDeviceOpensOrCloses_data();
    void endsWhileTheDeviceOpensOrCloses();
    void requestAsTheDeviceGoesIsHeard();
    void endsWithoutWaitingOnASoundServer_data();
    void endsWithoutWaitingOnASoundServer();
    void saysOnceWhatItCannotPlay_data();
    void saysOnceWhatItCannotPlay();
    void saysWhatIsWrongWithALargeFile_data();
    void saysWhatIsWrongWithALargeFile();
    void leavesSignalsToTheProgram();
    void explosionIsALowBoomAsLoudAsTheShot();

private:
    // A player on SDL's disk driver writing to `output`, with its fallback counted.
    std::unique_ptr<SdlSoundPlayer> diskPlayer(const QString& output);

    QTemporaryDir m_root;
    // The game's own sounds.
    QString m_shoot;
    QString m_explode;
    QString m_plain;
    QString m_nonAscii;
    Samples m_long = rampUp(deviceRate * 3 / 2 * deviceChannels);
    Samples m_short = rampDown(deviceRate * 3 / 10 * deviceChannels);
    int m_fallbacks = 0;
};

void TestSound::initTestCase()
{
    m_shoot = QFINDTESTDATA("../assets/shoot.wav");
    m_explode = QFINDTESTDATA("../assets/explode.wav");
    QVERIFY(!m_shoot.isEmpty() && !m_explode.isEmpty());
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

    // A whole header, and a data chunk that stops halfway through what it announces.
    QVERIFY(whole.seek(0));
    QFile halfDone(m_plain + "/half.wav");
    QVERIFY(halfDone.open(QIODevice::WriteOnly));
    halfDone.write(whole.read(44 + qint64(m_short.size())));
    halfDone.close();

    // Valid, and too large to be a sound of the game's: 5 MiB, 200 MiB (whose length SDL's
    // conversion took in an int), and half a minute of 8-bit sound in a quarter of a megabyte.
    writeLargeWav(m_plain + "/large.wav", deviceChannels, deviceRate, 16, 5 * 1024 * 1024);
    writeLargeWav(m_plain + "/huge.wav", 1, rate, 16, 200 * 1024 * 1024);
    writeLargeWav(m_plain + "/lasting.wav", 1, 8000, 8, 31 * 8000);
    // A pipe in a sound's place, which nobody writes to: opened, it would keep the tick waiting.
    QVERIFY(mkfifo(QFile::encodeName(m_plain + "/pipe.wav").constData(), 0600) == 0);
}

std::unique_ptr<SdlSoundPlayer> TestSound::diskPlayer(const QString& output)
{
    // The driver starts the file afresh when the device opens, which it does at the first sound;
    // until then the file must not hold what an earlier player wrote.
    QFile::remove(output);
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
    m_fallbacks = 0;
    // Held two seconds after the last sound, so that the file runs on well past each effect and
    // a repeat or a loop would show in it.
    return std::make_unique<SdlSoundPlayer>([this] { ++m_fallbacks; }, std::chrono::milliseconds(2000));
}

void TestSound::fallbackOnlyForBadFiles_data()
{
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fallback");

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
        row("samples cut short", m_plain + "/half.wav", true);
        row("a directory", m_plain + "/folder.wav", true);
        row("a pipe", m_plain + "/pipe.wav", true);
        row("5 MiB", m_plain + "/large.wav", true);
        row("200 MiB", m_plain + "/huge.wav", true);
        row("31 s of 8-bit sound", m_plain + "/lasting.wav", true);
        row("empty path", QString(), true);
        row("good", m_plain + "/short.wav", false);
        row("good, non-ASCII directory", m_nonAscii + "/short.wav", false);
        row("shoot.wav", m_shoot, false);
        row("explode.wav", m_explode, false);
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

    player->play(QFile::encodeName(m_nonAscii + "/short.wav"));
    // Long enough for the effect twice over, so a loop or a repeat would show.
    QVERIFY(waitForFileSize(output, qint64(m_short.size()) * 2 * 3 + 16384));
    player.reset();
    QCOMPARE(m_fallbacks, 0);

    const Samples out = readRaw(output);
    const auto first = std::find_if(out.begin(), out.end(), [](qint16 s) { return s != 0; });
    QVERIFY2(first != out.end(), "nothing sounded");
    // On a whole frame: the channels stay where they belong.
    QCOMPARE((first - out.begin()) % deviceChannels, 0);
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
        QVERIFY(waitForFileSize(output, 16384));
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
    QCOMPARE(firstPart % deviceChannels, 0);
    QVERIFY(std::equal(begin, begin + firstPart, first.begin()));
    QVERIFY(std::equal(begin + firstPart, end, second.begin()));
    // Silence after the second, so the first does not come back either.
    QVERIFY(out.end() - end >= 4 * callbackSamples);
}

void TestSound::holdsTheDeviceOnlyWhileSounding()
{
    // The disk driver makes its file when the device opens and writes to it until it closes.
    const QString output = m_root.filePath("held.raw");
    QFile::remove(output);
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
    constexpr std::chrono::milliseconds releaseAfter {300};
    int fallbacks = 0;
    SdlSoundPlayer player([&fallbacks] { ++fallbacks; }, releaseAfter);
    QVERIFY(player.hasDevice());
    QThread::msleep(200);
    QVERIFY2(!QFileInfo::exists(output), "the device opened before anything was played");

    // Twice: the device opens for the sound, lets go after the silence, and opens again.
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer clock;
        clock.start();
        player.play(QFile::encodeName(m_plain + "/short.wav"));
        QVERIFY(waitForFileSize(output, qint64(m_short.size()) * 2));
        const qint64 closed = whenFileStopsGrowing(output, clock);
        QVERIFY2(closed >= 0, "the device was never let go");
        // Not before the silence has lasted its time (less the driver's last tenth of a second).
        const qint64 soundAndSilence = qint64(m_short.size()) / deviceChannels * 1000 / deviceRate + releaseAfter.count();
        QVERIFY2(closed >= soundAndSilence - 100,
                 qPrintable(QStringLiteral("let go %1 ms after the request").arg(closed)));

        // The effect whole from its start, then silence until the device went.
        const Samples out = readRaw(output);
        const auto first = std::find_if(out.begin(), out.end(), [](qint16 s) { return s != 0; });
        QVERIFY2(first != out.end(), "nothing sounded");
        QCOMPARE((first - out.begin()) % deviceChannels, 0);
        const auto end = first + std::ptrdiff_t(m_short.size());
        QVERIFY(end <= out.end());
        QVERIFY(std::equal(first, end, m_short.begin()));
        QVERIFY(std::all_of(end, out.end(), [](qint16 s) { return s == 0; }));
        QVERIFY(QFile::remove(output));
    }
    QCOMPARE(fallbacks, 0);
}

void TestSound::endsWhileTheDeviceOpensOrCloses_data()
{
    QTest::addColumn<int>("waitMilliseconds");
    // From the request on, the device is opening, then sounding (from 35 ms after the
    // request, for 300 ms), then closing once the silence after the effect has lasted its time
    // (300 ms).
    for (int wait : {0, 1, 5, 40, 150, 625, 635, 645, 690})
        QTest::addRow("%d ms after the request", wait) << wait;
}

void TestSound::endsWhileTheDeviceOpensOrCloses()
{
    QFETCH(int, waitMilliseconds);
    const QString output = m_root.filePath("ending.raw");
    QFile::remove(output);
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
    {
        SdlSoundPlayer player([] {}, std::chrono::milliseconds(300));
        QVERIFY(player.hasDevice());
        player.play(QFile::encodeName(m_plain + "/short.wav"));
        QThread::msleep(waitMilliseconds);
    }
    // Whatever was under way finished first: the device played, if anything, silence and
    // then the effect from its start, cut off where the player ended.
    const Samples out = readRaw(output);
    const auto first = std::find_if(out.begin(), out.end(), [](qint16 s) { return s != 0; });
    const std::ptrdiff_t heard = std::min(out.end() - first, std::ptrdiff_t(m_short.size()));
    QVERIFY(std::equal(first, first + heard, m_short.begin()));
    QVERIFY(std::all_of(first + heard, out.end(), [](qint16 s) { return s == 0; }));
}

void TestSound::requestAsTheDeviceGoesIsHeard()
{
    // The sound thread is held just as it lets the device go after the silence, and the
    // request comes then: the device must open again for it.
    const QString output = m_root.filePath("release.raw");
    QFile::remove(output);
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
    QSemaphore going, goOn;
    std::atomic<int> releases {0};
    SdlSoundPlayer player([] {}, std::chrono::milliseconds(100), [&] {
        if (releases++ == 0) {
            going.release();
            goOn.tryAcquire(1, scaledMilliseconds(10000));
        }
    });
    QVERIFY(player.hasDevice());
    player.play(QFile::encodeName(m_plain + "/short.wav"));
    QVERIFY2(going.tryAcquire(1, scaledMilliseconds(10000)), "the device was never let go");
    player.play(QFile::encodeName(m_plain + "/long.wav"));
    goOn.release();

    // The driver starts its file afresh on the device opened for the request, which plays
    // the long effect from its start.
    const std::ptrdiff_t enough = 8 * callbackSamples;
    QElapsedTimer clock;
    clock.start();
    bool heard = false;
    while (!heard && clock.elapsed() < scaledMilliseconds(5000)) {
        QThread::msleep(20);
        const Samples out = readRaw(output);
        const auto first = std::find_if(out.begin(), out.end(), [](qint16 s) { return s != 0; });
        heard = out.end() - first >= enough && std::equal(first, first + enough, m_long.begin());
    }
    QVERIFY2(heard, "the request made as the device went was never heard");
}

void TestSound::endsWithoutWaitingOnASoundServer_data()
{
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<QString>("stuck");

    // A PulseAudio stopped with SIGSTOP takes connections and never answers, as does a socket
    // that nobody accepts; the disk driver blocks for good in its opening on a pipe that nobody
    // reads. (A server stopped while a stream plays is tried on a real one, by
    // tests/system/sound_playback.sh: the disk driver writes through the C library's buffers,
    // which the program's exit flushes, and so blocks on a full pipe where no server would.)
    QTest::newRow("a sound server that never answers") << QByteArray("pulseaudio") << "server";
    QTest::newRow("a device that never opens") << QByteArray("disk") << "opening";
}

void TestSound::endsWithoutWaitingOnASoundServer()
{
    QFETCH(QByteArray, driver);
    QFETCH(QString, stuck);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QString::fromLatin1(driver));
    int held = -1;
    const QString place = m_root.filePath(QStringLiteral("stuck-") + stuck);
    QFile::remove(place);
    if (stuck == "server") {
        held = socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(held >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(place);
        QVERIFY(std::size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        QVERIFY(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(listen(held, 16) == 0);
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + place);
    } else {
        QVERIFY(mkfifo(QFile::encodeName(place).constData(), 0600) == 0);
        environment.insert(QStringLiteral("SDL_DISKAUDIOFILE"), place);
    }
    const auto closeHeld = qScopeGuard([held] {
        if (held >= 0)
            close(held);
    });

    QProcess helper;
    helper.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    helper.start(helperPath(), {QStringLiteral("--hold"), QStringLiteral("300"), m_plain + "/long.wav"});
    const bool ended = helper.waitForFinished(scaledMilliseconds(20000));
    const qint64 took = clock.elapsed();
    if (!ended) {
        helper.kill();
        helper.waitForFinished(5000);
    }
    QVERIFY2(ended, "the program never ended");
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(helper.readAllStandardOutput().trimmed(), QByteArray("fallbacks 0"));
    // It waited on the device for its stated time, not more: the check at the start, the
    // requests and the hold, then the end.
    // (The player's own bounds are its own; the room beside them is the machine's.)
    const qint64 bound = SdlSoundPlayer::checkWithin.count() + 400 + SdlSoundPlayer::endWithin.count() + scaledMilliseconds(3000);
    QVERIFY2(took < bound, qPrintable(QStringLiteral("ended %1 ms after its start").arg(took)));

    // One line of the player's own (the disk driver's own notices aside).
    QStringList lines = QString::fromLocal8Bit(helper.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("CRITICAL: ")); });
    QVERIFY2(lines.size() == 1, qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.first(), QStringLiteral("Kestrune: the sound device did not answer within %1 ms; "
                                           "ending without waiting for it")
                                .arg(SdlSoundPlayer::endWithin.count()));
}

void TestSound::saysOnceWhatItCannotPlay_data()
{
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("unplayable");

    const QStringList bad {m_plain + "/missing.wav", m_plain + "/garbage.wav", m_plain + "/cut.wav",
                           m_plain + "/half.wav", m_plain + "/folder.wav", m_nonAscii + "/nowhere.wav",
                           m_plain + "/pipe.wav", m_plain + "/large.wav", m_plain + "/huge.wav"};

    QTest::newRow("all well") << true << QStringList {m_shoot, m_explode, m_nonAscii + "/short.wav"} << QStringList {};
    QTest::newRow("files that cannot be played") << true << QStringList {m_shoot} + bad << bad;
    QTest::newRow("no sound device") << false << QStringList {m_shoot, m_explode} << QStringList {};
    QTest::newRow("no sound device, nor a file") << false << QStringList {m_shoot, bad.first()}
                                                 << QStringList {bad.first()};
}

void TestSound::saysOnceWhatItCannotPlay()
{
    QFETCH(bool, withDevice);
    QFETCH(QStringList, files);
    QFETCH(QStringList, unplayable);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (withDevice) {
        environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    } else {
        // Under qemu-user (11.1, s390x, SDL 3 through sdl2-compat 2.32.74) SDL's start with no
        // server and no card never ends, so the player truly says at its end that the device
        // did not answer, and never that there is none.
        if (qEnvironmentVariableIsSet("KESTRUNE_TESTS_EMULATED"))
            QSKIP("SDL's start with no sound device does not end under this emulator");
        // As on a machine with no sound server and no sound card, whatever this one has: SDL
        // finds no server at that address, and ALSA, which it tries next, no device at all.
        environment.remove(QStringLiteral("SDL_AUDIODRIVER"));
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_root.filePath("no-server"));
        const QString noCards = m_root.filePath("no-cards.conf");
        QFile alsaConfiguration(noCards);
        QVERIFY(alsaConfiguration.open(QIODevice::WriteOnly));
        alsaConfiguration.close();
        environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), noCards);
        // SDL 3 tries PipeWire first: no server in a runtime directory of nobody's, and its
        // client library without its configuration, as where the daemon is not installed, when
        // that library prints its complaints on standard error.
        const QString nothingHere = m_root.filePath("nothing-here");
        QVERIFY(QDir().mkpath(nothingHere));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), nothingHere);
        environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), nothingHere);
        environment.insert(QStringLiteral("PIPEWIRE_CONFIG_DIR"), nothingHere);
        environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
        environment.remove(QStringLiteral("PIPEWIRE_DEBUG"));
    }
    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.start(helperPath(), files);
    QVERIFY2(helper.waitForFinished(scaledMilliseconds(60000)), qPrintable(helperPath() + ": " + helper.errorString()));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(helper.readAllStandardOutput().trimmed(), "fallbacks " + QByteArray::number(2 * unplayable.size()));

    // Every line the program wrote is one of the player's own, each said once: the device's
    // first, then each file's at its first request.
    const QStringList lines = QString::fromLocal8Bit(helper.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QStringList expected;
    if (!withDevice)
        expected << QStringLiteral("^Kestrune: no sound device \\(.+\\); playing without sound$");
    for (const QString& file : unplayable) {
        expected << QStringLiteral("^Kestrune: cannot play \"%1\" \\(.+\\); playing the default sound instead$")
                        .arg(QRegularExpression::escape(file));
    }
    QVERIFY2(lines.size() == expected.size(), qPrintable(lines.join(u'\n')));
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(QRegularExpression(expected[i]).match(lines[i]).hasMatch(), qPrintable(lines[i]));
}

void TestSound::saysWhatIsWrongWithALargeFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("5 MiB") << "large.wav" << QByteArray("5.0 MiB, more than the 4.0 MiB a sound file may have");
    QTest::newRow("200 MiB") << "huge.wav" << QByteArray("200.0 MiB, more than the 4.0 MiB a sound file may have");
    QTest::newRow("31 s") << "lasting.wav" << QByteArray("31 s of sound, more than the 30 s an effect may last");
    QTest::newRow("a pipe") << "pipe.wav" << QByteArray("not a regular file");
}

void TestSound::saysWhatIsWrongWithALargeFile()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, reason);
    SoundEffects effects;
    QByteArray said;
    QVERIFY(effects.load(QFile::encodeName(m_plain + "/" + file), said) == nullptr);
    QCOMPARE(said, reason);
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

namespace {

// The game's own format: 16-bit mono at 22050 Hz.
bool loadEffect(const QString& path, Samples& samples)
{
    SDL_AudioSpec format {};
    Uint8* bytes = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(QFile::encodeName(path).constData(), &format, &bytes, &length) == nullptr)
        return false;
    // Little-endian in the file, whatever the machine's own order.
    samples.resize(length / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(bytes + 2 * i);
    SDL_FreeWAV(bytes);
    return format.format == AUDIO_S16LSB && format.channels == 1 && format.freq == rate;
}

double openingLevel(const Samples& samples)
{
    const std::size_t count = std::min(samples.size(), std::size_t(rate / 10));
    double power = 0;
    for (std::size_t i = 0; i < count; ++i)
        power += double(samples[i]) * samples[i];
    return 10 * std::log10(power / double(count) / (32768.0 * 32768.0));
}

// The share of the energy between 20 and `top` Hz, from the transform of the whole effect.
double shareBelow(const Samples& samples, double top)
{
    const std::size_t n = samples.size();
    double total = 0;
    for (qint16 s : samples)
        total += double(s) * s;
    double below = 0;
    for (std::size_t k = std::size_t(std::ceil(20.0 * double(n) / rate)); double(k) * rate / double(n) < top; ++k) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI * double(k) / double(n));
        std::complex<double> turn = 1, sum = 0;
        for (qint16 s : samples) {
            sum += double(s) * turn;
            turn *= step;
        }
        // Its mirror above half the rate holds as much again.
        below += 2 * std::norm(sum) / double(n);
    }
    return below / total;
}

} // namespace

void TestSound::explosionIsALowBoomAsLoudAsTheShot()
{
    Samples shoot, explode;
    QVERIFY(loadEffect(m_shoot, shoot));
    QVERIFY(loadEffect(m_explode, explode));
    QVERIFY(explode.size() <= std::size_t(rate));
    // A boom, not a hiss: the body of the sound lies low.
    const double low = shareBelow(explode, 250);
    QVERIFY2(low > 0.5, qPrintable(QStringLiteral("%1 of the energy under 250 Hz").arg(low)));
    // A low sound seems quieter than a high one at the same level, so it may open a little louder.
    const double difference = openingLevel(explode) - openingLevel(shoot);
    QVERIFY2(difference >= -1 && difference <= 3, qPrintable(QStringLiteral("opens %1 dB from the shot").arg(difference)));
}

QTEST_GUILESS_MAIN(TestSound)
#include "tst_sound.moc"
