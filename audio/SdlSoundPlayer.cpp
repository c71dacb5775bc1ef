#include "audio/SdlSoundPlayer.h"

#include "audio/AudioDriverChoice.h"
#include "audio/SoundDevice.h"
#include "game/StandardError.h"

#include <SDL.h>

#include <utility>

SdlSoundPlayer::SdlSoundPlayer(std::function<void()> defaultSound, std::optional<std::chrono::milliseconds> releaseAfter,
                               std::function<void()> releasing)
    : m_defaultSound(std::move(defaultSound))
    , m_device(std::make_shared<SoundDevice>(releaseAfter ? releaseAfter : deviceSettings().holdTime, std::move(releasing),
                                             deviceSettings().callbackFrames))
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
    // PulseAudio's client library prints its own lines on standard error about things the game
    // goes on through: under a file-size limit (ulimit -f) its shared memory cannot be sized
    // ("ftruncate() failed: File too large", PulseAudio 16 and 17), so it sends the sound over
    // its socket instead. Its lines go to the system log, unless someone asked for its log.
    if (!qEnvironmentVariableIsSet("PULSE_LOG") && !qEnvironmentVariableIsSet("PULSE_LOG_SYSLOG")
        && !qEnvironmentVariableIsSet("PULSE_LOG_JOURNAL"))
        qputenv("PULSE_LOG_SYSLOG", "1");
    // Reaching the sound server takes a few round trips, which happen on the thread while the
    // game starts.
    m_thread = SoundDevice::startThread(m_device);
}

SdlSoundPlayer::~SdlSoundPlayer()
{
    if (m_thread == nullptr)
        return;
    // The thread finishes a call to the server under way first, then lets SDL's audio go. The
    // program ends at once all the same: a device is closed after it, and a server that has
    // stopped answering (seen with a PulseAudio stopped by SIGSTOP), which would keep the thread
    // in SDL for good, is given endWithin from the start of the call. The thread holds its own
    // share of what it uses, and stays where it is until the process goes.
    switch (m_device->end(endWithin)) {
    case SoundDevice::Ending::finished:
        SDL_WaitThread(m_thread, nullptr);
        return;
    case SoundDevice::Ending::unanswered:
        sayLine("Kestrune: the sound device did not answer within " + QByteArray::number(qint64(endWithin.count()))
                + " ms; ending without waiting for it");
        break;
    case SoundDevice::Ending::closing:
        break;
    }
    SDL_DetachThread(m_thread);
}

bool SdlSoundPlayer::hasDevice() const
{
    return m_device->hasDevice(checkWithin);
}

void SdlSoundPlayer::play(const QByteArray& fileName)
{
    QByteArray reason;
    SoundEffects::Samples effect = m_effects.load(fileName, reason);
    if (effect == nullptr) {
        if (!m_reportedFiles.contains(fileName)) {
            m_reportedFiles.insert(fileName);
            sayLine("Kestrune: cannot play \"" + fileName + "\" (" + reason + "); playing the default sound instead");
        }
        if (m_defaultSound)
            m_defaultSound();
        return;
    }
    m_device->request(std::move(effect));
}
