#pragma once
// The pattern of requests both sound programs follow, so that the game's player and the bare
// SDL2 program are asked the same way: a settling second after the device opens, then requests
// far enough apart for each effect to end in silence, at irregular offsets so that they fall
// on every phase of the device's buffer. Each is printed as "NAME NS" on standard output.

#include "Stopwatch.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace bench {

// `pauseSeconds` of silence after each effect, and a little more.
template<typename Request>
void makeSoundRequests(const char* name, int count, double effectSeconds, double pauseSeconds, Request request)
{
    std::mt19937 jitter(20240101);
    std::uniform_int_distribution<int> extraMicroseconds(0, 50000);
    for (int i = 0; i < count; ++i) {
        const long long at = nowNanoseconds();
        request();
        std::printf("%s %lld\n", name, at);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::microseconds(
            static_cast<long long>((effectSeconds + pauseSeconds) * 1e6) + extraMicroseconds(jitter)));
    }
}

// Held fire: a request every 50 ms for `seconds`, on the clock, as the tick makes them.
template<typename Request>
void makeHeldRequests(double seconds, Request request)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < int(seconds * 20); ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * i));
        const long long at = nowNanoseconds();
        request();
        std::printf("held %lld\n", at);
        std::fflush(stdout);
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
}

template<typename Request>
void makeSoundRequests(int count, double effectSeconds, Request request)
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
    makeSoundRequests("request", count, effectSeconds, 0.15, request);
}

} // namespace bench
