#include "scores/BoundedFile.h"

#include "scores/StoreWords.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace StoreWords;

namespace {

// Why a path whose target has this mode is not read: a FIFO would block the game in open(),
// and a device may never end.
QString notAFile(const QByteArray& name, mode_t mode)
{
    if (S_ISDIR(mode))
        return systemError(EISDIR);
    struct stat link {};
    const bool throughLink = ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode);
    return QStringLiteral("it %1 %2, not a file").arg(throughLink ? u"leads to" : u"is", kindOf(mode));
}

} // namespace

BoundedReading readBoundedFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        // Nothing there, or a folder on the way that is no folder: nothing to read.
        if (errno == ENOENT || errno == ENOTDIR)
            return {BoundedReading::Absent, {}, {}};
        return {BoundedReading::Unreadable, {}, systemError(errno)};
    }
    if (!S_ISREG(status.st_mode))
        return {BoundedReading::NotAFile, {}, notAFile(name, status.st_mode)};
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return {BoundedReading::Absent, {}, {}};
        return {BoundedReading::Unreadable, {}, systemError(errno)};
    }
    const auto closing = qScopeGuard([descriptor] { ::close(descriptor); });
    // What was opened may not be what was looked at a moment before.
    if (::fstat(descriptor, &status) != 0)
        return {BoundedReading::Unreadable, {}, systemError(errno)};
    if (!S_ISREG(status.st_mode))
        return {BoundedReading::NotAFile, {}, notAFile(name, status.st_mode)};
    if (status.st_size > MaximumFileSize)
        return {BoundedReading::TooLarge, {}, overTheLimit(status.st_size)};

    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > MaximumFileSize)
                return {BoundedReading::TooLarge, {}, overTheLimit(filled)};
            bytes.resize(std::min<qsizetype>(filled * 2, MaximumFileSize + 1));
        }
        const ssize_t got = ::read(descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {BoundedReading::Unreadable, {}, systemError(errno)};
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return {BoundedReading::Bytes, std::move(bytes), {}};
}
