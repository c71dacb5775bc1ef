// Reads what a null sink's monitor heard, raw 16-bit little-endian mono at RATE Hz, from
// standard input as the recorder delivers it, and says how long after each request in the
// request files the first sound sample came.
//
// Each sample's time comes from the recording's own clock: sample n was heard at t0 + n / RATE.
// A block of samples cannot arrive before its last sample was heard, so t0 is at most the arrival
// time of every block less its samples' duration; the tightest of these bounds is t0.
// Usage: parec ... | kestrune_bench_sound_latency RATE GAME_REQUESTS BARE_REQUESTS
// Prints "game_ms X", "bare_ms Y" (medians) and each request's delay.

#include "Stopwatch.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Above what the resamplers leave in a silent stretch.
constexpr int silenceLevel = 300;

std::vector<long long> readRequests(const char* path)
{
    std::vector<long long> requests;
    std::ifstream in(path);
    std::string word;
    long long at = 0;
    while (in >> word >> at) {
        if (word == "request")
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
    std::vector<int16_t> samples;
    samples.reserve(std::size_t(rate) * 120);
    std::vector<char> pending;
    double earliestStart = 1e30;
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0)
            break;
        const long long arrived = bench::nowNanoseconds();
        pending.insert(pending.end(), buffer, buffer + got);
        const std::size_t whole = pending.size() / 2;
        for (std::size_t i = 0; i < whole; ++i)
            samples.push_back(int16_t(uint16_t(uint8_t(pending[2 * i])) | uint16_t(uint8_t(pending[2 * i + 1])) << 8));
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(whole * 2));
        earliestStart = std::min(earliestStart, arrived - double(samples.size()) / rate * 1e9);
    }
    if (samples.empty()) {
        std::fprintf(stderr, "nothing was recorded\n");
        return 1;
    }

    int failures = 0;
    const auto delays = [&](const char* name, const char* path) {
        std::vector<double> result;
        for (long long request : readRequests(path)) {
            const double from = (double(request) - earliestStart) / 1e9 * rate;
            std::size_t i = from < 0 ? 0 : std::size_t(from);
            while (i < samples.size() && std::abs(int(samples[i])) <= silenceLevel)
                ++i;
            // Nothing within a second is no sound at all.
            if (i >= samples.size() || double(i) - from > rate) {
                std::fprintf(stderr, "%s: no sound after the request at %lld\n", name, request);
                ++failures;
                continue;
            }
            result.push_back((double(i) - from) / rate * 1e3);
        }
        std::printf("%s_delays_ms", name);
        for (double d : result)
            std::printf(" %.1f", d);
        std::printf("\n");
        return result;
    };
    const std::vector<double> game = delays("game", argv[2]);
    const std::vector<double> bare = delays("bare", argv[3]);
    bench::print("game_ms", bench::percentile(game, 0.5));
    bench::print("bare_ms", bench::percentile(bare, 0.5));
    return failures == 0 && !game.empty() && !bare.empty() ? 0 : 1;
}
