#include "app/SessionBus.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>

void keepDBusFromLaunchingABus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat status {};
    if (!runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &status) == 0 && S_ISSOCK(status.st_mode))
        return;
    // An address of no transport libdbus knows: every connection to it fails at once, quietly.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}
