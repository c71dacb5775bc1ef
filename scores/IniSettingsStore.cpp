#include "scores/IniSettingsStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Another copy of the game holds the file's lock only while it saves one entry.
constexpr int LockWaitMilliseconds = 10000;

// One line on standard error: a store that cannot be saved must never fail silently.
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

// What QSettings hands back, as the text it was written from. The game only ever stores
// text, which comes back as a QString; the other kinds turn up in files edited by hand.
QString textOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        // An unquoted "a, b" reads as a list.
        return value.toStringList().join(QStringLiteral(", "));
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

// ---- Telling a sound INI file from a damaged one ----
//
// QSettings reads any bytes without complaint and rewrites them mangled at the next save,
// so the file is checked line by line here first. A line is sound when it is valid UTF-8
// without control characters other than TAB, and is blank, a ';' comment, a "[section]"
// header, or "key=value" whose quotes close on the same line. Everything QSettings writes
// passes; so does a careful edit by hand.

enum class LineKind { Blank, Comment, Section, BrokenSection, Entry, BrokenEntry };

bool isSpace(char character)
{
    return character == ' ' || character == '\t';
}

bool isCleanText(const QByteArray& line)
{
    for (const char character : line) {
        if (static_cast<unsigned char>(character) < 0x20 && character != '\t')
            return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(line); // decoding is what sets the error flag
    return !utf8.hasError();
}

LineKind classifySection(const QByteArray& line, qsizetype start)
{
    const qsizetype close = line.indexOf(']', start);
    if (close < 0 || line.mid(start + 1, close - start - 1).trimmed().isEmpty())
        return LineKind::BrokenSection;
    qsizetype rest = close + 1;
    while (rest < line.size() && isSpace(line.at(rest)))
        ++rest;
    if (rest < line.size() && line.at(rest) != ';')
        return LineKind::BrokenSection;
    return LineKind::Section;
}

// Scans an entry as QSettings does: a backslash escapes the next character, quotes group,
// and an unquoted ';' starts a comment.
LineKind classifyEntry(const QByteArray& line, qsizetype start)
{
    bool inQuotes = false;
    qsizetype equals = -1;
    for (qsizetype i = start; i < line.size(); ++i) {
        const char character = line.at(i);
        if (character == '\\') {
            if (i + 1 == line.size())
                return LineKind::BrokenEntry; // would join the next line to this one
            ++i;
        } else if (character == '"') {
            inQuotes = !inQuotes;
        } else if (character == '=' && !inQuotes && equals < 0) {
            equals = i;
        } else if (character == ';' && !inQuotes) {
            break;
        }
    }
    if (inQuotes || equals < 0 || line.mid(start, equals - start).trimmed().isEmpty())
        return LineKind::BrokenEntry;
    return LineKind::Entry;
}

LineKind classifyLine(const QByteArray& line)
{
    qsizetype start = 0;
    while (start < line.size() && isSpace(line.at(start)))
        ++start;
    const bool isHeader = start < line.size() && line.at(start) == '[';
    if (!isCleanText(line))
        return isHeader ? LineKind::BrokenSection : LineKind::BrokenEntry;
    if (start == line.size())
        return LineKind::Blank;
    if (line.at(start) == ';')
        return LineKind::Comment;
    if (isHeader)
        return classifySection(line, start);
    return classifyEntry(line, start);
}

struct Inspection
{
    bool damaged = false;
    QByteArray sound; // the sound lines, each ending in a line feed
};

Inspection inspect(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    Inspection result;
    // Entries under a broken header would land in the wrong section: drop them with it.
    bool keepEntries = true;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r')
            ++end;
        const QByteArray line = bytes.mid(start, end - start);
        start = end + 1;

        switch (classifyLine(line)) {
        case LineKind::Blank:
            break;
        case LineKind::Section:
            keepEntries = true;
            result.sound += line + '\n';
            break;
        case LineKind::Comment:
            result.sound += line + '\n';
            break;
        case LineKind::Entry:
            if (keepEntries)
                result.sound += line + '\n';
            break;
        case LineKind::BrokenSection:
            keepEntries = false;
            result.damaged = true;
            break;
        case LineKind::BrokenEntry:
            result.damaged = true;
            break;
        }
    }
    return result;
}

// A file that cannot even be opened counts as damaged, with nothing to keep.
Inspection inspectFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Inspection{true, {}};
    return inspect(file.readAll());
}

// Renames the file to "<name>.damaged-YYYYMMDD-HHMMSS" beside it, with a counter when
// that name is taken; a rename keeps every byte. Returns the new name, or empty.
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

// Why a save of the file would fail, or an empty text when the steps QSettings takes to save
// it (make the directory, open the file, write a new one beside it) all work now.
QString unwritableReason(const QString& path, qint64 bytesNeeded)
{
    const QFileInfo info(path);
    const QString directory = info.absolutePath();

    std::error_code directoryError;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(directory).toStdString()),
                                        directoryError);
    if (directoryError)
        return QString::fromLocal8Bit(directoryError.message());

    if (info.exists()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return file.errorString();
    }

    // The new contents go to a temporary file beside the old one first.
    QTemporaryFile probe(directory + QStringLiteral("/.kestrune-probe-XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    const QByteArray filler(bytesNeeded, '\n');
    if (probe.write(filler) != filler.size() || !probe.flush())
        return probe.errorString();
    if (::fsync(probe.handle()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

// One version of a file on disk. QSettings saves through a new file renamed into place, so
// every save makes a new version.
struct FileVersion
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileVersion& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileVersion versionOf(const QString& path)
{
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return FileVersion{true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

} // namespace

IniSettingsStore::IniSettingsStore()
    : IniSettingsStore(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
{
}

IniSettingsStore::IniSettingsStore(const QString& configDirectory)
    : m_configDirectory(configDirectory)
{
}

QString IniSettingsStore::filePath(const QString& application) const
{
    if (m_configDirectory.isEmpty() || !isPlainFileName(application))
        return {};
    return QDir(m_configDirectory).absoluteFilePath(application + QStringLiteral(".ini"));
}

QString IniSettingsStore::read(const QString& application, const QString& section, const QString& key,
                               const QString& defaultText)
{
    const QString path = filePath(application);
    if (path.isEmpty() || key.isEmpty())
        return defaultText;
    if (!m_checkedFiles.contains(path)) {
        setAsideIfDamaged(path);
        m_checkedFiles.insert(path);
    }

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(section);
    const QVariant value = settings.value(key);
    // Invalid when absent, or when an edit by hand wrote "@Invalid()".
    if (!value.isValid())
        return defaultText;
    return textOf(value);
}

void IniSettingsStore::write(const QString& application, const QString& section, const QString& key,
                             const QString& text)
{
    const QString path = filePath(application);
    if (path.isEmpty()) {
        complain(QStringLiteral("Kestrune: could not save the settings of %1 in %2: not a plain file name")
                     .arg(quoted(application), quoted(m_configDirectory)));
        return;
    }
    if (key.isEmpty()) {
        complain(QStringLiteral("Kestrune: could not save to %1: empty key").arg(quoted(path)));
        return;
    }
    // Looked at before every write: another copy of the game may have written since. A
    // damaged file that could not be kept aside is not written over.
    m_checkedFiles.insert(path);
    if (!setAsideIfDamaged(path))
        return;

    // Tried first: QSettings keeps an entry it failed to save in its memory for the rest of
    // the run, and every later read would show that entry instead of what the file holds.
    const qint64 bytesNeeded = QFileInfo(path).size() + 4 * (text.size() + section.size()) + 4096;
    const QString reason = unwritableReason(path, bytesNeeded);
    if (!reason.isEmpty()) {
        complain(QStringLiteral("Kestrune: could not save to %1: %2").arg(quoted(path), reason));
        return;
    }

    // QSettings reads a U+FEFF that begins a value as a byte order mark and drops it, but
    // only after it has chosen not to escape an '@' behind it: "\uFEFF@@Ann" would come back
    // as "@Ann", and "\uFEFF@Variant(...)" as whatever that variant holds. Marks that cannot
    // come back anyway are left out, so Qt sees, and escapes, the '@'.
    QString stored = text;
    while (stored.startsWith(QChar(0xFEFF)))
        stored.remove(0, 1);

    const FileVersion before = versionOf(path);
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(section);
    settings.setValue(key, stored);
    settings.endGroup();
    // On disk before the next dialog opens.
    settings.sync();
    // QSettings 6.4 reports a FormatError for a file that begins with a byte order mark even
    // when it has saved it; a FormatError also hides any later AccessError. Then only a new
    // file in place shows that the save went through.
    const QSettings::Status status = settings.status();
    const bool saved = status == QSettings::NoError
        || (status == QSettings::FormatError && versionOf(path) != before);
    if (!saved) {
        const QString why = unwritableReason(path, bytesNeeded);
        complain(QStringLiteral("Kestrune: could not save to %1: %2")
                     .arg(quoted(path), why.isEmpty() ? QStringLiteral("the settings file could not be saved") : why));
    }
}

bool IniSettingsStore::setAsideIfDamaged(const QString& path)
{
    const QFileInfo info(path);
    // Nothing there is nothing to keep; a directory or a device is no store file, and the
    // next write says so.
    if (!info.exists() || !info.isFile())
        return true;
    if (!inspectFile(path).damaged)
        return true;

    // QSettings' own lock: no copy of the game saves while the file is being set aside.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(LockWaitMilliseconds)) {
        complain(QStringLiteral("Kestrune: %1 is damaged and could not be set aside: its lock file could not be taken")
                     .arg(quoted(path)));
        return false;
    }
    // Another copy of the game may have mended it meanwhile.
    const Inspection inspection = inspectFile(path);
    if (!inspection.damaged)
        return true;

    // Through a symbolic link, the file itself is set aside and the link kept.
    const QString target = info.canonicalFilePath();
    QString error;
    const QString aside = moveAside(target, &error);
    if (aside.isEmpty()) {
        complain(QStringLiteral("Kestrune: %1 is damaged and could not be set aside: %2").arg(quoted(target), error));
        return false;
    }
    complain(QStringLiteral("Kestrune: %1 was damaged; kept it as %2").arg(quoted(target), quoted(aside)));

    if (!inspection.sound.isEmpty()) {
        QSaveFile mended(target);
        if (!mended.open(QIODevice::WriteOnly) || mended.write(inspection.sound) != inspection.sound.size()
            || !mended.commit()) {
            complain(QStringLiteral("Kestrune: could not save to %1: %2").arg(quoted(target), mended.errorString()));
        }
    }
    return true;
}
