#include "audio/SdlSoundPlayer.h"

#include "game/StandardError.h"

#include <QTimer>

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

namespace {

// The device plays one format, and a file in another is converted once, when it is read, so
// nothing is converted while the effects sound. It is the least SDL 3 opens a playback device
// at (SDL 3.4, through Debian unstable's sdl2-compat): asked for the effects' own 22050 Hz
// mono, it opened 44100 Hz stereo and converted every callback on its device thread. SDL 2
// opens what it is asked for, so both play these samples as they are.
constexpr int deviceRate = 44100;
constexpr SDL_AudioFormat deviceFormat = AUDIO_S16SYS;
constexpr Uint8 deviceChannels = 2;
constexpr int bytesPerFrame = deviceChannels * 2;
constexpr int bytesPerSecond = deviceRate * bytesPerFrame;
// 512 frames at 44100 Hz, 11.6 ms a callback: what the server's queue holds stays short.
constexpr Uint16 callbackFrames = 512;
// Every effect starts this long after its request, placed to the frame on the device's
// timeline rather than at whichever callback comes next, so that held fire restarts as evenly
// as the tick asks: callbacks come a period apart at best (10.7 and 16 ms in turn through
// PipeWire's PulseAudio server), and the opening of a device delays the first shot (5 ms
// through PulseAudio, up to 25 ms through PipeWire). It covers the wait for the next callback,
// what the callbacks write ahead, and the opening.
constexpr std::chrono::milliseconds startDelay {35};
constexpr std::int64_t startDelayFrames = std::int64_t(startDelay.count()) * deviceRate / 1000;
constexpr std::size_t effectsKept = 16;

SdlSoundPlayer::Clock::duration playingTime(std::size_t bytes)
{
    return std::chrono::duration_cast<SdlSoundPlayer::Clock::duration>(
        std::chrono::duration<double>(double(bytes) / bytesPerSecond));
}

void say(const QByteArray& line)
{
    sayLine(line);
}

void sayNoDevice()
{
    say("Kestrune: no sound device (" + QByteArray(SDL_GetError()) + "); playing without sound");
}

// ALSA, which SDL tries when there is no sound server, prints every failure on standard error
// itself: eight lines when a machine has no sound card. Its own hook takes them instead, for
// ALSA alone and for every thread, before SDL loads it; the player says in one line of its
// own what went wrong. (Pointing standard error elsewhere meanwhile would swallow what other
// threads print, and ALSA prints again at every later attempt.)
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// The file's sound in the device's format, or null, with SDL's reason, if SDL cannot read it.
std::shared_ptr<const std::vector<Uint8>> readEffect(const QByteArray& fileName, QByteArray& reason)
{
    SDL_AudioSpec fileFormat {};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(fileName.constData(), &fileFormat, &samples, &length) == nullptr) {
        reason = SDL_GetError();
        return nullptr;
    }
    const std::unique_ptr<Uint8, decltype(&SDL_FreeWAV)> owned(samples, &SDL_FreeWAV);
    if (fileFormat.format == deviceFormat && fileFormat.channels == deviceChannels && fileFormat.freq == deviceRate)
        return std::make_shared<const std::vector<Uint8>>(samples, samples + length);

    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, fileFormat.format, fileFormat.channels, fileFormat.freq, deviceFormat,
                          deviceChannels, deviceRate) < 0) {
        reason = SDL_GetError();
        return nullptr;
    }
    std::vector<Uint8> effect(std::size_t(length) * std::size_t(std::max(cvt.len_mult, 1)));
    std::memcpy(effect.data(), samples, length);
    cvt.buf = effect.data();
    cvt.len = int(length);
    if (SDL_ConvertAudio(&cvt) != 0) {
        reason = SDL_GetError();
        return nullptr;
    }
    // Whole frames only, so that the callback never plays half of one.
    effect.resize(std::size_t(cvt.len_cvt) / bytesPerFrame * bytesPerFrame);
    return std::make_shared<const std::vector<Uint8>>(std::move(effect));
}

} // namespace

struct SdlSoundPlayer::Device
{
    using Samples = SdlSoundPlayer::Samples;
    // Closed until a request; opening and closing happen on the sound thread without the lock.
    enum class State { closed, opening, open, closing };

    Device(std::chrono::milliseconds releaseAfter, std::function<void()> releasing)
        : releaseAfter(releaseAfter)
        , releasing(std::move(releasing))
    {
    }

    // The sound thread: SDL's audio from start to end, and the device open while it is wanted.
    void run();
    // From closed or opening to open; false, and nothing held, if SDL cannot open a device.
    bool open();
    // From closing to closed.
    void close();
    static void fill(void* userdata, Uint8* stream, int length);

    const std::chrono::milliseconds releaseAfter;
    const std::function<void()> releasing;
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
    // The device's timeline: frames written since it opened, and when the first was written.
    std::int64_t framesWritten = 0;
    Clock::time_point timelineStart;
    // The next callback is the first on a device just opened, and starts its timeline.
    bool firstCallback = false;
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
    bool finished = false;
};

void SdlSoundPlayer::Device::run()
{
    // Opening the device is what the first sound after a silence waits for, busy machine or not.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    snd_lib_error_set_handler(&dropAlsaMessage);
    bool found = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    const bool initialised = found;
    // A sound server lists its outputs without a stream being opened. Only where nothing is
    // listed (ALSA without a sound card lists nothing) does a device open to make sure; with
    // nothing to play, the loop below lets it go at once.
    if (found && SDL_GetNumAudioDevices(0) == 0)
        found = open();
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
                lock.unlock();
                // The sound server may have gone, or another program may hold the sound card;
                // the game goes on silent and tries again at the next request.
                const bool opened = open();
                if (!opened && !saidNoDevice) {
                    saidNoDevice = true;
                    sayNoDevice();
                }
                lock.lock();
                if (!opened)
                    state = State::closed;
                continue;
            }
            const Clock::time_point releaseAt = silentFrom + releaseAfter;
            if (Clock::now() < releaseAt) {
                changed.wait_until(lock, releaseAt);
                continue;
            }
            // Marked in the same hold of the lock as the decision: a request from here on
            // finds the device going, and asks for it again.
            state = State::closing;
            lock.unlock();
            close();
            lock.lock();
        }
        const bool wasOpen = state == State::open;
        if (wasOpen)
            state = State::closing;
        lock.unlock();
        if (wasOpen)
            close();
    }
    // No device: SDL's threads watching for devices go too.
    if (initialised)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    {
        const std::lock_guard lock(mutex);
        finished = true;
    }
    changed.notify_all();
}

bool SdlSoundPlayer::Device::open()
{
    SDL_AudioSpec desired {};
    desired.freq = deviceRate;
    desired.format = deviceFormat;
    desired.channels = deviceChannels;
    desired.samples = callbackFrames;
    desired.callback = &Device::fill;
    desired.userdata = this;
    // No changes allowed: should the hardware want another format, SDL converts on its side.
    id = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
    if (id == 0)
        return false;
    {
        const std::lock_guard lock(mutex);
        state = State::open;
        firstCallback = true;
        // A request made while the device opened is heard whole from now on.
        wanted = false;
        framesWritten = 0;
        // What sounded on the device before went with it; a request made since starts afresh.
        effect = nullptr;
        position = 0;
        nextStart = -1;
        if (next != nullptr)
            silentFrom = std::max(silentFrom, Clock::now() + startDelay + playingTime(next->size()));
    }
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void SdlSoundPlayer::Device::close()
{
    if (releasing)
        releasing();
    // Returns once SDL's thread for the device has ended: two callbacks' time on a desktop.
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
    const bool open = device->state == State::open;
    const std::int64_t base = device->framesWritten;
    if (device->firstCallback) {
        device->firstCallback = false;
        device->timelineStart = Clock::now();
    }
    // The last request's place: startDelay after it on the timeline that began with the first
    // callback, but never in what is written already, nor further ahead than startDelay. Where
    // it falls outside (the device's clock and the system's part, or the request was picked up
    // late), the timeline moves with it, so that the requests after it keep their spacing.
    if (device->next != nullptr && device->nextStart < 0) {
        const std::chrono::duration<double> due = device->requestedAt + startDelay - device->timelineStart;
        const auto ideal = std::int64_t(due.count() * deviceRate);
        device->nextStart = std::clamp(ideal, base, base + startDelayFrames);
        device->timelineStart += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(ideal - device->nextStart) / deviceRate));
    }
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
    device->framesWritten = base + frames;
}

bool SdlSoundPlayer::FileIdentity::operator==(const FileIdentity& other) const
{
    return std::tie(device, inode, size, modified.tv_sec, modified.tv_nsec)
        == std::tie(other.device, other.inode, other.size, other.modified.tv_sec, other.modified.tv_nsec);
}

SdlSoundPlayer::SdlSoundPlayer(std::function<void()> defaultSound, std::chrono::milliseconds releaseAfter,
                               std::function<void()> releasing)
    : m_defaultSound(std::move(defaultSound))
    , m_device(std::make_shared<Device>(releaseAfter, std::move(releasing)))
{
    // Reaching the sound server takes a few round trips, which the title screen need not wait
    // for: the thread starts once the event loop runs, when start-up has loaded what it loads.
    QTimer::singleShot(0, &m_startLater, [this] { startThread(); });
}

SdlSoundPlayer::~SdlSoundPlayer()
{
    // A player that never started its thread has nothing to stop.
    std::call_once(m_started, [] {});
    if (m_thread == nullptr)
        return;
    {
        const std::lock_guard lock(m_device->mutex);
        m_device->quit = true;
    }
    m_device->changed.notify_all();
    // The thread finishes an opening or closing under way first, then lets SDL's audio go. A
    // sound server that has stopped answering (seen with a PulseAudio stopped by SIGSTOP) would
    // keep it in SDL for good: the program then ends without it, and the thread, holding its
    // own share of what it uses, stays blocked where it is until the process goes.
    bool finished = false;
    {
        std::unique_lock lock(m_device->mutex);
        finished = m_device->changed.wait_for(lock, endWithin, [this] { return m_device->finished; });
    }
    if (finished) {
        SDL_WaitThread(m_thread, nullptr);
        return;
    }
    say("Kestrune: the sound device did not answer within " + QByteArray::number(qint64(endWithin.count()))
        + " ms; ending without waiting for it");
    SDL_DetachThread(m_thread);
}

void SdlSoundPlayer::startThread() const
{
    std::call_once(m_started, [this] {
        // Hints are set here, before any other thread reads them. Without the first, SDL takes
        // over Ctrl-C and kill, which then never end the program. With the second, a file cut
        // short is a file that cannot be played, not a shorter sound.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "strict");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Kestrune");
        // SDL 3 tries PipeWire first, and PipeWire's client library prints its own lines on
        // standard error where it finds no configuration of its own (seen with PipeWire 1.6 on
        // Debian unstable, libpipewire installed without the daemon's files): four lines before
        // the player's one. Nothing is logged unless someone asked for PipeWire's log.
        if (!qEnvironmentVariableIsSet("PIPEWIRE_DEBUG"))
            qputenv("PIPEWIRE_DEBUG", "0");
        // A thread of SDL's own, so that SDL frees what it kept for the thread when it ends.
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
    });
}

bool SdlSoundPlayer::hasDevice() const
{
    startThread();
    std::unique_lock lock(m_device->mutex);
    return m_device->changed.wait_for(lock, checkWithin, [this] { return m_device->checked; }) && !m_device->noDevice;
}

void SdlSoundPlayer::play(const QByteArray& fileName)
{
    // The first request may come before the event loop has run.
    startThread();
    QByteArray reason;
    Samples effect = loadEffect(fileName, reason);
    if (effect == nullptr) {
        if (!m_reportedFiles.contains(fileName)) {
            m_reportedFiles.insert(fileName);
            say("Kestrune: cannot play \"" + fileName + "\" (" + reason + "); playing the default sound instead");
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
        m_device->silentFrom = m_device->requestedAt + startDelay + playingTime(m_device->next->size());
        // Opening, closing or closed: the sound thread (re)opens the device for it.
        if (m_device->state != Device::State::open) {
            m_device->wanted = true;
            wakeThread = true;
        }
    }
    if (wakeThread)
        m_device->changed.notify_all();
}

SdlSoundPlayer::Samples SdlSoundPlayer::loadEffect(const QByteArray& fileName, QByteArray& reason)
{
    struct stat status {};
    if (stat(fileName.constData(), &status) != 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    // A directory or a pipe would never read as a sound, and a pipe could keep the game waiting.
    if (!S_ISREG(status.st_mode)) {
        reason = S_ISDIR(status.st_mode) ? "a directory" : "not a regular file";
        return nullptr;
    }
    const FileIdentity identity {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    const auto found = m_kept.find(fileName);
    if (found != m_kept.end() && found->second.file == identity)
        return found->second.samples;

    Samples samples = readEffect(fileName, reason);
    if (samples == nullptr) {
        m_kept.erase(fileName);
        return nullptr;
    }
    if (m_kept.size() >= effectsKept)
        m_kept.clear();
    m_kept[fileName] = {identity, samples};
    return samples;
}
