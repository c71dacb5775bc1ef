#pragma once
// The services the game asks of the machine it runs on. The game's rules and its tick
// touch the operating system only through these; the Qt window, SDL sound and the
// settings file implement them for real, and the tests give their own answers.

#include "game/SettingsEntries.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The main window as the game sees it.
class Window
{
public:
    virtual ~Window() = default;
    // The client area in pixels, read afresh at every use: W and H.
    virtual double clientWidth() const = 0;
    virtual double clientHeight() const = 0;
    // The directory that holds the program file, in the file system's own bytes: a name that
    // is not valid UTF-8 must still reach the system unchanged.
    virtual QByteArray programDirectory() const = 0;
    // Timer1: while enabled, the window calls the tick every 50 ms.
    // Enabling an enabled timer leaves its rhythm alone.
    virtual bool timer1Enabled() const = 0;
    virtual void setTimer1Enabled(bool enabled) = 0;
    // The title picture.
    virtual void movePicTitle(double left, double top) = 0;
    virtual void hidePicTitle() = 0;
    // Shows the whole canvas at once.
    virtual void present() = 0;
    // Closes the window and ends the program at once. The real window never returns
    // from this; a test double returns, and the game then runs nothing more.
    virtual void endProgram() = 0;
};

// Plays one effect at a time, fire and forget.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Returns at once; cuts off whatever is sounding and starts the file from its beginning.
    // The path is in the file system's own bytes.
    virtual void play(const QByteArray& path) = 0;
};

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// Modal dialogs: each call returns when the player has closed the dialog.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    // No icon; with YesNo, Yes is the default button.
    virtual MessageAnswer messageBox(const QString& prompt, const QString& title, MessageButtons buttons) = 0;
    // An empty field with OK and Cancel; Cancel or closing the box gives an empty text.
    virtual QString inputBox(const QString& prompt, const QString& title) = 0;
};

// Per-user entries addressed by application, section and key, holding text. Other copies
// of the game on the same account share them.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;
    // The application's entries as they are stored now.
    virtual SettingsEntries entries(const QString& application) = 0;
    // Hands edit the application's entries as they are stored at this moment, and stores
    // what it writes in the same step: no other copy of the game changes them in between.
    // edit runs once in any case; where the entries cannot be stored, what it wrote is lost.
    virtual void change(const QString& application, const std::function<void(SettingsEntries&)>& edit) = 0;
};

// The game's one random generator.
class RandomSource
{
public:
    virtual ~RandomSource() = default;
    // The next number, uniform in [0, 1).
    virtual double next() = 0;
    virtual void seedFromTimeOfDay() = 0;
};

// Everything the game needs from outside, handed to it in one piece.
struct Platform
{
    Window& window;
    SoundPlayer& sound;
    Dialogs& dialogs;
    SettingsStore& settings;
    RandomSource& random;
};
