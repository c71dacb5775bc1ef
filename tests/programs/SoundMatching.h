#pragma once
// Where an effect's waveform begins in a recording of what a sink played: the real-sound test's
// analyser and the benchmark find the restarts of held fire with the same matching.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using Samples = std::vector<int16_t>;

inline std::vector<char> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every number in a WAV file and every sample the recorder sends is little-endian, whatever
// the machine's own order.
inline uint32_t littleEndian(const char* bytes, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[i]);
    return value;
}

inline Samples toSamples(const char* bytes, std::size_t count)
{
    Samples samples(count / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(littleEndian(bytes + 2 * i, 2)));
    return samples;
}

inline uint32_t readU32(const std::vector<char>& bytes, std::size_t at)
{
    return littleEndian(bytes.data() + at, 4);
}

inline uint16_t readU16(const std::vector<char>& bytes, std::size_t at)
{
    return uint16_t(littleEndian(bytes.data() + at, 2));
}

// The game's effects: only their own format, PCM, mono, 16 bits, 22050 Hz.
inline bool readWav(const char* path, Samples& samples)
{
    const std::vector<char> bytes = readFile(path);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0
        || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    bool formatOk = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = readU32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size())
            return false;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            formatOk = readU16(bytes, body) == 1 && readU16(bytes, body + 2) == 1
                && readU32(bytes, body + 4) == 22050 && readU16(bytes, body + 14) == 16;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            samples = toSamples(bytes.data() + body, size);
            return formatOk;
        }
        at = body + size + (size & 1);
    }
    return false;
}

// The recording at every half sample, the odd places interpolated: the resamplers
// between the player and the recorder may delay the sound by half a sample.
inline std::vector<double> halfSamples(const Samples& recording)
{
    std::vector<double> result(recording.size() * 2);
    for (std::size_t i = 0; i < recording.size(); ++i) {
        result[2 * i] = recording[i];
        result[2 * i + 1] = i + 1 < recording.size() ? (recording[i] + recording[i + 1]) / 2.0 : 0.0;
    }
    return result;
}

// Normalised cross-correlation of the recording from half sample `at` with the first
// `length` samples of the effect: 1 means the same waveform, whatever the volume.
inline double similarity(const std::vector<double>& recording, std::size_t at, const Samples& effect,
                         std::size_t length)
{
    const std::size_t available = at < recording.size() ? (recording.size() - at) / 2 : 0;
    length = std::min({length, effect.size(), available});
    double product = 0, recorded = 0, original = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double r = recording[at + 2 * i];
        product += r * effect[i];
        recorded += r * r;
        original += double(effect[i]) * effect[i];
    }
    return recorded > 0 && original > 0 ? product / std::sqrt(recorded * original) : 0.0;
}

// Where the effect's first `length` samples begin in the recording, searched within
// samples [from, to), in half samples: every place whose similarity passes `threshold` and is
// the best within `spacing` samples either side.
inline std::vector<std::size_t> findStarts(const std::vector<double>& recording, const Samples& effect,
                                           std::size_t length, std::size_t from, std::size_t to,
                                           double threshold, std::size_t spacing)
{
    from *= 2;
    to = std::min(to * 2, recording.size());
    spacing *= 2;
    std::vector<double> score(to > from ? to - from : 0);
    for (std::size_t at = from; at < to; ++at)
        score[at - from] = similarity(recording, at, effect, length);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < score.size(); ++i) {
        if (score[i] < threshold)
            continue;
        const std::size_t lo = i > spacing ? i - spacing : 0;
        const std::size_t hi = std::min(score.size(), i + spacing + 1);
        if (std::all_of(score.begin() + lo, score.begin() + hi, [&](double s) { return s <= score[i]; })
            && (starts.empty() || i + from - starts.back() > spacing))
            starts.push_back(i + from);
    }
    return starts;
}
