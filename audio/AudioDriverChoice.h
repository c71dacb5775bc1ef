#pragma once
// Which of SDL's audio drivers the player asks for.

#include <QByteArray>
#include <QList>

// Where a PipeWire server runs (its socket is there) and SDL has its "pipewire" driver, that
// driver: it talks to PipeWire itself, where PipeWire's PulseAudio server costs the machine a
// process and a protocol more in every callback. An SDL_AUDIODRIVER of the player's own always
// wins. Empty: SDL picks as it always does.
QByteArray chosenAudioDriver(bool playerNamedADriver, bool pipewireSocketExists, const QList<QByteArray>& sdlDrivers);

// The same, for this process: its environment, its runtime directory and the SDL it runs with.
QByteArray chosenAudioDriver();
