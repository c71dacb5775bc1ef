// The game's way of playing an effect, with the buffer size and the start offset as knobs, and
// what it costs the machine: an SDL2 device at 44100 Hz, 16-bit stereo, whose callback places
// each effect to the frame on the device's timeline, an offset after its request, cutting off
// the one sounding, as the game's player does. The offset is fixed (milliseconds) or "learnt":
// 35 ms (or two callbacks and 5 ms, if more) until the device has shown its pace, then the
// largest lateness seen (where a callback's first frame lies on the timeline, less the time of
// the callback before it) and 2 ms; a learnt placement lets an effect fall one callback beyond
// the offset before the timeline moves, so that one late callback does not shift a restart.
//
// In turn: a settling second; isolated requests, each after the last effect has ended; held
// fire, a request every 50 ms; the device open and silent; no device; and openings. Prints
// "isolated NS" and "held NS" for each request, and "key value" lines: each phase's CPU time of
// this process and of the server's processes (ms per s), their context switches per second, and
// the openings' times.
// Usage: kestrune_bench_placed_sound SHOOT.WAV FRAMES OFFSET_MS|learnt [SERVER_PID...]

#include "Stopwatch.h"

#include <SDL.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int deviceRate = 44100;
constexpr int bytesPerFrame = 4;
constexpr long long millisecond = 1000000;
constexpr double heldSeconds = 10;
constexpr double quietSeconds = 8;
constexpr int isolatedRequests = 10;
constexpr int openings = 10;

struct Placement
{
    std::mutex mutex;
    std::vector<Uint8> effect; // the effect at the device's format
    bool sounding = false;
    std::size_t position = 0;
    long long requestedAt = -1;
    bool requested = false;
    std::int64_t nextStart = -1;
    std::int64_t framesWritten = 0;
    long long timelineStart = 0;
    long long previousCallback = 0;
    long long largestLateness = 0;
    long long callbacks = 0;
    long long firstCallbackAt = 0;
    long long fixedOffset = -1; // ns; -1 for a learnt one
    int frames = 512;
};

long long offsetOf(const Placement& p)
{
    if (p.fixedOffset >= 0)
        return p.fixedOffset;
    const long long period = (long long)p.frames * 1000000000LL / deviceRate;
    // The pace shows after the opening's second; until then, the game's first opening.
    if (p.callbacks < 2 * deviceRate / p.frames)
        return std::max(35 * millisecond, 2 * period + 5 * millisecond);
    return p.largestLateness + 2 * millisecond;
}

void fill(void* userdata, Uint8* stream, int length)
{
    auto& p = *static_cast<Placement*>(userdata);
    const long long now = bench::nowNanoseconds();
    const std::int64_t frames = length / bytesPerFrame;
    const std::lock_guard lock(p.mutex);
    const std::int64_t base = p.framesWritten;
    if (p.callbacks == 0) {
        p.timelineStart = now;
        p.firstCallbackAt = now;
    } else if (now - p.firstCallbackAt > 1000000000LL) {
        // Past the opening's own unevenness, which the first opening's offset covers.
        const long long onTimeline = p.timelineStart + base * 1000000000LL / deviceRate;
        p.largestLateness = std::max(p.largestLateness, onTimeline - p.previousCallback);
    }
    p.previousCallback = now;
    ++p.callbacks;
    if (p.requested && p.nextStart < 0) {
        const long long offset = offsetOf(p);
        const auto ideal = std::int64_t(double(p.requestedAt + offset - p.timelineStart) * deviceRate / 1e9);
        const std::int64_t slack = p.fixedOffset >= 0 ? 0 : frames;
        p.nextStart = std::clamp<std::int64_t>(ideal, base, base + offset * deviceRate / 1000000000LL + slack);
        p.timelineStart += (ideal - p.nextStart) * 1000000000LL / deviceRate;
    }
    std::int64_t done = 0;
    while (done < frames) {
        std::int64_t until = frames;
        if (p.requested && p.nextStart - base < frames)
            until = std::max(done, p.nextStart - base);
        const std::size_t wanted = std::size_t(until - done) * bytesPerFrame;
        std::size_t count = 0;
        if (p.sounding) {
            count = std::min(wanted, p.effect.size() - p.position);
            std::memcpy(stream + done * bytesPerFrame, p.effect.data() + p.position, count);
            p.position += count;
        }
        std::memset(stream + done * bytesPerFrame + count, 0, wanted - count);
        done = until;
        if (done < frames) {
            p.sounding = true;
            p.position = 0;
            p.requested = false;
            p.nextStart = -1;
        }
    }
    p.framesWritten = base + frames;
}

// utime + stime of the processes, in ms, and their context switches (every thread's).
struct ProcessTimes
{
    double cpuMilliseconds = 0;
    double switches = 0;
};

ProcessTimes serverTimes(const std::vector<std::string>& pids)
{
    ProcessTimes result;
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    for (const std::string& pid : pids) {
        QFile stat(QString::fromStdString("/proc/" + pid + "/stat"));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                result.cpuMilliseconds += (fields[11].toDouble() + fields[12].toDouble()) * tick;
        }
        const QString tasks = QString::fromStdString("/proc/" + pid + "/task");
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(tasks + '/' + task + "/status");
            if (!status.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                    result.switches += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
            }
        }
    }
    return result;
}

ProcessTimes clientTimes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), double(usage.ru_nvcsw + usage.ru_nivcsw)};
}

// Prints NAME_client_cpu_ms_per_s and the like for the time `during` takes.
template<typename During>
void measure(const char* name, const std::vector<std::string>& servers, During during)
{
    const ProcessTimes client = clientTimes();
    const ProcessTimes server = serverTimes(servers);
    const long long from = bench::nowNanoseconds();
    during();
    const double seconds = double(bench::nowNanoseconds() - from) / 1e9;
    const ProcessTimes clientAfter = clientTimes();
    const ProcessTimes serverAfter = serverTimes(servers);
    const std::string key = name;
    bench::print((key + "_client_cpu_ms_per_s").c_str(), (clientAfter.cpuMilliseconds - client.cpuMilliseconds) / seconds);
    bench::print((key + "_client_switches_per_s").c_str(), (clientAfter.switches - client.switches) / seconds);
    bench::print((key + "_server_cpu_ms_per_s").c_str(), (serverAfter.cpuMilliseconds - server.cpuMilliseconds) / seconds);
    bench::print((key + "_server_switches_per_s").c_str(), (serverAfter.switches - server.switches) / seconds);
    bench::print((key + "_seconds").c_str(), seconds);
}

void request(Placement& p, const char* name)
{
    const long long at = bench::nowNanoseconds();
    {
        const std::lock_guard lock(p.mutex);
        p.requestedAt = at;
        p.requested = true;
        p.nextStart = -1;
    }
    std::printf("%s %lld\n", name, at);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SHOOT.WAV FRAMES OFFSET_MS|learnt [SERVER_PID...]\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> servers(argv + 4, argv + argc);
    Placement placement;
    placement.frames = std::atoi(argv[2]);
    if (std::string(argv[3]) != "learnt")
        placement.fixedOffset = std::atoll(argv[3]) * millisecond;

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    std::printf("driver %s\n", SDL_GetCurrentAudioDriver());
    SDL_AudioSpec file {};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(argv[1], &file, &samples, &length)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], SDL_GetError());
        return 1;
    }
    SDL_AudioCVT convert {};
    SDL_BuildAudioCVT(&convert, file.format, file.channels, file.freq, AUDIO_S16SYS, 2, deviceRate);
    std::vector<Uint8> converted(std::size_t(length) * std::max(1, convert.len_mult));
    std::memcpy(converted.data(), samples, length);
    convert.buf = converted.data();
    convert.len = int(length);
    if (convert.needed)
        SDL_ConvertAudio(&convert);
    converted.resize(convert.needed ? std::size_t(convert.len_cvt) : length);
    SDL_FreeWAV(samples);
    placement.effect = std::move(converted);
    const double effectSeconds = double(placement.effect.size()) / (deviceRate * bytesPerFrame);

    SDL_AudioSpec desired {};
    desired.freq = deviceRate;
    desired.format = AUDIO_S16SYS;
    desired.channels = 2;
    desired.samples = Uint16(placement.frames);
    desired.callback = &fill;
    desired.userdata = &placement;
    const auto open = [&] {
        {
            const std::lock_guard lock(placement.mutex);
            placement.callbacks = 0;
            placement.largestLateness = 0;
            placement.framesWritten = 0;
            placement.sounding = false;
            placement.requested = false;
            placement.nextStart = -1;
        }
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
        if (id == 0) {
            std::fprintf(stderr, "SDL_OpenAudioDevice: %s\n", SDL_GetError());
            std::exit(1);
        }
        SDL_PauseAudioDevice(id, 0);
        return id;
    };

    SDL_AudioDeviceID device = open();
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::mt19937 jitter(20240101);
    std::uniform_int_distribution<int> extraMicroseconds(0, 50000);
    for (int i = 0; i < isolatedRequests; ++i) {
        request(placement, "isolated");
        std::this_thread::sleep_for(std::chrono::microseconds(long(effectSeconds * 1e6) + 150000 + extraMicroseconds(jitter)));
    }

    // Held fire: the tick's requests 50 ms apart, whatever the device does.
    measure("held", servers, [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < int(heldSeconds * 20); ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * i));
            request(placement, "held");
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(long(heldSeconds * 1000)));
    });
    long long lateness = 0;
    {
        const std::lock_guard lock(placement.mutex);
        lateness = placement.largestLateness;
        bench::print("callback_ms", double(placement.previousCallback - placement.firstCallbackAt) / 1e6
                                        / double(std::max(1LL, placement.callbacks - 1)));
    }
    bench::print("largest_lateness_ms", double(lateness) / 1e6);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // What holding the device costs while nothing sounds, against holding none.
    measure("open", servers, [] { std::this_thread::sleep_for(std::chrono::duration<double>(quietSeconds)); });
    SDL_CloseAudioDevice(device);
    measure("closed", servers, [] { std::this_thread::sleep_for(std::chrono::duration<double>(quietSeconds)); });

    // Openings: until SDL_OpenAudioDevice returns, and until the first callback; then the
    // closing. Each opening's CPU is the whole cycle's.
    std::vector<double> toOpen, toCallback, toClose;
    measure("opening", servers, [&] {
        for (int i = 0; i < openings; ++i) {
            const long long from = bench::nowNanoseconds();
            device = open();
            const long long opened = bench::nowNanoseconds();
            long long first = 0;
            for (int wait = 0; wait < 2000 && first == 0; ++wait) {
                {
                    const std::lock_guard lock(placement.mutex);
                    if (placement.callbacks > 0)
                        first = placement.firstCallbackAt;
                }
                if (first == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            const long long closing = bench::nowNanoseconds();
            SDL_CloseAudioDevice(device);
            toClose.push_back(double(bench::nowNanoseconds() - closing) / 1e6);
            toOpen.push_back(double(opened - from) / 1e6);
            toCallback.push_back(first == 0 ? 1000.0 : double(first - from) / 1e6);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    bench::print("openings", double(openings));
    bench::print("opening_ms", bench::percentile(toOpen, 0.5));
    bench::print("opening_worst_ms", bench::percentile(toOpen, 1));
    bench::print("opening_to_first_callback_ms", bench::percentile(toCallback, 0.5));
    bench::print("closing_ms", bench::percentile(toClose, 0.5));
    SDL_Quit();
    return 0;
}
