#pragma once
// The per-user settings store: one JSON file per application ("Dovra - Kestrune.json") in the
// user's data directory, a top-level object of sections, each an object of keys holding text.
// Every change is one read-modify-write under a lock beside the file, saved whole through
// a new file renamed over the old one, so the file on disk is always the old one or the new
// one. A file that does not parse is set aside and one that cannot be read is left alone;
// each failure says so in one line on standard error, and the game goes on.

#include "game/Platform.h"
#include "scores/StoreLock.h"
#include "scores/StoreWords.h"

#include <QSet>
#include <QString>

class JsonSettingsStore final : public SettingsStore
{
public:
    // A score table takes a few hundred bytes. A file up to this size is read and saved, even in
    // its costliest shape (half a million zeros an edit put in), in about 22 MB beside the
    // program's own 10 MB; a larger one is set aside unread, and a save that would be larger is
    // refused.
    static constexpr qint64 MaximumFileSize = StoreWords::MaximumFileSize;

    // Keeps the files in $XDG_DATA_HOME/kestrune (~/.local/share/kestrune), and imports the
    // INI files that earlier versions of the game kept in $XDG_CONFIG_HOME (~/.config). A
    // relative XDG path is ignored; without HOME, the home directory is the password
    // database's; with no home at all, nothing is kept, and the first use says so.
    JsonSettingsStore();
    // Keeps the files in directory, and imports those in oldDirectory unless it is empty.
    explicit JsonSettingsStore(const QString& directory, const QString& oldDirectory = QString());

    SettingsEntries entries(const QString& application) override;
    void change(const QString& application, const std::function<void(SettingsEntries&)>& edit) override;

    // The file that holds an application's entries, or an empty text when the application's
    // name would not make a plain file name inside the directory, or there is no directory.
    QString filePath(const QString& application) const;
    // Where the INI files of earlier versions are looked for; empty for nowhere.
    QString oldFileDirectory() const;

private:
    void changeEntries(const QString& application, const std::function<void(SettingsEntries&)>& edit);
    // Says that the file cannot be read, and leaves it alone for the rest of the run.
    void leaveAlone(const QString& path, const QString& reason);
    void sayThereIsNoPlace();
    // One line on standard error, unless it is the line the read before this change said.
    void say(const QString& line);

    QString m_directory;
    QString m_oldDirectory;
    QSet<QString> m_leftAlone;
    LockTurns m_turns;
    bool m_saidThereIsNoPlace = false;
    QString m_lastSaid;
    QString m_saidForNextChange;
    QString m_repeatToLeaveOut;
};
