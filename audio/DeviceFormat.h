#pragma once
// The one format the sound device plays, and the developer's knobs for its buffer and hold.

#include <SDL_audio.h>

#include <QByteArray>
#include <QList>

#include <chrono>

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

// How the device is driven. The defaults are the game's; the benchmark measures others through
// two developer knobs, read once at start:
//   KESTRUNE_SOUND_BUFFER_FRAMES  frames a callback, a power of two from 64 to 8192 (512)
//   KESTRUNE_SOUND_HOLD_MS        how long the device stays open after the last sound,
//                                 0 to 60000 ms (2000)
// A value outside its bounds is said in one line and the default used.
struct DeviceSettings
{
    // 512 frames at 44100 Hz, 11.6 ms a callback: what the server's queue holds stays short,
    // and PulseAudio spends a third of what 256 frames cost it.
    static constexpr int defaultCallbackFrames = 512;
    // Long enough that held fire and the explosions of a wave keep one stream; short enough
    // that a silent game holds none.
    static constexpr std::chrono::milliseconds defaultHoldTime {2000};

    int callbackFrames = defaultCallbackFrames;
    std::chrono::milliseconds holdTime = defaultHoldTime;
    // What was wrong with the knobs, one line each, for the caller to say.
    QList<QByteArray> complaints;

    // From the knobs' values as the environment holds them (empty: not set).
    static DeviceSettings fromKnobs(const QByteArray& bufferFrames, const QByteArray& holdMilliseconds);
};

// The knobs of this process, read from the environment once, at the first call.
const DeviceSettings& deviceSettings();
