// The game's sound player asked to play one file again and again, each time after the last one
// has ended, as the tick asks for it; then COUNT / 3 times more, each time after a silence long
// enough for the player to have let its device go. Prints "request NS" for each request of the
// first kind and "request_after_silence NS" for each of the second.
// Usage: kestrune_bench_sound_game FILE COUNT

#include "SoundRequests.h"

#include "audio/SdlSoundPlayer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>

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
    const double silence = std::chrono::duration<double>(SdlSoundPlayer::defaultReleaseAfter).count() + 0.5;
    bench::makeSoundRequests("request_after_silence", std::max(count / 3, 1), seconds, silence,
                             [&] { player.play(file); });
    return fallbacks == 0 ? 0 : 1;
}
