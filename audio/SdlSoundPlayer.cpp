#include "audio/SdlSoundPlayer.h"

#include <QByteArray>
#include <QTimer>

#include <SDL.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

namespace {

// The effects are made at this rate, so the device usually needs no resampling.
constexpr int effectRate = 22050;
// 512 frames at 22050 Hz is 23 ms: short enough that a restart is heard at once.
constexpr Uint16 callbackFrames = 512;

// With the space bar held the tick asks for the same file twenty times a second. Reading and
// converting it each time cost more than the rest of the tick, so each file's sound is kept,
// for the device format it was converted to, as long as the file on disk stays the same one.
struct FileIdentity
{
    dev_t device;
    ino_t inode;
    off_t size;
    long long modifiedSeconds;
    long modifiedNanoseconds;
    auto tied() const { return std::tie(device, inode, size, modifiedSeconds, modifiedNanoseconds); }
    bool operator==(const FileIdentity& other) const { return tied() == other.tied(); }
};

struct KeptEffect
{
    FileIdentity file;
    SDL_AudioFormat format;
    Uint8 channels;
    int rate;
    std::vector<Uint8> samples;
};

// By file name; the game has two sounds.
std::map<QByteArray, KeptEffect>& keptEffects()
{
    static std::map<QByteArray, KeptEffect> effects;
    return effects;
}
constexpr std::size_t effectsKept = 16;

bool identify(const QByteArray& fileName, FileIdentity& identity)
{
    struct stat status {};
    if (stat(fileName.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    identity = {status.st_dev, status.st_ino, status.st_size, static_cast<long long>(status.st_mtim.tv_sec),
                status.st_mtim.tv_nsec};
    return true;
}

// The file's sound in the device's format; without a device, only whether SDL can read it.
bool readEffect(const QByteArray& fileName, SDL_AudioDeviceID device, const SDL_AudioSpec& deviceFormat,
                std::vector<Uint8>& effect)
{
    SDL_AudioSpec fileFormat {};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(fileName.constData(), &fileFormat, &samples, &length) == nullptr)
        return false;
    if (device == 0) {
        // Nothing to convert for: the file is good, and it stays silent.
        SDL_FreeWAV(samples);
        return true;
    }

    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, fileFormat.format, fileFormat.channels, fileFormat.freq,
                          deviceFormat.format, deviceFormat.channels, deviceFormat.freq) < 0) {
        SDL_FreeWAV(samples);
        return false;
    }
    effect.resize(std::size_t(length) * std::size_t(std::max(cvt.len_mult, 1)));
    std::memcpy(effect.data(), samples, length);
    SDL_FreeWAV(samples);
    if (cvt.needed) {
        cvt.buf = effect.data();
        cvt.len = int(length);
        if (SDL_ConvertAudio(&cvt) != 0)
            return false;
        effect.resize(std::size_t(cvt.len_cvt));
    }
    return true;
}

} // namespace

SdlSoundPlayer::SdlSoundPlayer(std::function<void()> defaultSound)
    : m_defaultSound(std::move(defaultSound))
{
    // Reaching the sound server takes a few round trips, which the title screen need not wait
    // for. The device opens on a thread once the event loop runs, when the program's start-up
    // has loaded what it loads; the first sound waits for it if it comes earlier.
    QTimer::singleShot(0, &m_openLater, [this] { startOpening(); });
}

void SdlSoundPlayer::startOpening() const
{
    std::call_once(m_started, [this] {
        // A thread of SDL's own, so that SDL frees what it kept for the thread when it ends.
        m_opening = SDL_CreateThread(
            [](void* player) {
                static_cast<SdlSoundPlayer*>(player)->openDevice();
                return 0;
            },
            "kestrune sound", const_cast<SdlSoundPlayer*>(this));
        if (m_opening == nullptr)
            const_cast<SdlSoundPlayer*>(this)->openDevice();
    });
}

void SdlSoundPlayer::waitForDevice() const
{
    startOpening();
    std::call_once(m_opened, [this] {
        if (m_opening != nullptr)
            SDL_WaitThread(m_opening, nullptr);
    });
}

void SdlSoundPlayer::openDevice()
{
    // Without this SDL takes over Ctrl-C and kill, which then never end the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;
    m_audioInitialised = true;

    SDL_AudioSpec desired {};
    desired.freq = effectRate;
    desired.format = AUDIO_S16SYS;
    desired.channels = 1;
    desired.samples = callbackFrames;
    desired.callback = &SdlSoundPlayer::fillAudio;
    desired.userdata = this;
    // Rate and channels follow the device, so SDL adds no conversion stage of its own;
    // each effect is converted once, when it is loaded. The buffer stays small.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &desired, &m_deviceFormat,
                                   SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (m_device != 0) {
        SDL_PauseAudioDevice(m_device, 0);
    } else {
        // No device: the game stays silent, and SDL's threads watching for devices go too.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_audioInitialised = false;
    }
}

SdlSoundPlayer::~SdlSoundPlayer()
{
    // A player that never got to open its device has nothing to close.
    std::call_once(m_started, [] {});
    waitForDevice();
    if (m_device != 0)
        SDL_CloseAudioDevice(m_device);
    if (m_audioInitialised)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlSoundPlayer::hasDevice() const
{
    waitForDevice();
    return m_device != 0;
}

void SdlSoundPlayer::play(const QByteArray& path)
{
    waitForDevice();
    std::vector<Uint8> effect;
    if (!loadEffect(path, effect)) {
        if (m_defaultSound)
            m_defaultSound();
        return;
    }
    if (m_device == 0)
        return;

    SDL_LockAudioDevice(m_device);
    m_effect.swap(effect);
    m_position = 0;
    SDL_UnlockAudioDevice(m_device);
    // The old effect is freed here, outside the lock, so the audio thread never waits on it.
}

bool SdlSoundPlayer::loadEffect(const QByteArray& fileName, std::vector<Uint8>& effect) const
{
    FileIdentity identity {};
    const bool identified = identify(fileName, identity);
    auto& kept = keptEffects();
    if (identified) {
        const auto found = kept.find(fileName);
        if (found != kept.end() && found->second.file == identity && found->second.format == m_deviceFormat.format
            && found->second.channels == m_deviceFormat.channels && found->second.rate == m_deviceFormat.freq) {
            effect = found->second.samples;
            return true;
        }
    }
    if (!readEffect(fileName, m_device, m_deviceFormat, effect))
        return false;
    if (identified) {
        if (kept.size() >= effectsKept)
            kept.clear();
        kept[fileName] = {identity, m_deviceFormat.format, m_deviceFormat.channels, m_deviceFormat.freq, effect};
    }
    return true;
}

void SdlSoundPlayer::fillAudio(void* userdata, Uint8* stream, int length)
{
    // Runs on SDL's audio thread, which holds the device lock meanwhile.
    auto* player = static_cast<SdlSoundPlayer*>(userdata);
    const std::size_t wanted = std::size_t(length);
    const std::size_t count = std::min(wanted, player->m_effect.size() - player->m_position);
    if (count > 0) {
        std::memcpy(stream, player->m_effect.data() + player->m_position, count);
        player->m_position += count;
    }
    std::memset(stream + count, player->m_deviceFormat.silence, wanted - count);
}
