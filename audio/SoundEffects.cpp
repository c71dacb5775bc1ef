#include "audio/SoundEffects.h"

#include "audio/DeviceFormat.h"

#include <SDL.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <tuple>

namespace {

constexpr std::size_t effectsKept = 16;

QByteArray mebibytes(std::int64_t bytes)
{
    return QByteArray::number(double(bytes) / (1024 * 1024), 'f', 1) + " MiB";
}

// Closes the descriptor whichever way the reading ends.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// At most `limit` + 1 bytes, so that a file that grew past the limit since fstat shows it.
bool readAtMost(int fd, std::int64_t limit, QByteArray& bytes, QByteArray& reason)
{
    bytes.resize(qsizetype(limit + 1));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (count == 0)
            break;
        got += count;
    }
    bytes.truncate(got);
    return true;
}

// The sound in the device's format, or null, with SDL's reason, if SDL cannot read it. SDL reads
// the file's numbers as the file stores them, little-endian, on any machine.
SoundEffects::Samples convertEffect(const QByteArray& file, QByteArray& reason)
{
    SDL_AudioSpec fileFormat {};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    SDL_RWops* memory = SDL_RWFromConstMem(file.constData(), int(file.size()));
    if (memory == nullptr || SDL_LoadWAV_RW(memory, 1, &fileFormat, &samples, &length) == nullptr) {
        reason = SDL_GetError();
        return nullptr;
    }
    const std::unique_ptr<Uint8, decltype(&SDL_FreeWAV)> owned(samples, &SDL_FreeWAV);
    const double seconds = double(length) / (SDL_AUDIO_BITSIZE(fileFormat.format) / 8 * fileFormat.channels * double(fileFormat.freq));
    if (seconds > SoundEffects::longestSeconds) {
        reason = QByteArray::number(seconds, 'f', 0) + " s of sound, more than the "
            + QByteArray::number(SoundEffects::longestSeconds) + " s an effect may last";
        return nullptr;
    }
    using namespace DeviceFormat;
    if (fileFormat.format == format && fileFormat.channels == channels && fileFormat.freq == rate)
        return std::make_shared<const std::vector<Uint8>>(samples, samples + length / bytesPerFrame * bytesPerFrame);

    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, fileFormat.format, fileFormat.channels, fileFormat.freq, format, channels, rate) < 0) {
        reason = SDL_GetError();
        return nullptr;
    }
    // SDL counts the bytes of a conversion in an int.
    const std::size_t room = std::size_t(length) * std::size_t(std::max(cvt.len_mult, 1));
    if (room > std::size_t(INT_MAX)) {
        reason = "too long to convert";
        return nullptr;
    }
    std::vector<Uint8> effect(room);
    std::memcpy(effect.data(), samples, length);
    cvt.buf = effect.data();
    cvt.len = int(length);
    if (SDL_ConvertAudio(&cvt) != 0) {
        reason = SDL_GetError();
        return nullptr;
    }
    // Whole frames only, so that the callback never plays half of one.
    effect.resize(std::size_t(cvt.len_cvt) / bytesPerFrame * bytesPerFrame);
    return std::make_shared<const std::vector<Uint8>>(std::move(effect));
}

} // namespace

bool SoundEffects::FileIdentity::operator==(const FileIdentity& other) const
{
    return std::tie(device, inode, size, modified.tv_sec, modified.tv_nsec)
        == std::tie(other.device, other.inode, other.size, other.modified.tv_sec, other.modified.tv_nsec);
}

SoundEffects::Samples SoundEffects::load(const QByteArray& fileName, QByteArray& reason)
{
    // Opened once, and everything checked on that descriptor, so that the file checked is the
    // file read. Without blocking: a FIFO or a device put in a sound's place would keep the tick
    // waiting in open() for a writer.
    const Descriptor file {::open(fileName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    // A directory or a pipe would never read as a sound, and a pipe could keep the game waiting.
    if (!S_ISREG(status.st_mode)) {
        reason = S_ISDIR(status.st_mode) ? "a directory" : "not a regular file";
        return nullptr;
    }
    const FileIdentity identity {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    const auto found = m_kept.find(fileName);
    if (found != m_kept.end() && found->second.file == identity)
        return found->second.samples;
    m_kept.erase(fileName);

    const QByteArray tooLarge = ", more than the " + mebibytes(largestFile) + " a sound file may have";
    if (status.st_size > largestFile) {
        reason = mebibytes(status.st_size) + tooLarge;
        return nullptr;
    }
    QByteArray bytes;
    if (!readAtMost(file.fd, largestFile, bytes, reason))
        return nullptr;
    if (bytes.size() > largestFile) {
        reason = "grew past " + mebibytes(largestFile) + " as it was read";
        return nullptr;
    }
    Samples samples = convertEffect(bytes, reason);
    if (samples == nullptr)
        return nullptr;
    if (m_kept.size() >= effectsKept)
        m_kept.clear();
    m_kept[fileName] = {identity, samples};
    return samples;
}
