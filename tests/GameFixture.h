#pragma once
// A game without a window: the fakes of FakePlatform.h around the real canvas, sprites and
// rules.

#include "FakePlatform.h"
#include "game/Game.h"
#include "gfx/Canvas.h"
#include "gfx/Sprites.h"

#include <QColor>
#include <QPair>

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
