#include "scores/JsonSettingsStore.h"

#include "game/StandardError.h"

#include "scores/HighScoreTable.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSettings>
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
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 MaximumFileSize = JsonSettingsStore::MaximumFileSize;

// Another copy of the game holds the lock only while it changes the file.
constexpr int LockWaitMilliseconds = 5000;
// The kernel has no flock() that gives up after a while: a copy that waits tries again this often.
constexpr int LockRetryMilliseconds = 1;
// How long a copy that has just changed the file waits before it takes the lock again.
constexpr int LockTurnMilliseconds = 3;

// In bytes, as they are: rounded to megabytes, a file one byte over the limit read as the limit.
QString tooLarge(qint64 bytes)
{
    static_assert(MaximumFileSize == qint64(1) << 20, "the line names the limit in MiB");
    return QStringLiteral("%1 bytes, over a score table's limit of 1 MiB, %2 bytes").arg(bytes).arg(MaximumFileSize);
}

QString quoted(const QString& path)
{
    return u'"' + path + u'"';
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What stands at a path where a file should be, in words.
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

// What a look at a file found.
struct Reading
{
    enum Outcome { Bytes, Absent, NotAFile, TooLarge, Unreadable };
    Outcome outcome = Absent;
    QByteArray bytes;
    QString problem;
};

// Reads a regular file whole, up to the store's limit: what stands there is looked at before it
// is opened, opened so that it cannot block, and read to one byte past the limit at most,
// whatever size the file system gives.
Reading readBounded(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        // Nothing there, or a folder on the way that is no folder: nothing to read.
        if (errno == ENOENT || errno == ENOTDIR)
            return {Reading::Absent, {}, {}};
        return {Reading::Unreadable, {}, systemError(errno)};
    }
    if (!S_ISREG(status.st_mode))
        return {Reading::NotAFile, {}, notAFile(name, status.st_mode)};
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return {Reading::Absent, {}, {}};
        return {Reading::Unreadable, {}, systemError(errno)};
    }
    const auto closing = qScopeGuard([descriptor] { ::close(descriptor); });
    // What was opened may not be what was looked at a moment before.
    if (::fstat(descriptor, &status) != 0)
        return {Reading::Unreadable, {}, systemError(errno)};
    if (!S_ISREG(status.st_mode))
        return {Reading::NotAFile, {}, notAFile(name, status.st_mode)};
    if (status.st_size > MaximumFileSize)
        return {Reading::TooLarge, {}, tooLarge(status.st_size)};

    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > MaximumFileSize)
                return {Reading::TooLarge, {}, tooLarge(filled)};
            bytes.resize(std::min<qsizetype>(filled * 2, MaximumFileSize + 1));
        }
        const ssize_t got = ::read(descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {Reading::Unreadable, {}, systemError(errno)};
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return {Reading::Bytes, std::move(bytes), {}};
}

// What a look at a store file found.
struct StoreReading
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

StoreReading readFile(const QString& path)
{
    Reading file = readBounded(path);
    switch (file.outcome) {
    case Reading::Bytes:
        break;
    case Reading::Absent:
        return {StoreReading::Absent, {}, {}};
    case Reading::TooLarge:
        return {StoreReading::Damaged, {}, file.problem};
    case Reading::NotAFile:
    case Reading::Unreadable:
        return {StoreReading::Unreadable, {}, file.problem};
    }
    QByteArray bytes = std::move(file.bytes);
    // An empty file holds no entries, and nothing worth keeping aside.
    if (bytes.isEmpty())
        return {StoreReading::Sections, {}, {}};

    std::vector<qsizetype> escapes;
    if (bytes.contains(ByteOrderMark))
        bytes = escapeMarksInStrings(bytes, escapes);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    bytes.clear(); // the file's bytes are not needed beside what they hold
    if (error.error != QJsonParseError::NoError) {
        const auto escapesBefore = std::lower_bound(escapes.begin(), escapes.end(), error.offset) - escapes.begin();
        const qsizetype offset = error.offset - MarkEscapeGrowth * escapesBefore;
        return {StoreReading::Damaged, {}, QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(offset)};
    }
    if (!document.isObject())
        return {StoreReading::Damaged, {}, QStringLiteral("no object of sections")};
    return {StoreReading::Sections, document.object(), {}};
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
    if (file != path && !QFileInfo(QFileInfo(file).absolutePath()).isDir())
        return QStringLiteral("it is a symbolic link into %1, which is no folder")
            .arg(quoted(QFileInfo(file).absolutePath()));
    QByteArray bytes = QJsonDocument(sections).toJson(QJsonDocument::Indented);
    // Indented, a file of many small values the player put in takes several times its size.
    if (bytes.size() > MaximumFileSize)
        bytes = QJsonDocument(sections).toJson(QJsonDocument::Compact);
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
    // QSaveFile gives the new file the old one's mode, and no permission at all where looking at
    // the old one fails (seen on Qt 6.4): the player would be locked out of the table. The owner
    // keeps reading and writing it whatever else the mode says.
    struct stat opened;
    if (::fstat(saved.handle(), &opened) == 0 && (opened.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR))
        ::fchmod(saved.handle(), (opened.st_mode & 07777) | S_IRUSR | S_IWUSR);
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

// The lock beside the store's file, taken with flock(): the kernel lets it go when its holder
// ends in any way, so a copy of the game that dies never leaves a lock that stops the others,
// and no lock file is taken over by name, by its age or by what it holds. The file is there
// only while a copy holds it: its holder removes it before it lets go, and a copy that locked a
// file removed meanwhile tries again on the new one.
class LockFile
{
public:
    LockFile(QByteArray name, int descriptor)
        : m_name(std::move(name))
        , m_descriptor(descriptor)
    {
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile()
    {
        ::unlink(m_name.constData());
        ::close(m_descriptor);
    }

private:
    QByteArray m_name;
    int m_descriptor;
};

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

// Makes the file's directory and takes the lock beside the file, waiting a few seconds for
// other copies of the game to finish their changes.
std::unique_ptr<LockFile> lockBeside(const QString& path, QString* reason)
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
                return std::make_unique<LockFile>(name, std::exchange(descriptor, -1));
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

// QSettings reads an entry "@Variant(...)" through QDataStream, and for a type this program
// does not know Qt prints its own "QVariant::load: unknown user type" (seen on Qt 6.4). While
// the old file's entries are read, this thread's messages are held back, and the game says in
// its own line which entries it left out; other threads' messages pass as before.
class QtMessagesHeld
{
public:
    QtMessagesHeld() { s_previous = qInstallMessageHandler(&QtMessagesHeld::handle); }
    ~QtMessagesHeld() { qInstallMessageHandler(s_previous); }
    QtMessagesHeld(const QtMessagesHeld&) = delete;
    QtMessagesHeld& operator=(const QtMessagesHeld&) = delete;

    // Whether Qt said anything on this thread since the last call.
    static bool takeHeld() { return std::exchange(t_held, false); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (t_holding) {
            t_held = true;
            return;
        }
        s_previous(type, context, message);
    }

    struct Holding
    {
        Holding() { t_holding = true; }
        ~Holding() { t_holding = false; }
    } m_holding;
    static inline QtMessageHandler s_previous = nullptr;
    static inline thread_local bool t_holding = false;
    static inline thread_local bool t_held = false;
};

// An entry of an old INI file as text, or nothing when it holds none. The game only ever
// stored text; lists and byte arrays turn up in files edited by hand.
std::optional<QString> textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList)
        return value.toStringList().join(QStringLiteral(", "));
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

// What an old INI file held.
struct OldTable
{
    enum Outcome { Imported, NotTheGames, Unreadable };
    Outcome outcome = Unreadable;
    SettingsEntries entries;
    QString problem;    // why nothing was imported
    QStringList leftOut; // entries of the table that hold no text
};

// The high-score table of an INI file that an earlier version of the game kept through
// QSettings: its two sections' slots "0" to "9", and nothing else, for a file of the game's
// holds nothing else.
OldTable readOldFile(const QString& oldPath)
{
    // Looked at, and read once without blocking, before QSettings reads it.
    const Reading file = readBounded(oldPath);
    switch (file.outcome) {
    case Reading::Bytes:
        break;
    case Reading::Absent:
    case Reading::Unreadable:
        return {OldTable::Unreadable, {}, file.problem.isEmpty() ? systemError(ENOENT) : file.problem, {}};
    case Reading::NotAFile:
    case Reading::TooLarge:
        return {OldTable::NotTheGames, {}, file.problem, {}};
    }
    QSettings old(oldPath, QSettings::IniFormat);
    if (old.status() == QSettings::AccessError)
        return {OldTable::Unreadable, {}, QStringLiteral("QSettings could not read it"), {}};
    OldTable table{OldTable::NotTheGames, {}, QStringLiteral("it holds no high-score table"), {}};
    const QtMessagesHeld held;
    for (const QString& section : {HighScoreTable::ScoresSection, HighScoreTable::NamesSection}) {
        for (int slot = 0; slot < HighScoreTable::SlotCount; ++slot) {
            // QSettings names an entry "section/key".
            const QString name = section + u'/' + QString::number(slot);
            if (!old.contains(name))
                continue;
            table.outcome = OldTable::Imported;
            const QVariant value = old.value(name);
            const std::optional<QString> text = QtMessagesHeld::takeHeld() ? std::nullopt : textOf(value);
            if (text)
                table.entries.write(section, QString::number(slot), *text);
            else
                table.leftOut << name;
        }
    }
    return table;
}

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

JsonSettingsStore::JsonSettingsStore()
    : JsonSettingsStore(baseDirectory("XDG_DATA_HOME", QStringLiteral("/.local/share")),
                        baseDirectory("XDG_CONFIG_HOME", QStringLiteral("/.config")))
{
    if (!m_directory.isEmpty())
        m_directory += QStringLiteral("/kestrune");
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

QString JsonSettingsStore::oldFileDirectory() const
{
    return m_oldDirectory;
}

SettingsEntries JsonSettingsStore::entries(const QString& application)
{
    if (m_directory.isEmpty()) {
        sayThereIsNoPlace();
        return {};
    }
    const QString path = filePath(application);
    if (path.isEmpty() || m_leftAlone.contains(path))
        return {};
    StoreReading reading = readFile(path);
    switch (reading.outcome) {
    case StoreReading::Sections:
        return SettingsEntries(std::move(reading.sections));
    case StoreReading::Unreadable:
        leaveAlone(path, reading.problem);
        return {};
    case StoreReading::Absent:
        if (oldFilePath(application).isEmpty())
            return {};
        break;
    case StoreReading::Damaged:
        break;
    }
    // Setting a damaged file aside, or importing the old one, is a change of its own. What it
    // could not save is said once: the game's own change that follows would only say it again.
    SettingsEntries found;
    m_lastSaid.clear();
    changeEntries(application, [&found](SettingsEntries& entries) { found = entries; });
    m_saidForNextChange = m_lastSaid;
    return found;
}

void JsonSettingsStore::change(const QString& application, const std::function<void(SettingsEntries&)>& edit)
{
    m_repeatToLeaveOut = std::exchange(m_saidForNextChange, QString());
    changeEntries(application, edit);
    m_repeatToLeaveOut.clear();
}

void JsonSettingsStore::changeEntries(const QString& application, const std::function<void(SettingsEntries&)>& edit)
{
    SettingsEntries entries;
    if (m_directory.isEmpty()) {
        edit(entries);
        sayThereIsNoPlace();
        return;
    }
    const QString path = filePath(application);
    if (path.isEmpty()) {
        edit(entries);
        say(QStringLiteral("Kestrune: could not save the entries of %1 in %2: not a plain file name")
                .arg(quoted(application), quoted(m_directory)));
        return;
    }
    // Said when it was found.
    if (m_leftAlone.contains(path)) {
        edit(entries);
        return;
    }

    // Whoever tries first takes the lock, and a copy that changed the file a moment ago would
    // always be first: it lets the others that wait have their turn.
    if (m_lastChange.isValid() && m_lastChange.elapsed() < LockTurnMilliseconds)
        QThread::msleep(LockTurnMilliseconds - m_lastChange.elapsed());
    QString reason;
    std::unique_ptr<LockFile> lock = lockBeside(path, &reason);
    const auto turnEnds = qScopeGuard([&] {
        lock.reset();
        m_lastChange.start();
    });
    QString oldPath;
    StoreReading reading = readFile(path);
    if (reading.outcome == StoreReading::Absent)
        oldPath = oldFilePath(application);
    if (!lock) {
        // The edit sees the entries as they stand; nothing is saved. What is wrong with the
        // file itself is the one thing said.
        switch (reading.outcome) {
        case StoreReading::Unreadable:
            leaveAlone(path, reading.problem);
            break;
        case StoreReading::Damaged:
            say(QStringLiteral("Kestrune: %1 is damaged (%2) and could not be set aside, so nothing is saved over it: "
                               "%3")
                    .arg(quoted(path), reading.problem, reason));
            break;
        case StoreReading::Sections:
        case StoreReading::Absent:
            entries = SettingsEntries(std::move(reading.sections));
            break;
        }
        edit(entries);
        if (reading.outcome != StoreReading::Unreadable && reading.outcome != StoreReading::Damaged
            && (entries.isModified() || !oldPath.isEmpty()))
            say(QStringLiteral("Kestrune: could not save to %1: %2").arg(quoted(path), reason));
        return;
    }

    OldTable old;
    // A file put in place of the damaged one: the table starts empty, and the old INI file is
    // not imported into it again.
    bool mustSave = false;
    switch (reading.outcome) {
    case StoreReading::Sections:
        entries = SettingsEntries(std::move(reading.sections));
        break;
    case StoreReading::Unreadable:
        leaveAlone(path, reading.problem);
        edit(entries);
        return;
    case StoreReading::Damaged: {
        // Through a symbolic link, the file itself is set aside and the link kept.
        QString error;
        const QString target = fileBehindLinks(path, &error);
        const QString aside = target.isEmpty() ? QString() : moveAside(target, &error);
        if (aside.isEmpty()) {
            edit(entries);
            say(QStringLiteral("Kestrune: %1 is damaged (%2) and could not be set aside, so nothing is saved over it: "
                               "%3")
                    .arg(quoted(target.isEmpty() ? path : target), reading.problem, error));
            return;
        }
        say(QStringLiteral("Kestrune: %1 was damaged (%2); kept it as %3").arg(quoted(target), reading.problem, quoted(aside)));
        mustSave = true;
        break;
    }
    case StoreReading::Absent:
        if (!oldPath.isEmpty()) {
            old = readOldFile(oldPath);
            if (old.outcome == OldTable::Unreadable) {
                say(QStringLiteral("Kestrune: could not read %1 to import it: %2").arg(quoted(oldPath), old.problem));
                oldPath.clear();
            } else {
                entries = old.entries;
                // An import is saved even when it found nothing, so that it happens once.
                mustSave = true;
            }
        }
        break;
    }

    edit(entries);
    if (!entries.isModified() && !mustSave)
        return;
    const QString error = save(path, entries.sections());
    if (!error.isEmpty()) {
        say(QStringLiteral("Kestrune: could not save to %1: %2").arg(quoted(path), error));
        return;
    }
    if (oldPath.isEmpty())
        return;
    if (old.outcome == OldTable::NotTheGames)
        say(QStringLiteral("Kestrune: imported nothing from %1: %2; it is left as it was").arg(quoted(oldPath), old.problem));
    else if (old.leftOut.isEmpty())
        say(QStringLiteral("Kestrune: imported the entries of %1 into %2; the old file is left as it was")
                .arg(quoted(oldPath), quoted(path)));
    else
        say(QStringLiteral("Kestrune: imported the entries of %1 into %2, all but %3, which hold no text the game "
                           "knows; the old file is left as it was")
                .arg(quoted(oldPath), quoted(path), old.leftOut.join(QStringLiteral(", "))));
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
    m_leftAlone.insert(path);
    say(QStringLiteral("Kestrune: could not read %1: %2; it is left as it is, and nothing is saved to it while the "
                       "game runs")
            .arg(quoted(path), reason));
}

void JsonSettingsStore::sayThereIsNoPlace()
{
    if (std::exchange(m_saidThereIsNoPlace, true))
        return;
    say(QStringLiteral("Kestrune: there is no place for the high-score table: HOME is not set, and the password "
                       "database gives this user no home directory; the scores of this run are not kept"));
}

void JsonSettingsStore::say(const QString& line)
{
    if (line == m_repeatToLeaveOut)
        return;
    m_lastSaid = line;
    // One line on standard error: a store that cannot be read or saved must never fail silently.
    sayLine(line);
}
