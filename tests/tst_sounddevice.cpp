// How the sound device is chosen and driven: SDL's driver where a PipeWire server runs, and the
// developer's knobs for the buffer and the hold, each read within its bounds.

#include "audio/AudioDriverChoice.h"
#include "audio/DeviceFormat.h"

#include <QTest>

using namespace std::chrono_literals;

// Checks two pure decisions, which audio driver to use and what buffer size and hold time the
// knobs give, without opening a device. Each test is a pair: Qt Test runs the _data slot first to
// fill a table, then calls the slot of the same name once for each row. The rows hand in the
// driver list and raw knob text directly, so the results don't depend on the machine's sound
// setup.
class TestSoundDevice : public QObject
{
    Q_OBJECT

private slots:
    void choosesTheDriver_data();
    void choosesTheDriver();
    void readsTheKnobsWithinTheirBounds_data();
    void readsTheKnobsWithinTheirBounds();
};

void TestSoundDevice::choosesTheDriver_data()
{
    // Each row below must stream its values in the order and with the exact types of these
    // columns, since QFETCH looks them up by name and type.
    QTest::addColumn<bool>("playerNamedADriver");
    QTest::addColumn<bool>("pipewireSocket");
    QTest::addColumn<QList<QByteArray>>("drivers");
    QTest::addColumn<QByteArray>("chosen");

    // "pipewire" stands third here, so the first row passes only if the choice doesn't simply take
    // the head of the list.
    const QList<QByteArray> withPipeWire {"pulseaudio", "alsa", "pipewire", "disk", "dummy"};
    const QList<QByteArray> withoutPipeWire {"pulseaudio", "alsa", "disk", "dummy"};
    QTest::newRow("PipeWire runs, SDL has its driver") << false << true << withPipeWire << QByteArray("pipewire");
    QTest::newRow("the player named one") << true << true << withPipeWire << QByteArray();
    QTest::newRow("no PipeWire server") << false << false << withPipeWire << QByteArray();
    QTest::newRow("SDL without PipeWire") << false << true << withoutPipeWire << QByteArray();
    QTest::newRow("SDL with no drivers") << false << true << QList<QByteArray> {} << QByteArray();
}

void TestSoundDevice::choosesTheDriver()
{
    QFETCH(bool, playerNamedADriver);
    QFETCH(bool, pipewireSocket);
    QFETCH(QList<QByteArray>, drivers);
    QFETCH(QByteArray, chosen);
    QCOMPARE(chosenAudioDriver(playerNamedADriver, pipewireSocket, drivers), chosen);
}

void TestSoundDevice::readsTheKnobsWithinTheirBounds_data()
{
    QTest::addColumn<QByteArray>("bufferFrames");
    QTest::addColumn<QByteArray>("holdMilliseconds");
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("hold");
    QTest::addColumn<int>("complaints");

    QTest::newRow("not set, PulseAudio: the game's own") << QByteArray() << QByteArray() << QByteArray("pulseaudio") << 512 << 250 << 0;
    QTest::newRow("not set, PipeWire: the game's own") << QByteArray() << QByteArray() << QByteArray("pipewire") << 256 << 1000 << 0;
    QTest::newRow("not set, ALSA") << QByteArray() << QByteArray() << QByteArray("alsa") << 512 << 250 << 0;
    QTest::newRow("both set") << QByteArray("256") << QByteArray("500") << QByteArray("pulseaudio") << 256 << 500 << 0;
    QTest::newRow("both set, PipeWire") << QByteArray("1024") << QByteArray("2000") << QByteArray("pipewire") << 1024 << 2000 << 0;
    // Both bounds are inclusive, and a hold of 0 is a real setting, not the same as one left
    // unset.
    QTest::newRow("the bounds") << QByteArray("64") << QByteArray("0") << QByteArray("pulseaudio") << 64 << 0 << 0;
    QTest::newRow("the other bounds") << QByteArray("8192") << QByteArray("60000") << QByteArray("pulseaudio") << 8192 << 60000 << 0;
    QTest::newRow("not a power of two") << QByteArray("500") << QByteArray() << QByteArray("pulseaudio") << 512 << 250 << 1;
    // A refused value gives way to the driver's default, not to the nearest bound: 32 becomes 256
    // rather than 64, and 60001 becomes 1000 rather than 60000. Each refused knob adds its own
    // complaint.
    QTest::newRow("too small, too long") << QByteArray("32") << QByteArray("60001") << QByteArray("pipewire") << 256 << 1000 << 2;
    QTest::newRow("too large, negative") << QByteArray("16384") << QByteArray("-1") << QByteArray("pulseaudio") << 512 << 250 << 2;
    QTest::newRow("not numbers") << QByteArray("lots") << QByteArray("2 s") << QByteArray("pulseaudio") << 512 << 250 << 2;
    // The text before the newline would be valid alone, but the whole value is refused: 256 is
    // expected, not 512.
    QTest::newRow("a newline in a value") << QByteArray("512\n1024") << QByteArray() << QByteArray("pipewire") << 256 << 1000 << 1;
}

void TestSoundDevice::readsTheKnobsWithinTheirBounds()
{
    QFETCH(QByteArray, bufferFrames);
    QFETCH(QByteArray, holdMilliseconds);
    QFETCH(QByteArray, driver);
    QFETCH(int, frames);
    QFETCH(int, hold);
    QFETCH(int, complaints);
    // The knobs are read before the driver is known, so one settings object must answer for
    // whichever driver is asked about.
    const DeviceSettings settings = DeviceSettings::fromKnobs(bufferFrames, holdMilliseconds);
    QCOMPARE(settings.callbackFramesFor(driver), frames);
    QCOMPARE(settings.holdTimeFor(driver), std::chrono::milliseconds(hold));
    // Checked before the loop, which would pass unnoticed on an empty list.
    QCOMPARE(settings.complaints.size(), complaints);
    for (const QByteArray& line : settings.complaints)
        QVERIFY2(line.startsWith("Kestrune: KESTRUNE_SOUND_"), line.constData());
}

QTEST_GUILESS_MAIN(TestSoundDevice)
#include "tst_sounddevice.moc"
