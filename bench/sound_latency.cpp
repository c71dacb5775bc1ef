// Reads what a null sink's monitor heard (raw 16-bit little-endian mono at 22050 Hz, from
// standard input as the recorder delivers it) and times the requests in the request files
// against it: "NAME NS" lines. For every NAME, NAME_ms is the median time from a request to the
// first sound after it; for "held" (a request every 50 ms, each cutting off the effect before),
// the restarts of the effect are found by their waveform instead: held_ms is the median time from
// a request to its restart, and held_intervals, held_intervals_out (outside 50 +- 2 ms), and
// held_interval_min_ms and _max_ms tell how evenly they came.
// Usage: parec ... | kestrune_bench_sound_evenness SHOOT.WAV REQUESTS...

#include "Stopwatch.h"

#include "../tests/programs/MonitorRecording.h"
#include "../tests/programs/SoundMatching.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int rate = 22050;
// Above what the resamplers leave in a silent stretch.
constexpr int silenceLevel = 300;

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SHOOT.WAV [PREFIX=]REQUESTS... < RECORDING\n", argv[0]);
        return 2;
    }
    Samples shoot;
    if (!readWav(argv[1], shoot)) {
        std::fprintf(stderr, "%s: not a 16-bit mono PCM WAV file at 22050 Hz\n", argv[1]);
        return 2;
    }
    const MonitorRecording recording = readMonitor(STDIN_FILENO, rate);
    if (recording.samples.empty()) {
        std::fprintf(stderr, "nothing was recorded\n");
        return 1;
    }
    std::map<std::string, std::vector<double>> requests;
    for (int i = 2; i < argc; ++i) {
        std::string path = argv[i], prefix;
        if (const std::size_t equals = path.find('='); equals != std::string::npos) {
            prefix = path.substr(0, equals) + "_";
            path = path.substr(equals + 1);
        }
        std::ifstream in(path);
        std::string name, at;
        while (in >> name >> at) {
            if (!at.empty() && at.find_first_not_of("0123456789") == std::string::npos)
                requests[prefix + name].push_back(std::stod(at));
        }
    }

    int failures = 0;
    const auto isHeld = [](const std::string& name) {
        return name.size() >= 4 && name.compare(name.size() - 4, 4, "held") == 0;
    };
    for (const auto& [name, moments] : requests) {
        if (isHeld(name))
            continue;
        std::vector<double> delays;
        for (double moment : moments) {
            const double delay = recording.millisecondsToSound(moment, rate, silenceLevel, 1000);
            if (delay < 0)
                ++failures;
            else
                delays.push_back(delay);
        }
        bench::print((name + "_ms").c_str(), bench::percentile(delays, 0.5));
    }

    const std::vector<double> fine = halfSamples(recording.samples);
    for (const auto& [name, held] : requests) {
        if (!isHeld(name))
            continue;
        const auto sampleOf = [&](double moment) {
            return std::size_t(std::clamp(recording.sampleAt(moment, rate), 0.0, double(recording.samples.size())));
        };
        // The shot's first 40 ms: shorter pieces of its sweep look too much like themselves
        // one period later.
        const std::vector<std::size_t> starts = findStarts(fine, shoot, rate / 25, sampleOf(held.front()),
                                                           sampleOf(held.back()) + rate / 5, 0.9, rate / 50);
        std::vector<double> intervals;
        int out = 0;
        for (std::size_t i = 1; i < starts.size(); ++i) {
            const double interval = double(starts[i] - starts[i - 1]) / 2 * 1e3 / rate;
            intervals.push_back(interval);
            out += interval < 48 || interval > 52;
        }
        // Each request's restart: by their order where each request restarted the effect once
        // (a restart may come more than 50 ms after its request); else the first one found
        // after it, within 100 ms.
        std::vector<double> delays;
        const auto delayTo = [&](double moment, std::size_t start) {
            return (double(start) - recording.sampleAt(moment, rate) * 2) / 2 * 1e3 / rate;
        };
        if (starts.size() == held.size()) {
            for (std::size_t i = 0; i < held.size(); ++i)
                delays.push_back(delayTo(held[i], starts[i]));
        } else {
            std::size_t next = 0;
            for (double moment : held) {
                while (next < starts.size() && delayTo(moment, starts[next]) < 0)
                    ++next;
                if (next < starts.size() && delayTo(moment, starts[next]) <= 100)
                    delays.push_back(delayTo(moment, starts[next]));
            }
        }
        bench::print((name + "_requests").c_str(), double(held.size()));
        bench::print((name + "_restarts").c_str(), double(starts.size()));
        bench::print((name + "_ms").c_str(), bench::percentile(delays, 0.5));
        bench::print((name + "_intervals").c_str(), double(intervals.size()));
        bench::print((name + "_intervals_out").c_str(), double(out));
        bench::print((name + "_interval_min_ms").c_str(), bench::percentile(intervals, 0));
        bench::print((name + "_interval_max_ms").c_str(), bench::percentile(intervals, 1));
    }
    return failures == 0 ? 0 : 1;
}
