#pragma once
// Where the platform asked for (by -platform or QT_QPA_PLATFORM) has no plugin, Qt aborts with
// lines of its own and the advice to reinstall, which fixes nothing: a slip ("x11" for "xcb")
// is the usual cause. Looked for first, as Qt looks, it is one line naming the platforms that
// are there.

#include <QString>
#include <QStringList>

// The names of the platform plugins Qt would find, in the places it looks: the directory
// given by -platformpluginpath (or QT_QPA_PLATFORM_PLUGIN_PATH), then "platforms" in each
// directory of QT_PLUGIN_PATH, Qt's own plugin directory and the program's directory. Sorted,
// each once.
QStringList platformPluginNames(const QString& platformPluginPath);

// Empty where one of the platforms asked for ("wayland;xcb", each perhaps with ":options")
// has a plugin, or where no plugin is found at all; otherwise the text of a line saying that none has, which names where the
// platform was asked for (as "-platform") and the platforms that are there.
QString missingPlatformLine(const QString& askedBy, const QString& asked, const QString& platformPluginPath);
