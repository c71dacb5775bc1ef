#pragma once
// The one format the sound device plays, and the developer's knobs for its buffer and hold.

#include <SDL_audio.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <chrono>
#include <optional>

namespace DeviceFormat {

// A file in another format is converted once, when it is read, so nothing is converted while
// the effects sound. It is the least SDL 3 opens a playback device at (SDL 3.4, through Debian
// unstable's sdl2-compat): asked for the effects' own 22050 Hz mono, it opened 44100 Hz stereo
// and converted every callback on its device thread. SDL 2 opens what it is asked for.
constexpr int rate = 44100;
constexpr SDL_AudioFormat format = AUDIO_S16SYS;
constexpr Uint8 channels = 2;
constexpr int bytesPerFrame = channels * 2;
constexpr int bytesPerSecond = rate * bytesPerFrame;

} // namespace DeviceFormat

// How the device is driven. The defaults are the game's, for the SDL driver that started; the
// benchmark measures others through two developer knobs, read once at start:
//   KESTRUNE_SOUND_BUFFER_FRAMES  frames a callback, a power of two from 64 to 8192
//   KESTRUNE_SOUND_HOLD_MS        how long the device stays open after the last sound,
//                                 0 to 60000 ms
// A value outside its bounds is said in one line and the game's own used.
struct DeviceSettings
{
    // Frames a callback, at 44100 Hz. Through PulseAudio 512 (11.6 ms): a shot heard 22.7 ms
    // after its request, where 256 frames gave 11.1 ms but cost the server three times as
    // much while sounding (47.5 ms of CPU a second against 14.7) and 1024 gave 42.9 ms.
    // Through SDL's own PipeWire driver 256: 20.7 ms, against 26.6 at 512, for 4.6 ms more of
    // the game's CPU a second and nothing more of the server's.
    static int defaultCallbackFrames(QByteArrayView driver);
    // How long the device stays open after the last sound. Holding a silent device costs
    // PulseAudio and the game about 47 ms of CPU a second at 512 frames, and opening one again
    // 1.5 ms and next to no CPU: a quarter of a second, which keeps held fire and the
    // explosions of a wave on one stream. Through PipeWire holding costs the game about 20 ms
    // a second and an opening with its closing 16.5 ms and 8 ms of waiting: a second.
    static std::chrono::milliseconds defaultHoldTime(QByteArrayView driver);

    // What the knobs asked for; none: the game's own for the driver.
    std::optional<int> callbackFrames;
    std::optional<std::chrono::milliseconds> holdTime;
    // What was wrong with the knobs, one line each, for the caller to say.
    QList<QByteArray> complaints;

    int callbackFramesFor(QByteArrayView driver) const { return callbackFrames.value_or(defaultCallbackFrames(driver)); }
    std::chrono::milliseconds holdTimeFor(QByteArrayView driver) const { return holdTime.value_or(defaultHoldTime(driver)); }

    // From the knobs' values as the environment holds them (empty: not set).
    static DeviceSettings fromKnobs(const QByteArray& bufferFrames, const QByteArray& holdMilliseconds);
};

// The knobs of this process, read from the environment once, at the first call.
const DeviceSettings& deviceSettings();
