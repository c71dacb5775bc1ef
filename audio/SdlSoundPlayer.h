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
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Plays one effect at a time. play() reads the file on the caller's thread (each file's sound
// is kept while the file stays the same) and hands it to the device's callback, which plays it
// once from its start; a new request replaces the effect that is sounding.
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
class SdlSoundPlayer : public SoundPlayer
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds defaultReleaseAfter {2000};

    // releaseAfter: how long the device stays open after the last effect has ended.
    explicit SdlSoundPlayer(std::function<void()> defaultSound,
                            std::chrono::milliseconds releaseAfter = defaultReleaseAfter);
    ~SdlSoundPlayer() override;

    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    void play(const QByteArray& path) override;

    // Waits for the check at start-up; false when there is no output device, and every
    // effect is then silent.
    bool hasDevice() const;

private:
    using Samples = std::shared_ptr<const std::vector<Uint8>>;

    // The file's sound in the device's format, or null, with the reason, if it cannot be played.
    Samples loadEffect(const QByteArray& fileName, QByteArray& reason);

    // Starts the sound thread, once.
    void startThread() const;
    // The sound thread: SDL's audio from start to end, and the device open while it is wanted.
    void runDevice();
    bool openDevice();
    void closeDevice();
    static void fillAudio(void* userdata, Uint8* stream, int length);

    std::function<void()> m_defaultSound;
    const std::chrono::milliseconds m_releaseAfter;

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

    // Touched only by the sound thread, apart from the callback reading the format.
    SDL_AudioDeviceID m_device = 0;

    // Shared by the caller's thread, the sound thread and the device's callback.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Samples m_effect;
    std::size_t m_position = 0;
    // Callbacks of silence before the first effect on a device just opened.
    int m_leadInLeft = 0;
    // When the effect now sounding ends; the device goes m_releaseAfter later.
    Clock::time_point m_silentFrom = Clock::time_point::min();
    // A request waits for the device to open.
    bool m_wanted = false;
    bool m_deviceOpen = false;
    // The callback plays nothing while the device is being closed, so that a request made
    // meanwhile starts from its beginning on the device opened for it.
    bool m_closing = false;
    bool m_checked = false;
    bool m_noDevice = false;
    bool m_quit = false;

    mutable SDL_Thread* m_thread = nullptr;
    mutable std::once_flag m_started;
    // Owns the request to start the thread, so that it goes with the player.
    QObject m_startLater;
};
