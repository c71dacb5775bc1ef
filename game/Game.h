#pragma once
// The whole game without its window: the state of a running game, the events the window
// passes on (load, keys, timer) and the routines of play. Driven tick by tick in tests.

#include "game/Int16.h"
#include "game/Platform.h"

#include <QByteArray>
#include <array>

class Canvas;
struct Sprites;

// One dot of the starfield; (x, y) is the lower-right corner of its 3 x 3 square.
struct Star
{
    Int16 x = 0;
    Int16 y = 0;
    Int16 speed = 0;
};

inline constexpr int StarCount = 31;

// Key codes the handlers look at.
namespace KeyCode {
inline constexpr Int16 Enter = 13;
inline constexpr Int16 Escape = 27;
inline constexpr Int16 Space = 32;
inline constexpr Int16 Left = 37;
inline constexpr Int16 Up = 38;
inline constexpr Int16 Right = 39;
inline constexpr Int16 Down = 40;
} // namespace KeyCode

// The game's variables and the window's flags. All start at zero, as at program start.
struct GameState
{
    // Module1's variables: positions are top-left corners of boxes, in client pixels.
    Int16 playerx = 0;      // ship, 64 x 78
    Int16 playery = 0;
    Int16 blastx = 0;       // player's shot, 32 x 32
    Int16 blasty = 0;
    Int16 score = 0;
    Int16 lives = 0;
    Int16 enemy1x = 0;      // enemy, 64 x 64
    Int16 enemy1y = 0;
    Int16 enemy1blastx = 0; // enemy's shot, 32 x 32
    Int16 enemy1blasty = 0;
    QByteArray apppath;     // the program's directory in the file system's bytes, ending in '/'
    std::array<Star, StarCount> stars{};

    // frmMain's flags, FlagTrue or FlagFalse.
    Flag rightkey = FlagFalse;
    Flag leftkey = FlagFalse;
    Flag upkey = FlagFalse;
    Flag downkey = FlagFalse;
    Flag firekey = FlagFalse;
    Flag playing = FlagFalse;
    Flag blasting = FlagFalse;
    Flag enemy1blasting = FlagFalse;
};

class Game : public GameState
{
public:
    Game(Canvas& canvas, const Sprites& sprites, Platform platform);

    // Events of the window.
    void Load();
    void Timer1_Timer();
    void KeyDown(Int16 keyCode);
    void KeyUp(Int16 keyCode);
    void KeyPress(Int16 keyAscii);

    // Routines of play, each run from the tick or from another routine.
    void init();
    void InitStars();
    void drawstars();
    void drawplayer();
    void drawenemy1();
    void blast();
    void enemy1blast();
    void resetenemy1blast();
    void drawexplosion(Int16 x, Int16 y);
    void GameOver();
    void HighScore();

    // Closes the window and ends the program, as Escape, the close box and a No do.
    void endProgram();
    // True from the moment the player chose to end the program; nothing of the game runs after.
    bool programEnded() const { return m_programEnded; }
    // True while the game-over dialogs are up inside a tick.
    bool gameOverRunning() const { return m_gameOverRunning; }

private:
    double W() const { return m_platform.window.clientWidth(); }
    double H() const { return m_platform.window.clientHeight(); }
    double r() { return m_platform.random.next(); }
    void playSound(const char* fileName);
    void startPlay();

    Canvas& m_canvas;
    const Sprites& m_sprites;
    Platform m_platform;
    bool m_gameOverRunning = false;
    bool m_programEnded = false;
};
