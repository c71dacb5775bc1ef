#pragma once
// The game without a screen, for the benchmarks that time or record the canvas: a window of
// the real size that shows nothing, silent sound, dialogs answered at once, a store in memory
// and a generator that never reseeds, so a run is the same every time.

#include "game/Game.h"
#include "game/Platform.h"
#include "game/Random.h"
#include "gfx/Canvas.h"
#include "gfx/Sprites.h"

#include <functional>

class HeadlessWindow final : public Window
{
public:
    bool timerOn = false;
    std::function<void()> onPresent;

    double clientWidth() const override { return 695; }
    double clientHeight() const override { return 452; }
    QByteArray programDirectory() const override { return "/opt/kestrune"; }
    bool timer1Enabled() const override { return timerOn; }
    void setTimer1Enabled(bool enabled) override { timerOn = enabled; }
    void movePicTitle(double, double) override {}
    void hidePicTitle() override {}
    void present() override
    {
        if (onPresent)
            onPresent();
    }
    void endProgram() override {}
};

class SilentSound final : public SoundPlayer
{
public:
    int requests = 0;
    void play(const QByteArray&) override { ++requests; }
};

// Answers every question Yes and every name with "Bench"; onOpen runs while a dialog is up.
class AnsweringDialogs final : public Dialogs
{
public:
    std::function<void()> onOpen;
    MessageAnswer messageBox(const QString&, const QString&, MessageButtons buttons) override
    {
        if (onOpen)
            onOpen();
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    QString inputBox(const QString&, const QString&) override
    {
        if (onOpen)
            onOpen();
        return QStringLiteral("Bench");
    }
};

class MemoryStore final : public SettingsStore
{
public:
    SettingsEntries entries(const QString&) override { return m_entries; }
    void change(const QString&, const std::function<void(SettingsEntries&)>& edit) override { edit(m_entries); }

private:
    SettingsEntries m_entries;
};

// The game's generator, kept on its fixed starting state when the stars are scattered.
class FixedRandom final : public RandomSource
{
public:
    double next() override { return m_random.next(); }
    void seedFromTimeOfDay() override {}

private:
    Random m_random;
};

struct HeadlessGame
{
    HeadlessWindow window;
    SilentSound sound;
    AnsweringDialogs dialogs;
    MemoryStore store;
    FixedRandom random;
    Canvas canvas{695, 452};
    Sprites sprites = Sprites::loadFromResources();
    Game game{canvas, sprites, Platform{window, sound, dialogs, store, random}};
};
