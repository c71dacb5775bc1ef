#include "audio/SoundDevice.h"

#include "audio/DeviceFormat.h"
#include "audio/SdlAudio.h"
#include "game/StandardError.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

namespace {

using namespace DeviceFormat;
using Clock = SoundDevice::Clock;
using Samples = SoundDevice::Samples;

// How often an open device is looked at, to notice that the server has lost it.
constexpr std::chrono::milliseconds watchEvery {250};

// Past the end's bound, the sound thread is given this much longer at a time while the program
// uses CPU (at least a hundredth of it; the caller of end() is asleep): SDL's start and end
// under an emulator (qemu-user, s390x) take seconds of work on SDL's own threads, where a server
// that does not answer leaves them all asleep.
constexpr std::chrono::milliseconds workingLook {100};
constexpr std::chrono::nanoseconds workingAtLeast {1'000'000};
// However much it works, the end waits no longer than this many times its bound.
constexpr int workingBoundTimes = 20;

std::chrono::nanoseconds processCpuTime()
{
    timespec spent {};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent) != 0)
        return std::chrono::nanoseconds::zero();
    return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
}

Clock::duration playingTime(std::size_t bytes)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(bytes) / bytesPerSecond));
}

void sayNoDevice()
{
    sayLine("Kestrune: no sound device (" + QByteArray(SDL_GetError()) + "); playing without sound");
}

} // namespace

SoundDevice::SoundDevice(std::optional<std::chrono::milliseconds> releaseAfter, std::function<void()> releasing,
                         std::optional<int> callbackFrames)
    : askedReleaseAfter(releaseAfter)
    , releasing(std::move(releasing))
    , askedCallbackFrames(callbackFrames)
    , releaseAfter(releaseAfter.value_or(DeviceSettings::defaultHoldTime({})))
    , callbackFrames(callbackFrames.value_or(DeviceSettings::defaultCallbackFrames({})))
    , timeline(rate, this->callbackFrames)
{
}

SDL_Thread* SoundDevice::startThread(const std::shared_ptr<SoundDevice>& device)
{
    // A thread of SDL's own, so that SDL frees what it kept for the thread when it ends.
    auto* shared = new std::shared_ptr<SoundDevice>(device);
    SDL_Thread* thread = SDL_CreateThread(
        [](void* shared) {
            const std::unique_ptr<std::shared_ptr<SoundDevice>> device(static_cast<std::shared_ptr<SoundDevice>*>(shared));
            (*device)->run();
            return 0;
        },
        "kestrune sound", shared);
    if (thread == nullptr) {
        delete shared;
        sayNoDevice();
        const std::lock_guard lock(device->mutex);
        device->checked = true;
        device->noDevice = true;
    }
    return thread;
}

bool SoundDevice::hasDevice(std::chrono::milliseconds within)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, within, [this] { return checked; }) && !noDevice;
}

void SoundDevice::request(Samples effect)
{
    bool wakeThread = false;
    {
        const std::lock_guard lock(mutex);
        if (noDevice)
            return;
        // A request not yet heard goes with `effect`, outside the lock, so the callback never
        // waits on it; the callback places this one on the device's timeline.
        std::swap(next, effect);
        nextStart = -1;
        requestedAt = Clock::now();
        silentFrom = requestedAt + timeline.startDelay() + playingTime(next->size());
        // Opening, closing or closed: the sound thread (re)opens the device for it.
        if (state != State::open) {
            wanted = true;
            wakeThread = true;
        }
    }
    if (wakeThread)
        changed.notify_all();
}

SoundDevice::Ending SoundDevice::end(std::chrono::milliseconds within)
{
    {
        const std::lock_guard lock(mutex);
        quit = true;
    }
    changed.notify_all();
    std::unique_lock lock(mutex);
    // The thread's CPU time when last looked at past the bound, and when that was.
    std::optional<std::pair<std::chrono::nanoseconds, Clock::time_point>> spentBefore;
    for (;;) {
        if (finished)
            return Ending::finished;
        if (inClose)
            return Ending::closing;
        const Clock::time_point now = Clock::now();
        if (serverCallSince && now >= *serverCallSince + within) {
            if (now >= *serverCallSince + within * workingBoundTimes)
                return Ending::unanswered;
            if (!spentBefore || now >= spentBefore->second + workingLook) {
                const std::chrono::nanoseconds spent = processCpuTime();
                if (spentBefore && spent - spentBefore->first < workingAtLeast)
                    return Ending::unanswered;
                spentBefore = std::pair(spent, now);
            }
            changed.wait_until(lock, spentBefore->second + workingLook);
            continue;
        }
        // Between two calls the thread is not waiting on anyone, and goes on at once.
        changed.wait_until(lock, serverCallSince ? *serverCallSince + within : now + std::chrono::milliseconds(10));
    }
}

void SoundDevice::callingServer(std::optional<Clock::time_point> since)
{
    {
        const std::lock_guard lock(mutex);
        serverCallSince = since;
    }
    changed.notify_all();
}

void SoundDevice::run()
{
    // Waiting for an earlier player's thread to let SDL's audio go is waiting on its server.
    callingServer(Clock::now());
    const std::lock_guard inUse(SdlAudio::inUse());
    // Opening the device is what the first sound after a silence waits for, busy machine or not.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    SdlAudio::keepAlsaQuiet();
    const char* hinted = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    const bool ownChoice = hinted != nullptr && qgetenv("SDL_AUDIODRIVER").isEmpty();
    bool found = SdlAudio::start(ownChoice ? QByteArray(hinted) : QByteArray());
    audioStarted = found;
    if (found) {
        startedDriver = SDL_GetCurrentAudioDriver();
        releaseAfter = askedReleaseAfter.value_or(DeviceSettings::defaultHoldTime(startedDriver));
        callbackFrames = askedCallbackFrames.value_or(DeviceSettings::defaultCallbackFrames(startedDriver));
        const std::lock_guard lock(mutex);
        timeline = SoundTimeline(rate, callbackFrames);
    }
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
                if (!audioStarted)
                    audioStarted = SdlAudio::startAgain(startedDriver);
                const bool opened = audioStarted && open();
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
            const bool stopped = SdlAudio::outputLost(id, listedAtOpen);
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
            if (gone) {
                // SDL 2.32's PulseAudio driver (Debian 13) and SDL 3's keep one connection to
                // the server for every device: once the server is gone, no device opens on it
                // again. SDL's audio starts afresh, on a new connection, for the next request.
                callingServer(Clock::now());
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                audioStarted = false;
                callingServer(std::nullopt);
            }
            lock.lock();
        }
        const bool wasOpen = state == State::open;
        if (wasOpen)
            state = State::closing;
        lock.unlock();
        // Returns once SDL's thread for the device has ended, which SDL 2.26's PulseAudio driver
        // wakes only when the server next asks for sound: up to a second through a sink that
        // nobody paces. The player's end does not wait for it.
        if (wasOpen)
            close();
    }
    // No device: SDL's threads watching for devices go too.
    if (audioStarted) {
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

bool SoundDevice::open()
{
    SDL_AudioSpec desired {};
    desired.freq = rate;
    desired.format = format;
    desired.channels = channels;
    desired.samples = Uint16(callbackFrames);
    desired.callback = &SoundDevice::fill;
    desired.userdata = this;
    // No changes allowed: should the hardware want another format, SDL converts on its side.
    id = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
    if (id == 0)
        return false;
    listedAtOpen = SDL_GetNumAudioDevices(0);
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
    // What an output lost before this device opened said is not of this device.
    SDL_FlushEvent(SDL_AUDIODEVICEREMOVED);
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void SoundDevice::close()
{
    {
        const std::lock_guard lock(mutex);
        inClose = true;
    }
    changed.notify_all();
    SDL_CloseAudioDevice(id);
    id = 0;
    const std::lock_guard lock(mutex);
    state = State::closed;
    inClose = false;
}

void SoundDevice::fill(void* userdata, Uint8* stream, int length)
{
    // Runs on SDL's thread for the device.
    auto* device = static_cast<SoundDevice*>(userdata);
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
    if (device->next == nullptr && (device->effect == nullptr || device->position >= device->effect->size()))
        device->timeline.nothingSounding();
}
