#include "app/SilentWaylandDisplay.h"

#include "game/StandardError.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A compositor answers a round trip in a millisecond or so, and within this when busy.
constexpr int RoundTripBoundMilliseconds = 2000;

bool isWayland(const QByteArray& platform)
{
    return platform.startsWith("wayland"); // "wayland", "wayland-egl", "wayland:options"
}

struct PlatformsToTry
{
    bool wayland = false; // Wayland comes first
    QByteArrayList afterWayland;
};

PlatformsToTry platformsQtTries(const QByteArray& asked, bool x11DisplayOnTheCommandLine)
{
    PlatformsToTry platforms;
    if (!asked.isEmpty()) {
        // Where another comes first, Wayland is Qt's to try only if that one fails.
        for (const QByteArray& platform : asked.split(';')) {
            if (isWayland(platform) && platforms.afterWayland.isEmpty())
                platforms.wayland = true;
            else if (!platform.isEmpty() && !isWayland(platform))
                platforms.afterWayland << platform;
        }
        return platforms;
    }
    // Qt's own choice: Wayland where its display is named or the session is Wayland's, and
    // then X11 where DISPLAY is set. With no DISPLAY, X11 cannot start, and a Wayland display
    // is the only one there could be.
    const bool hasX11 = x11DisplayOnTheCommandLine || !qEnvironmentVariableIsEmpty("DISPLAY");
    platforms.wayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland" || !hasX11;
    if (hasX11)
        platforms.afterWayland << "xcb";
    return platforms;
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

enum class Answer { Answers, Silent, CannotTell };

// Waits for the first bytes of the display's reply to a wl_display.sync, within the deadline.
// Written by hand, as the core protocol fixes it (object 1, opcode 0, a new id; host byte
// order), rather than through libwayland-client, whose round trip has no bound and could only
// be left behind on a thread of its own, holding the connection.
Answer roundTrip(int socket, const QDeadlineTimer& deadline)
{
    const std::uint32_t sync[3] = {1, (12u << 16) | 0u, 2};
    if (::send(socket, sync, sizeof sync, MSG_NOSIGNAL) != ssize_t(sizeof sync))
        return Answer::Silent; // a peer gone, or one that reads nothing at all
    pollfd reply{socket, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&reply, 1, int(deadline.remainingTime()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || !(reply.revents & POLLIN))
        return Answer::Silent;
    char byte;
    return ::recv(socket, &byte, 1, MSG_DONTWAIT) > 0 ? Answer::Answers : Answer::Silent;
}

Answer askDisplay(const QString& socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path))
        return Answer::Silent; // the Wayland client library refuses such a name too
    std::memcpy(address.sun_path, path.constData(), path.size());

    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return Answer::CannotTell;
    const QDeadlineTimer deadline(RoundTripBoundMilliseconds);
    Answer answer = Answer::CannotTell;
    for (;;) {
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            answer = roundTrip(socket, deadline);
            break;
        }
        const int error = errno;
        // A backlog that is full: a compositor that takes no connections now may take one soon.
        if (error == EAGAIN && !deadline.hasExpired()) {
            QThread::msleep(20);
            continue;
        }
        // No such file, a file that is not a socket, a socket nobody listens at, no permission:
        // the Wayland client library fails there too.
        const bool gone = error == EAGAIN || error == ENOENT || error == ECONNREFUSED || error == ENOTSOCK
            || error == EACCES || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG || error == EPROTOTYPE;
        answer = gone ? Answer::Silent : Answer::CannotTell;
        break;
    }
    ::close(socket);
    return answer;
}

// WAYLAND_SOCKET hands over a connection made by whoever started the game; not one to send a
// request of ours on, but one that must at least be open.
bool handsOverAnOpenSocket(const QByteArray& descriptor)
{
    bool isNumber = false;
    const int socket = descriptor.toInt(&isNumber);
    struct stat status{};
    return isNumber && socket >= 0 && ::fstat(socket, &status) == 0 && S_ISSOCK(status.st_mode);
}

} // namespace

SilentWaylandDisplay::SilentWaylandDisplay(const CommandLine& commandLine)
{
    const bool named = !commandLine.platform().isEmpty();
    const PlatformsToTry platforms = platformsQtTries(named ? commandLine.platform().toLocal8Bit() : qgetenv("QT_QPA_PLATFORM"),
                                                      commandLine.namesTheX11Display());
    if (!platforms.wayland)
        return;
    const QByteArray handedOver = qgetenv("WAYLAND_SOCKET");
    QString silentDisplay;
    if (!handedOver.isNull()) {
        if (handsOverAnOpenSocket(handedOver))
            return;
        silentDisplay = QStringLiteral("WAYLAND_SOCKET=\"%1\" (no connection open there)").arg(QString::fromLocal8Bit(handedOver));
    } else {
        const QString socketPath = waylandSocketPath();
        if (askDisplay(socketPath) != Answer::Silent)
            return;
        silentDisplay = socketPath.isEmpty() ? QStringLiteral("\"%1\" (XDG_RUNTIME_DIR %2)")
                                                   .arg(waylandDisplayName(), qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                                                                                  ? QStringLiteral("is not a full path")
                                                                                  : QStringLiteral("is not set"))
                                             : QStringLiteral("\"%1\"").arg(socketPath);
    }
    if (platforms.afterWayland.isEmpty()) {
        m_leavesNoDisplay = true;
        return;
    }
    // The player's list is gone down as Qt would: -platform wins over the variable.
    if (named)
        m_platformsInstead = platforms.afterWayland.join(';');
    else
        qputenv("QT_QPA_PLATFORM", platforms.afterWayland.join(';'));
    m_silentDisplay = silentDisplay;
}

void SilentWaylandDisplay::tellWhereTheWindowOpened() const
{
    if (m_silentDisplay.isEmpty())
        return;
    sayLine(QStringLiteral("Kestrune: no Wayland display answers at %1; the window opens on %2")
                .arg(m_silentDisplay, platformDescription(QGuiApplication::platformName())));
}
