// What one tick of play costs against the least any frame can cost: clearing a canvas-sized
// picture and copying it once, as a window does when it shows a frame. The two take turns,
// PAIRS times (15 unless given as --pairs N), the first of each pair alternating, so that both
// see the same load on a shared machine; prints one line per pair:
//   pair TICK_US FLOOR_US
// Other arguments go to Google Benchmark (for example --benchmark_min_time=0.5s).

#include "GameFixture.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Why a run has no time, or an empty string. Google Benchmark 1.8 replaced Run::error_occurred
// and Run::error_message (1.7, Debian 12) with Run::skipped and Run::skip_message (1.9, Debian 13
// and unstable); the library has no version macro, so the overload that compiles is the one used.
template<typename Run>
auto failureOf(const Run& run, int) -> decltype(run.skip_message)
{
    return run.skipped ? (run.skip_message.empty() ? "skipped" : run.skip_message) : std::string();
}

template<typename Run>
auto failureOf(const Run& run, long) -> decltype(run.error_message)
{
    return run.error_occurred ? (run.error_message.empty() ? "failed" : run.error_message) : std::string();
}

// Every object of a busy frame: the ship at the bottom with the space bar held, the enemy
// just above it so that this tick's shot hits it, and the enemy's shot falling clear of the
// ship. The tick then draws stars, ship, enemy, the two lines, both shots and one explosion.
// The score is put back too, so the lines read the same every tick, as they do between hits.
void setUpBusyFrame(Game& game)
{
    game.firekey = FlagTrue;
    game.playerx = 300;
    game.playery = 374;
    game.enemy1x = 300;
    game.enemy1y = 250;
    game.enemy1blasting = FlagTrue;
    game.enemy1blastx = 100;
    game.enemy1blasty = 100;
    game.score = 12;
    game.lives = 2;
}

void BM_Tick(benchmark::State& state)
{
    GameFixture headless;
    headless.sound.keepPaths = false;
    headless.game.Load();
    headless.game.KeyDown(KeyCode::Enter);
    // Let the stars spread down the whole window first.
    for (int i = 0; i < 200; ++i) {
        setUpBusyFrame(headless.game);
        headless.game.Timer1_Timer();
    }
    const int requestsBefore = headless.sound.requests;
    for (auto _ : state) {
        setUpBusyFrame(headless.game);
        headless.game.Timer1_Timer();
        benchmark::DoNotOptimize(headless.canvas.image().constBits());
    }
    // The shot and the explosion each asked for their sound on every tick.
    if (headless.sound.requests - requestsBefore != 2 * state.iterations())
        state.SkipWithError("the tick did not fire and hit every time");
}

// The floor: every pixel of a canvas-sized picture blackened, then the whole of it copied, as
// the window copies a frame to show it.
void BM_ClearAndCopy(benchmark::State& state)
{
    QImage canvas(695, 452, QImage::Format_RGB32);
    QImage shown(695, 452, QImage::Format_RGB32);
    for (auto _ : state) {
        canvas.fill(Qt::black);
        QPainter painter(&shown);
        painter.drawImage(0, 0, canvas);
        painter.end();
        benchmark::DoNotOptimize(shown.constBits());
    }
}

BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearAndCopy)->Unit(benchmark::kMicrosecond);

// Keeps the time of each benchmark's last run, in microseconds.
class LastRunReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> times;
    bool failed = false;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string failure = failureOf(run, 0);
            if (!failure.empty()) {
                std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), failure.c_str());
                failed = true;
            }
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.GetAdjustedRealTime(); // in the run's unit, us
        }
    }
    bool ReportContext(const Context&) override { return true; }
    void Finalize() override {}
};

} // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    int pairs = 15;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--pairs") == 0)
            pairs = std::atoi(argv[i + 1]);
    }
    benchmark::Initialize(&argc, argv);
    LastRunReporter reporter;
    const auto timeOf = [&reporter](const char* name) {
        reporter.times.erase(name);
        benchmark::RunSpecifiedBenchmarks(&reporter, std::string("^") + name + "$");
        return reporter.times.count(name) ? reporter.times[name] : -1.0;
    };
    for (int pair = 0; pair < pairs && !reporter.failed; ++pair) {
        double tick = 0;
        double floor = 0;
        if (pair % 2 == 0) {
            tick = timeOf("BM_Tick");
            floor = timeOf("BM_ClearAndCopy");
        } else {
            floor = timeOf("BM_ClearAndCopy");
            tick = timeOf("BM_Tick");
        }
        if (tick <= 0 || floor <= 0)
            reporter.failed = true;
        else
            std::printf("pair %.3f %.3f\n", tick, floor);
    }
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}
