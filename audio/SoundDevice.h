#pragma once
// The output device, and the sound thread that alone calls SDL's audio: it starts SDL's audio,
// opens the device for a request, lets it go after a silence or when the server has lost it,
// and ends SDL's audio at the end. The device's callback plays the requests, each placed on the
// device's timeline (audio/SoundTimeline).

#include "audio/SoundEffects.h"
#include "audio/SoundTimeline.h"

#include <SDL_audio.h>
#include <SDL_thread.h>

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SoundDevice
{
public:
    using Clock = std::chrono::steady_clock;
    using Samples = SoundEffects::Samples;

    // An open device whose callback has not run for this long is taken for lost. A sink may keep
    // a new stream waiting up to two seconds while its pace settles.
    static constexpr std::chrono::milliseconds silentCallbackLimit {3000};

    // With no hold or buffer asked for, the game's own for the SDL driver that starts.
    SoundDevice(std::optional<std::chrono::milliseconds> releaseAfter, std::function<void()> releasing,
                std::optional<int> callbackFrames);

    // Starts the sound thread, which holds a share of the device of its own, so that a thread
    // left behind at the end never outlives it; null, and no device, if SDL cannot start one.
    static SDL_Thread* startThread(const std::shared_ptr<SoundDevice>& device);

    // Waits up to `within` for the check at start-up; false when there is no output device or
    // the check did not end in that time.
    bool hasDevice(std::chrono::milliseconds within);

    // The effect to start next, a start delay from now; the device opens for it if need be.
    void request(Samples effect);

    enum class Ending {
        // The sound thread has ended.
        finished,
        // It closes the device, which nobody need wait for.
        closing,
        // A call to the server has lasted longer than the bound: it is left behind.
        unanswered,
    };
    // Tells the sound thread to end, and waits until it has, or until all it has left to do is
    // close the device, or until a call to the server under way has lasted `within` and the
    // program no longer works at it (a slow machine is given up to 20 times as long).
    Ending end(std::chrono::milliseconds within);

private:
    // Closed until a request; opening and closing happen on the sound thread without the lock.
    enum class State { closed, opening, open, closing };

    // The sound thread: SDL's audio from start to end, and the device open while it is wanted.
    void run();
    // From closed or opening to open; false, and nothing held, if SDL cannot open a device.
    bool open();
    // From open or closing to closed.
    void close();
    // Marks the sound thread as waiting on the server from now, or no longer (nullopt).
    void callingServer(std::optional<Clock::time_point> since);
    static void fill(void* userdata, Uint8* stream, int length);

    const std::optional<std::chrono::milliseconds> askedReleaseAfter;
    const std::function<void()> releasing;
    const std::optional<int> askedCallbackFrames;
    // Settled on the sound thread once SDL's audio has started, from what was asked or else
    // the game's own for the driver; the timeline is made anew with them then.
    std::chrono::milliseconds releaseAfter;
    int callbackFrames;
    // Touched only by the sound thread.
    SDL_AudioDeviceID id = 0;
    // The driver SDL's audio first started with, and whether SDL's audio is started now.
    QByteArray startedDriver;
    bool audioStarted = false;
    // How many outputs SDL listed as the device opened.
    int listedAtOpen = 0;

    // The rest is shared by the caller's thread, the sound thread and the device's callback.
    std::mutex mutex;
    std::condition_variable changed;
    // The effect now sounding, and how far it has got.
    Samples effect;
    std::size_t position = 0;
    // The effect asked for last, until its place on the device's timeline has come.
    Samples next;
    Clock::time_point requestedAt;
    // Where it starts, in frames of the device's timeline, once a callback has placed it.
    std::int64_t nextStart = -1;
    SoundTimeline timeline;
    Clock::time_point lastCallback;
    // When the effect now sounding ends; the device goes releaseAfter later.
    Clock::time_point silentFrom = Clock::time_point::min();
    // A request came while the device was not open: the sound thread opens it (again).
    bool wanted = false;
    // The callback plays only while open, so that a request made while the device closes
    // starts from its beginning on the device opened for it.
    State state = State::closed;
    bool checked = false;
    bool noDevice = false;
    bool quit = false;
    // Since when the sound thread waits on the server (starting SDL's audio, opening a device).
    std::optional<Clock::time_point> serverCallSince;
    // The sound thread is in SDL's closing of the device, which the player's end never waits
    // for: it returns once SDL's own thread for the device has ended, which SDL 2.26's
    // PulseAudio driver wakes only when the server next asks for sound (up to a second through a
    // sink that nobody paces), and never where the server has stopped answering.
    bool inClose = false;
    bool finished = false;
};
