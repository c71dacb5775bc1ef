/*
 * Gathers the environment, the runtime directory and SDL's driver list, then leaves the choice to
 * a function that depends on its arguments alone.
 */
#include "audio/AudioDriverChoice.h"

#include <SDL_audio.h>

#include <QFile>

#include <sys/stat.h>

QByteArray chosenAudioDriver(bool playerNamedADriver, bool pipewireSocketExists, const QList<QByteArray>& sdlDrivers)
{
    if (playerNamedADriver || !pipewireSocketExists || !sdlDrivers.contains("pipewire"))
        return {};
    return "pipewire";
}

QByteArray chosenAudioDriver()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat status {};
    // Only a socket counts, not a plain file of that name; an empty runtime directory would make
    // the path /pipewire-0.
    const bool socketThere = !runtime.isEmpty() && ::stat((runtime + "/pipewire-0").constData(), &status) == 0
        && S_ISSOCK(status.st_mode);
    QList<QByteArray> drivers;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
        drivers.append(SDL_GetAudioDriver(i));
    return chosenAudioDriver(!qgetenv("SDL_AUDIODRIVER").isEmpty(), socketThere, drivers);
}
