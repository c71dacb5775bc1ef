#include "app/SilentWaylandDisplay.h"

#include "game/StandardError.h"

#include <QByteArrayList>
#include <QFile>
#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool isWayland(const QByteArray& platform)
{
    return platform.startsWith("wayland"); // "wayland", "wayland-egl", "wayland:options"
}

// The platforms Qt would try, Wayland left out: empty where Wayland is not among them or
// nothing would be left to try.
QByteArrayList platformsAfterWayland()
{
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    if (!asked.isEmpty()) {
        QByteArrayList rest;
        bool hadWayland = false;
        for (const QByteArray& platform : asked.split(';')) {
            if (isWayland(platform))
                hadWayland = true;
            else if (!platform.isEmpty())
                rest << platform;
        }
        return hadWayland ? rest : QByteArrayList();
    }
    // Qt's own choice: Wayland where its display is named or the session is Wayland's, and
    // then X11 where DISPLAY is set.
    const bool waylandFirst = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (waylandFirst && !qEnvironmentVariableIsEmpty("DISPLAY"))
        return {"xcb"};
    return {};
}

QString platformDescription(const QString& platform)
{
    return platform == u"xcb" ? QStringLiteral("X11") : platform;
}

QString waylandDisplayName()
{
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? QStringLiteral("wayland-0")
                                                          : qEnvironmentVariable("WAYLAND_DISPLAY");
}

// Where the Wayland client library looks for the display: the display's name, in
// $XDG_RUNTIME_DIR unless it is a full path; empty where there is no such place.
QString waylandSocketPath()
{
    const QString name = waylandDisplayName();
    if (name.startsWith(u'/'))
        return name;
    // The Wayland client library takes no relative runtime directory either.
    const QString runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDirectory.startsWith(u'/'))
        return {};
    return runtimeDirectory + u'/' + name;
}

// Whether something listens at the socket; never waits.
bool answers(const QString& socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path))
        return false; // the Wayland client library refuses such a name too
    std::memcpy(address.sun_path, path.constData(), path.size());

    // Non-blocking: a compositor too busy to take the connection at once answers EAGAIN,
    // which counts as there, and is then Qt's to wait for.
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return true; // cannot tell: Qt decides
    const bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    ::close(socket);
    if (connected)
        return true;
    // No such file, a file that is not a socket, a socket nobody listens at, no permission:
    // the Wayland client library fails there too.
    return !(error == ENOENT || error == ECONNREFUSED || error == ENOTSOCK || error == EACCES
             || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG || error == EPROTOTYPE);
}

} // namespace

SilentWaylandDisplay::SilentWaylandDisplay(bool platformNamedOnTheCommandLine)
{
    // WAYLAND_SOCKET hands over a connection made by whoever started the game.
    if (platformNamedOnTheCommandLine || qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return;
    const QByteArrayList rest = platformsAfterWayland();
    if (rest.isEmpty())
        return;
    const QString socketPath = waylandSocketPath();
    if (answers(socketPath))
        return;
    qputenv("QT_QPA_PLATFORM", rest.join(';'));
    m_silentSocket = socketPath;
    if (socketPath.isEmpty()) {
        m_silentSocket = QStringLiteral("%1 (XDG_RUNTIME_DIR %2)")
                             .arg(waylandDisplayName(),
                                  qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? QStringLiteral("is not a full path")
                                                                               : QStringLiteral("is not set"));
    }
}

void SilentWaylandDisplay::tellWhereTheWindowOpened() const
{
    if (m_silentSocket.isEmpty())
        return;
    sayLine(QStringLiteral("Kestrune: no Wayland display answers at \"%1\"; the window opens on %2")
                .arg(m_silentSocket, platformDescription(QGuiApplication::platformName())));
}
