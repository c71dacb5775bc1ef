#pragma once
// The game's sound effects through SDL2's audio subsystem. The window stays Qt's;
// SDL only drives one output device.

#include "game/Platform.h"

#include <QObject>

#include <SDL_audio.h>
#include <SDL_thread.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// Opens one output device, on a thread of its own once the event loop runs, and keeps it
// running, playing silence between effects. play() loads the file on the caller's thread
// and hands it to the device's callback, which plays it once from its start; a new request
// replaces the effect that is sounding. At most one effect sounds at a time.
//
// A file that is missing or that SDL cannot read or convert sounds as the desktop's
// default sound instead: play() calls defaultSound. That holds without an audio device
// too (no server, or SDL could not open one), since the desktop's bell does not go
// through our device; good files are then silent. Nothing ever reaches the game.
class SdlSoundPlayer : public SoundPlayer
{
public:
    explicit SdlSoundPlayer(std::function<void()> defaultSound);
    ~SdlSoundPlayer() override;

    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    void play(const QByteArray& path) override;

    // False when no output device could be opened; every effect is then silent.
    bool hasDevice() const;

private:
    void openDevice();
    // Starts openDevice() on its own thread, once.
    void startOpening() const;
    // Until the opening thread is done, nothing but that thread touches SDL or the fields below.
    void waitForDevice() const;

    static void fillAudio(void* userdata, Uint8* stream, int length);
    // The file's sound in the device's format; false if SDL cannot read or convert it.
    bool loadEffect(const QByteArray& fileName, std::vector<Uint8>& effect) const;

    std::function<void()> m_defaultSound;
    bool m_audioInitialised = false;
    SDL_AudioDeviceID m_device = 0;
    SDL_AudioSpec m_deviceFormat {};

    // Shared with the audio thread; touched only under SDL_LockAudioDevice.
    std::vector<Uint8> m_effect;
    std::size_t m_position = 0;

    mutable SDL_Thread* m_opening = nullptr;
    mutable std::once_flag m_started;
    mutable std::once_flag m_opened;
    // Owns the request to start opening, so that it goes with the player.
    QObject m_openLater;
};
