#pragma once
// Where the store's files are kept, by the XDG rules.

#include <QString>

namespace StorePlaces {

// $XDG_DATA_HOME/kestrune (~/.local/share/kestrune), where the store keeps its files.
QString dataDirectory();
// $XDG_CONFIG_HOME (~/.config), where earlier versions of the game kept their INI files.
// Both: a relative XDG path is ignored; without HOME, the home directory is the password
// database's; with no home at all, an empty text.
QString configDirectory();

// Whether an application's name makes a plain file name, one that stays in its directory.
bool isPlainFileName(const QString& name);

} // namespace StorePlaces
