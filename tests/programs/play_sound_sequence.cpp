// Plays what holding Space and then a hit sound like: "shoot.wav" requested ten times 50 ms
// apart, as the tick does, then "explode.wav" once, 50 ms later; then, after a silence long
// enough for the player to let its device go, "shoot.wav" once more.
//
// Writes when each request was made to REQUESTS ("shoot NS", "explode NS", "after_silence NS",
// CLOCK_MONOTONIC in nanoseconds) so that a recording can be matched up. Tells whoever runs it
// how far it has got on standard output, so that the sound server can be asked meanwhile:
// "driver NAME" with SDL's audio driver, "sounding" once the explosion has been asked for, and "silent" after three seconds without a
// sound, when it waits for a line on standard input before it asks for the last shot.
// Usage: play_sound_sequence SHOOT.WAV EXPLODE.WAV REQUESTS

#include "audio/SdlSoundPlayer.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SHOOT.WAV EXPLODE.WAV REQUESTS\n", argv[0]);
        return 2;
    }
    const QByteArray shoot = argv[1];
    const QByteArray explode = argv[2];
    std::FILE* requests = std::fopen(argv[3], "w");
    if (requests == nullptr) {
        std::perror(argv[3]);
        return 2;
    }

    int fallbacks = 0;
    SdlSoundPlayer player([&fallbacks] { ++fallbacks; });
    if (!player.hasDevice()) {
        std::fprintf(stderr, "no audio device\n");
        return 1;
    }

    const char* driver = SDL_GetCurrentAudioDriver();
    std::printf("driver %s\n", driver != nullptr ? driver : "none");
    std::fflush(stdout);

    // As on the title screen: SDL's audio has started, and no device is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    using Clock = std::chrono::steady_clock;
    const auto request = [&](const char* name, const QByteArray& path) {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
        player.play(path);
        std::fprintf(requests, "%s %lld\n", name, static_cast<long long>(now.count()));
    };

    constexpr auto tick = std::chrono::milliseconds(50);
    auto due = Clock::now();
    for (int shot = 0; shot < 10; ++shot) {
        std::this_thread::sleep_until(due);
        request("shoot", shoot);
        due += tick;
    }
    std::this_thread::sleep_until(due);
    request("explode", explode);
    std::printf("sounding\n");
    std::fflush(stdout);

    // The explosion lasts less than a second.
    std::this_thread::sleep_until(due + std::chrono::seconds(4));
    std::printf("silent\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    request("after_silence", shoot);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    std::fclose(requests);
    if (fallbacks != 0) {
        std::fprintf(stderr, "%d request(s) fell back to the default sound\n", fallbacks);
        return 1;
    }
    return 0;
}
