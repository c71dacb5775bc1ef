#pragma once
// The game's sound effects through SDL2's audio subsystem. The window stays Qt's;
// SDL only drives one output device.

#include "audio/DeviceFormat.h"
#include "audio/SoundEffects.h"
#include "game/Platform.h"

#include <QByteArray>
#include <QSet>

#include <SDL_thread.h>

class SoundDevice;

#include <chrono>
#include <functional>
#include <memory>

// Plays one effect at a time. play() reads the file on the caller's thread (audio/SoundEffects
// keeps each file's sound while the file stays the same) and hands it to the device's callback
// (audio/SoundDevice), which plays it once from its start, placed on the device's timeline
// (audio/SoundTimeline); a new request cuts off the effect that is sounding at its own start.
//
// The device is held only while there is something to hear. A thread of the player's own,
// started with the player, starts SDL's audio and learns whether there is an output device; a
// request opens the device without waiting for it, and it goes again when nothing has sounded
// for a while, so a silent game holds no stream on the sound server. A device the server has
// lost (the server restarted) is let go, and the next request opens a new one.
// Only that thread calls SDL's audio subsystem and devices; the caller's thread uses SDL
// only to read and convert sound files.
//
// A file that is missing or that SDL cannot read or convert sounds as the desktop's default
// sound instead: play() calls defaultSound, and says once which file it could not play. That
// holds without an audio device too (no server, or SDL could not open one), since the
// desktop's bell does not go through our device; good files are then silent, and the player
// says once that there is no sound device. Nothing ever reaches the game.
//
// Nothing waits on the sound server for long: the player's end never waits for a device to
// close, and gives the server endWithin from the start of a call to it (starting SDL's audio,
// opening a device) before it leaves the sound thread behind.
class SdlSoundPlayer : public SoundPlayer
{
public:
    using Clock = std::chrono::steady_clock;
    // How long a call to the sound server may take before the player's end leaves the sound
    // thread behind: a few round trips on a desktop, and room for an emulated machine, where
    // starting SDL's audio on its dummy driver took more than a second.
    static constexpr std::chrono::milliseconds endWithin {3000};
    // How long hasDevice() waits for the check at start-up.
    static constexpr std::chrono::milliseconds checkWithin {3000};

    // releaseAfter: how long the device stays open after the last effect has ended
    // (KESTRUNE_SOUND_HOLD_MS, else the game's own for the SDL driver that starts).
    // releasing: called on the sound thread each time it has decided to let the device go after
    // a silence, just before SDL closes it, so that a test can make a request at that very moment.
    explicit SdlSoundPlayer(std::function<void()> defaultSound,
                            std::optional<std::chrono::milliseconds> releaseAfter = std::nullopt,
                            std::function<void()> releasing = {});
    ~SdlSoundPlayer() override;

    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    void play(const QByteArray& path) override;

    // Waits up to checkWithin for the check at start-up; false when there is no output device
    // (every effect is then silent) or the sound server did not answer in that time.
    bool hasDevice() const;

private:
    std::function<void()> m_defaultSound;
    SoundEffects m_effects;
    QSet<QByteArray> m_reportedFiles;

    const std::shared_ptr<SoundDevice> m_device;
    SDL_Thread* m_thread = nullptr;
};
