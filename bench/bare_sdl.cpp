// The floor for playing a sound through SDL2: the file loaded once, a device opened in the
// file's own format with the game's buffer of 256 frames, and each request queued as it comes.
// Prints "request NS" for each request.
// Usage: kestrune_bench_bare_sdl FILE COUNT

#include "SoundRequests.h"

#include <SDL.h>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE COUNT\n", argv[0]);
        return 2;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec spec {};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(argv[1], &spec, &samples, &length)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], SDL_GetError());
        return 1;
    }
    spec.samples = 256;
    spec.callback = nullptr;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (device == 0) {
        std::fprintf(stderr, "SDL_OpenAudioDevice: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);
    const double seconds = double(length) / (spec.freq * spec.channels * (SDL_AUDIO_BITSIZE(spec.format) / 8));
    bench::makeSoundRequests(std::atoi(argv[2]), seconds, [&] {
        SDL_ClearQueuedAudio(device);
        SDL_QueueAudio(device, samples, length);
    });
    SDL_CloseAudioDevice(device);
    SDL_FreeWAV(samples);
    SDL_Quit();
    return 0;
}
