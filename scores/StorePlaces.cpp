#include "scores/StorePlaces.h"

#include <QByteArray>
#include <QFile>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// The user's home directory: $HOME, or the password database's where it is not set (a game
// started from a service or a crontab). Empty when there is none.
QString homeDirectory()
{
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return QFile::decodeName(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || found->pw_dir[0] != '/')
        return {};
    return QFile::decodeName(found->pw_dir);
}

// A base directory by the XDG rules: the variable when it holds an absolute path (a relative
// one is to be ignored), or else the default under the home directory; empty when there is no
// home. By hand: QStandardPaths (Qt 6.4) takes a relative path as it stands, and with no HOME
// puts the directories at the root of the file system.
QString baseDirectory(const char* variable, const QString& underHome)
{
    const QByteArray value = qgetenv(variable);
    if (value.startsWith('/'))
        return QFile::decodeName(value);
    const QString home = homeDirectory();
    return home.isEmpty() ? QString() : home + underHome;
}

} // namespace

namespace StorePlaces {

QString dataDirectory()
{
    const QString base = baseDirectory("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    return base.isEmpty() ? QString() : base + QStringLiteral("/kestrune");
}

QString configDirectory()
{
    return baseDirectory("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

// The application's name becomes a file name, so it must not lead out of the directory.
bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar character : name) {
        if (character == u'/' || character == u'\\' || character.unicode() < 0x20)
            return false;
    }
    return true;
}

} // namespace StorePlaces
