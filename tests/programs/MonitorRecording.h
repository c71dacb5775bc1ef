#pragma once
// What a null sink's monitor heard, read as the recorder delivers it (raw 16-bit little-endian
// mono on a pipe), with the moment of its first sample on CLOCK_MONOTONIC, so that a request
// made at a known moment can be found in it.
//
// Sample n was heard at start + n / rate. A block of samples cannot arrive before its last
// sample was heard, so start is at most the arrival time of every block less its samples'
// duration; the tightest of these bounds is taken. It lies a little after the true start, by
// the recorder's own delay, so a delay measured against it comes out a little long.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstdint>
#include <vector>

struct MonitorRecording
{
    std::vector<int16_t> samples;
    double startNanoseconds = 0;

    // Where the moment (nanoseconds, CLOCK_MONOTONIC) falls in the recording, in samples.
    double sampleAt(double nanoseconds, double rate) const { return (nanoseconds - startNanoseconds) / 1e9 * rate; }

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
    recording.startNanoseconds = 1e30;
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
        recording.startNanoseconds =
            std::min(recording.startNanoseconds, arrived - double(recording.samples.size()) / rate * 1e9);
        if (received)
            received(recording.samples.size());
    }
    return recording;
}
