#include "scores/JsonSettingsStore.h"

#include "game/StandardError.h"

#include "scores/AtomicSave.h"
#include "scores/BoundedFile.h"
#include "scores/JsonForm.h"
#include "scores/OldIniImport.h"
#include "scores/StoreLock.h"
#include "scores/StorePlaces.h"
#include "scores/StoreWords.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

using namespace StoreWords;

namespace {

// What stands where the store's file should be.
enum class Found { Sections, Absent, AbsentBesideAnOldFile, Damaged, Unreadable };

// What a look at the store's file found.
struct Reading
{
    Found found = Found::Absent;
    QJsonObject sections;
    QString problem; // why the file is damaged, or cannot be read
    QString oldPath; // the INI file of an earlier version, beside an absent file
};

// What the edit is handed.
enum class EditSees { TheFile, AnEmptyTable, TheOldTable };
// What is done under the lock before the edit.
enum class Step { None, SetAside, Import };
// Whether a save follows the edit.
enum class Save { Never, IfWritten, Always };
// What is said, beside what a step says itself: the file left alone, a save that cannot
// follow (always, or where the edit wrote something), a damaged file that cannot be set aside.
enum class Said { Nothing, LeftAlone, CouldNotSave, CouldNotSaveIfWritten, NotSetAside };

// Whether the change holds the store's lock.
enum class Lock { Held, NotTaken };

struct Outcome
{
    EditSees editSees;
    Step step;
    Save save;
    Said said;
};

// Every change, and every look, decides here, once, what it does with what it found. A file
// that cannot be read is left alone for the run; a damaged one is set aside, and an old INI
// file imported, only under the lock; without the lock nothing is saved, and the line says why.
Outcome outcomeOf(Found found, Lock lock)
{
    struct Row
    {
        Found found;
        Lock lock;
        Outcome outcome;
    };
    // clang-format off
    static constexpr Row Table[] = {
        // found                        lock            the edit sees            step            save             said
        {Found::Sections,               Lock::Held,     {EditSees::TheFile,      Step::None,     Save::IfWritten, Said::Nothing}},
        {Found::Sections,               Lock::NotTaken, {EditSees::TheFile,      Step::None,     Save::Never,     Said::CouldNotSaveIfWritten}},
        {Found::Absent,                 Lock::Held,     {EditSees::TheFile,      Step::None,     Save::IfWritten, Said::Nothing}},
        {Found::Absent,                 Lock::NotTaken, {EditSees::TheFile,      Step::None,     Save::Never,     Said::CouldNotSaveIfWritten}},
        // An import is saved even when it found nothing, so that it happens once.
        {Found::AbsentBesideAnOldFile,  Lock::Held,     {EditSees::TheOldTable,  Step::Import,   Save::Always,    Said::Nothing}},
        {Found::AbsentBesideAnOldFile,  Lock::NotTaken, {EditSees::AnEmptyTable, Step::None,     Save::Never,     Said::CouldNotSave}},
        // A file put in place of the damaged one: the table starts empty, and the old INI file
        // is not imported into it again.
        {Found::Damaged,                Lock::Held,     {EditSees::AnEmptyTable, Step::SetAside, Save::Always,    Said::Nothing}},
        {Found::Damaged,                Lock::NotTaken, {EditSees::AnEmptyTable, Step::None,     Save::Never,     Said::NotSetAside}},
        {Found::Unreadable,             Lock::Held,     {EditSees::AnEmptyTable, Step::None,     Save::Never,     Said::LeftAlone}},
        {Found::Unreadable,             Lock::NotTaken, {EditSees::AnEmptyTable, Step::None,     Save::Never,     Said::LeftAlone}},
    };
    // clang-format on
    for (const Row& row : Table) {
        if (row.found == found && row.lock == lock)
            return row.outcome;
    }
    Q_UNREACHABLE();
}

// The application's INI file of an earlier version of the game, or an empty text when there
// is none.
QString oldFilePath(const QString& oldDirectory, const QString& application)
{
    if (oldDirectory.isEmpty())
        return {};
    const QString path = QDir(oldDirectory).absoluteFilePath(application + QStringLiteral(".ini"));
    return QFileInfo(path).isFile() ? path : QString();
}

// The store's file, read within the limit and then as the form; beside an absent file, the
// old INI file is looked for.
Reading look(const QString& path, const QString& oldDirectory, const QString& application)
{
    BoundedReading file = readBoundedFile(path);
    switch (file.outcome) {
    case BoundedReading::Bytes:
        break;
    case BoundedReading::Absent: {
        const QString oldPath = oldFilePath(oldDirectory, application);
        return {oldPath.isEmpty() ? Found::Absent : Found::AbsentBesideAnOldFile, {}, {}, oldPath};
    }
    case BoundedReading::TooLarge:
        return {Found::Damaged, {}, file.problem, {}};
    case BoundedReading::NotAFile:
    case BoundedReading::Unreadable:
        return {Found::Unreadable, {}, file.problem, {}};
    }
    JsonForm::Reading form = JsonForm::sectionsOf(std::move(file.bytes));
    if (!form.intact)
        return {Found::Damaged, {}, form.problem, {}};
    return {Found::Sections, std::move(form.sections), {}, {}};
}

// Saves the sections whole, through the path's links. Returns why that failed, or an empty text.
QString save(const QString& path, const QJsonObject& sections)
{
    QString reason;
    const QString file = saveTarget(path, &reason);
    if (file.isEmpty())
        return reason;
    const QByteArray bytes = JsonForm::bytesOf(sections, &reason);
    if (bytes.isEmpty())
        return reason;
    return replaceWhole(file, bytes);
}

} // namespace

JsonSettingsStore::JsonSettingsStore()
    : JsonSettingsStore(StorePlaces::dataDirectory(), StorePlaces::configDirectory())
{
}

JsonSettingsStore::JsonSettingsStore(const QString& directory, const QString& oldDirectory)
    : m_directory(directory)
    , m_oldDirectory(oldDirectory)
{
}

QString JsonSettingsStore::filePath(const QString& application) const
{
    if (m_directory.isEmpty() || !StorePlaces::isPlainFileName(application))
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
    Reading reading = look(path, m_oldDirectory, application);
    // A look does what a change would do under the lock, and only a step makes it a change.
    const Outcome outcome = outcomeOf(reading.found, Lock::Held);
    if (outcome.step == Step::None) {
        if (outcome.said == Said::LeftAlone)
            leaveAlone(path, reading.problem);
        return outcome.editSees == EditSees::TheFile ? SettingsEntries(std::move(reading.sections)) : SettingsEntries();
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

    m_turns.waitForTurn();
    QString reason;
    std::unique_ptr<StoreLock> lock = StoreLock::takeBeside(path, &reason);
    const auto turnEnds = qScopeGuard([&] {
        lock.reset();
        m_turns.changeEnded();
    });
    Reading reading = look(path, m_oldDirectory, application);
    Outcome outcome = outcomeOf(reading.found, lock ? Lock::Held : Lock::NotTaken);
    QString damagedPath = path;

    OldTable old;
    switch (outcome.step) {
    case Step::None:
        break;
    case Step::SetAside: {
        // Through a symbolic link, the file itself is set aside and the link kept.
        const QString target = fileBehindLinks(path, &reason);
        const QString aside = target.isEmpty() ? QString() : moveAside(target, &reason);
        if (aside.isEmpty()) {
            // As though the lock had not been taken, with the reason it could not be set aside.
            outcome = outcomeOf(reading.found, Lock::NotTaken);
            damagedPath = target.isEmpty() ? path : target;
            break;
        }
        say(QStringLiteral("Kestrune: %1 was damaged (%2); kept it as %3").arg(quoted(target), reading.problem, quoted(aside)));
        break;
    }
    case Step::Import:
        old = readOldFile(reading.oldPath);
        if (old.outcome == OldTable::Unreadable) {
            say(QStringLiteral("Kestrune: could not read %1 to import it: %2").arg(quoted(reading.oldPath), old.problem));
            // As though there were no old file.
            outcome = outcomeOf(Found::Absent, Lock::Held);
            reading.oldPath.clear();
        }
        break;
    }

    if (outcome.editSees == EditSees::TheFile)
        entries = SettingsEntries(std::move(reading.sections));
    else if (outcome.editSees == EditSees::TheOldTable)
        entries = old.entries;

    // What is wrong with the file itself is the one thing said.
    if (outcome.said == Said::LeftAlone)
        leaveAlone(path, reading.problem);
    else if (outcome.said == Said::NotSetAside)
        say(QStringLiteral("Kestrune: %1 is damaged (%2) and could not be set aside, so nothing is saved over it: %3")
                .arg(quoted(damagedPath), reading.problem, reason));
    edit(entries);
    if (outcome.said == Said::CouldNotSave || (outcome.said == Said::CouldNotSaveIfWritten && entries.isModified()))
        say(QStringLiteral("Kestrune: could not save to %1: %2").arg(quoted(path), reason));

    if (outcome.save == Save::Never || (outcome.save == Save::IfWritten && !entries.isModified()))
        return;
    const QString error = save(path, entries.sections());
    if (!error.isEmpty()) {
        say(QStringLiteral("Kestrune: could not save to %1: %2").arg(quoted(path), error));
        return;
    }
    if (outcome.step != Step::Import)
        return;
    if (old.outcome == OldTable::NotTheGames)
        say(QStringLiteral("Kestrune: imported nothing from %1: %2; it is left as it was")
                .arg(quoted(reading.oldPath), old.problem));
    else if (old.leftOut.isEmpty())
        say(QStringLiteral("Kestrune: imported the entries of %1 into %2; the old file is left as it was")
                .arg(quoted(reading.oldPath), quoted(path)));
    else
        say(QStringLiteral("Kestrune: imported the entries of %1 into %2, all but %3, which hold no text the game "
                           "knows; the old file is left as it was")
                .arg(quoted(reading.oldPath), quoted(path), old.leftOut.join(QStringLiteral(", "))));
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
