#include "scores/StoreLock.h"

#include "scores/StoreWords.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace StoreWords;

namespace {

// Another copy of the game holds the lock only while it changes the file.
constexpr int LockWaitMilliseconds = 5000;
// The kernel has no flock() that gives up after a while: a copy that waits tries again this often.
constexpr int LockRetryMilliseconds = 1;
// How long a copy that has just changed the file waits before it takes the lock again.
constexpr int LockTurnMilliseconds = 3;

// Why the lock file could not be opened; a directory, a link or a socket in its place says
// what it is.
QString whyNoLockFile(const QString& lockPath, int error)
{
    struct stat status {};
    if ((error == EISDIR || error == ELOOP || error == ENXIO || error == EEXIST)
        && ::lstat(QFile::encodeName(lockPath).constData(), &status) == 0)
        return QStringLiteral("its lock file %1 is %2").arg(quoted(lockPath), kindOf(status.st_mode));
    return QStringLiteral("its lock file %1: %2").arg(quoted(lockPath), systemError(error));
}

} // namespace

qint64 LockTurns::waitAfter(qint64 sinceLastChange)
{
    return std::clamp<qint64>(LockTurnMilliseconds - sinceLastChange, 0, LockTurnMilliseconds);
}

// The clock is read once: read again for the length of the wait, it could have passed the turn
// since the first reading, and the wait come out below zero, which msleep() takes as for ever.
// The store's fuzzer hung so, at a game's save, on a busy machine.
void LockTurns::waitForTurn() const
{
    if (!m_lastChange.isValid())
        return;
    if (const qint64 wait = waitAfter(m_lastChange.elapsed()); wait > 0)
        QThread::msleep(static_cast<unsigned long>(wait));
}

void LockTurns::changeEnded()
{
    m_lastChange.start();
}

StoreLock::StoreLock(QByteArray name, int descriptor)
    : m_name(std::move(name))
    , m_descriptor(descriptor)
{
}

StoreLock::~StoreLock()
{
    ::unlink(m_name.constData());
    ::close(m_descriptor);
}

std::unique_ptr<StoreLock> StoreLock::takeBeside(const QString& path, QString* reason)
{
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString(), error);
    if (error) {
        *reason = QString::fromLocal8Bit(error.message());
        return nullptr;
    }
    const QString lockPath = path + QStringLiteral(".lock");
    const QByteArray name = QFile::encodeName(lockPath);
    const QDeadlineTimer deadline(LockWaitMilliseconds);
    int descriptor = -1;
    const auto closing = qScopeGuard([&descriptor] {
        if (descriptor >= 0)
            ::close(descriptor);
    });
    for (;;) {
        struct stat opened {};
        if (descriptor < 0) {
            // Not through a link, and without blocking on a FIFO someone put there.
            descriptor = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                0600);
            if (descriptor < 0) {
                *reason = whyNoLockFile(lockPath, errno);
                return nullptr;
            }
        }
        if (::fstat(descriptor, &opened) != 0) {
            *reason = whyNoLockFile(lockPath, errno);
            return nullptr;
        }
        if (!S_ISREG(opened.st_mode)) {
            *reason = QStringLiteral("its lock file %1 is %2").arg(quoted(lockPath), kindOf(opened.st_mode));
            return nullptr;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            // The copy that held it before may have removed it since it was opened here: the
            // lock counts only on the file that the name leads to now.
            struct stat named {};
            if (::lstat(name.constData(), &named) == 0 && named.st_dev == opened.st_dev
                && named.st_ino == opened.st_ino)
                return std::make_unique<StoreLock>(name, std::exchange(descriptor, -1));
            ::close(std::exchange(descriptor, -1));
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            *reason = QStringLiteral("its lock file %1 cannot be locked: %2").arg(quoted(lockPath), systemError(errno));
            return nullptr;
        }
        if (deadline.hasExpired()) {
            // flock() tells nothing of its holder: a copy of the game, a backup tool or a script.
            *reason = QStringLiteral("its lock file %1 was held by another process for %2 s")
                          .arg(quoted(lockPath))
                          .arg(LockWaitMilliseconds / 1000);
            return nullptr;
        }
        QThread::msleep(LockRetryMilliseconds);
    }
}
