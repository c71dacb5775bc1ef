#pragma once
// What a null sink's monitor heard, read as the recorder delivers it (raw 16-bit little-endian
// mono on a pipe), with when each block came, so that a request made at a known moment
// (CLOCK_MONOTONIC) can be found in it.
//
// A block cannot arrive before its last sample was heard, so the recording's first sample was
// heard at most the block's arrival less the duration of all samples so far; the tightest of
// these bounds gives the moment of every sample. It lies a little late, by the recorder's own
// delay, so a delay measured against it comes out a little long. The bound is taken over the
// blocks of the seconds just before a moment: should the sink's clock drift, or the monitor
// hear a stretch twice when the sink rewinds, that is the part of the timeline that counts.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

struct MonitorRecording
{
    struct Block
    {
        double arrivedNanoseconds;
        std::size_t samplesSoFar;
    };
    std::vector<int16_t> samples;
    std::vector<Block> blocks;

    // Where the moment (nanoseconds, CLOCK_MONOTONIC) falls in the recording, in samples.
    double sampleAt(double nanoseconds, double rate) const
    {
        constexpr double window = 2e9;
        double start = 1e30;
        for (const Block& block : blocks) {
            if (block.arrivedNanoseconds >= nanoseconds - window && block.arrivedNanoseconds <= nanoseconds)
                start = std::min(start, block.arrivedNanoseconds - double(block.samplesSoFar) / rate * 1e9);
        }
        if (start == 1e30) {
            for (const Block& block : blocks)
                start = std::min(start, block.arrivedNanoseconds - double(block.samplesSoFar) / rate * 1e9);
        }
        return (nanoseconds - start) / 1e9 * rate;
    }

    // How many milliseconds after the moment the first sample louder than `level` was heard,
    // or a negative number when nothing was within `withinMilliseconds`.
    double millisecondsToSound(double nanoseconds, double rate, int level, double withinMilliseconds) const
    {
        const double from = sampleAt(nanoseconds, rate);
        std::size_t i = from < 0 ? 0 : std::size_t(from);
        while (i < samples.size() && std::abs(int(samples[i])) <= level)
            ++i;
        const double delay = (double(i) - from) / rate * 1e3;
        return i < samples.size() && delay <= withinMilliseconds ? delay : -1;
    }
};

// Reads `fd` to its end. `received` hears of every block as it comes, with the samples so far.
inline MonitorRecording readMonitor(int fd, double rate, const std::function<void(std::size_t)>& received = {})
{
    MonitorRecording recording;
    recording.samples.reserve(std::size_t(rate) * 120);
    std::vector<char> pending;
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double arrived = double(now.tv_sec) * 1e9 + double(now.tv_nsec);
        pending.insert(pending.end(), buffer, buffer + got);
        const std::size_t whole = pending.size() / 2;
        for (std::size_t i = 0; i < whole; ++i)
            recording.samples.push_back(
                int16_t(uint16_t(uint8_t(pending[2 * i])) | uint16_t(uint16_t(uint8_t(pending[2 * i + 1])) << 8)));
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(whole * 2));
        recording.blocks.push_back({arrived, recording.samples.size()});
        if (received)
            received(recording.samples.size());
    }
    return recording;
}
