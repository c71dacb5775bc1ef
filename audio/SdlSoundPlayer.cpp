#include "audio/SdlSoundPlayer.h"

#include <QTimer>

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

namespace {

// The device plays the effects' own format, so nothing is converted while they sound; a file
// in another format is converted once, when it is read.
constexpr int effectRate = 22050;
constexpr SDL_AudioFormat effectFormat = AUDIO_S16SYS;
constexpr Uint8 effectChannels = 1;
constexpr int bytesPerSecond = effectRate * effectChannels * 2;
// A request is heard from the next callback on: 256 frames at 22050 Hz is 11.6 ms, so held
// fire restarts within 12 ms of every tick.
constexpr Uint16 callbackFrames = 256;
// A device that has just opened plays its first callback at once, while later ones wait behind
// what the sound server has queued. Starting with this many callbacks of silence queues as
// much, so that the first shot of held fire is not heard early and the second late.
constexpr int leadInCallbacks = 1;
constexpr std::size_t effectsKept = 16;

SdlSoundPlayer::Clock::duration playingTime(std::size_t bytes)
{
    return std::chrono::duration_cast<SdlSoundPlayer::Clock::duration>(
        std::chrono::duration<double>(double(bytes) / bytesPerSecond));
}

// One whole line on standard error, with any control character in a file name shown as '?'.
void say(QByteArray line)
{
    for (char& character : line) {
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f)
            character = '?';
    }
    line.append('\n');
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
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
    if (fileFormat.format == effectFormat && fileFormat.channels == effectChannels && fileFormat.freq == effectRate)
        return std::make_shared<const std::vector<Uint8>>(samples, samples + length);

    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, fileFormat.format, fileFormat.channels, fileFormat.freq, effectFormat,
                          effectChannels, effectRate) < 0) {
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
    effect.resize(std::size_t(cvt.len_cvt));
    return std::make_shared<const std::vector<Uint8>>(std::move(effect));
}

} // namespace

bool SdlSoundPlayer::FileIdentity::operator==(const FileIdentity& other) const
{
    return std::tie(device, inode, size, modified.tv_sec, modified.tv_nsec)
        == std::tie(other.device, other.inode, other.size, other.modified.tv_sec, other.modified.tv_nsec);
}

SdlSoundPlayer::SdlSoundPlayer(std::function<void()> defaultSound, std::chrono::milliseconds releaseAfter)
    : m_defaultSound(std::move(defaultSound))
    , m_releaseAfter(releaseAfter)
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
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    // The thread finishes an opening or closing under way first, then lets SDL's audio go.
    SDL_WaitThread(m_thread, nullptr);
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
        auto* player = const_cast<SdlSoundPlayer*>(this);
        // A thread of SDL's own, so that SDL frees what it kept for the thread when it ends.
        m_thread = SDL_CreateThread(
            [](void* player) {
                static_cast<SdlSoundPlayer*>(player)->runDevice();
                return 0;
            },
            "kestrune sound", player);
        if (m_thread == nullptr) {
            say("Kestrune: no sound device (" + QByteArray(SDL_GetError()) + "); playing without sound");
            const std::lock_guard lock(m_mutex);
            player->m_checked = true;
            player->m_noDevice = true;
        }
    });
}

bool SdlSoundPlayer::hasDevice() const
{
    startThread();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_checked; });
    return !m_noDevice;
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
        const std::lock_guard lock(m_mutex);
        if (m_noDevice)
            return;
        // The old effect goes with `effect`, outside the lock, so the callback never waits on it.
        std::swap(m_effect, effect);
        m_position = 0;
        m_silentFrom = Clock::now() + playingTime(m_effect->size());
        if (!m_deviceOpen || m_closing) {
            m_wanted = true;
            wakeThread = true;
        }
    }
    if (wakeThread)
        m_changed.notify_all();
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

void SdlSoundPlayer::runDevice()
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
        found = openDevice();
    if (!found)
        say("Kestrune: no sound device (" + QByteArray(SDL_GetError()) + "); playing without sound");
    {
        const std::lock_guard lock(m_mutex);
        m_checked = true;
        m_noDevice = !found;
    }
    m_changed.notify_all();
    if (!found) {
        // No device: SDL's threads watching for devices go too.
        if (initialised)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }

    bool saidNoDevice = false;
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!m_deviceOpen) {
            if (!m_wanted) {
                m_changed.wait(lock);
                continue;
            }
            m_wanted = false;
            lock.unlock();
            // The sound server may have gone, or another program may hold the sound card; the
            // game goes on silent and tries again at the next request.
            if (!openDevice() && !saidNoDevice) {
                saidNoDevice = true;
                say("Kestrune: no sound device (" + QByteArray(SDL_GetError()) + "); playing without sound");
            }
            lock.lock();
            continue;
        }
        const Clock::time_point releaseAt = m_silentFrom + m_releaseAfter;
        if (Clock::now() < releaseAt) {
            m_changed.wait_until(lock, releaseAt);
            continue;
        }
        lock.unlock();
        closeDevice();
        lock.lock();
    }
    lock.unlock();
    if (m_device != 0)
        closeDevice();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlSoundPlayer::openDevice()
{
    SDL_AudioSpec desired {};
    desired.freq = effectRate;
    desired.format = effectFormat;
    desired.channels = effectChannels;
    desired.samples = callbackFrames;
    desired.callback = &SdlSoundPlayer::fillAudio;
    desired.userdata = this;
    // No changes allowed: should the hardware want another format, SDL converts on its side.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
    if (m_device == 0)
        return false;
    {
        const std::lock_guard lock(m_mutex);
        m_deviceOpen = true;
        m_leadInLeft = leadInCallbacks;
        // A request made while the device opened is heard whole from now on.
        m_wanted = false;
        if (m_effect != nullptr)
            m_silentFrom = std::max(m_silentFrom, Clock::now() + playingTime(m_effect->size() - m_position)
                                                      + leadInCallbacks * playingTime(callbackFrames * 2));
    }
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SdlSoundPlayer::closeDevice()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    // Returns once SDL's thread for the device has ended: two callbacks' time on a desktop.
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    const std::lock_guard lock(m_mutex);
    m_closing = false;
    m_deviceOpen = false;
}

void SdlSoundPlayer::fillAudio(void* userdata, Uint8* stream, int length)
{
    // Runs on SDL's thread for the device.
    auto* player = static_cast<SdlSoundPlayer*>(userdata);
    const std::size_t wanted = std::size_t(length);
    std::size_t count = 0;
    {
        const std::lock_guard lock(player->m_mutex);
        if (player->m_leadInLeft > 0) {
            --player->m_leadInLeft;
        } else if (player->m_effect != nullptr && !player->m_closing) {
            count = std::min(wanted, player->m_effect->size() - player->m_position);
            std::memcpy(stream, player->m_effect->data() + player->m_position, count);
            player->m_position += count;
        }
    }
    // Signed 16-bit silence is zero.
    std::memset(stream + count, 0, wanted - count);
}
