#pragma once
// How the store's lines name what they speak of: paths, the system's errors, what stands where
// a file should be, and a size over the store's limit.

#include <QString>

#include <sys/types.h>

namespace StoreWords {

// A score table takes a few hundred bytes; see JsonSettingsStore::MaximumFileSize.
constexpr qint64 MaximumFileSize = qint64(1) << 20;

// A path in double quotes.
QString quoted(const QString& path);
// The system's text for an errno value.
QString systemError(int error);
// What stands at a path where a file should be, in words: "a directory", "a FIFO", ...
QString kindOf(mode_t mode);
// A size over the limit, in bytes as it is, with the limit.
QString overTheLimit(qint64 bytes);

} // namespace StoreWords
