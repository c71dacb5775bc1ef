#include "scores/JsonSettingsStore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLockFile>
#include <QScopeGuard>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Another copy of the game holds the lock only while it changes the file.
constexpr int LockWaitMilliseconds = 5000;
constexpr int LockRetryMilliseconds = 1;
// How long a copy that has just changed the file waits before it takes the lock again.
constexpr int LockTurnMilliseconds = 3;
// A lock file still empty after this long was left by a copy that died making it.
constexpr int EmptyLockMilliseconds = 2000;

// Far more than any table the game makes, and little enough to read: a file held in memory
// costs two to six times its size, so even the worst shape stays under 500 MB. The store never
// saves a file it would not read back.
constexpr qint64 MaximumFileSize = qint64(64) << 20;

QString tooLarge(qint64 bytes)
{
    return QStringLiteral("%1 MB, more than a score table holds").arg(bytes >> 20);
}

// One line on standard error: a store that cannot be read or saved must never fail silently.
void complain(const QString& message)
{
    QString line = message;
    for (QChar& character : line) {
        if (character.unicode() < 0x20)
            character = u'?';
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString quoted(const QString& path)
{
    return u'"' + path + u'"';
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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

// What a look at a store file found.
struct Reading
{
    enum Outcome { Sections, Absent, Damaged, Unreadable };
    Outcome outcome = Absent;
    QJsonObject sections;
    QString problem; // why the file is damaged, or cannot be read
};

constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr qsizetype MarkEscapeGrowth = 3; // "\\ufeff" in place of three bytes

// Qt's JSON reader (6.4, 6.8 and 6.11) takes a U+FEFF that begins a string for a byte order
// mark and drops it, and a section's name read so is one that no lookup finds: a save would
// then write a second section of the same name beside it, and the next read keep only one of
// the two. Every U+FEFF inside a string is therefore escaped before the file is parsed, which reads as the
// character itself; outside strings the bytes stay as they are, so that what parses is
// unchanged. `escapes` gets where each escape begins, to give a parse error's offset in the
// file's own bytes.
QByteArray escapeMarksInStrings(const QByteArray& bytes, std::vector<qsizetype>& escapes)
{
    QByteArray escaped;
    escaped.reserve(bytes.size() + 64);
    bool inString = false;
    bool afterBackslash = false;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char byte = bytes[at];
        if (inString && !afterBackslash && QByteArrayView(bytes).sliced(at).startsWith(ByteOrderMark)) {
            escapes.push_back(escaped.size());
            escaped.append("\\ufeff");
            at += 2;
            continue;
        }
        escaped.append(byte);
        if (!inString)
            inString = byte == '"';
        else if (afterBackslash)
            afterBackslash = false;
        else if (byte == '\\')
            afterBackslash = true;
        else if (byte == '"')
            inString = false;
    }
    return escaped;
}

Reading readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(path))
            return {Reading::Absent, {}, {}};
        // QFile gives no reason for a directory.
        return {Reading::Unreadable, {}, QFileInfo(path).isDir() ? systemError(EISDIR) : file.errorString()};
    }
    if (file.size() > MaximumFileSize)
        return {Reading::Damaged, {}, tooLarge(file.size())};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {Reading::Unreadable, {}, file.errorString()};
    // An empty file holds no entries, and nothing worth keeping aside.
    if (bytes.isEmpty())
        return {Reading::Sections, {}, {}};

    std::vector<qsizetype> escapes;
    if (bytes.contains(ByteOrderMark))
        bytes = escapeMarksInStrings(bytes, escapes);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    bytes.clear(); // the file's bytes are not needed beside what they hold
    if (error.error != QJsonParseError::NoError) {
        const auto escapesBefore = std::lower_bound(escapes.begin(), escapes.end(), error.offset) - escapes.begin();
        const qsizetype offset = error.offset - MarkEscapeGrowth * escapesBefore;
        return {Reading::Damaged, {}, QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(offset)};
    }
    if (!document.isObject())
        return {Reading::Damaged, {}, QStringLiteral("no object of sections")};
    return {Reading::Sections, document.object(), {}};
}

// The file a save writes, or an empty text and the reason: through symbolic links, their
// last target, so that a link stays a link. QSaveFile follows links itself, but takes a link it
// could not look at for a plain file, and replaces it.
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

// Writes the whole file anew beside the old one, on disk, and renames it over the old one.
// Returns why that failed, or an empty text.
QString save(const QString& path, const QJsonObject& sections)
{
    QString reason;
    const QString file = fileBehindLinks(path, &reason);
    if (file.isEmpty())
        return reason;
    QByteArray bytes = QJsonDocument(sections).toJson(QJsonDocument::Indented);
    // Qt's JSON reader takes a U+FEFF that begins a text for a byte order mark and drops it;
    // written as an escape, it reads back.
    bytes.replace(ByteOrderMark, "\\ufeff");
    // Saved, it would be set aside as damaged at the next read, and the whole table with it.
    if (bytes.size() > MaximumFileSize)
        return QStringLiteral("the entries would take ") + tooLarge(bytes.size());
    // Unbuffered: QSaveFile (Qt 6.4; not 6.8 or 6.11) overlooks a write that fails when close()
    // empties its buffer, and renames the short file into place. It also overlooks a failed
    // fsync() (6.4 to 6.11), so the new file is synced here first.
    QSaveFile saved(file);
    if (!saved.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return saved.errorString();
    if (saved.write(bytes) != bytes.size())
        return saved.errorString();
    if (::fdatasync(saved.handle()) != 0) {
        reason = systemError(errno);
        saved.cancelWriting();
        return reason;
    }
    if (!saved.commit())
        return saved.errorString();
    return {};
}

// QLockFile tells only that it could not make its lock file; making one by hand gives the
// system's own reason.
QString whyNoLockFile(const QString& lockPath)
{
    const QByteArray name = QFile::encodeName(lockPath);
    const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return systemError(errno);
    const bool written = ::write(descriptor, "\n", 1) == 1;
    const int writeError = errno;
    ::close(descriptor);
    ::unlink(name.constData());
    return written ? QStringLiteral("its lock file could not be made") : systemError(writeError);
}

// QLockFile (6.4, 6.8 and 6.11) writes who holds the lock only after it has made the file,
// and takes over a file without a holder only once it is 30 s old: a copy of the game killed
// in between would stop every save for that long. Such a file is taken over after a moment, as QLockFile takes
// over a stale one.
void removeIfLeftEmpty(const QString& lockPath)
{
    const QFileInfo lock(lockPath);
    if (lock.size() != 0 || lock.lastModified().msecsTo(QDateTime::currentDateTime()) < EmptyLockMilliseconds)
        return;
    QLockFile removing(lockPath + QStringLiteral(".rmlock"));
    if (removing.tryLock(0) && QFileInfo(lockPath).size() == 0)
        QFile::remove(lockPath);
}

// Makes the file's directory and takes the lock file beside the file, waiting a few seconds
// for other copies of the game to finish their changes. QLockFile takes over a lock whose copy
// of the game has died.
std::unique_ptr<QLockFile> lockBeside(const QString& path, QString* reason)
{
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString(), error);
    if (error) {
        *reason = QString::fromLocal8Bit(error.message());
        return nullptr;
    }
    const QString lockPath = path + QStringLiteral(".lock");
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Tried every few milliseconds: QLockFile's own wait (6.4 to 6.11) doubles between its
    // tries, and loses out for seconds to copies that take the lock in the gaps.
    const QDeadlineTimer deadline(LockWaitMilliseconds);
    while (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            *reason = whyNoLockFile(lockPath);
            return nullptr;
        }
        removeIfLeftEmpty(lockPath);
        if (deadline.hasExpired()) {
            *reason = QStringLiteral("another copy of the game held its lock for %1 s").arg(LockWaitMilliseconds / 1000);
            return nullptr;
        }
        QThread::msleep(LockRetryMilliseconds);
    }
    return lock;
}

// Renames the file to "<name>.damaged-YYYYMMDD-HHMMSS" beside it, with a counter when that
// name is taken; QFile::rename() never replaces a file, and a rename keeps every byte.
// Returns the new name, or an empty text.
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

// An entry of an old INI file as text. The game only ever stored text; lists and byte arrays
// turn up in files edited by hand.
QString textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList)
        return value.toStringList().join(QStringLiteral(", "));
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

// The entries of an INI file that an earlier version of the game kept through QSettings;
// none when it cannot be read.
std::optional<SettingsEntries> readOldFile(const QString& oldPath)
{
    // QSettings wrote the file; it reads it here, and only ever here.
    QSettings old(oldPath, QSettings::IniFormat);
    if (old.status() == QSettings::AccessError) {
        complain(QStringLiteral("Kestrune: could not read %1 to import it").arg(quoted(oldPath)));
        return std::nullopt;
    }
    SettingsEntries entries;
    // QSettings names an entry "section/key", and one of the [General] section "key".
    for (const QString& name : old.allKeys()) {
        const QVariant value = old.value(name);
        if (!value.isValid())
            continue;
        const qsizetype slash = name.indexOf(u'/');
        entries.write(slash < 0 ? QStringLiteral("General") : name.left(slash), name.mid(slash + 1), textOf(value));
    }
    return entries;
}

} // namespace

JsonSettingsStore::JsonSettingsStore()
    : JsonSettingsStore(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).isEmpty()
                            ? QString()
                            : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                + QStringLiteral("/kestrune"),
                        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
{
}

JsonSettingsStore::JsonSettingsStore(const QString& directory, const QString& oldDirectory)
    : m_directory(directory)
    , m_oldDirectory(oldDirectory)
{
}

QString JsonSettingsStore::filePath(const QString& application) const
{
    if (m_directory.isEmpty() || !isPlainFileName(application))
        return {};
    return QDir(m_directory).absoluteFilePath(application + QStringLiteral(".json"));
}

SettingsEntries JsonSettingsStore::entries(const QString& application)
{
    const QString path = filePath(application);
    if (path.isEmpty() || m_unreadable.contains(path))
        return {};
    Reading reading = readFile(path);
    switch (reading.outcome) {
    case Reading::Sections:
        return SettingsEntries(std::move(reading.sections));
    case Reading::Unreadable:
        leaveAlone(path, reading.problem);
        return {};
    case Reading::Absent:
        if (oldFilePath(application).isEmpty())
            return {};
        break;
    case Reading::Damaged:
        break;
    }
    // Setting a damaged file aside, or importing the old one, is a change of its own.
    SettingsEntries found;
    change(application, [&found](SettingsEntries& entries) { found = entries; });
    return found;
}

void JsonSettingsStore::change(const QString& application, const std::function<void(SettingsEntries&)>& edit)
{
    SettingsEntries entries;
    const QString path = filePath(application);
    if (path.isEmpty()) {
        edit(entries);
        complain(QStringLiteral("Kestrune: could not save the entries of %1 in %2: not a plain file name")
                     .arg(quoted(application), quoted(m_directory)));
        return;
    }
    // Said when it was found.
    if (m_unreadable.contains(path)) {
        edit(entries);
        return;
    }

    // Whoever tries first takes the lock, and a copy that changed the file a moment ago would
    // always be first: it lets the others that wait have their turn.
    if (m_lastChange.isValid() && m_lastChange.elapsed() < LockTurnMilliseconds)
        QThread::msleep(LockTurnMilliseconds - m_lastChange.elapsed());
    QString reason;
    std::unique_ptr<QLockFile> lock = lockBeside(path, &reason);
    const auto turnEnds = qScopeGuard([&] {
        lock.reset();
        m_lastChange.start();
    });
    if (!lock) {
        // The edit sees the entries as they stand; nothing is saved.
        entries = SettingsEntries(readFile(path).sections);
        edit(entries);
        complain(QStringLiteral("Kestrune: could not save to %1: %2").arg(quoted(path), reason));
        return;
    }

    Reading reading = readFile(path);
    QString oldPath = reading.outcome == Reading::Absent ? oldFilePath(application) : QString();
    switch (reading.outcome) {
    case Reading::Sections:
        entries = SettingsEntries(std::move(reading.sections));
        break;
    case Reading::Unreadable:
        leaveAlone(path, reading.problem);
        edit(entries);
        return;
    case Reading::Damaged: {
        // Through a symbolic link, the file itself is set aside and the link kept.
        QString error;
        const QString target = fileBehindLinks(path, &error);
        const QString aside = target.isEmpty() ? QString() : moveAside(target, &error);
        if (aside.isEmpty()) {
            edit(entries);
            complain(QStringLiteral("Kestrune: %1 is damaged (%2) and could not be set aside, so nothing is saved "
                                    "over it: %3")
                         .arg(quoted(target.isEmpty() ? path : target), reading.problem, error));
            return;
        }
        complain(QStringLiteral("Kestrune: %1 was damaged (%2); kept it as %3")
                     .arg(quoted(target), reading.problem, quoted(aside)));
        break;
    }
    case Reading::Absent:
        if (!oldPath.isEmpty()) {
            if (std::optional<SettingsEntries> old = readOldFile(oldPath))
                entries = *old;
            else
                oldPath.clear();
        }
        break;
    }

    edit(entries);
    // An import is saved even when it found nothing, so that it happens once.
    if (!entries.isModified() && oldPath.isEmpty())
        return;
    const QString error = save(path, entries.sections());
    if (!error.isEmpty())
        complain(QStringLiteral("Kestrune: could not save to %1: %2").arg(quoted(path), error));
    else if (!oldPath.isEmpty())
        complain(QStringLiteral("Kestrune: imported the entries of %1 into %2; the old file is left as it was")
                     .arg(quoted(oldPath), quoted(path)));
}

QString JsonSettingsStore::oldFilePath(const QString& application) const
{
    if (m_oldDirectory.isEmpty())
        return {};
    const QString path = QDir(m_oldDirectory).absoluteFilePath(application + QStringLiteral(".ini"));
    return QFileInfo(path).isFile() ? path : QString();
}

void JsonSettingsStore::leaveAlone(const QString& path, const QString& reason)
{
    m_unreadable.insert(path);
    complain(QStringLiteral("Kestrune: could not read %1: %2; it is left as it is, and nothing is saved to it "
                            "while the game runs")
                 .arg(quoted(path), reason));
}
