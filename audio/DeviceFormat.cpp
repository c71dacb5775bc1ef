/*
 * Turns two knob strings into optional settings and complaints; an empty or refused knob leaves
 * its optional unset, so the driver's default applies later.
 */
#include "audio/DeviceFormat.h"

#include "game/StandardError.h"

int DeviceSettings::defaultCallbackFrames(QByteArrayView driver)
{
    return driver == "pipewire" ? 256 : 512;
}

std::chrono::milliseconds DeviceSettings::defaultHoldTime(QByteArrayView driver)
{
    return driver == "pipewire" ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(250);
}

DeviceSettings DeviceSettings::fromKnobs(const QByteArray& bufferFrames, const QByteArray& holdMilliseconds)
{
    DeviceSettings settings;
    if (!bufferFrames.isEmpty()) {
        bool ok = false;
        const int frames = bufferFrames.toInt(&ok);
        // Clearing the lowest set bit leaves 0 only for a power of two: 512 & 511 is 0, 768 & 767
        // is 512. Zero would pass too, but the lower bound stops it.
        if (ok && frames >= 64 && frames <= 8192 && (frames & (frames - 1)) == 0)
            settings.callbackFrames = frames;
        else
            settings.complaints.append("Kestrune: KESTRUNE_SOUND_BUFFER_FRAMES=" + bufferFrames
                                      + " is not a power of two from 64 to 8192; using the game's own buffer size");
    }
    if (!holdMilliseconds.isEmpty()) {
        bool ok = false;
        const int milliseconds = holdMilliseconds.toInt(&ok);
        // Zero is a valid hold, so ok must tell it from unreadable text, for which toInt() also
        // returns 0.
        if (ok && milliseconds >= 0 && milliseconds <= 60000)
            settings.holdTime = std::chrono::milliseconds(milliseconds);
        else
            settings.complaints.append("Kestrune: KESTRUNE_SOUND_HOLD_MS=" + holdMilliseconds
                                      + " is not a time from 0 to 60000 ms; using the game's own hold");
    }
    return settings;
}

const DeviceSettings& deviceSettings()
{
    // A local static is initialised once even if threads race here, so no complaint is repeated.
    static const DeviceSettings settings = [] {
        DeviceSettings read = DeviceSettings::fromKnobs(qgetenv("KESTRUNE_SOUND_BUFFER_FRAMES"),
                                                        qgetenv("KESTRUNE_SOUND_HOLD_MS"));
        for (const QByteArray& line : read.complaints)
            sayLine(line);
        return read;
    }();
    return settings;
}
