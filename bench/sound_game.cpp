// The game's sound player asked to play one file again and again, each time after the last one
// has ended, as the tick asks for it. Prints "request NS" for each request.
// Usage: kestrune_bench_sound_game FILE COUNT

#include "SoundRequests.h"

#include "audio/SdlSoundPlayer.h"

#include <SDL.h>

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
    bench::makeSoundRequests(std::atoi(argv[2]), seconds, [&] { player.play(file); });
    return fallbacks == 0 ? 0 : 1;
}
