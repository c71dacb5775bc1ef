#pragma once
// SDL's audio subsystem, one per process: started with the driver chosen for it or else SDL's
// own, started again on a lost server's driver, and the signs that it has lost its output.
// The device's life (audio/SoundDevice) calls these on its thread.

#include <SDL_audio.h>

#include <QByteArray>

#include <mutex>

namespace SdlAudio {

// Held by a player's sound thread from SDL's start to its end: SDL 2 starts and stops its audio
// without a lock, so a thread left to close a device after its player has gone must finish
// before the next player's starts.
std::mutex& inUse();

// Keeps ALSA's own messages off standard error, for every thread; call before SDL loads ALSA.
void keepAlsaQuiet();

// SDL's audio started, with `chosenDriver` (empty: SDL's own choice) or, where that lists no
// output, SDL's own; false if none starts.
bool start(const QByteArray& chosenDriver);

// SDL's audio started again with `driver`, the one it first started with: while a restarted
// server is not back yet, SDL's own choice would settle on ALSA for good.
bool startAgain(const QByteArray& driver);

// Whether the open device `id` has lost its output: SDL stopped it, said since the last look
// that an output went, or lists none now where it listed `listedAtOpen` as the device opened.
bool outputLost(SDL_AudioDeviceID id, int listedAtOpen);

} // namespace SdlAudio
