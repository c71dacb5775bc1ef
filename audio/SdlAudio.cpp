#include "audio/SdlAudio.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

namespace {

// ALSA, which SDL tries when there is no sound server, prints every failure on standard error
// itself: eight lines when a machine has no sound card. Its own hook takes them instead, for
// ALSA alone and for every thread, before SDL loads it; the player says in one line of its
// own what went wrong. (Pointing standard error elsewhere meanwhile would swallow what other
// threads print, and ALSA prints again at every later attempt.)
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

} // namespace

namespace SdlAudio {

std::mutex& inUse()
{
    // Never destroyed, as a thread left behind may still hold it while the process ends.
    static auto* inUse = new std::mutex;
    return *inUse;
}

void keepAlsaQuiet()
{
    snd_lib_error_set_handler(&dropAlsaMessage);
}

bool start(const QByteArray& chosenDriver)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        // A PipeWire server that carries no sound of its own (a desktop that runs it for the
        // screen, with PulseAudio for sound) lists no outputs: SDL's own choice then.
        if (chosenDriver.isEmpty() || SDL_GetNumAudioDevices(0) > 0)
            return true;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (chosenDriver.isEmpty())
        return false;
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

bool startAgain(const QByteArray& driver)
{
    SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.constData());
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

bool outputLost(SDL_AudioDeviceID id, int listedAtOpen)
{
    // SDL 2's own word for a device whose server has gone.
    if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED)
        return true;
    // SDL 3 (3.4 through sdl2-compat 2.32, Debian unstable) keeps a device whose server has gone
    // playing silence at its pace, and says "playing". It posts its event of a lost output only
    // when events are pumped, which no thread of the game's does; but it lists the lost output
    // no more, and a server restarted meanwhile is never listed on that connection.
    if (listedAtOpen > 0 && SDL_GetNumAudioDevices(0) == 0)
        return true;
    // SDL 2 posts the event where its events are started.
    SDL_Event event;
    bool removed = false;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_AUDIODEVICEREMOVED, SDL_AUDIODEVICEREMOVED) > 0) {
        if (event.adevice.iscapture == 0)
            removed = true;
    }
    // The events of outputs that came are of no use here, and would only pile up.
    SDL_FlushEvent(SDL_AUDIODEVICEADDED);
    return removed;
}

} // namespace SdlAudio
