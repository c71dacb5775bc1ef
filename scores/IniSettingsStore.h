#pragma once
// The per-user settings store: one INI file per application ("Dovra - Kestrune.ini") in the
// user's configuration directory, each section a group and each key an entry, kept through
// QSettings. Every write is on disk when write() returns; a write that fails says so on
// standard error; a damaged file is set aside before anything is written over it.

#include "game/Platform.h"

#include <QSet>
#include <QString>

class IniSettingsStore final : public SettingsStore
{
public:
    // Keeps the files in the user's configuration directory ($XDG_CONFIG_HOME, or ~/.config).
    IniSettingsStore();
    // Keeps the files in the given directory.
    explicit IniSettingsStore(const QString& configDirectory);

    QString read(const QString& application, const QString& section, const QString& key,
                 const QString& defaultText) override;
    void write(const QString& application, const QString& section, const QString& key,
               const QString& text) override;

    // The file that holds an application's entries, or an empty text when the application's
    // name would not make a plain file name inside the configuration directory.
    QString filePath(const QString& application) const;

private:
    // Sets the file aside when its bytes are not a sound INI file, and puts its sound lines
    // back in its place. False when it is damaged and still there.
    bool setAsideIfDamaged(const QString& path);

    QString m_configDirectory;
    QSet<QString> m_checkedFiles;
};
