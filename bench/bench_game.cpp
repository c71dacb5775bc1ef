// The real game, wired as the program's main() wires it (the same window, Timer1, sound,
// store and dialogs), with a stopwatch on the side. The game itself reads no options; this
// program does, and watches from outside the game's code: it sees each Timer1 expiry before
// the tick runs and the window's first paint, and answers the game's own dialogs as a
// player would.
//
// Usage: kestrune_bench_game MODE [--launched-at NS]
//   --start           ends as soon as the title screen has been painted
//   --title SECONDS   SECONDS of the title screen after its first paint; prints cpu_ms
//   --play SECONDS    once play has begun (the driver presses Enter and holds the space bar),
//                     SECONDS of play; lives are topped up before each tick so that the whole
//                     time is play and never the game-over dialogs
//   --dialogs COUNT   once play has begun, COUNT game overs one second apart, each dialog
//                     answered after 0.3 s (a name, OK, OK, Yes), then a second of play
//   --check-screen FRAMES
//                     not a figure: FRAMES frames of scripted play with a game over every 150,
//                     the window's pixels on the screen compared with the canvas before each
//                     frame; prints screen_checks and screen_mismatches
//   --seed N          the generator's seed where the game would take the time of day (2)
// Prints "key value" lines: first_paint_ms (from the launch), and per mode the figures; --play
// also the number of sounds the game asked for.

#include "Stopwatch.h"

#include "app/DrawableScreen.h"
#include "app/QtDialogs.h"
#include "app/QtSettingsBeforeStart.h"
#include "app/frmMain.h"
#include "audio/SdlSoundPlayer.h"
#include "game/Random.h"
#include "scores/JsonSettingsStore.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int ticksBetweenGameOvers = 20;
constexpr int ticksAfterLastGameOver = 20;
constexpr int dialogLookMilliseconds = 300;
// Play without firing from this seed has the ship hit once in its first 8 s, about 4 s in:
// of the seeds 1 to 9, two had it hit in that time and seven not at all.
constexpr int defaultSeed = 2;

// Hands every sound the game asks for to its player, and counts them.
class CountedSound final : public SoundPlayer
{
public:
    explicit CountedSound(SoundPlayer& player)
        : m_player(player)
    {
    }

    void play(const QByteArray& path) override
    {
        ++requests;
        m_player.play(path);
    }

    int requests = 0;

private:
    SoundPlayer& m_player;
};

// The game's generator, seeded with one fixed value where the game seeds it from the time of
// day (as play starts), so that every run plays the same game: the same columns, the same
// collisions at the same ticks, the same sounds. Runs compared in pairs then differ in what
// they cost and not in what happened in them.
class RepeatableRandom final : public RandomSource
{
public:
    explicit RepeatableRandom(std::uint64_t seed)
        : m_seed(seed)
    {
    }

    double next() override { return m_random.next(); }
    void seedFromTimeOfDay() override { m_random.seed(m_seed); }

private:
    std::uint64_t m_seed;
    Random m_random;
};

class Stopwatch final : public QObject
{
public:
    enum class Mode { Start, Title, Play, Dialogs, CheckScreen };

    Stopwatch(frmMain& window, const CountedSound& sound, Mode mode, long long launchedAt, double seconds, int gameOvers,
              int framesChecked)
        : m_window(window)
        , m_sound(sound)
        , m_mode(mode)
        , m_launchedAt(launchedAt)
        , m_playNanoseconds(static_cast<long long>(seconds * 1e9))
        , m_gameOversWanted(gameOvers)
        , m_framesChecked(framesChecked)
    {
        m_tickStarts.reserve(4096);
        // Whatever dialog is up gets its answer within this time, also after a game over that
        // the play itself brought about.
        if (mode == Mode::Dialogs || mode == Mode::CheckScreen) {
            m_answerer.setInterval(dialogLookMilliseconds);
            connect(&m_answerer, &QTimer::timeout, this, [this] { answerDialog(); });
            m_answerer.start();
        }
        window.installEventFilter(this);
        window.timer1().installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == &m_window && !m_painted) {
            m_painted = true;
            // Runs once this paint, its children's and the flush to the screen are done.
            QTimer::singleShot(0, this, [this] { firstPaintDone(); });
        } else if (event->type() == QEvent::Timer && watched == &m_window.timer1()
                   && static_cast<QTimerEvent*>(event)->timerId() == m_window.timer1().timerId()) {
            beforeTick();
        }
        return false;
    }

private:
    void firstPaintDone()
    {
        if (m_launchedAt != 0)
            bench::print("first_paint_ms", (bench::nowNanoseconds() - m_launchedAt) / 1e6);
        if (m_mode == Mode::Start)
            QCoreApplication::exit(0);
        if (m_mode == Mode::Title) {
            const double cpuAtFirstPaint = bench::cpuMilliseconds();
            QTimer::singleShot(int(m_playNanoseconds / 1000000), this, [cpuAtFirstPaint] {
                bench::print("cpu_ms", bench::cpuMilliseconds() - cpuAtFirstPaint);
                QCoreApplication::exit(0);
            });
        }
    }

    void beforeTick()
    {
        Game& game = m_window.game();
        // Expiries under the game-over dialogs run no frame.
        if (game.gameOverRunning() || game.programEnded() || m_finished)
            return;
        const long long now = bench::nowNanoseconds();
        if (m_tickStarts.empty()) {
            m_cpuAtFirstTick = bench::cpuMilliseconds();
            m_soundsAtFirstTick = m_sound.requests;
            bench::resetPeakResident();
        }
        if (m_mode == Mode::Play) {
            if (!m_tickStarts.empty() && now - m_tickStarts.front() >= m_playNanoseconds) {
                finishPlay(now);
                return;
            }
            if (game.lives < 2)
                game.lives = 2;
        }
        m_tickStarts.push_back(now);
        if (m_mode == Mode::Dialogs)
            steerDialogRun();
        else if (m_mode == Mode::CheckScreen)
            checkScreen();
    }

    // The last frame has been shown by now: the screen must hold the canvas, pixel for pixel.
    void checkScreen()
    {
        Game& game = m_window.game();
        const int frame = int(m_tickStarts.size());
        if (frame > 1) {
            const QImage shown = m_window.screen()->grabWindow(m_window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage& canvas = m_window.canvas().image();
            bool same = shown.size() == canvas.size();
            for (int y = 0; same && y < canvas.height(); ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
                for (int x = 0; x < canvas.width(); ++x)
                    same = same && (a[x] & 0xFFFFFFu) == (b[x] & 0xFFFFFFu);
            }
            ++m_screenChecks;
            if (!same) {
                ++m_screenMismatches;
                if (m_screenMismatches == 1) {
                    shown.save(QStringLiteral("screen-mismatch-shown.png"));
                    canvas.save(QStringLiteral("screen-mismatch-canvas.png"));
                }
            }
        }
        if (frame > m_framesChecked) {
            m_finished = true;
            bench::print("screen_checks", m_screenChecks);
            bench::print("screen_mismatches", m_screenMismatches);
            QCoreApplication::exit(0);
            return;
        }
        // A new hand on the keys now and then, and a game over every 150 frames.
        if (frame % 12 == 0) {
            for (Int16 key : {KeyCode::Left, KeyCode::Up, KeyCode::Right, KeyCode::Down, KeyCode::Space}) {
                if (m_script() % 3 == 0)
                    game.KeyDown(key);
                else
                    game.KeyUp(key);
            }
        }
        if (frame % 150 == 0)
            game.lives = 0;
    }

    void finishPlay(long long now)
    {
        m_finished = true;
        bench::printPlayFigures(m_tickStarts, now, m_cpuAtFirstTick);
        bench::print("sounds", m_sound.requests - m_soundsAtFirstTick);
        QCoreApplication::exit(0);
    }

    void steerDialogRun()
    {
        const int frame = int(m_tickStarts.size());
        if (m_gameOvers < m_gameOversWanted && frame % ticksBetweenGameOvers == 0) {
            // This tick's game-over test finds no lives left.
            ++m_gameOvers;
            m_window.game().lives = 0;
            return;
        }
        if (m_gameOvers == m_gameOversWanted && !m_closedAt.empty()
            && frame >= m_framesAtClose.back() + ticksAfterLastGameOver)
            finishDialogs();
    }

    // Answers whichever of the game's dialogs is up, as a player would: a name, OK, Yes.
    void answerDialog()
    {
        QWidget* dialog = QApplication::activeModalWidget();
        if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
            input->setTextValue(QStringLiteral("Bench"));
            input->accept();
        } else if (auto* message = qobject_cast<MessageDialog*>(dialog)) {
            auto* buttons = message->findChild<QDialogButtonBox*>();
            if (QPushButton* yes = buttons->button(QDialogButtonBox::Yes)) {
                m_closedAt.push_back(bench::nowNanoseconds());
                m_framesAtClose.push_back(int(m_tickStarts.size()));
                yes->click();
                return;
            }
            buttons->button(QDialogButtonBox::Ok)->click();
        }
    }

    void finishDialogs()
    {
        m_finished = true;
        // From each closing of the last dialog: the wait for the next tick, then the gaps between
        // the ticks that follow.
        double shortest = 1e9;
        std::vector<double> firstWaits;
        for (std::size_t g = 0; g < m_closedAt.size(); ++g) {
            long long previous = m_closedAt[g];
            const std::size_t from = std::size_t(m_framesAtClose[g]);
            const std::size_t to = std::min(m_tickStarts.size(), from + ticksBetweenGameOvers);
            for (std::size_t i = from; i < to; ++i) {
                const double gap = (m_tickStarts[i] - previous) / 1e6;
                if (i == from)
                    firstWaits.push_back(gap);
                shortest = std::min(shortest, gap);
                previous = m_tickStarts[i];
            }
        }
        bench::print("game_overs", double(m_closedAt.size()));
        bench::print("after_dialog_first_wait_ms", bench::percentile(firstWaits, 0));
        bench::print("after_dialog_min_ms", shortest);
        QCoreApplication::exit(0);
    }

    frmMain& m_window;
    const CountedSound& m_sound;
    Mode m_mode;
    long long m_launchedAt;
    long long m_playNanoseconds;
    int m_gameOversWanted;
    int m_framesChecked;
    int m_screenChecks = 0;
    int m_screenMismatches = 0;
    std::mt19937 m_script{5};
    QTimer m_answerer;
    bool m_painted = false;
    bool m_finished = false;
    double m_cpuAtFirstTick = 0;
    int m_soundsAtFirstTick = 0;
    std::vector<long long> m_tickStarts;
    int m_gameOvers = 0;
    std::vector<long long> m_closedAt;
    std::vector<int> m_framesAtClose;
};

} // namespace

int main(int argc, char* argv[])
{
    using bench::argumentAfter;
    using bench::hasArgument;
    const long long launchedAt = bench::launchedAt(argc, argv);
    Stopwatch::Mode mode = Stopwatch::Mode::Start;
    if (hasArgument(argc, argv, "--play"))
        mode = Stopwatch::Mode::Play;
    else if (hasArgument(argc, argv, "--title"))
        mode = Stopwatch::Mode::Title;
    else if (hasArgument(argc, argv, "--dialogs"))
        mode = Stopwatch::Mode::Dialogs;
    else if (hasArgument(argc, argv, "--check-screen"))
        mode = Stopwatch::Mode::CheckScreen;
    else if (!hasArgument(argc, argv, "--start")) {
        std::fprintf(stderr,
                     "usage: %s --start | --title SECONDS | --play SECONDS | --dialogs COUNT | --check-screen FRAMES"
                     " [--launched-at NS]\n",
                     argv[0]);
        return 2;
    }

    // From here on as in the program's main().
    setQtUpForTheGame();
    QApplication application(argc, argv);
    if (!screenCanShowTheGame())
        return 1;
    application.setApplicationName(QStringLiteral("Kestrune"));

    SdlSoundPlayer player([] { QApplication::beep(); });
    CountedSound sound(player);
    JsonSettingsStore settings;
    RepeatableRandom random(int(argumentAfter(argc, argv, "--seed", defaultSeed)));
    frmMain window(sound, settings, random);
    const double seconds = argumentAfter(argc, argv, mode == Stopwatch::Mode::Title ? "--title" : "--play", 20);
    Stopwatch stopwatch(window, sound, mode, launchedAt, seconds,
                        int(argumentAfter(argc, argv, "--dialogs", 3)), int(argumentAfter(argc, argv, "--check-screen", 600)));
    window.show();
    return application.exec();
}
