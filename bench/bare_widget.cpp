// The floor for a window that shows a 695 x 452 picture 20 times a second: a bare Qt widget
// repainting one image from a 50 ms timer, nothing else. Measured the way kestrune_bench_game
// measures the game.
// Built a second time as kestrune_bench_bare_widget_prompt_sound: the same widget with a line
// of text like the title's prompt and SDL2's audio, the two things the game cannot leave out.
// It starts SDL's audio as the game does, on a thread of SDL's own once the event loop runs, and
// with --play keeps a device open playing silence, as the game's held fire keeps one sounding.
// Usage: kestrune_bench_bare_widget --start | --play SECONDS [--launched-at NS]
// Prints first_paint_ms (from the launch), and with --play cpu_ms, peak_rss_kb and the ticks.

#include "Stopwatch.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <vector>

#ifdef BARE_WITH_PROMPT_AND_SOUND
#include <SDL.h>
#endif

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
#ifdef BARE_WITH_PROMPT_AND_SOUND
        auto* prompt = new QLabel(QStringLiteral("Press 'Enter' to start"), this);
        prompt->setGeometry(220, 310, 137, 17);
        prompt->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(11);
        font.setStyleStrategy(QFont::NoAntialias);
        prompt->setFont(font);
        QPalette white = prompt->palette();
        white.setColor(QPalette::WindowText, Qt::white);
        prompt->setPalette(white);
#endif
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
        bench::printPlayFigures(m_ticks, now, m_cpuAtFirstTick);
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
#ifdef BARE_WITH_PROMPT_AND_SOUND
    struct FloorSound
    {
        bool openDevice;
        SDL_AudioDeviceID device = 0;
    } sound {play};
    SDL_Thread* starting = nullptr;
    QTimer::singleShot(0, &application, [&sound, &starting] {
        starting = SDL_CreateThread(
            [](void* floorSound) {
                auto& sound = *static_cast<FloorSound*>(floorSound);
                SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
                if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || !sound.openDevice)
                    return 0;
                SDL_AudioSpec desired {};
                desired.freq = 22050;
                desired.format = AUDIO_S16SYS;
                desired.channels = 1;
                desired.samples = 256;
                desired.callback = [](void*, Uint8* stream, int length) { std::memset(stream, 0, std::size_t(length)); };
                sound.device = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
                if (sound.device != 0)
                    SDL_PauseAudioDevice(sound.device, 0);
                return 0;
            },
            "floor sound", &sound);
    });
#endif
    BareWidget widget(play, launchedAt, bench::argumentAfter(argc, argv, "--play", 20));
    widget.show();
    const int status = application.exec();
#ifdef BARE_WITH_PROMPT_AND_SOUND
    if (starting != nullptr)
        SDL_WaitThread(starting, nullptr);
    if (sound.device != 0)
        SDL_CloseAudioDevice(sound.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
#endif
    return status;
}
