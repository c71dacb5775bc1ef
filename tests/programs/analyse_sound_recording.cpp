// Checks a recording of play_sound_sequence against the two effects it played and the moments
// it asked for them.
// Usage: parec ... | analyse_sound_recording REQUESTS SHOOT.WAV EXPLODE.WAV COPY.RAW
// The recording comes on standard input as the recorder delivers it: raw 16-bit little-endian
// mono at 22050 Hz; it is kept in COPY.RAW for a closer look. Prints "recording" as soon as a
// quarter of a second has come in, when the requests may begin. The effects are the game's WAV
// files in that same format. Prints the envelope (peak and zero crossings per 25 ms block), when
// each request was heard and what it found, and exits 1 if the sound was wrong.

#include "MonitorRecording.h"
#include "SoundMatching.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {


constexpr int rate = 22050;
constexpr int blockLength = rate / 40; // 25 ms
// Above anything the resamplers leave behind in a silent stretch.
constexpr int silenceLevel = 300;

int failures = 0;

void check(bool ok, const std::string& what)
{
    std::printf("%s %s\n", ok ? "ok:  " : "FAIL:", what.c_str());
    if (!ok)
        ++failures;
}

int peak(const Samples& s, std::size_t from, std::size_t to)
{
    int result = 0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i)
        result = std::max(result, std::abs(int(s[i])));
    return result;
}

int zeroCrossings(const Samples& s, std::size_t from, std::size_t to)
{
    int result = 0;
    for (std::size_t i = from + 1; i < std::min(to, s.size()); ++i)
        result += (s[i - 1] < 0) != (s[i] < 0);
    return result;
}

double milliseconds(std::size_t samples)
{
    return samples * 1000.0 / rate;
}

} // namespace

// The requests by name ("shoot", "explode", "after_silence"), in nanoseconds, in order.
std::map<std::string, std::vector<double>> readRequests(const char* path)
{
    std::map<std::string, std::vector<double>> requests;
    std::ifstream in(path);
    std::string name;
    long long at = 0;
    while (in >> name >> at)
        requests[name].push_back(double(at));
    return requests;
}

int main(int argc, char* argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s REQUESTS SHOOT.WAV EXPLODE.WAV COPY.RAW < RECORDING\n", argv[0]);
        return 2;
    }
    bool announced = false;
    const MonitorRecording monitor = readMonitor(0, rate, [&announced](std::size_t samples) {
        if (!announced && samples >= std::size_t(rate / 4)) {
            announced = true;
            std::printf("recording\n");
            std::fflush(stdout);
        }
    });
    const Samples& recording = monitor.samples;
    std::vector<char> copy;
    copy.reserve(recording.size() * 2);
    for (int16_t sample : recording) {
        copy.push_back(char(uint16_t(sample) & 0xff));
        copy.push_back(char(uint16_t(sample) >> 8));
    }
    std::ofstream(argv[4], std::ios::binary).write(copy.data(), std::streamsize(copy.size()));
    auto requests = readRequests(argv[1]);
    const std::vector<double>& shotRequests = requests["shoot"];
    if (shotRequests.size() != 10 || requests["explode"].size() != 1 || requests["after_silence"].size() != 1) {
        std::fprintf(stderr, "%s: expected ten shots, one explosion and one shot after a silence\n", argv[1]);
        return 2;
    }
    const double explodeRequest = requests["explode"].front();
    const double afterSilenceRequest = requests["after_silence"].front();
    Samples shoot, explode;
    if (!readWav(argv[2], shoot) || !readWav(argv[3], explode)) {
        std::fprintf(stderr, "the effects must be 16-bit mono PCM WAV files at 22050 Hz\n");
        return 2;
    }
    std::printf("recording: %.0f ms\n", milliseconds(recording.size()));
    const auto sampleOf = [&](double request) {
        const double at = monitor.sampleAt(request, rate);
        return at < 0 ? std::size_t(0) : std::min(recording.size(), std::size_t(at));
    };
    // Held fire and the hit, up to the silence before the last shot.
    const std::size_t silenceFrom = sampleOf(afterSilenceRequest);

    const auto loud = [](int16_t s) { return std::abs(int(s)) > silenceLevel; };
    const auto first = std::find_if(recording.begin(), recording.end(), loud);
    check(first != recording.end(), "sound appeared");
    if (first == recording.end())
        return 1;
    const std::size_t onset = std::size_t(first - recording.begin());
    const std::size_t last = std::size_t(
        std::find_if(std::make_reverse_iterator(recording.begin() + std::ptrdiff_t(silenceFrom)), recording.rend(), loud)
            .base()
        - recording.begin());
    std::printf("sound from %.0f ms to %.0f ms\n", milliseconds(onset), milliseconds(last));

    std::printf("envelope from the onset (peak/zero crossings per 25 ms):\n");
    for (std::size_t at = onset, n = 0; at < last + blockLength; at += blockLength, ++n)
        std::printf("%6d/%-4d%s", peak(recording, at, at + blockLength),
                    zeroCrossings(recording, at, at + blockLength), n % 10 == 9 ? "\n" : "");
    std::printf("\n");

    const std::vector<double> fine = halfSamples(recording);
    // Each restart of the shot begins with the shot's first 40 ms; shorter pieces of the
    // sweep look too much like themselves one period later. Places are in half samples.
    const std::size_t shotWindow = rate / 25;
    const std::size_t searchFrom = onset > std::size_t(rate / 10) ? onset - rate / 10 : 0;
    const std::vector<std::size_t> shots = findStarts(fine, shoot, shotWindow, searchFrom,
                                                      std::min(silenceFrom, onset + rate * 3 / 2), 0.9, rate / 50);
    const auto ms = [onset](std::size_t half) { return milliseconds(half) / 2 - milliseconds(onset); };
    // From a request to the place in half samples where it was heard.
    const auto delay = [&](double request, std::size_t half) {
        return milliseconds(half) / 2 - monitor.sampleAt(request, rate) * 1e3 / rate;
    };
    std::printf("shot starts (ms after the onset):");
    for (std::size_t at : shots)
        std::printf(" %.1f", ms(at));
    std::printf("\n");
    check(shots.size() == 10, "the shot started ten times (found " + std::to_string(shots.size()) + ")");
    if (shots.empty())
        return 1;
    check(ms(shots.front()) <= 0 && ms(shots.front()) > -5, "the sound began with the shot");

    // The explosion's first 50 ms, somewhere after the last shot.
    const std::vector<std::size_t> explosions =
        findStarts(fine, explode, rate / 20, shots.back() / 2, silenceFrom, 0.9, rate / 10);
    check(explosions.size() == 1,
          "the explosion started once (found " + std::to_string(explosions.size()) + ")");
    if (explosions.size() != 1)
        return 1;
    const std::size_t boom = explosions.front();
    std::printf("explosion starts %.1f ms after the onset\n", ms(boom));

    // Requests 50 ms apart; each restart of the shot is heard as long after its request as the
    // last (the player places it on its device's timeline), within 2 ms. The explosion, a
    // waveform that lies low, is found about 2 ms later than the shots' spacing puts it, through
    // both servers alike, and is held to the looser bound of a device buffer.
    // Each piece is the shot from its start, and the envelope jumps back up at each restart.
    std::vector<std::size_t> starts = shots;
    starts.push_back(boom);
    std::vector<double> startRequests = shotRequests;
    startRequests.push_back(explodeRequest);
    if (shots.size() == 10) {
        std::printf("heard after the request (ms):");
        for (std::size_t i = 0; i < starts.size(); ++i)
            std::printf(" %.1f", delay(startRequests[i], starts[i]));
        std::printf("\n");
    }
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const std::size_t gap = (starts[i] - starts[i - 1]) / 2;
        const std::size_t restart = starts[i] / 2;
        const double cleanness = similarity(fine, starts[i - 1], shoot, gap);
        const int before = peak(recording, restart - blockLength, restart);
        const int after = peak(recording, restart, restart + blockLength);
        const double asked = i < startRequests.size() ? (startRequests[i] - startRequests[i - 1]) / 1e6 : 0;
        char line[200];
        std::snprintf(line, sizeof line,
                      "shot %zu: %.1f ms long (asked for %.1f ms), %.3f like the shot's start, peak %d then %d at the restart",
                      i, milliseconds(gap), asked, cleanness, before, after);
        // Every restart within 2 ms of its request's spacing, but for the first shot's end and
        // the explosion's start. The first shot is the first sound of an opening, which starts
        // no earlier than the device's first callback: on a slow build (the sanitizers' took
        // 3.5 ms more to open than the first start delay allows) it may start late, and the
        // restarts after it keep their own requests' times.
        const bool firmlyTimed = i > 1 && i < shots.size();
        const bool even = firmlyTimed ? std::abs(milliseconds(gap) - asked) <= 2
                                      : milliseconds(gap) >= 38 && milliseconds(gap) <= 62;
        check(even && cleanness > 0.95 && after > before, line);
    }
    const double meanGap = (ms(starts.back()) - ms(starts.front())) / double(starts.size() - 1);
    check(meanGap >= 48 && meanGap <= 52, "requests 50 ms apart, restarts " + std::to_string(meanGap) + " ms apart");

    // The whole explosion, once, unharmed: its waveform and its envelope match the file's,
    // and nothing sounds after it.
    const double whole = similarity(fine, boom, explode, explode.size());
    check(whole > 0.95, "the whole explosion is the file's waveform (" + std::to_string(whole) + ")");
    const std::size_t boomSample = boom / 2;
    int blocksOff = 0;
    std::printf("explosion envelope, recorded/file per 25 ms:\n");
    for (std::size_t at = 0, n = 0; at < explode.size(); at += blockLength, ++n) {
        const int original = peak(explode, at, at + blockLength);
        const int recorded = peak(recording, boomSample + at, boomSample + at + blockLength);
        std::printf("%6d/%-6d%s", recorded, original, n % 8 == 7 ? "\n" : "");
        // Blocks too quiet to measure well are left out; the rest must be within 2 dB.
        if (original > 500 && (recorded < original * 0.8 || recorded > original * 1.25))
            ++blocksOff;
    }
    std::printf("\n");
    check(blocksOff == 0, "the explosion's envelope follows the file's to its tail");
    check(last <= boomSample + explode.size() + blockLength,
          "silence after the explosion (sound until " + std::to_string(milliseconds(last - boomSample))
              + " ms after it began)");
    check(silenceFrom > boomSample + explode.size() + rate * 2, "the silence after the explosion lasted seconds");

    // After the silence, with the device let go: the shot again, whole from its start, soon.
    const double heardAfter = monitor.millisecondsToSound(afterSilenceRequest, rate, silenceLevel, 1000);
    const std::vector<std::size_t> again = findStarts(fine, shoot, shotWindow, silenceFrom,
                                                      std::min(recording.size(), silenceFrom + rate / 2), 0.9, rate / 50);
    check(again.size() == 1, "after the silence, the shot started once (found " + std::to_string(again.size()) + ")");
    check(heardAfter >= 0 && heardAfter < 100,
          "after the silence, the shot was heard " + std::to_string(heardAfter) + " ms after the request");
    if (again.size() == 1) {
        check(similarity(fine, again.front(), shoot, shoot.size()) > 0.95
                  && std::abs(delay(afterSilenceRequest, again.front()) - heardAfter) < 3,
              "after the silence, the whole shot from its start (heard "
                  + std::to_string(delay(afterSilenceRequest, again.front())) + " ms after the request)");
    }
    check(recording.size() > sampleOf(afterSilenceRequest) + shoot.size() + rate / 5,
          "the recording ran on past the last shot");

    return failures == 0 ? 0 : 1;
}
