// Where an effect starts on the device's output, from made-up callback times in the patterns the
// sound servers keep (PulseAudio: a steady period, now and then a few milliseconds late;
// PipeWire: callbacks early on its 48 kHz graph, then a gap; PipeWire's PulseAudio server:
// small buffers in bunches), checked to the frame, without a device or real time.

#include "audio/SoundTimeline.h"

#include <QTest>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using Clock = SoundTimeline::Clock;
using SoundTimelineRules::Placement;

Q_DECLARE_METATYPE(std::vector<Clock::time_point>)

namespace {

constexpr int rate = 44100;
// A moment well after the clock's origin, as a running machine's clock is.
const Clock::time_point origin = Clock::time_point(1000s);

Clock::duration framesTime(std::int64_t frames)
{
    return std::chrono::nanoseconds(std::int64_t(double(frames) * 1e9 / rate));
}

// A small deterministic source of jitter.
struct Jitter
{
    std::uint32_t state = 12345;
    // From 0 to `most`.
    Clock::duration next(Clock::duration most)
    {
        state = state * 1664525u + 1013904223u;
        return std::chrono::nanoseconds(std::int64_t(double(state >> 8) / double(1u << 24) * double(std::chrono::nanoseconds(most).count())));
    }
};

// Callbacks a steady period apart, each a little late (at most `late`), from `from` for `length`.
std::vector<Clock::time_point> pulseAudioCallbacks(Clock::time_point from, Clock::duration length, int frames,
                                                   Clock::duration late)
{
    Jitter jitter;
    std::vector<Clock::time_point> callbacks;
    for (std::int64_t k = 0; framesTime(k * frames) < length; ++k)
        callbacks.push_back(from + framesTime(k * frames) + (k == 0 ? 0ns : jitter.next(late)));
    return callbacks;
}

// Callbacks in bunches of `bunch` on a 10.67 ms graph, early against the device's frames until
// they lead by 5 ms, when the graph leaves a gap of 16 ms: as through PipeWire.
std::vector<Clock::time_point> pipeWireCallbacks(Clock::time_point from, Clock::duration length, int frames, int bunch)
{
    std::vector<Clock::time_point> callbacks;
    Clock::time_point at = from;
    std::int64_t written = 0;
    while (at - from < length) {
        for (int i = 0; i < bunch; ++i) {
            callbacks.push_back(at + std::chrono::microseconds(20 * i));
            written += frames;
        }
        const Clock::time_point early = at + 10667us;
        at = early - from < framesTime(written) - 5ms ? at + 16ms : early;
    }
    return callbacks;
}

std::vector<Clock::time_point> heldFire(Clock::time_point from, int shots)
{
    std::vector<Clock::time_point> requests;
    for (int i = 0; i < shots; ++i)
        requests.push_back(from + i * 50ms);
    return requests;
}

struct Start
{
    Clock::time_point requested;
    std::int64_t frame;
    // Where the frame lay on the timeline as the callback that placed it saw it.
    Clock::time_point heard;
};

// One opening of the device, driven as the player's callback drives it: each callback places the
// last request made before it (an earlier one not yet started is cut off, as in the player), and
// an effect starts where its frame comes.
std::vector<Start> playThrough(SoundTimeline& timeline, const std::vector<Clock::time_point>& callbacks,
                               const std::vector<Clock::time_point>& requests, int frames)
{
    timeline.deviceOpened();
    std::vector<Start> starts;
    std::optional<Start> pending;
    std::size_t next = 0;
    for (Clock::time_point at : callbacks) {
        while (next < requests.size() && requests[next] <= at)
            pending = Start {requests[next++], -1, {}};
        timeline.callbackBegins(at);
        const std::int64_t first = timeline.framesWritten();
        if (pending && pending->frame < 0) {
            pending->frame = timeline.place(pending->requested);
            // Never in what is written already.
            if (pending->frame < first)
                return {};
            pending->heard = pending->requested + timeline.startDelay();
        }
        if (pending && pending->frame < first + frames) {
            starts.push_back(*pending);
            pending.reset();
        }
        timeline.callbackEnds(frames);
    }
    return starts;
}

// The restarts lie as far apart on the output as their requests did, to the frame.
QString unevenRestart(const std::vector<Start>& starts, int expected)
{
    if (int(starts.size()) != expected)
        return QStringLiteral("%1 starts of %2").arg(starts.size()).arg(expected);
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const double apart = std::chrono::duration<double>(starts[i].requested - starts[i - 1].requested).count() * rate;
        const double heard = double(starts[i].frame - starts[i - 1].frame);
        if (std::abs(heard - apart) > 1)
            return QStringLiteral("restart %1: %2 frames after the last, asked for %3").arg(i).arg(heard).arg(apart);
    }
    return {};
}

} // namespace

class TestSoundTimeline : public QObject
{
    Q_OBJECT

private slots:
    void placesToTheFrame_data();
    void placesToTheFrame();
    void latenessIsTheFirstFrameLessTheCallbackBefore();
    void firstDelayCoversTwoCallbacks_data();
    void firstDelayCoversTwoCallbacks();
    void learntDelayIsTheLatenessAndTwoMilliseconds();
    void heldFireRestartsEvenly_data();
    void heldFireRestartsEvenly();
    void oneLateCallbackMovesNoRestart();
    void firstShotOfAnOpeningStartsAtOnceAndTheRestKeepTheirSpacing();
    void learntDelayTakesOverAtTheFirstSilence();
};

void TestSoundTimeline::placesToTheFrame_data()
{
    QTest::addColumn<qint64>("dueFrame");
    QTest::addColumn<qint64>("expectedStart");
    QTest::addColumn<qint64>("movedFrames");
    // The callback's first frame is 1000; it may place up to 500 frames past it.
    QTest::newRow("inside the callback") << qint64(1100) << qint64(1100) << qint64(0);
    QTest::newRow("on its first frame") << qint64(1000) << qint64(1000) << qint64(0);
    QTest::newRow("a later callback, within the bound") << qint64(1500) << qint64(1500) << qint64(0);
    // Already written: at once, and the timeline earlier, so that the next keeps its spacing.
    QTest::newRow("in what is written already") << qint64(900) << qint64(1000) << qint64(-100);
    QTest::newRow("past the bound") << qint64(1600) << qint64(1500) << qint64(100);
}

void TestSoundTimeline::placesToTheFrame()
{
    QFETCH(qint64, dueFrame);
    QFETCH(qint64, expectedStart);
    QFETCH(qint64, movedFrames);
    // Due half a frame after the frame itself: the frame it falls in.
    const Clock::time_point due = origin + framesTime(dueFrame) + framesTime(1) / 2;
    const Placement placement = SoundTimelineRules::place(due, origin, 1000, 500, rate);
    QCOMPARE(placement.startFrame, expectedStart);
    QVERIFY(std::chrono::abs(placement.timelineMoves - framesTime(movedFrames)) < 1us);
    // The start frame, on the moved timeline, lies where the request wanted it.
    if (movedFrames != 0) {
        const Clock::time_point moved = origin + placement.timelineMoves;
        QCOMPARE(SoundTimelineRules::place(due, moved, 1000, 500, rate).startFrame, expectedStart);
    }
}

void TestSoundTimeline::latenessIsTheFirstFrameLessTheCallbackBefore()
{
    // Frame 512 lies 11.61 ms into the timeline; the callback before came 2 ms in.
    QVERIFY(std::chrono::abs(SoundTimelineRules::lateness(origin, 512, rate, origin + 2ms) - (framesTime(512) - 2ms)) < 1us);
    // A callback before that came late leaves less to cover, down to nothing.
    QVERIFY(SoundTimelineRules::lateness(origin, 512, rate, origin + 20ms) < 0ns);
}

void TestSoundTimeline::firstDelayCoversTwoCallbacks_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("milliseconds");
    QTest::newRow("256 frames") << 256 << 35.0;
    QTest::newRow("512 frames") << 512 << 35.0;
    QTest::newRow("1024 frames: two callbacks and 5 ms") << 1024 << 2 * 1024 * 1000.0 / rate + 5;
    QTest::newRow("2048 frames") << 2048 << 2 * 2048 * 1000.0 / rate + 5;
}

void TestSoundTimeline::firstDelayCoversTwoCallbacks()
{
    QFETCH(int, frames);
    QFETCH(double, milliseconds);
    const double delay = std::chrono::duration<double, std::milli>(SoundTimelineRules::firstStartDelay(rate, frames)).count();
    QVERIFY2(std::abs(delay - milliseconds) < 0.001, qPrintable(QString::number(delay)));
    // Nothing learnt yet: a new timeline starts with it.
    QCOMPARE(SoundTimeline(rate, frames).startDelay(), SoundTimelineRules::firstStartDelay(rate, frames));
}

void TestSoundTimeline::learntDelayIsTheLatenessAndTwoMilliseconds()
{
    QCOMPARE(SoundTimelineRules::learntStartDelay(13ms, rate, 512), 15ms);
    // A sink that takes seconds at once would have the shots wait for it: bounded.
    QCOMPARE(SoundTimelineRules::learntStartDelay(2s, rate, 512), 70ms);

    // On the first opening the first delay stays, whatever is seen; from the next, the learnt.
    SoundTimeline timeline(rate, 512);
    const auto callbacks = pulseAudioCallbacks(origin, 1s, 512, 1ms);
    playThrough(timeline, callbacks, {}, 512);
    QCOMPARE(timeline.startDelay(), 35ms);
    timeline.deviceOpened();
    const Clock::duration learnt = timeline.startDelay();
    // Callbacks a period apart, each up to 1 ms late: a period and at most 1 ms, and 2 ms.
    QVERIFY2(learnt >= framesTime(512) + 1ms && learnt <= framesTime(512) + 3ms,
             qPrintable(QString::number(std::chrono::duration<double, std::milli>(learnt).count())));
}

void TestSoundTimeline::heldFireRestartsEvenly_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<std::vector<Clock::time_point>>("callbacks");
    QTest::addColumn<double>("mostMilliseconds");

    // Ten seconds of callbacks, the held fire a second in, on each opening. The learnt delay's
    // bound is each pattern's lateness: a period and its jitter, or the lead of a bunch.
    const Clock::duration length = 10s;
    QTest::newRow("PulseAudio, 512 frames, up to 2.9 ms late (its p99)")
        << 512 << pulseAudioCallbacks(origin, length, 512, 2900us) << 11.61 + 2.9 + 2;
    QTest::newRow("PulseAudio, 256 frames") << 256 << pulseAudioCallbacks(origin, length, 256, 2900us) << 5.8 + 2.9 + 2;
    QTest::newRow("PipeWire, 512 frames, early, then a gap") << 512 << pipeWireCallbacks(origin, length, 512, 1) << 22.0;
    QTest::newRow("PipeWire's PulseAudio server, 256 frames in pairs")
        << 256 << pipeWireCallbacks(origin, length, 256, 2) << 22.0;
}

void TestSoundTimeline::heldFireRestartsEvenly()
{
    QFETCH(int, frames);
    QFETCH(std::vector<Clock::time_point>, callbacks);
    QFETCH(double, mostMilliseconds);

    SoundTimeline timeline(rate, frames);
    for (int opening = 0; opening < 3; ++opening) {
        // The same pattern on every opening; the fire starts 1 s in and lasts 4 s.
        const std::vector<Start> starts = playThrough(timeline, callbacks, heldFire(origin + 1s + 3ms, 80), frames);
        const QString uneven = unevenRestart(starts, 80);
        QVERIFY2(uneven.isEmpty(), qPrintable(QStringLiteral("opening %1: ").arg(opening) + uneven));
        // Each a start delay after its request on the device's timeline.
        for (const Start& start : starts)
            QCOMPARE(start.heard - start.requested, timeline.startDelay());
    }
    const double delay = std::chrono::duration<double, std::milli>(timeline.startDelay()).count();
    QVERIFY2(delay <= mostMilliseconds, qPrintable(QStringLiteral("learnt %1 ms").arg(delay)));
    QVERIFY2(delay < 35, qPrintable(QStringLiteral("learnt %1 ms").arg(delay)));
}

void TestSoundTimeline::oneLateCallbackMovesNoRestart()
{
    // Callbacks a period apart, and one of them most of a period late, with a request made after
    // its time and before it came: the request then lies further past that callback's first frame
    // than the delay. Bounded by the delay alone, that restart came early by the difference.
    std::vector<Clock::time_point> callbacks = pulseAudioCallbacks(origin, 3s, 512, 0ns);
    const std::size_t late = 100;
    const Clock::time_point request = callbacks[late] + 1ms;
    callbacks[late] += framesTime(512) - 2ms;
    SoundTimeline timeline(rate, 512);
    const std::vector<Start> starts = playThrough(timeline, callbacks, heldFire(request - 100ms, 6), 512);
    const QString uneven = unevenRestart(starts, 6);
    QVERIFY2(uneven.isEmpty(), qPrintable(uneven));
}

void TestSoundTimeline::firstShotOfAnOpeningStartsAtOnceAndTheRestKeepTheirSpacing()
{
    // The first request opens the device, whose first callback comes 25 ms later, with a learnt
    // delay shorter than that: the shot starts as soon as it can, past the opening's lead-in of
    // silence (which a server may lose), and the timeline moves so that the shots after it keep
    // the tick's spacing.
    SoundTimeline timeline(rate, 512);
    playThrough(timeline, pulseAudioCallbacks(origin, 1s, 512, 1ms), {}, 512);
    const Clock::time_point opened = origin + 10s;
    timeline.deviceOpened();
    QVERIFY(timeline.startDelay() < 25ms);
    const std::vector<Start> starts
        = playThrough(timeline, pulseAudioCallbacks(opened + 25ms, 2s, 512, 1ms), heldFire(opened, 10), 512);
    QVERIFY(!starts.empty());
    QCOMPARE(starts.front().frame, SoundTimelineRules::framesLasting(SoundTimelineRules::openingLeadIn(), rate));
    QVERIFY(SoundTimelineRules::openingLeadIn() >= 7ms);
    const QString uneven = unevenRestart(starts, 10);
    QVERIFY2(uneven.isEmpty(), qPrintable(uneven));
}

void TestSoundTimeline::learntDelayTakesOverAtTheFirstSilence()
{
    // On the first opening, held fire keeps the first delay for as long as it sounds; once the
    // device has fallen silent, the next shot starts the learnt delay after its request.
    SoundTimeline timeline(rate, 512);
    const Clock::duration first = SoundTimelineRules::firstStartDelay(rate, 512);
    const std::vector<Clock::time_point> callbacks = pulseAudioCallbacks(origin, 2s, 512, 1ms);
    const std::vector<Start> starts = playThrough(timeline, callbacks, heldFire(origin + 3ms, 10), 512);
    QVERIFY2(unevenRestart(starts, 10).isEmpty(), qPrintable(unevenRestart(starts, 10)));
    for (const Start& start : starts)
        QCOMPARE(start.heard - start.requested, first);
    QCOMPARE(timeline.startDelay(), first);

    timeline.nothingSounding();
    QVERIFY(timeline.startDelay() < first);
    // A callback's period, its lateness of up to 1 ms, and the 2 ms to spare.
    QVERIFY(timeline.startDelay() >= 2ms);
    QVERIFY(timeline.startDelay() <= framesTime(512) + 1ms + 2ms);
}

QTEST_GUILESS_MAIN(TestSoundTimeline)
#include "tst_soundtimeline.moc"
