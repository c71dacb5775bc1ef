#pragma once
// The game's services without a machine, for the tests and the benchmarks alike: a test window,
// recorded sounds, scripted dialogs, a store in memory and a scripted random source. Each
// records what the game asked of it, so that a test can look, and a run is the same every time.

#include "game/Platform.h"
#include "game/Random.h"

#include <QByteArrayList>
#include <QList>
#include <QPointF>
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
    // Runs at every present, e.g. to record the frame.
    std::function<void()> onPresent;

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
    void present() override
    {
        ++presents;
        if (onPresent)
            onPresent();
    }
    void endProgram() override { ++endRequests; }
};

class RecordingSound final : public SoundPlayer
{
public:
    int requests = 0;
    QByteArrayList played; // every path in order, while keepPaths holds
    // Off for a run of many ticks that only counts: the list would grow all the while.
    bool keepPaths = true;
    void play(const QByteArray& path) override
    {
        ++requests;
        if (keepPaths)
            played << path;
    }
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
    std::deque<QString> names;                 // nameWhenNoneScripted when empty
    QString nameWhenNoneScripted;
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
            return nameWhenNoneScripted;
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
