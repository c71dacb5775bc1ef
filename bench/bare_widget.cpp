// The floor for a window that shows a 695 x 452 picture 20 times a second: a bare Qt widget
// repainting one image from a 50 ms timer, nothing else. Measured the way kestrune_bench_game
// measures the game.
// Usage: kestrune_bench_bare_widget --start | --play SECONDS [--launched-at NS]
// Prints first_paint_ms (from the launch), and with --play cpu_ms, peak_rss_kb and the ticks.

#include "Stopwatch.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace {

class BareWidget final : public QWidget
{
public:
    BareWidget(bool play, long long launchedAt, double playSeconds)
        : m_play(play)
        , m_launchedAt(launchedAt)
        , m_playNanoseconds(static_cast<long long>(playSeconds * 1e9))
        , m_image(695, 452, QImage::Format_RGB32)
    {
        setFixedSize(695, 452);
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_image.fill(Qt::black);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_ticks.reserve(4096);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(rect(), m_image);
        if (!m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [this] { firstPaintDone(); });
        }
    }

private:
    void firstPaintDone()
    {
        if (m_launchedAt != 0)
            bench::print("first_paint_ms", (bench::nowNanoseconds() - m_launchedAt) / 1e6);
        if (!m_play)
            QCoreApplication::exit(0);
        else
            m_timer.start();
    }

    void tick()
    {
        const long long now = bench::nowNanoseconds();
        if (m_ticks.empty()) {
            m_cpuAtFirstTick = bench::cpuMilliseconds();
            bench::resetPeakResident();
        } else if (now - m_ticks.front() >= m_playNanoseconds) {
            finish(now);
            return;
        }
        m_ticks.push_back(now);
        update();
    }

    void finish(long long now)
    {
        m_timer.stop();
        const double cpu = bench::cpuMilliseconds() - m_cpuAtFirstTick;
        std::vector<double> intervals;
        for (std::size_t i = 1; i < m_ticks.size(); ++i)
            intervals.push_back((m_ticks[i] - m_ticks[i - 1]) / 1e6);
        bench::print("play_s", (now - m_ticks.front()) / 1e9);
        bench::print("cpu_ms", cpu);
        bench::print("peak_rss_kb", double(bench::peakResidentKilobytes()));
        bench::print("ticks", double(m_ticks.size()));
        bench::print("tick_mean_ms", bench::mean(intervals));
        bench::print("tick_p99_ms", bench::percentile(intervals, 0.99));
        QCoreApplication::exit(0);
    }

    bool m_play;
    long long m_launchedAt;
    long long m_playNanoseconds;
    QImage m_image;
    QTimer m_timer;
    bool m_painted = false;
    double m_cpuAtFirstTick = 0;
    std::vector<long long> m_ticks;
};

} // namespace

int main(int argc, char* argv[])
{
    const long long launchedAt = bench::launchedAt(argc, argv);
    const bool play = bench::hasArgument(argc, argv, "--play");
    QApplication application(argc, argv);
    BareWidget widget(play, launchedAt, bench::argumentAfter(argc, argv, "--play", 20));
    widget.show();
    return application.exec();
}
