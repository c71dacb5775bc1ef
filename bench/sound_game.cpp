// The game's sound player asked to play one file again and again, each time after the last one
// has ended, as the tick asks for it; then held fire, a request every 50 ms for five seconds;
// then COUNT / 3 times more, each time after a silence long enough for the player to have let
// its device go. Prints "request NS", "held NS" and "request_after_silence NS" for each.
// The player's developer knobs (KESTRUNE_SOUND_BUFFER_FRAMES, KESTRUNE_SOUND_HOLD_MS) come
// through the environment; the silence is the hold's and half a second.
// Usage: kestrune_bench_sound_game FILE COUNT

#include "SoundRequests.h"

#include "audio/SdlSoundPlayer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE COUNT\n", argv[0]);
        return 2;
    }
    const QByteArray file = argv[1];
    int fallbacks = 0;
    SdlSoundPlayer player([&fallbacks] { ++fallbacks; });
    if (!player.hasDevice()) {
        std::fprintf(stderr, "no audio device\n");
        return 1;
    }
    SDL_AudioSpec spec {};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(argv[1], &spec, &samples, &length)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], SDL_GetError());
        return 1;
    }
    SDL_FreeWAV(samples);
    const double seconds = double(length) / (spec.freq * spec.channels * (SDL_AUDIO_BITSIZE(spec.format) / 8));
    const int count = std::atoi(argv[2]);
    bench::makeSoundRequests(count, seconds, [&] { player.play(file); });
    bench::makeHeldRequests(5, [&] { player.play(file); });
    // The player's own hold for the driver SDL started with, once it has checked for a device.
    const char* driver = SDL_GetCurrentAudioDriver();
    double hold = std::chrono::duration<double>(DeviceSettings::defaultHoldTime(driver != nullptr ? driver : "")).count();
    if (const char* knob = std::getenv("KESTRUNE_SOUND_HOLD_MS"); knob != nullptr && std::atof(knob) > 0)
        hold = std::atof(knob) / 1000;
    const double silence = hold + 0.5;
    // The first of them too comes after the silence, once the last shot has ended.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds + silence));
    bench::makeSoundRequests("request_after_silence", std::max(count / 3, 1), seconds, silence,
                             [&] { player.play(file); });
    return fallbacks == 0 ? 0 : 1;
}
