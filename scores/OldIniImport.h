#pragma once
// The high-score table of an INI file that an earlier version of the game kept through
// QSettings, read for its import into the store.

#include "game/SettingsEntries.h"

#include <QString>
#include <QStringList>

// What an old INI file held.
struct OldTable
{
    enum Outcome { Imported, NotTheGames, Unreadable };
    Outcome outcome = Unreadable;
    SettingsEntries entries;
    QString problem;     // why nothing was imported
    QStringList leftOut; // entries of the table that hold no text
};

// Its two sections' slots "0" to "9", and nothing else, for a file of the game's holds nothing
// else; from a file no larger than the store's limit, read once without blocking first.
OldTable readOldFile(const QString& oldPath);
