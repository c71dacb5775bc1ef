// A long run of the real game without its window. Random keys are held and released in runs,
// Enter comes now and then, and every game over is answered from a script: a name of random
// length and content, Yes most of the time and now and then No, after which a fresh game
// starts on the same store, as the next run of the program would. After every tick the test
// checks what the rules promise of the game's state.
//
// KESTRUNE_SOAK_TICKS sets the number of ticks (1,000,000 unless told; on a machine that
// stretches its tests' bounds by KESTRUNE_TEST_TIME_FACTOR, that many times fewer), shared out among
// KESTRUNE_SOAK_PROCESSES soaks side by side (one per core, at most 4), each a process with
// its own store and the seed KESTRUNE_SOAK_SEED (1 unless told) plus its number. A soak
// depends on nothing else: KESTRUNE_SOAK_PROCESSES=1 with the seed and ticks printed for it
// replays it exactly.

#include "GameFixture.h"
#include "TimeFactor.h"
#include "scores/HighScoreTable.h"
#include "scores/JsonSettingsStore.h"
#include "scores/StoredScore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

namespace {

// The client area of the real window, and what it makes of the rules' limits.
constexpr int W = 695;
constexpr int H = 452;
constexpr int ShipMaxX = W - 64;  // 631
constexpr int ShipMaxY = H - 78;  // 374
constexpr int EnemyMaxY = H - 64; // 388
constexpr int NewGameShipX = 316; // round((695 - 64) / 2), the tie going to the even 316

using namespace HighScoreTable;

qint64 settingFromEnvironment(const char* name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

// Every random choice of the run: keys, names, answers and the game's own numbers.
class Chooser
{
public:
    explicit Chooser(quint64 seed)
        : m_engine(seed)
    {
    }
    bool chance(double probability) { return std::uniform_real_distribution<double>(0, 1)(m_engine) < probability; }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    quint64 number() { return m_engine(); }

    // What a player might type, and more: control characters, NUL, the syntax of JSON and of
    // the INI files of old, byte order marks, letters of many scripts and characters outside
    // the BMP.
    QString name()
    {
        const int bucket = between(0, 19);
        const int length = bucket < 3 ? 0
            : bucket < 16             ? between(1, 12)
            : bucket < 19             ? between(13, 300)
                                      : between(301, 5000);
        static const QString syntax = QStringLiteral("{}[]=;,\"\\@#%$&'/: \t\r\n\uFEFF");
        QString text;
        for (int i = 0; i < length; ++i) {
            switch (between(0, 9)) {
            case 0:
                text += syntax.at(between(0, syntax.size() - 1));
                break;
            case 1:
                text += QChar(char16_t(between(0, 0x1F)));
                break;
            case 2:
                text += QChar(char16_t(between(0x7F, 0x2FF)));
                break;
            case 3: {
                // Any BMP scalar value; surrogates are not characters on their own.
                const char16_t unit = char16_t(between(0x300, 0xFFFD));
                text += QChar::isSurrogate(unit) ? QChar(u'x') : QChar(unit);
                break;
            }
            case 4:
                text += QString::fromUcs4(std::array<char32_t, 1>{char32_t(between(0x10000, 0x10FFFF))}.data(), 1);
                break;
            default:
                text += QChar(char16_t(between(0x20, 0x7E)));
                break;
            }
        }
        return text;
    }

private:
    std::mt19937_64 m_engine;
};

// The five keys held and released in runs of ticks, with the keyboard's automatic repeats
// while one is held, and now and then a press and release between two ticks. For stretches
// the player aims instead: steers under the enemy with the space bar held, and scores.
class Keyboard
{
public:
    void betweenTicks(Game& game, Chooser& chooser)
    {
        if (--m_modeTicksLeft <= 0) {
            m_aiming = chooser.chance(0.4);
            m_modeTicksLeft = chooser.between(100, 3000);
        }
        for (HeldKey& key : m_keys) {
            // Aiming: the shot's column over the enemy's right half, the ship clear of the
            // enemy's shot, which falls under the enemy's left half.
            const int target = std::min(game.enemy1x + 40, 631);
            bool wanted = key.held;
            if (m_aiming && key.code == KeyCode::Left) {
                wanted = game.playerx > target + 3;
            } else if (m_aiming && key.code == KeyCode::Right) {
                wanted = game.playerx < target - 3;
            } else if (m_aiming && key.code == KeyCode::Space) {
                wanted = true;
            } else if (--key.ticksLeft <= 0) {
                wanted = !key.held;
                key.ticksLeft = wanted ? chooser.between(1, 40) : chooser.between(1, 80);
            }

            if (wanted != key.held) {
                key.held = wanted;
                wanted ? game.KeyDown(key.code) : game.KeyUp(key.code);
            } else if (key.held && chooser.chance(0.6)) {
                game.KeyDown(key.code); // a repeat: the flag of a new game comes back
            } else if (!key.held && chooser.chance(0.01)) {
                game.KeyDown(key.code);
                game.KeyUp(key.code);
            }
        }
    }
    // A new run of the program: no key is down.
    void releaseAll() { m_keys = freshKeys(); }

private:
    struct HeldKey
    {
        Int16 code;
        bool held = false;
        int ticksLeft = 1;
    };
    static std::array<HeldKey, 5> freshKeys()
    {
        return {{{KeyCode::Up}, {KeyCode::Down}, {KeyCode::Left}, {KeyCode::Right}, {KeyCode::Space}}};
    }
    std::array<HeldKey, 5> m_keys = freshKeys();
    bool m_aiming = false;
    int m_modeTicksLeft = 0;
};

QString describe(const GameState& s)
{
    QString stars;
    for (const Star& star : s.stars)
        stars += QStringLiteral(" (%1,%2,%3)").arg(star.x).arg(star.y).arg(star.speed);
    return QStringLiteral("ship (%1, %2) shot (%3, %4) blasting %5 enemy (%6, %7) enemy shot (%8, %9) score %10 "
                          "lives %11 keys U%12 D%13 L%14 R%15 F%16 playing %17 enemy1blasting %18 stars%19")
        .arg(s.playerx)
        .arg(s.playery)
        .arg(s.blastx)
        .arg(s.blasty)
        .arg(s.blasting)
        .arg(s.enemy1x)
        .arg(s.enemy1y)
        .arg(s.enemy1blastx)
        .arg(s.enemy1blasty)
        .arg(s.score)
        .arg(s.lives)
        .arg(s.upkey)
        .arg(s.downkey)
        .arg(s.leftkey)
        .arg(s.rightkey)
        .arg(s.firekey)
        .arg(s.playing)
        .arg(s.enemy1blasting)
        .arg(stars);
}

// The name of the first field that differs, empty when none does. The stars' columns and
// speeds count only when asked for: Enter scatters them.
QString firstDifference(const GameState& a, const GameState& b, bool withStarColumnsAndSpeeds = true)
{
#define KESTRUNE_COMPARE(field) \
    if (a.field != b.field)     \
        return QStringLiteral(#field);
    KESTRUNE_COMPARE(playerx)
    KESTRUNE_COMPARE(playery) KESTRUNE_COMPARE(blastx) KESTRUNE_COMPARE(blasty) KESTRUNE_COMPARE(score)
        KESTRUNE_COMPARE(lives) KESTRUNE_COMPARE(enemy1x) KESTRUNE_COMPARE(enemy1y) KESTRUNE_COMPARE(enemy1blastx)
            KESTRUNE_COMPARE(enemy1blasty) KESTRUNE_COMPARE(apppath) KESTRUNE_COMPARE(rightkey)
                KESTRUNE_COMPARE(leftkey) KESTRUNE_COMPARE(upkey) KESTRUNE_COMPARE(downkey) KESTRUNE_COMPARE(firekey)
                    KESTRUNE_COMPARE(playing) KESTRUNE_COMPARE(blasting) KESTRUNE_COMPARE(enemy1blasting)
#undef KESTRUNE_COMPARE
                        for (int i = 0; i < StarCount; ++i)
    {
        const Star& sa = a.stars[i];
        const Star& sb = b.stars[i];
        if (sa.y != sb.y || (withStarColumnsAndSpeeds && (sa.x != sb.x || sa.speed != sb.speed)))
            return QStringLiteral("stars[%1]").arg(i);
    }
    return {};
}

bool isFlag(Flag value)
{
    return value == FlagTrue || value == FlagFalse;
}

int clamp(int value, int low, int high)
{
    return std::max(low, std::min(high, value));
}

struct Entry
{
    Int16 score = 0;
    QString name = QStringLiteral("None");
};
using Table = std::array<Entry, SlotCount>;

QString tableText(const Table& table)
{
    QString text = QStringLiteral("High Scores\r\n");
    for (int slot = SlotCount - 1; slot >= 0; --slot)
        text += shownName(table[slot].name) + QStringLiteral("\t\t") + QString::number(table[slot].score) + QStringLiteral("\r\n");
    return text;
}

// One run of the program: the game with the test's window, sound, dialogs and random source,
// on the real store and the real canvas. The frames are not looked at here; the play tests
// do that.
struct Program
{
    TestWindow window;
    RecordingSound sound;
    ScriptedDialogs dialogs;
    ScriptedRandom random;
    JsonSettingsStore store;
    Canvas canvas{W, H};
    Sprites sprites = Sprites::loadFromResources();
    Game game{canvas, sprites, Platform{window, sound, dialogs, store, random}};

    explicit Program(const QString& storeDirectory)
        : store(storeDirectory)
    {
    }
};

struct Figures
{
    qint64 ticks = 0;
    qint64 games = 0;   // games played to their end
    qint64 entries = 0; // high-score entries written
    qint64 runs = 0;    // runs of the program, each a fresh game object on the same store
    qint64 shots = 0;
    qint64 points = 0;
    int bestScore = 0;
};

// The message is only built when the promise is broken: the checks run millions of times.
#define SOAK_EXPECT(condition, message) \
    do {                                \
        if (!(condition))               \
            fail(message);              \
    } while (false)

class Soak
{
public:
    Soak(quint64 seed, qint64 ticks, const QString& storeDirectory)
        : m_seed(seed)
        , m_totalTicks(ticks)
        , m_storeDirectory(storeDirectory)
        , m_chooser(seed)
    {
    }

    // Runs until every tick is done or the first broken promise; returns its description.
    QString run()
    {
        while (m_figures.ticks < m_totalTicks && m_failure.isEmpty()) {
            if (!m_program)
                startRun();
            else
                playOneTick();
        }
        if (m_failure.isEmpty())
            checkStoreOnDisk();
        return m_failure;
    }

    const Figures& figures() const { return m_figures; }

private:
    Game& game() { return m_program->game; }

    void fail(const QString& what)
    {
        if (!m_failure.isEmpty())
            return;
        m_failure = QStringLiteral("seed %1, run %2, tick %3 of the soak, %4 of the run: %5\n  now: %6")
                        .arg(m_seed)
                        .arg(m_figures.runs)
                        .arg(m_figures.ticks)
                        .arg(m_runTicks)
                        .arg(what)
                        .arg(m_program ? describe(game()) : QString());
    }

    // A new run of the program on the store the last one left: load, then the title screen.
    void startRun()
    {
        ++m_figures.runs;
        m_runTicks = 0;
        m_program = std::make_unique<Program>(m_storeDirectory);
        m_program->random.fallback.seed(m_chooser.number());
        m_program->dialogs.whileOpen = [this](const ScriptedDialogs::Shown& shown) { dialogOpened(shown); };
        m_keyboard.releaseAll();
        game().Load();
        TestWindow& window = m_program->window;
        SOAK_EXPECT(!window.timerOn && window.titleVisible && window.presents == 0,
            QStringLiteral("the title screen is not showing after start-up"));
        SOAK_EXPECT(game().enemy1x >= 0 && game().enemy1x <= ShipMaxX - 1,
            QStringLiteral("the first enemy column is not from 0 to W - 65"));

        // An arrow on the title screen only sets its flag.
        if (m_chooser.chance(0.3)) {
            game().KeyDown(KeyCode::Left);
            SOAK_EXPECT(!window.timerOn && window.titleVisible, QStringLiteral("an arrow key started play"));
        }
        switch (m_chooser.between(0, 2)) {
        case 0:
            game().KeyDown(KeyCode::Enter);
            game().KeyPress(13);
            game().KeyUp(KeyCode::Enter);
            break;
        case 1:
            game().KeyPress(Int16(m_chooser.between(33, 126)));
            break;
        default:
            game().KeyDown(KeyCode::Space);
            game().KeyPress(32);
            break;
        }
        SOAK_EXPECT(window.timerOn && !window.titleVisible && m_program->random.seeds == 1,
            QStringLiteral("a start key did not start play with the stars scattered once"));
    }

    void playOneTick()
    {
        Program& f = *m_program;
        m_keyboard.betweenTicks(game(), m_chooser);
        if (m_chooser.chance(1.0 / 400))
            pressEnterDuringPlay();
        if (m_chooser.chance(1.0 / 400)) {
            const GameState before = game();
            game().KeyPress(Int16(m_chooser.between(33, 126)));
            SOAK_EXPECT(
                firstDifference(before, game()).isEmpty(), QStringLiteral("a character key changed the game in play"));
        }

        const GameState before = game();
        const int presentsBefore = f.window.presents;
        f.dialogs.shown.clear();
        f.sound.played.clear();
        m_gameOvers = 0;
        m_entryThisTick = false;

        game().Timer1_Timer();
        ++m_figures.ticks;
        ++m_runTicks;

        if (game().programEnded()) {
            checkEnd(presentsBefore);
            m_program.reset();
            return;
        }
        checkTick(before, presentsBefore);
    }

    // Enter during play scatters the stars again and changes nothing else.
    void pressEnterDuringPlay()
    {
        const GameState before = game();
        const int seedsBefore = m_program->random.seeds;
        game().KeyDown(KeyCode::Enter);
        game().KeyPress(13);
        game().KeyUp(KeyCode::Enter);
        SOAK_EXPECT(firstDifference(before, game(), false).isEmpty(),
            QStringLiteral("Enter during play changed %1").arg(firstDifference(before, game(), false)));
        SOAK_EXPECT(m_program->random.seeds == seedsBefore + 1,
            QStringLiteral("Enter during play did not seed the stars once"));
    }

    void dialogOpened(const ScriptedDialogs::Shown& shown)
    {
        Program& f = *m_program;
        SOAK_EXPECT(game().gameOverRunning(),
            QStringLiteral("a dialog opened outside the game-over sequence: %1").arg(shown.title));
        if (shown.title == u"You Lose!") {
            ++m_gameOvers;
            ++m_figures.games;
            m_figures.bestScore = std::max<int>(m_figures.bestScore, game().score);
            SOAK_EXPECT(
                game().lives <= 0 && game().lives >= -1, QStringLiteral("game over with %1 lives").arg(game().lives));
            // The slot the rules choose: the highest whose score is below this game's.
            m_expectedSlot = -1;
            for (int slot = 0; slot < SlotCount; ++slot)
                if (game().score > m_table[slot].score)
                    m_expectedSlot = slot;
        } else if (shown.kind == u"input") {
            SOAK_EXPECT(m_expectedSlot >= 0,
                QStringLiteral("a name was asked for a score of %1 that takes no slot").arg(game().score));
            m_entryThisTick = true;
            ++m_figures.entries;
            const QString name = m_chooser.name();
            f.dialogs.names.push_back(name);
            if (m_expectedSlot >= 0)
                m_table[m_expectedSlot] = Entry{game().score, name};
        } else if (shown.title == u"High Scores") {
            SOAK_EXPECT(m_expectedSlot < 0 || m_entryThisTick,
                QStringLiteral("a score of %1 was not asked for a name").arg(game().score));
            SOAK_EXPECT(shown.prompt == tableText(m_table),
                QStringLiteral("the table shown is not the table stored:\n%1\nexpected:\n%2")
                    .arg(shown.prompt, tableText(m_table)));
        } else if (shown.kind == u"question") {
            SOAK_EXPECT(!f.window.timerOn, QStringLiteral("Timer1 is on during the question"));
            // Now and then No, which ends this run of the program.
            f.dialogs.questionAnswers.push_back(m_chooser.chance(1.0 / 500) ? MessageAnswer::No : MessageAnswer::Yes);
        }

        // The timer is still on under the first dialogs and may deliver a tick: it must do nothing.
        if (f.window.timerOn) {
            const GameState before = game();
            const int presents = f.window.presents;
            const auto dialogs = f.dialogs.shown.size();
            const auto sounds = f.sound.played.size();
            game().Timer1_Timer();
            SOAK_EXPECT(firstDifference(before, game()).isEmpty() && f.window.presents == presents
                    && f.dialogs.shown.size() == dialogs && f.sound.played.size() == sounds,
                QStringLiteral("a tick under the dialog \"%1\" did something").arg(shown.title));
        }
    }

    // The dialogs of one game over, in their order.
    void checkGameOverDialogs()
    {
        const QList<ScriptedDialogs::Shown>& shown = m_program->dialogs.shown;
        QStringList titles;
        for (const ScriptedDialogs::Shown& s : shown)
            titles << s.title;
        const QStringList expected = m_entryThisTick
            ? QStringList{"You Lose!", "New High Score!", "High Scores", "Another Game?"}
            : QStringList{"You Lose!", "High Scores", "Another Game?"};
        SOAK_EXPECT(titles == expected, QStringLiteral("game-over dialogs: %1").arg(titles.join(QStringLiteral(", "))));
    }

    void checkEnd(int presentsBefore)
    {
        Program& f = *m_program;
        SOAK_EXPECT(m_gameOvers == 1, QStringLiteral("the program ended without one game over"));
        checkGameOverDialogs();
        SOAK_EXPECT(f.window.endRequests == 1 && f.window.presents == presentsBefore,
            QStringLiteral("No did not end the program at once"));
        // The test window returns from endProgram(); nothing may run after it.
        const GameState after = game();
        const auto dialogs = f.dialogs.shown.size();
        game().KeyDown(KeyCode::Enter);
        game().Timer1_Timer();
        SOAK_EXPECT(firstDifference(after, game()).isEmpty() && f.window.presents == presentsBefore
                && f.dialogs.shown.size() == dialogs,
            QStringLiteral("the ended program went on"));
        if (m_entryThisTick)
            checkStoreOnDisk();
    }

    void checkTick(const GameState& before, int presentsBefore)
    {
        Program& f = *m_program;
        const GameState& now = game();
        const bool gameOver = m_gameOvers > 0;

        SOAK_EXPECT(m_gameOvers <= 1, QStringLiteral("%1 game overs in one tick").arg(m_gameOvers));
        SOAK_EXPECT(!gameOver || before.lives <= 1,
            QStringLiteral("game over with %1 lives at the start of the tick").arg(before.lives));
        SOAK_EXPECT(gameOver || before.lives > 0, QStringLiteral("a game with no lives left went on"));
        SOAK_EXPECT(f.window.presents == presentsBefore + 1,
            QStringLiteral("the tick presented %1 frames").arg(f.window.presents - presentsBefore));
        SOAK_EXPECT(f.window.timerOn && !game().gameOverRunning(), QStringLiteral("Timer1 is off after the tick"));

        // Flags hold only True and False; a game on always draws and runs the enemy's shot.
        for (const Flag flag : {now.rightkey, now.leftkey, now.upkey, now.downkey, now.firekey, now.playing,
                 now.blasting, now.enemy1blasting})
            SOAK_EXPECT(isFlag(flag), QStringLiteral("a flag holds %1").arg(flag));
        SOAK_EXPECT(now.playing == FlagTrue && now.enemy1blasting == FlagTrue,
            QStringLiteral("playing or enemy1blasting went False"));

        // The ship, after the keys' moves and the limits.
        const bool fired = before.firekey == FlagTrue;
        const int movedX = before.playerx + 7 * (before.rightkey == FlagTrue) - 7 * (before.leftkey == FlagTrue);
        const int movedY = before.playery - 7 * (before.upkey == FlagTrue) + 7 * (before.downkey == FlagTrue);
        SOAK_EXPECT(now.playerx >= 0 && now.playerx <= ShipMaxX && now.playery >= 0 && now.playery <= ShipMaxY,
            QStringLiteral("the ship is outside the client area"));

        // The enemy.
        SOAK_EXPECT(now.enemy1y % 5 == 0 && now.enemy1y >= 0 && now.enemy1y <= EnemyMaxY,
            QStringLiteral("enemy1y is %1").arg(now.enemy1y));
        SOAK_EXPECT(now.enemy1x >= 0 && now.enemy1x <= ShipMaxX, QStringLiteral("enemy1x is %1").arg(now.enemy1x));

        // The player's shot keeps its column in flight; it leaves from the ship's moved place.
        if (fired) {
            ++m_figures.shots;
            SOAK_EXPECT(now.blastx == movedX + 16,
                QStringLiteral("the shot left from column %1, not %2").arg(now.blastx).arg(movedX + 16));
            SOAK_EXPECT(now.blasty == movedY - 32 - (gameOver ? 0 : 35),
                QStringLiteral("the fired shot is at row %1").arg(now.blasty));
        } else {
            SOAK_EXPECT(now.blastx == before.blastx, QStringLiteral("the player's shot changed its column in flight"));
            const bool flew = before.blasting != FlagFalse && !gameOver;
            SOAK_EXPECT(now.blasty == before.blasty - (flew ? 35 : 0),
                QStringLiteral("the player's shot moved from %1 to %2").arg(before.blasty).arg(now.blasty));
        }
        SOAK_EXPECT(
            now.blasting == FlagFalse || now.blasty >= 0, QStringLiteral("a shot above the top is still in flight"));

        // The enemy's shot falls in its column, or starts again right under the enemy.
        const bool shotContinued
            = now.enemy1blastx == before.enemy1blastx && now.enemy1blasty == before.enemy1blasty + 20;
        SOAK_EXPECT(now.enemy1blasty >= 64 && now.enemy1blasty <= H,
            QStringLiteral("enemy1blasty is %1").arg(now.enemy1blasty));
        SOAK_EXPECT(shotContinued || before.enemy1blasty + 20 > H || now.lives < before.lives || gameOver,
            QStringLiteral("the enemy's shot left its column in flight: (%1, %2) to (%3, %4)")
                .arg(before.enemy1blastx)
                .arg(before.enemy1blasty)
                .arg(now.enemy1blastx)
                .arg(now.enemy1blasty));
        if (!shotContinued && !gameOver && now.score == before.score)
            SOAK_EXPECT(now.enemy1blastx == now.enemy1x && now.enemy1blasty == now.enemy1y + 64,
                QStringLiteral("the enemy's shot did not start again under the enemy"));

        // Stars fall at their speeds and start again at the top.
        for (int i = 0; i < StarCount; ++i) {
            const Star& star = now.stars[i];
            const Star& old = before.stars[i];
            SOAK_EXPECT(
                star.speed >= 0 && star.speed <= 9 && star.y >= 0 && star.y <= H + 9 && star.x >= 0 && star.x < W,
                QStringLiteral("star %1 is at (%2, %3) with speed %4").arg(i).arg(star.x).arg(star.y).arg(star.speed));
            const bool wrapped = old.y + old.speed > H;
            SOAK_EXPECT(
                wrapped ? star.y == 0 : (star.y == old.y + old.speed && star.x == old.x && star.speed == old.speed),
                QStringLiteral("star %1 moved wrongly").arg(i));
        }

        // Sounds: one shot sound for a shot fired, and at most four explosions.
        const QByteArrayList& played = f.sound.played;
        const auto shootSounds = played.count(now.apppath + "shoot.wav");
        const auto explodeSounds = played.count(now.apppath + "explode.wav");
        SOAK_EXPECT(shootSounds == (fired ? 1 : 0) && (!fired || played.first().endsWith("shoot.wav")),
            QStringLiteral("%1 shot sounds for %2 shots").arg(shootSounds).arg(fired ? 1 : 0));
        SOAK_EXPECT(explodeSounds <= 4 && shootSounds + explodeSounds == played.size(),
            QStringLiteral("sounds: %1").arg(QString::fromUtf8(played.join(' '))));

        if (gameOver) {
            checkGameOverDialogs();
            // Yes: the rest of the tick ran on a new game's values.
            SOAK_EXPECT(now.score == 0 && now.lives == 2 && now.blasting == FlagFalse && now.playerx == NewGameShipX
                    && now.playery == ShipMaxY && now.enemy1y == 0 && now.enemy1x <= ShipMaxX - 1,
                QStringLiteral("the new game does not start with a new game's values"));
            // The enemy's shot starts under the new enemy and has fallen once.
            SOAK_EXPECT(now.enemy1blastx == now.enemy1x && now.enemy1blasty == 64 + 20,
                QStringLiteral("the new game's enemy shot is not under the enemy"));
            SOAK_EXPECT(now.upkey == FlagFalse && now.downkey == FlagFalse && now.leftkey == FlagFalse
                    && now.rightkey == FlagFalse && now.firekey == FlagFalse,
                QStringLiteral("a key held over the game over still counts"));
            if (m_entryThisTick)
                checkStoreOnDisk();
            return;
        }
        SOAK_EXPECT(f.dialogs.shown.isEmpty(), QStringLiteral("a dialog opened outside game over"));

        // Within a game: a point at most per tick, lives only lost, two at most per tick.
        const bool pointScored = now.score == before.score + 1;
        const bool lifeLost = now.lives < before.lives;
        if (pointScored)
            ++m_figures.points;
        SOAK_EXPECT(now.score == before.score || pointScored || (before.score == INT16_MAX && now.score == INT16_MAX),
            QStringLiteral("the score went from %1 to %2").arg(before.score).arg(now.score));
        SOAK_EXPECT(now.lives >= 0 && now.lives <= 2 && now.lives <= before.lives && now.lives >= before.lives - 2,
            QStringLiteral("lives went from %1 to %2").arg(before.lives).arg(now.lives));

        // The ship follows the keys and the limits, unless a life was lost and it was put back.
        if (lifeLost)
            SOAK_EXPECT(now.playery == ShipMaxY, QStringLiteral("the ship was not put back on the bottom row"));
        else
            SOAK_EXPECT(now.playerx == clamp(movedX, 0, ShipMaxX) && now.playery == clamp(movedY, 0, ShipMaxY),
                QStringLiteral("the ship moved from (%1, %2) to (%3, %4)")
                    .arg(before.playerx)
                    .arg(before.playery)
                    .arg(now.playerx)
                    .arg(now.playery));

        // The enemy falls 5 a tick and comes back at the top only past the bottom, rammed or hit;
        // a ram comes before the fall, so that enemy has fallen once from the top.
        const bool pastBottom = before.enemy1y + 5 > EnemyMaxY;
        const bool fell = now.enemy1y == before.enemy1y + 5 && now.enemy1x == before.enemy1x;
        if (!pastBottom && !lifeLost && !pointScored)
            SOAK_EXPECT(fell, QStringLiteral("the enemy left its fall"));
        else
            SOAK_EXPECT(now.enemy1y == 0 || (now.enemy1y == 5 && lifeLost) || (fell && !pastBottom),
                QStringLiteral("the enemy went from row %1 to row %2").arg(before.enemy1y).arg(now.enemy1y));
    }

    // Every entry the table shows is on disk, as the next run of the game reads it.
    void checkStoreOnDisk()
    {
        const SettingsEntries stored = JsonSettingsStore(m_storeDirectory).entries(Application);
        for (int slot = 0; slot < SlotCount; ++slot) {
            const QString key = QString::number(slot);
            const QString score = stored.read(ScoresSection, key, QStringLiteral("0"));
            const QString name = stored.read(NamesSection, key, QStringLiteral("None"));
            SOAK_EXPECT(storedScoreValue(score) == m_table[slot].score && score == QString::number(m_table[slot].score),
                QStringLiteral("slot %1 holds the score \"%2\", not %3").arg(slot).arg(score).arg(m_table[slot].score));
            SOAK_EXPECT(name == m_table[slot].name,
                QStringLiteral("slot %1 lost its name (%2 characters stored, %3 written)")
                    .arg(slot)
                    .arg(name.size())
                    .arg(m_table[slot].name.size()));
        }
        const QStringList aside
            = QDir(m_storeDirectory).entryList({QStringLiteral("*.damaged-*")}, QDir::Files | QDir::Hidden);
        SOAK_EXPECT(
            aside.isEmpty(), QStringLiteral("the game's own store was set aside as damaged: %1").arg(aside.join(u' ')));
    }

    const quint64 m_seed;
    const qint64 m_totalTicks;
    const QString m_storeDirectory;
    Chooser m_chooser;
    Keyboard m_keyboard;
    std::unique_ptr<Program> m_program;
    Table m_table;
    Figures m_figures;
    qint64 m_runTicks = 0;
    int m_gameOvers = 0;
    int m_expectedSlot = -1;
    bool m_entryThisTick = false;
    QString m_failure;
};

} // namespace

// What a soak in a process of its own prints when it is done, for the process that started it.
const QRegularExpression FiguresLine(
    QStringLiteral("Soak KESTRUNE_SOAK_SEED=\\d+ KESTRUNE_SOAK_TICKS=\\d+: (\\d+) ticks, (\\d+) games, (\\d+) "
                   "high-score entries, (\\d+) runs[^\\n]*"));

class SoakTest : public QObject
{
    Q_OBJECT

private slots:
    void aMillionTicksKeepEveryPromise()
    {
        const qint64 ticks = settingFromEnvironment("KESTRUNE_SOAK_TICKS", defaultTicks());
        const quint64 seed = quint64(settingFromEnvironment("KESTRUNE_SOAK_SEED", 1));
        // Soaks in threads of one process would wait on each other inside Qt's painting; soaks
        // in processes of their own, each with its own store, do not.
        const int processes
            = int(settingFromEnvironment("KESTRUNE_SOAK_PROCESSES", std::clamp(QThread::idealThreadCount(), 1, 4)));
        if (processes == 1)
            soakHere(seed, ticks);
        else
            soakInProcesses(seed, ticks, processes);
    }

private:
    // A million ticks take a core about a minute on a quick machine; a machine whose tests'
    // bounds are stretched N times (an emulated architecture, a slow build daemon) soaks a
    // million / N, so that its build ends in its time, and says so.
    static qint64 defaultTicks()
    {
        constexpr qint64 Ticks = 1000000;
        const double factor = testTimeFactor();
        if (factor == 1.0)
            return Ticks;
        const qint64 fewer = std::max<qint64>(qint64(double(Ticks) / factor), 1);
        qInfo("Soak: %lld ticks in place of %lld, as KESTRUNE_TEST_TIME_FACTOR=%g says this machine is that much "
              "slower; KESTRUNE_SOAK_TICKS sets the number",
            fewer, Ticks, factor);
        return fewer;
    }

    void soakHere(quint64 seed, qint64 ticks)
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QElapsedTimer clock;
        clock.start();
        Soak soak(seed, ticks, config.path());
        const QString failure = soak.run();
        const Figures& f = soak.figures();
        qInfo("Soak KESTRUNE_SOAK_SEED=%llu KESTRUNE_SOAK_TICKS=%lld: %lld ticks, %lld games, %lld high-score entries, "
              "%lld runs of the program, %lld shots fired, %lld points, best score %d; %.1f s",
            seed, ticks, f.ticks, f.games, f.entries, f.runs, f.shots, f.points, f.bestScore, clock.elapsed() / 1000.0);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(f.ticks, ticks);
        // A soak that never reached a game over or an entry proves little.
        QVERIFY(ticks < 100000 || (f.games > 100 && f.entries > 10));
    }

    void soakInProcesses(quint64 seed, qint64 ticks, int processes)
    {
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<QProcess>> soaks;
        for (int k = 0; k < processes; ++k) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("KESTRUNE_SOAK_PROCESSES"), QStringLiteral("1"));
            environment.insert(QStringLiteral("KESTRUNE_SOAK_SEED"), QString::number(seed + quint64(k)));
            environment.insert(QStringLiteral("KESTRUNE_SOAK_TICKS"),
                QString::number(ticks / processes + (k < ticks % processes ? 1 : 0)));
            auto soak = std::make_unique<QProcess>();
            soak->setProcessEnvironment(environment);
            soak->setProcessChannelMode(QProcess::MergedChannels);
            soak->start(QCoreApplication::applicationFilePath(), {QStringLiteral("aMillionTicksKeepEveryPromise")});
            QVERIFY(soak->waitForStarted());
            soaks.push_back(std::move(soak));
        }

        qint64 total[4] = {};
        QStringList failures;
        for (const auto& soak : soaks) {
            const bool finished = soak->waitForFinished(scaledMilliseconds(280000));
            const QString output = QString::fromLocal8Bit(soak->readAll());
            const QRegularExpressionMatch figures = FiguresLine.match(output);
            if (figures.hasMatch()) {
                qInfo("  %s", qPrintable(figures.captured(0)));
                for (int i = 0; i < 4; ++i)
                    total[i] += figures.captured(i + 1).toLongLong();
            }
            if (!finished || soak->exitStatus() != QProcess::NormalExit || soak->exitCode() != 0)
                failures << output;
        }
        qInfo(
            "Soak: %lld ticks, %lld games, %lld high-score entries, %lld runs of the program, in %d processes; %.1f s",
            total[0], total[1], total[2], total[3], processes, clock.elapsed() / 1000.0);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QCOMPARE(total[0], ticks);
        // Now and then a No ends a run of the program, and the next one reads the store it left.
        QVERIFY(ticks < 500000 || total[3] > processes);
    }
};

QTEST_MAIN(SoakTest)
#include "tst_soak.moc"
