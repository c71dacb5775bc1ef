#pragma once
// Timekeeping shared by the benchmark programs that run a real window: one clock for every
// program (CLOCK_MONOTONIC, also read by the launcher), the process's own CPU time and its
// peak resident set, and small statistics over intervals.

#include <QFile>
#include <QString>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

namespace bench {

inline long long nowNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// User plus system time of every thread of this process so far.
inline double cpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// From now on VmHWM counts from the present resident set, so that a later peak is one of play.
inline void resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// The highest resident set this process has had, in kB (VmHWM).
inline long peakResidentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The value below which the given share of the values lie (nearest rank).
inline double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

inline double mean(const std::vector<double>& values)
{
    return values.empty() ? NAN : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

// The launcher's clock reading, passed as "--launched-at NS"; 0 when started some other way.
inline long long launchedAt(int argc, char* argv[])
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--launched-at") == 0)
            return std::atoll(argv[i + 1]);
    }
    return 0;
}

inline double argumentAfter(int argc, char* argv[], const char* name, double fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::atof(argv[i + 1]);
    }
    return fallback;
}

inline bool hasArgument(int argc, char* argv[], const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

inline void print(const char* key, double value)
{
    std::printf("%s %.3f\n", key, value);
    std::fflush(stdout);
}

// The figures of a play that ran from ticks.front() to now: its length, the process time
// since cpuAtFirstTick, the peak resident set and the intervals between the ticks.
inline void printPlayFigures(const std::vector<long long>& ticks, long long now, double cpuAtFirstTick)
{
    const double cpu = cpuMilliseconds() - cpuAtFirstTick;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        intervals.push_back((ticks[i] - ticks[i - 1]) / 1e6);
    print("play_s", (now - ticks.front()) / 1e9);
    print("cpu_ms", cpu);
    print("peak_rss_kb", double(peakResidentKilobytes()));
    print("ticks", double(ticks.size()));
    print("tick_mean_ms", mean(intervals));
    print("tick_p99_ms", percentile(intervals, 0.99));
    print("tick_min_ms", percentile(intervals, 0));
    print("tick_max_ms", percentile(intervals, 1));
}

} // namespace bench
