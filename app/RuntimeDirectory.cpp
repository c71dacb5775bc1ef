#include "app/RuntimeDirectory.h"

#include "game/StandardError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the directory cannot be this user's runtime directory; empty where it can.
QString whyNotOurs(const QByteArray& directory)
{
    if (!directory.startsWith('/'))
        return QStringLiteral("is not a full path");
    struct stat status{};
    if (::stat(directory.constData(), &status) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("is not a directory");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("belongs to uid %1, not to this user (uid %2)").arg(status.st_uid).arg(::geteuid());
    return {};
}

// Qt's own fallback: QDir::tempPath()/runtime-USER, mode 700.
QByteArray fallbackDirectory()
{
    const passwd* user = ::getpwuid(::geteuid());
    const QByteArray name = user ? QByteArray(user->pw_name) : QByteArray::number(::geteuid());
    const QByteArray directory = QFile::encodeName(QDir::tempPath()) + "/runtime-" + name;
    if (::mkdir(directory.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return whyNotOurs(directory).isEmpty() ? directory : QByteArray();
}

} // namespace

void useARuntimeDirectoryOfOurOwn()
{
    const QByteArray named = qgetenv("XDG_RUNTIME_DIR");
    const bool isSet = !named.isEmpty();
    const QString why = isSet ? whyNotOurs(named) : QString();
    if (isSet && why.isEmpty())
        return;
    const QByteArray fallback = fallbackDirectory();
    if (fallback.isEmpty())
        return; // nothing better: Qt's own lines say what it finds
    qputenv("XDG_RUNTIME_DIR", fallback);
    // A Wayland display named in the old directory is still looked for there, by its full path.
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (isSet && named.startsWith('/') && !display.isEmpty() && !display.startsWith('/'))
        qputenv("WAYLAND_DISPLAY", named + '/' + display);
    if (isSet) {
        sayLine(QStringLiteral("Kestrune: XDG_RUNTIME_DIR \"%1\" %2; using \"%3\"")
                    .arg(QFile::decodeName(named), why, QFile::decodeName(fallback)));
    }
}
