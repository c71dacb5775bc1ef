#include "audio/SoundTimeline.h"

#include <algorithm>
#include <cmath>

namespace SoundTimelineRules {

namespace {

Clock::duration framesToDuration(std::int64_t frames, int rate)
{
    // In doubles: nanoseconds stay exact for months, where a product of integers would overflow
    // within hours.
    return Clock::duration(Clock::rep(std::llround(double(frames) * 1e9 / rate)));
}

} // namespace

std::int64_t framesLasting(Clock::duration duration, int rate)
{
    return std::int64_t(std::ceil(std::chrono::duration<double>(duration).count() * rate));
}

Clock::time_point timeOfFrame(Clock::time_point start, std::int64_t frame, int rate)
{
    return start + framesToDuration(frame, rate);
}

Clock::duration lateness(Clock::time_point timelineStart, std::int64_t firstFrame, int rate,
                         Clock::time_point previousCallback)
{
    return timeOfFrame(timelineStart, firstFrame, rate) - previousCallback;
}

Placement place(Clock::time_point due, Clock::time_point timelineStart, std::int64_t firstFrame,
                std::int64_t aheadFrames, int rate)
{
    const double nanoseconds = double(std::chrono::nanoseconds(due - timelineStart).count());
    const auto ideal = std::int64_t(std::floor(nanoseconds * rate / 1e9));
    const std::int64_t start = std::clamp(ideal, firstFrame, firstFrame + aheadFrames);
    return {start, framesToDuration(ideal - start, rate)};
}

Clock::duration openingLeadIn()
{
    return std::chrono::milliseconds(10);
}

Clock::duration firstStartDelay(int rate, int callbackFrames)
{
    return std::max<Clock::duration>(std::chrono::milliseconds(35),
                                     framesToDuration(2 * std::int64_t(callbackFrames), rate) + std::chrono::milliseconds(5));
}

Clock::duration learntStartDelay(Clock::duration largestLateness, int rate, int callbackFrames)
{
    return std::min(largestLateness + std::chrono::milliseconds(2), 2 * firstStartDelay(rate, callbackFrames));
}

} // namespace SoundTimelineRules

using namespace SoundTimelineRules;

SoundTimeline::SoundTimeline(int rate, int callbackFrames)
    : m_rate(rate)
    , m_callbackFrames(callbackFrames)
{
}

void SoundTimeline::deviceOpened()
{
    nothingSounding();
    m_framesWritten = 0;
    m_firstCallback = true;
}

void SoundTimeline::callbackBegins(Clock::time_point now)
{
    if (m_firstCallback) {
        m_firstCallback = false;
        m_start = now;
    } else {
        const Clock::duration late = lateness(m_start, m_framesWritten, m_rate, m_previousCallback);
        m_largestLateness = m_latenessSeen ? std::max(m_largestLateness, late) : late;
        m_latenessSeen = true;
    }
    m_previousCallback = now;
}

std::int64_t SoundTimeline::place(Clock::time_point requestedAt)
{
    const Clock::duration delay = startDelay();
    // One callback of slack above the delay: a callback later than the timeline expects then
    // moves no restart, where the delay alone as the bound shifted one by the lateness. The
    // lead-in too: an opening's first shot, placed past it, moves the timeline later by it.
    const std::int64_t leadIn = framesLasting(openingLeadIn(), m_rate);
    const std::int64_t ahead = framesLasting(delay, m_rate) + m_callbackFrames + leadIn;
    const Placement placement
        = SoundTimelineRules::place(requestedAt + delay, m_start, std::max(m_framesWritten, leadIn), ahead, m_rate);
    m_start += placement.timelineMoves;
    return placement.startFrame;
}

void SoundTimeline::callbackEnds(std::int64_t frames)
{
    m_framesWritten += frames;
}

void SoundTimeline::nothingSounding()
{
    if (m_latenessSeen)
        m_delayLearnt = true;
}

SoundTimeline::Clock::duration SoundTimeline::startDelay() const
{
    // The first delay holds until the device has fallen silent once, so that held fire on the
    // first opening never sees it change.
    if (!m_delayLearnt)
        return firstStartDelay(m_rate, m_callbackFrames);
    return learntStartDelay(m_largestLateness, m_rate, m_callbackFrames);
}
