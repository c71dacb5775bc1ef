#include "audio/SdlSoundPlayer.h"

#include "audio/AudioDriverChoice.h"
#include "audio/SoundTimeline.h"
#include "game/StandardError.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

namespace {

using namespace DeviceFormat;
using Samples = SoundEffects::Samples;
using Clock = SdlSoundPlayer::Clock;

// How often an open device is looked at, to notice that the server has lost it.
constexpr std::chrono::milliseconds watchEvery {250};

Clock::duration playingTime(std::size_t bytes)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(bytes) / bytesPerSecond));
}

void sayNoDevice()
{
    sayLine("Kestrune: no sound device (" + QByteArray(SDL_GetError()) + "); playing without sound");
}

// ALSA, which SDL tries when there is no sound server, prints every failure on standard error
// itself: eight lines when a machine has no sound card. Its own hook takes them instead, for
// ALSA alone and for every thread, before SDL loads it; the player says in one line of its
// own what went wrong. (Pointing standard error elsewhere meanwhile would swallow what other
// threads print, and ALSA prints again at every later attempt.)
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// SDL's audio is one per process, and SDL 2 starts and stops it without a lock: a player's
// thread holds this from SDL's start to its end, so that a thread left to close a device after
// its player has gone finishes before the next player's starts. Never destroyed, as such a
// thread may still hold it while the process ends.
std::mutex& sdlAudioInUse()
{
    static auto* inUse = new std::mutex;
    return *inUse;
}

} // namespace

struct SdlSoundPlayer::Device
{
    // Closed until a request; opening and closing happen on the sound thread without the lock.
    enum class State { closed, opening, open, closing };

    Device(std::chrono::milliseconds releaseAfter, std::function<void()> releasing, int callbackFrames)
        : releaseAfter(releaseAfter)
        , releasing(std::move(releasing))
        , callbackFrames(callbackFrames)
        , timeline(rate, callbackFrames)
    {
    }

    // The sound thread: SDL's audio from start to end, and the device open while it is wanted.
    void run();
    // SDL's audio started, with the driver chosen for it or else SDL's own; false if none starts.
    bool startAudio(const QByteArray& chosenDriver);
    // From closed or opening to open; false, and nothing held, if SDL cannot open a device.
    bool open();
    // From open or closing to closed.
    void close();
    // Marks the sound thread as waiting on the server from now, or no longer (nullopt).
    void callingServer(std::optional<Clock::time_point> since);
    static void fill(void* userdata, Uint8* stream, int length);

    const std::chrono::milliseconds releaseAfter;
    const std::function<void()> releasing;
    const int callbackFrames;
    // Touched only by the sound thread.
    SDL_AudioDeviceID id = 0;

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
    // The sound thread is closing the device at the player's end, which nobody waits for.
    bool closingAtEnd = false;
    bool finished = false;
};

void SdlSoundPlayer::Device::callingServer(std::optional<Clock::time_point> since)
{
    {
        const std::lock_guard lock(mutex);
        serverCallSince = since;
    }
    changed.notify_all();
}

bool SdlSoundPlayer::Device::startAudio(const QByteArray& chosenDriver)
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

void SdlSoundPlayer::Device::run()
{
    // Waiting for an earlier player's thread to let SDL's audio go is waiting on its server.
    callingServer(Clock::now());
    const std::lock_guard inUse(sdlAudioInUse());
    // Opening the device is what the first sound after a silence waits for, busy machine or not.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    snd_lib_error_set_handler(&dropAlsaMessage);
    const char* hinted = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    const bool ownChoice = hinted != nullptr && qgetenv("SDL_AUDIODRIVER").isEmpty();
    bool found = startAudio(ownChoice ? QByteArray(hinted) : QByteArray());
    const bool initialised = found;
    // A sound server lists its outputs without a stream being opened. Only where nothing is
    // listed (ALSA without a sound card lists nothing) does a device open to make sure; with
    // nothing to play, the loop below lets it go at once.
    if (found && SDL_GetNumAudioDevices(0) == 0)
        found = open();
    callingServer(std::nullopt);
    if (!found)
        sayNoDevice();
    {
        const std::lock_guard lock(mutex);
        checked = true;
        noDevice = !found;
    }
    changed.notify_all();

    if (found) {
        bool saidNoDevice = false;
        std::unique_lock lock(mutex);
        while (!quit) {
            if (state == State::closed) {
                if (!wanted) {
                    changed.wait(lock);
                    continue;
                }
                wanted = false;
                state = State::opening;
                serverCallSince = Clock::now();
                lock.unlock();
                // The sound server may have gone, or another program may hold the sound card;
                // the game goes on silent and tries again at the next request.
                const bool opened = open();
                if (!opened && !saidNoDevice) {
                    saidNoDevice = true;
                    sayNoDevice();
                }
                lock.lock();
                serverCallSince.reset();
                changed.notify_all();
                if (!opened)
                    state = State::closed;
                continue;
            }
            // A server restarted under the game keeps its lost stream "open" in SDL for good:
            // every request would push the release later, and held fire stay silent. SDL is
            // asked outside the lock, which the callback takes inside SDL's own.
            lock.unlock();
            const bool stopped = SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED;
            lock.lock();
            if (quit)
                break;
            const Clock::time_point now = Clock::now();
            const bool gone = stopped || now - lastCallback > silentCallbackLimit;
            const Clock::time_point releaseAt = silentFrom + releaseAfter;
            if (!gone && now < releaseAt) {
                changed.wait_until(lock, std::min(releaseAt, now + watchEvery));
                continue;
            }
            // Marked in the same hold of the lock as the decision: a request from here on
            // finds the device going, and asks for it again.
            state = State::closing;
            lock.unlock();
            if (!gone && releasing)
                releasing();
            close();
            lock.lock();
        }
        const bool wasOpen = state == State::open;
        if (wasOpen) {
            state = State::closing;
            closingAtEnd = true;
        }
        lock.unlock();
        changed.notify_all();
        // Returns once SDL's thread for the device has ended, which SDL 2.26's PulseAudio driver
        // wakes only when the server next asks for sound: up to a second through a sink that
        // nobody paces. The player's end does not wait for it.
        if (wasOpen)
            close();
    }
    // No device: SDL's threads watching for devices go too.
    if (initialised) {
        callingServer(Clock::now());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    {
        const std::lock_guard lock(mutex);
        serverCallSince.reset();
        finished = true;
    }
    changed.notify_all();
}

bool SdlSoundPlayer::Device::open()
{
    SDL_AudioSpec desired {};
    desired.freq = rate;
    desired.format = format;
    desired.channels = channels;
    desired.samples = Uint16(callbackFrames);
    desired.callback = &Device::fill;
    desired.userdata = this;
    // No changes allowed: should the hardware want another format, SDL converts on its side.
    id = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
    if (id == 0)
        return false;
    {
        const std::lock_guard lock(mutex);
        state = State::open;
        timeline.deviceOpened();
        lastCallback = Clock::now();
        // A request made while the device opened is heard whole from now on.
        wanted = false;
        // What sounded on the device before went with it; a request made since starts afresh.
        effect = nullptr;
        position = 0;
        nextStart = -1;
        if (next != nullptr)
            silentFrom = std::max(silentFrom, Clock::now() + timeline.startDelay() + playingTime(next->size()));
    }
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void SdlSoundPlayer::Device::close()
{
    SDL_CloseAudioDevice(id);
    id = 0;
    const std::lock_guard lock(mutex);
    state = State::closed;
}

void SdlSoundPlayer::Device::fill(void* userdata, Uint8* stream, int length)
{
    // Runs on SDL's thread for the device.
    auto* device = static_cast<Device*>(userdata);
    const std::int64_t frames = length / bytesPerFrame;
    // An effect cut off here goes outside the lock (the player's cache holds it anyway).
    Samples cutOff;
    const std::lock_guard lock(device->mutex);
    const Clock::time_point now = Clock::now();
    device->lastCallback = now;
    const bool open = device->state == State::open;
    device->timeline.callbackBegins(now);
    const std::int64_t base = device->timeline.framesWritten();
    if (device->next != nullptr && device->nextStart < 0)
        device->nextStart = device->timeline.place(device->requestedAt);
    std::int64_t done = 0;
    while (done < frames) {
        std::int64_t until = frames;
        if (open && device->next != nullptr && device->nextStart - base < frames)
            until = std::max(done, device->nextStart - base);
        const std::size_t wanted = std::size_t(until - done) * bytesPerFrame;
        std::size_t count = 0;
        if (open && device->effect != nullptr) {
            count = std::min(wanted, device->effect->size() - device->position);
            std::memcpy(stream + done * bytesPerFrame, device->effect->data() + device->position, count);
            device->position += count;
        }
        // Signed 16-bit silence is zero.
        std::memset(stream + done * bytesPerFrame + count, 0, wanted - count);
        done = until;
        if (done < frames) {
            // The next effect's place has come: it cuts off the one sounding.
            cutOff = std::move(device->effect);
            device->effect = std::move(device->next);
            device->position = 0;
            device->nextStart = -1;
        }
    }
    device->timeline.callbackEnds(frames);
}

SdlSoundPlayer::SdlSoundPlayer(std::function<void()> defaultSound, std::chrono::milliseconds releaseAfter,
                               std::function<void()> releasing)
    : m_defaultSound(std::move(defaultSound))
    , m_device(std::make_shared<Device>(releaseAfter, std::move(releasing), deviceSettings().callbackFrames))
{
    // Hints are set here, before the sound thread reads them. Without the first, SDL takes over
    // Ctrl-C and kill, which then never end the program. With the second, a file cut short is a
    // file that cannot be played, not a shorter sound.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "strict");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Kestrune");
    const QByteArray driver = chosenAudioDriver();
    if (!driver.isEmpty())
        SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.constData());
    // SDL 3 tries PipeWire first, and PipeWire's client library prints its own lines on
    // standard error where it finds no configuration of its own (seen with PipeWire 1.6 on
    // Debian unstable, libpipewire installed without the daemon's files): four lines before
    // the player's one. Nothing is logged unless someone asked for PipeWire's log.
    if (!qEnvironmentVariableIsSet("PIPEWIRE_DEBUG"))
        qputenv("PIPEWIRE_DEBUG", "0");
    // Reaching the sound server takes a few round trips, which happen on the thread while the
    // game starts. A thread of SDL's own, so that SDL frees what it kept for the thread when it
    // ends.
    auto* shared = new std::shared_ptr<Device>(m_device);
    m_thread = SDL_CreateThread(
        [](void* shared) {
            const std::unique_ptr<std::shared_ptr<Device>> device(static_cast<std::shared_ptr<Device>*>(shared));
            (*device)->run();
            return 0;
        },
        "kestrune sound", shared);
    if (m_thread == nullptr) {
        delete shared;
        sayNoDevice();
        const std::lock_guard lock(m_device->mutex);
        m_device->checked = true;
        m_device->noDevice = true;
    }
}

SdlSoundPlayer::~SdlSoundPlayer()
{
    if (m_thread == nullptr)
        return;
    {
        const std::lock_guard lock(m_device->mutex);
        m_device->quit = true;
    }
    m_device->changed.notify_all();
    // The thread finishes a call to the server under way first, then lets SDL's audio go. The
    // program ends at once all the same: a device is closed after it, and a server that has
    // stopped answering (seen with a PulseAudio stopped by SIGSTOP), which would keep the thread
    // in SDL for good, is given endWithin from the start of the call. The thread holds its own
    // share of what it uses, and stays where it is until the process goes.
    std::unique_lock lock(m_device->mutex);
    for (;;) {
        if (m_device->finished) {
            lock.unlock();
            SDL_WaitThread(m_thread, nullptr);
            return;
        }
        if (m_device->closingAtEnd)
            break;
        const Clock::time_point now = Clock::now();
        if (m_device->serverCallSince && now >= *m_device->serverCallSince + endWithin) {
            lock.unlock();
            sayLine("Kestrune: the sound device did not answer within " + QByteArray::number(qint64(endWithin.count()))
                    + " ms; ending without waiting for it");
            break;
        }
        // Between two calls the thread is not waiting on anyone, and goes on at once.
        m_device->changed.wait_until(lock, m_device->serverCallSince ? *m_device->serverCallSince + endWithin
                                                                     : now + std::chrono::milliseconds(10));
    }
    SDL_DetachThread(m_thread);
}

bool SdlSoundPlayer::hasDevice() const
{
    std::unique_lock lock(m_device->mutex);
    return m_device->changed.wait_for(lock, checkWithin, [this] { return m_device->checked; }) && !m_device->noDevice;
}

void SdlSoundPlayer::play(const QByteArray& fileName)
{
    QByteArray reason;
    Samples effect = m_effects.load(fileName, reason);
    if (effect == nullptr) {
        if (!m_reportedFiles.contains(fileName)) {
            m_reportedFiles.insert(fileName);
            sayLine("Kestrune: cannot play \"" + fileName + "\" (" + reason + "); playing the default sound instead");
        }
        if (m_defaultSound)
            m_defaultSound();
        return;
    }

    bool wakeThread = false;
    {
        const std::lock_guard lock(m_device->mutex);
        if (m_device->noDevice)
            return;
        // A request not yet heard goes with `effect`, outside the lock, so the callback never
        // waits on it; the callback places this one on the device's timeline.
        std::swap(m_device->next, effect);
        m_device->nextStart = -1;
        m_device->requestedAt = Clock::now();
        m_device->silentFrom = m_device->requestedAt + m_device->timeline.startDelay() + playingTime(m_device->next->size());
        // Opening, closing or closed: the sound thread (re)opens the device for it.
        if (m_device->state != Device::State::open) {
            m_device->wanted = true;
            wakeThread = true;
        }
    }
    if (wakeThread)
        m_device->changed.notify_all();
}
