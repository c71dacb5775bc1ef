// Reads what a null sink's monitor heard, raw 16-bit little-endian mono at RATE Hz, from
// standard input as the recorder delivers it, and says how long after each request in the
// request files the first sound sample came. Requests are "request NS" lines, and in the game's
// file also "request_after_silence NS" lines: requests made once the player had let its
// device go.
// Usage: parec ... | kestrune_bench_sound_latency RATE GAME_REQUESTS BARE_REQUESTS
// Prints "game_ms X", "bare_ms Y", "game_after_silence_ms Z" (medians) and each request's delay.

#include "Stopwatch.h"

#include "../tests/programs/MonitorRecording.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Above what the resamplers leave in a silent stretch.
constexpr int silenceLevel = 300;

std::vector<long long> readRequests(const char* path, const std::string& kind)
{
    std::vector<long long> requests;
    std::ifstream in(path);
    std::string word;
    long long at = 0;
    while (in >> word >> at) {
        if (word == kind)
            requests.push_back(at);
    }
    return requests;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s RATE GAME_REQUESTS BARE_REQUESTS < RECORDING\n", argv[0]);
        return 2;
    }
    const double rate = std::atof(argv[1]);
    const MonitorRecording recording = readMonitor(STDIN_FILENO, rate);
    if (recording.samples.empty()) {
        std::fprintf(stderr, "nothing was recorded\n");
        return 1;
    }

    int failures = 0;
    const auto delays = [&](const char* name, const char* path, const std::string& kind) {
        std::vector<double> result;
        for (long long request : readRequests(path, kind)) {
            // Nothing within a second is no sound at all.
            const double delay = recording.millisecondsToSound(double(request), rate, silenceLevel, 1000);
            if (delay < 0) {
                std::fprintf(stderr, "%s: no sound after the request at %lld\n", name, request);
                ++failures;
                continue;
            }
            result.push_back(delay);
        }
        std::printf("%s_delays_ms", name);
        for (double d : result)
            std::printf(" %.1f", d);
        std::printf("\n");
        return result;
    };
    const std::vector<double> game = delays("game", argv[2], "request");
    const std::vector<double> bare = delays("bare", argv[3], "request");
    const std::vector<double> afterSilence = delays("game_after_silence", argv[2], "request_after_silence");
    bench::print("game_ms", bench::percentile(game, 0.5));
    bench::print("bare_ms", bench::percentile(bare, 0.5));
    bench::print("game_after_silence_ms", bench::percentile(afterSilence, 0.5));
    return failures == 0 && !game.empty() && !bare.empty() && !afterSilence.empty() ? 0 : 1;
}
