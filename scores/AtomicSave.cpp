#include "scores/AtomicSave.h"

#include "scores/StoreWords.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace StoreWords;

// QSaveFile follows links itself, but takes a link it could not look at for a plain file, and
// replaces it: so the links are followed here, as deep as the kernel follows them.
QString fileBehindLinks(const QString& path, QString* reason)
{
    QString file = path;
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code error;
        const std::filesystem::path target
            = std::filesystem::read_symlink(QFile::encodeName(file).toStdString(), error);
        // Not a link, or nothing there yet.
        if (error == std::errc::invalid_argument || error == std::errc::no_such_file_or_directory
            || error == std::errc::not_a_directory)
            return file;
        if (error) {
            *reason = QString::fromLocal8Bit(error.message());
            return {};
        }
        file = QDir(QFileInfo(file).absolutePath()).absoluteFilePath(QFile::decodeName(target.c_str()));
    }
    *reason = systemError(ELOOP);
    return {};
}

QString saveTarget(const QString& path, QString* reason)
{
    const QString file = fileBehindLinks(path, reason);
    if (file.isEmpty())
        return {};
    if (file != path && !QFileInfo(QFileInfo(file).absolutePath()).isDir()) {
        *reason = QStringLiteral("it is a symbolic link into %1, which is no folder")
                      .arg(quoted(QFileInfo(file).absolutePath()));
        return {};
    }
    return file;
}

QString replaceWhole(const QString& file, const QByteArray& bytes)
{
    // Unbuffered: QSaveFile (Qt 6.4; not 6.8 or 6.11) overlooks a write that fails when close()
    // empties its buffer, and renames the short file into place. It also overlooks a failed
    // fsync() (6.4 to 6.11), so the new file is synced here first.
    QSaveFile saved(file);
    if (!saved.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return saved.errorString();
    // QSaveFile gives the new file the old one's mode, and no permission at all where looking at
    // the old one fails (seen on Qt 6.4): the player would be locked out of the table. The owner
    // keeps reading and writing it whatever else the mode says.
    struct stat opened;
    if (::fstat(saved.handle(), &opened) == 0 && (opened.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR))
        ::fchmod(saved.handle(), (opened.st_mode & 07777) | S_IRUSR | S_IWUSR);
    if (saved.write(bytes) != bytes.size())
        return saved.errorString();
    if (::fdatasync(saved.handle()) != 0) {
        const QString reason = systemError(errno);
        saved.cancelWriting();
        return reason;
    }
    if (!saved.commit())
        return saved.errorString();
    return {};
}

// QFile::rename() never replaces a file, and a rename keeps every byte.
QString moveAside(const QString& path, QString* error)
{
    const QString stem = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString candidate = attempt == 1 ? stem : stem + u'-' + QString::number(attempt);
        if (QFileInfo::exists(candidate))
            continue;
        QFile file(path);
        if (file.rename(candidate))
            return candidate;
        if (!QFileInfo::exists(candidate)) {
            *error = file.errorString();
            return {};
        }
    }
    *error = QStringLiteral("every spare name is taken");
    return {};
}
