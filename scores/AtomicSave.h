#pragma once
// Saving a file so that what is on disk is always the old file or the new one, whole, and
// setting a file aside under a name of its own with every byte kept.

#include <QByteArray>
#include <QString>

// The file at the end of a path's symbolic links, or an empty text and the reason.
QString fileBehindLinks(const QString& path, QString* reason);
// The file a save writes, or an empty text and the reason: through symbolic links, their last
// target, so that a link stays a link; a link into something that is no folder is refused.
QString saveTarget(const QString& path, QString* reason);

// Writes bytes as the whole file anew beside the old one, on disk, and renames it over the old
// one. Returns why that failed, or an empty text.
QString replaceWhole(const QString& file, const QByteArray& bytes);

// Renames the file to "<name>.damaged-YYYYMMDD-HHMMSS" beside it, with a counter when that
// name is taken. Returns the new name, or an empty text and the error.
QString moveAside(const QString& path, QString* error);
