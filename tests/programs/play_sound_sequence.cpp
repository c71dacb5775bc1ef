// Plays what holding Space and then a hit sound like: "shoot.wav" requested ten times
// 50 ms apart, as the tick does, then "explode.wav" once, 50 ms later. Prints when each
// request was made (CLOCK_MONOTONIC, in microseconds) so a recording can be matched up.
// Usage: play_sound_sequence SHOOT.WAV EXPLODE.WAV

#include "audio/SdlSoundPlayer.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SHOOT.WAV EXPLODE.WAV\n", argv[0]);
        return 2;
    }
    const QByteArray shoot = argv[1];
    const QByteArray explode = argv[2];

    int fallbacks = 0;
    SdlSoundPlayer player([&fallbacks] { ++fallbacks; });
    if (!player.hasDevice()) {
        std::fprintf(stderr, "no audio device\n");
        return 1;
    }

    // The game opens its device at start-up, long before the first shot; a stream that
    // has only just started still fills its buffers.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    using Clock = std::chrono::steady_clock;
    const auto request = [&player](const char* name, const QByteArray& path) {
        player.play(path);
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
            Clock::now().time_since_epoch());
        std::printf("%s %lld\n", name, static_cast<long long>(now.count()));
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
    // The whole explosion and a little silence after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));

    if (fallbacks != 0) {
        std::fprintf(stderr, "%d request(s) fell back to the default sound\n", fallbacks);
        return 1;
    }
    return 0;
}
