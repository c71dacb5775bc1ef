#pragma once
// Where on the device's output an effect starts: placed to the frame on the device's own
// timeline, a start delay after its request, rather than at whichever callback comes next, so
// that held fire restarts as evenly as the tick asks. Callbacks come a period apart at best and
// in bunches through some servers; SDL's own queue snaps every restart to them.
//
// No clock is read here: every time comes from the caller, so that the tests can drive the
// timeline with made-up callbacks, late and early, and check each start to the frame.

#include <chrono>
#include <cstdint>

namespace SoundTimelineRules {

using Clock = std::chrono::steady_clock;

// How many frames last at least `duration`.
std::int64_t framesLasting(Clock::duration duration, int rate);

// Where the frame lies on the timeline that maps frame 0 to `start`.
Clock::time_point timeOfFrame(Clock::time_point start, std::int64_t frame, int rate);

// How late a callback is: where its first frame lies on the timeline, less when the callback
// before it came. A request made just after that earlier callback is first seen now, and its
// start delay must reach past this callback's first frame.
Clock::duration lateness(Clock::time_point timelineStart, std::int64_t firstFrame, int rate,
                         Clock::time_point previousCallback);

struct Placement
{
    // The frame of the timeline where the effect starts.
    std::int64_t startFrame;
    // How far the timeline moves, so that the start frame lies where the request wanted it
    // (negative: earlier).
    Clock::duration timelineMoves;
};

// An effect due at `due`, seen by a callback whose first frame is `firstFrame`: never in what is
// written already, nor more than `aheadFrames` past the first frame. Where it falls outside,
// the timeline moves with it, so that the requests after it keep their spacing.
Placement place(Clock::time_point due, Clock::time_point timelineStart, std::int64_t firstFrame,
                std::int64_t aheadFrames, int rate);

// How far into a fresh stream an effect starts at the earliest. SDL 3.4's PipeWire driver
// (Debian unstable, PipeWire 1.6.9) loses the first 6 to 7 ms of a new stream's sound on a busy
// machine: a shot placed on the stream's first frame lost its start with it, where a few
// milliseconds of silence before it lose nothing.
Clock::duration openingLeadIn();

// The start delay on the first opening of a device: 35 ms, or two callbacks and 5 ms if that is
// longer. It covers the wait for the next callback, what the callbacks write ahead, and the
// opening (5 ms through PulseAudio, up to 25 ms through PipeWire).
Clock::duration firstStartDelay(int rate, int callbackFrames);

// The start delay once a device has been open: the largest lateness seen, and 2 ms, but no more
// than twice the first delay: a sink that nobody paces (a null sink with nobody recording it)
// takes seconds of sound at once, and a shot must not wait for that.
Clock::duration learntStartDelay(Clock::duration largestLateness, int rate, int callbackFrames);

} // namespace SoundTimelineRules

// The timeline of one player's device, across its openings: what was learnt of its lateness
// stays when it closes.
class SoundTimeline
{
public:
    using Clock = SoundTimelineRules::Clock;

    SoundTimeline(int rate, int callbackFrames);

    // A device has opened: its timeline begins at its first callback.
    void deviceOpened();
    // A callback begins at `now`: the first frame it writes is framesWritten().
    void callbackBegins(Clock::time_point now);
    // Where an effect requested at `requestedAt` starts, in frames of the timeline; called
    // between callbackBegins() and callbackEnds().
    std::int64_t place(Clock::time_point requestedAt);
    // The callback has written `frames` frames.
    void callbackEnds(std::int64_t frames);
    // Nothing sounds on the device and nothing waits to: the start delay may change now, as no
    // restart can move against the sound before it.
    void nothingSounding();

    std::int64_t framesWritten() const { return m_framesWritten; }
    // How long after its request an effect starts now.
    Clock::duration startDelay() const;

private:
    int m_rate;
    int m_callbackFrames;
    Clock::time_point m_start;
    std::int64_t m_framesWritten = 0;
    Clock::time_point m_previousCallback;
    bool m_firstCallback = true;
    // Whether the learnt delay has taken over from the first.
    bool m_delayLearnt = false;
    // Over every callback since the first opening.
    Clock::duration m_largestLateness = Clock::duration::zero();
    bool m_latenessSeen = false;
};
