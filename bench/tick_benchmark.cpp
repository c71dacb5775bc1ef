// What one tick of play costs against the least any frame can cost: clearing a canvas-sized
// picture and copying it once, as a window does when it shows a frame. Prints one line:
//   tick: T us (baseline B us, ratio R)
// Extra arguments go to Google Benchmark (for example --benchmark_min_time=0.5).

#include "HeadlessPlatform.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <map>
#include <string>

namespace {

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
    HeadlessGame headless;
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

BENCHMARK(BM_Tick)->Repetitions(15)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearAndCopy)->Repetitions(15)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// Keeps the median of each benchmark's repetitions, in microseconds.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> medians;
    bool failed = false;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                failed = true;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime(); // in the run's unit, us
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
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failed || !reporter.medians.count("BM_Tick") || !reporter.medians.count("BM_ClearAndCopy"))
        return 1;
    const double tick = reporter.medians["BM_Tick"];
    const double floor = reporter.medians["BM_ClearAndCopy"];
    std::printf("tick: %.1f us (baseline %.1f us, ratio %.2f)\n", tick, floor, tick / floor);
    return 0;
}
