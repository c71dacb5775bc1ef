#include "app/PlatformPlugins.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QSettings>

#include <algorithm>

namespace {

QStringList directoriesQtLooksIn(const QString& platformPluginPath)
{
    QStringList directories;
    const QString given = platformPluginPath.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH")
                                                       : platformPluginPath;
    if (!given.isEmpty())
        directories << given;
    const QStringList pluginPaths = qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString& path : pluginPaths)
        directories << path + QStringLiteral("/platforms");
    directories << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    // No QCoreApplication yet to ask for its directory, and so no qt.conf beside the program
    // read by QLibraryInfo: its plugin directory is looked in as well. Looking in a directory
    // too many can only let a missing platform pass to Qt's own lines, never refuse one.
    const QDir programDirectory = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    directories << programDirectory.filePath(QStringLiteral("platforms"));
    if (programDirectory.exists(QStringLiteral("qt.conf"))) {
        QSettings qtConf(programDirectory.filePath(QStringLiteral("qt.conf")), QSettings::IniFormat);
        const QDir prefix(programDirectory.filePath(qtConf.value(QStringLiteral("Paths/Prefix"), QStringLiteral(".")).toString()));
        directories << QDir(prefix.filePath(qtConf.value(QStringLiteral("Paths/Plugins"), QStringLiteral("plugins")).toString()))
                           .filePath(QStringLiteral("platforms"));
    }
    return directories;
}

} // namespace

QStringList platformPluginNames(const QString& platformPluginPath)
{
    QStringList names;
    for (const QString& directory : directoriesQtLooksIn(platformPluginPath)) {
        const QFileInfoList files = QDir(directory).entryInfoList(QDir::Files);
        for (const QFileInfo& file : files) {
            // Reads the plugin's description from the file; loads nothing.
            const QJsonObject metaData = QPluginLoader(file.absoluteFilePath()).metaData();
            const QJsonArray keys = metaData.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
            for (const QJsonValue& key : keys) {
                if (!key.toString().isEmpty())
                    names << key.toString();
            }
        }
    }
    names.sort(Qt::CaseInsensitive);
    names.removeDuplicates();
    return names;
}

QString missingPlatformLine(const QString& askedBy, const QString& asked, const QString& platformPluginPath)
{
    const QStringList askedFor = asked.split(u';', Qt::SkipEmptyParts);
    if (askedFor.isEmpty())
        return {};
    const QStringList there = platformPluginNames(platformPluginPath);
    // None found at all: Qt's plugins are somewhere this does not know (a static build), and
    // Qt's own lines are the ones to go by.
    if (there.isEmpty())
        return {};
    const bool found = std::any_of(askedFor.cbegin(), askedFor.cend(), [&there](const QString& platform) {
        return there.contains(platform.section(u':', 0, 0), Qt::CaseInsensitive);
    });
    if (found)
        return {};
    return QStringLiteral("no platform \"%1\" to open the window on (%2); the platforms here are: %3.")
        .arg(asked, askedBy, there.join(QLatin1String(", ")));
}
