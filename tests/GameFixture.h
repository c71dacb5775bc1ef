#pragma once
// A game without a window: a test window, recorded sounds, scripted dialogs, a store in
// memory and a scripted random source, around the real canvas, sprites and rules.

#include "game/Game.h"
#include "game/Platform.h"
#include "game/Random.h"
#include "gfx/Canvas.h"
#include "gfx/Sprites.h"

#include <QByteArrayList>
#include <QColor>
#include <QPair>
#include <QStringList>
#include <deque>
#include <functional>

class TestWindow final : public Window
{
public:
    double width = 695;
    double height = 452;
    QByteArray directory = "/opt/kestrune";
    bool timerOn = false;
    int timerStarts = 0;     // off-to-on switches
    QPointF titlePosition{-1, -1};
    bool titleVisible = true;
    int presents = 0;
    int endRequests = 0;

    double clientWidth() const override { return width; }
    double clientHeight() const override { return height; }
    QByteArray programDirectory() const override { return directory; }
    bool timer1Enabled() const override { return timerOn; }
    void setTimer1Enabled(bool enabled) override
    {
        if (enabled && !timerOn)
            ++timerStarts;
        timerOn = enabled;
    }
    void movePicTitle(double left, double top) override { titlePosition = {left, top}; }
    void hidePicTitle() override { titleVisible = false; }
    void present() override { ++presents; }
    void endProgram() override { ++endRequests; }
};

class RecordingSound final : public SoundPlayer
{
public:
    QByteArrayList played;
    void play(const QByteArray& path) override { played << path; }
};

// Answers the dialogs from a script and records what was shown.
class ScriptedDialogs final : public Dialogs
{
public:
    struct Shown
    {
        QString kind; // "message", "question" or "input"
        QString prompt;
        QString title;
    };
    QList<Shown> shown;
    std::deque<MessageAnswer> questionAnswers; // Yes when empty
    std::deque<QString> names;                 // empty name when empty
    // Runs while any dialog is "open", e.g. to deliver a timer tick meanwhile.
    std::function<void(const Shown&)> whileOpen;

    MessageAnswer messageBox(const QString& prompt, const QString& title, MessageButtons buttons) override
    {
        shown.append({buttons == MessageButtons::YesNo ? QStringLiteral("question") : QStringLiteral("message"), prompt, title});
        if (whileOpen)
            whileOpen(shown.last());
        if (buttons == MessageButtons::Ok)
            return MessageAnswer::Ok;
        if (questionAnswers.empty())
            return MessageAnswer::Yes;
        const MessageAnswer answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }
    QString inputBox(const QString& prompt, const QString& title) override
    {
        shown.append({QStringLiteral("input"), prompt, title});
        if (whileOpen)
            whileOpen(shown.last());
        if (names.empty())
            return QString();
        const QString name = names.front();
        names.pop_front();
        return name;
    }
    QStringList titles() const
    {
        QStringList result;
        for (const Shown& s : shown)
            result << s.title;
        return result;
    }
};

// The store in memory. The game keeps all its entries under one application's name.
class MemorySettings final : public SettingsStore
{
public:
    SettingsEntries stored;
    SettingsEntries entries(const QString&) override { return stored; }
    void change(const QString&, const std::function<void(SettingsEntries&)>& edit) override { edit(stored); }
};

// Hands out scripted numbers first, then those of a fixed-seed generator; counts every draw.
class ScriptedRandom final : public RandomSource
{
public:
    std::deque<double> script;
    int draws = 0;
    int seeds = 0;
    Random fallback;

    double next() override
    {
        ++draws;
        if (script.empty())
            return fallback.next();
        const double value = script.front();
        script.pop_front();
        return value;
    }
    void seedFromTimeOfDay() override { ++seeds; }
};

struct GameFixture
{
    TestWindow window;
    RecordingSound sound;
    ScriptedDialogs dialogs;
    MemorySettings memorySettings;
    ScriptedRandom random;
    Canvas canvas{695, 452};
    Sprites sprites = Sprites::loadFromResources();
    Game game;

    explicit GameFixture(SettingsStore* settings = nullptr)
        : game(canvas, sprites, Platform{window, sound, dialogs, settings ? *settings : memorySettings, random})
    {
    }

    // The program after start-up, as the window's Load leaves it.
    void load() { game.Load(); }

    // Start-up and the Enter key: the timer on, the title gone, the stars scattered.
    void startPlaying()
    {
        game.Load();
        game.KeyDown(KeyCode::Enter);
    }

    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            game.Timer1_Timer();
    }

    QRgb pixel(int x, int y) const { return canvas.image().pixel(x, y) & 0xFFFFFFu; }

    // Stars on row 0 that never move draw nothing visible and take no random numbers.
    void quietStars()
    {
        for (Star& star : game.stars) {
            star.y = 0;
            star.speed = 0;
        }
    }

    // Play started, the stars still, the enemy and both shots away from the ship, no sounds
    // and no scripted numbers yet.
    void startQuietGame()
    {
        startPlaying();
        quietStars();
        parkEverythingAwayFromShip();
        sound.played.clear();
        random.script.clear();
    }

    // Keeps the enemy and both shots far from the ship, so a test of one thing is not
    // disturbed by another.
    void parkEverythingAwayFromShip()
    {
        game.enemy1x = 0;
        game.enemy1y = 0;
        game.playerx = 600;
        game.playery = 374;
        game.enemy1blastx = 0;
        game.enemy1blasty = 64;
        game.blasting = FlagFalse;
    }
};
