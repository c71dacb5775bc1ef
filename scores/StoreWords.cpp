#include "scores/StoreWords.h"

#include <cstring>
#include <sys/stat.h>

namespace StoreWords {

QString quoted(const QString& path)
{
    return u'"' + path + u'"';
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    return QStringLiteral("no file");
}

// In bytes, as they are: rounded to megabytes, a file one byte over the limit read as the limit.
QString overTheLimit(qint64 bytes)
{
    static_assert(MaximumFileSize == qint64(1) << 20, "the line names the limit in MiB");
    return QStringLiteral("%1 bytes, over a score table's limit of 1 MiB, %2 bytes").arg(bytes).arg(MaximumFileSize);
}

} // namespace StoreWords
