#pragma once
// The effects' sounds: each file read within a bound, converted once to the device's format,
// and kept while the file on disk stays the same one.

#include <QByteArray>

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class SoundEffects
{
public:
    using Samples = std::shared_ptr<const std::vector<std::uint8_t>>;

    // A file larger than this is not read: a sound of the game's lasts a second or so in 40 KiB,
    // and a 64 MiB file, read and converted on the tick, froze play for 1.5 s.
    static constexpr std::int64_t largestFile = 4 * 1024 * 1024;
    // Nor one that lasts longer, whatever its format: converted, it would fill the memory that
    // the limit above saves.
    static constexpr int longestSeconds = 30;

    // The file's sound in the device's format, or null, with the reason, if it cannot be played.
    // Opens the file once; a file already read and unchanged since costs an open and an fstat.
    Samples load(const QByteArray& fileName, QByteArray& reason);

private:
    // With the space bar held the tick asks for the same file twenty times a second.
    struct FileIdentity
    {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        bool operator==(const FileIdentity& other) const;
    };
    struct KeptEffect
    {
        FileIdentity file;
        Samples samples;
    };
    std::map<QByteArray, KeptEffect> m_kept;
};
