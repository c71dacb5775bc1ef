#pragma once
// The game's sound effects through SDL2's audio subsystem. The window stays Qt's;
// SDL only drives one output device.

#include "game/Platform.h"

#include <QByteArray>
#include <QObject>
#include <QSet>

#include <SDL_audio.h>
#include <SDL_thread.h>

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Plays one effect at a time. play() reads the file on the caller's thread (each file's sound
// is kept while the file stays the same) and hands it to the device's callback, which plays it
// once from its start, a fixed time after the request; a new request cuts off the effect that
// is sounding at its own start.
//
// The device is held only while there is something to hear. A thread of the player's own
// starts SDL's audio once the event loop runs and learns whether there is an output device; a
// request opens the device without waiting for it, and it goes again when nothing has sounded
// for a while, so a silent game holds no stream on the sound server.
// Only that thread calls SDL's audio subsystem and devices; the caller's thread uses SDL
// only to read and convert sound files.
//
// A file that is missing or that SDL cannot read or convert sounds as the desktop's default
// sound instead: play() calls defaultSound, and says once which file it could not play. That
// holds without an audio device too (no server, or SDL could not open one), since the
// desktop's bell does not go through our device; good files are then silent, and the player
// says once that there is no sound device. Nothing ever reaches the game.
//
// Nothing waits on the sound server for long: the player's end gives the sound thread
// endWithin to let SDL's audio go, and leaves it behind if the server does not answer.
class SdlSoundPlayer : public SoundPlayer
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds defaultReleaseAfter {2000};
    // How long the player's end waits for the sound thread to let the device and SDL's audio go:
    // about two callbacks' time on a desktop, and a few round trips to the sound server.
    static constexpr std::chrono::milliseconds endWithin {1000};
    // How long hasDevice() waits for the check at start-up.
    static constexpr std::chrono::milliseconds checkWithin {3000};

    // releaseAfter: how long the device stays open after the last effect has ended.
    // releasing: called on the sound thread each time it has decided to let the device go,
    // just before SDL closes it, so that a test can make a request at that very moment.
    explicit SdlSoundPlayer(std::function<void()> defaultSound,
                            std::chrono::milliseconds releaseAfter = defaultReleaseAfter,
                            std::function<void()> releasing = {});
    ~SdlSoundPlayer() override;

    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    void play(const QByteArray& path) override;

    // Waits up to checkWithin for the check at start-up; false when there is no output device
    // (every effect is then silent) or the sound server did not answer in that time.
    bool hasDevice() const;

private:
    using Samples = std::shared_ptr<const std::vector<Uint8>>;
    // What the sound thread and the device's callback share with the caller's thread. The
    // thread keeps it alive too, so that a thread left behind at the end never outlives it.
    struct Device;

    // The file's sound in the device's format, or null, with the reason, if it cannot be played.
    Samples loadEffect(const QByteArray& fileName, QByteArray& reason);

    // Starts the sound thread, once.
    void startThread() const;

    std::function<void()> m_defaultSound;

    // With the space bar held the tick asks for the same file twenty times a second, so each
    // file's sound is kept, by file name, for as long as the file on disk stays the same one.
    struct FileIdentity
    {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        bool operator==(const FileIdentity& other) const;
    };
    struct KeptEffect
    {
        FileIdentity file;
        Samples samples;
    };
    std::map<QByteArray, KeptEffect> m_kept;
    QSet<QByteArray> m_reportedFiles;

    const std::shared_ptr<Device> m_device;
    mutable SDL_Thread* m_thread = nullptr;
    mutable std::once_flag m_started;
    // Owns the request to start the thread, so that it goes with the player.
    QObject m_startLater;
};
