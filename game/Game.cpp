#include "game/Game.h"

#include "gfx/Canvas.h"
#include "gfx/Sprites.h"

#include <cmath>

Game::Game(Canvas& canvas, const Sprites& sprites, Platform platform)
    : m_canvas(canvas)
    , m_sprites(sprites)
    , m_platform(platform)
{
}

void Game::Load()
{
    const double pictureWidth = 320;
    const double pictureHeight = 200;
    m_platform.window.movePicTitle((W() - pictureWidth) / 2, (H() - pictureHeight) / 2);
    init();
    apppath = m_platform.window.programDirectory();
    if (!apppath.endsWith('/'))
        apppath += '/';
}

void Game::init()
{
    leftkey = FlagFalse;
    rightkey = FlagFalse;
    upkey = FlagFalse;
    downkey = FlagFalse;
    firekey = FlagFalse;
    blasting = FlagFalse;
    playerx = round16((W() - 64) / 2);
    playery = round16(H() - 78);
    // Only a new game's first column is floored, so it never reaches W - 64.
    enemy1x = round16(std::floor(r() * (W() - 64)));
    enemy1y = 0;
    score = 0;
    lives = 2;
    playing = FlagTrue;
    enemy1blasting = FlagTrue;
    resetenemy1blast();
}

void Game::Timer1_Timer()
{
    // The timer stays on under the game-over dialogs; what it delivers then is not a frame.
    if (m_gameOverRunning || m_programEnded)
        return;

    if (upkey == FlagTrue)
        playery = sub16(playery, 7);
    if (downkey == FlagTrue)
        playery = add16(playery, 7);
    if (rightkey == FlagTrue)
        playerx = add16(playerx, 7);
    if (leftkey == FlagTrue)
        playerx = sub16(playerx, 7);
    if (firekey == FlagTrue) {
        // The shot leaves from where the keys pushed the ship, before it is held inside.
        blasting = FlagTrue;
        blastx = add16(playerx, 16);
        blasty = sub16(playery, 32);
        playSound("shoot.wav");
    }
    if (playerx < 0)
        playerx = 0;
    if (playery < 0)
        playery = 0;
    if (playerx + 64.0 > W())
        playerx = round16(W() - 64);
    if (playery + 78.0 > H())
        playery = round16(H() - 78);

    if (playing == FlagFalse)
        return;

    m_canvas.clear();
    drawstars();
    drawplayer();
    drawenemy1();
    if (lives <= 0) {
        GameOver();
        if (m_programEnded)
            return;
    }
    m_canvas.printLine(QStringLiteral("Score - %1").arg(score));
    m_canvas.printLine(QStringLiteral("Lives - %1").arg(lives));
    if (enemy1blasting != FlagFalse)
        enemy1blast();
    if (blasting != FlagFalse)
        blast();
    m_platform.window.present();
}

void Game::KeyDown(Int16 keyCode)
{
    if (m_programEnded)
        return;
    switch (keyCode) {
    case KeyCode::Enter:
        startPlay();
        break;
    case KeyCode::Up:
        upkey = FlagTrue;
        break;
    case KeyCode::Right:
        rightkey = FlagTrue;
        break;
    case KeyCode::Down:
        downkey = FlagTrue;
        break;
    case KeyCode::Left:
        leftkey = FlagTrue;
        break;
    case KeyCode::Space:
        firekey = FlagTrue;
        break;
    case KeyCode::Escape:
        endProgram();
        break;
    default:
        break;
    }
}

void Game::KeyUp(Int16 keyCode)
{
    if (m_programEnded)
        return;
    switch (keyCode) {
    case KeyCode::Up:
        upkey = FlagFalse;
        break;
    case KeyCode::Right:
        rightkey = FlagFalse;
        break;
    case KeyCode::Down:
        downkey = FlagFalse;
        break;
    case KeyCode::Left:
        leftkey = FlagFalse;
        break;
    case KeyCode::Space:
        firekey = FlagFalse;
        break;
    default:
        break;
    }
}

void Game::KeyPress(Int16 /*keyAscii*/)
{
    if (!m_programEnded && !m_platform.window.timer1Enabled())
        startPlay();
}

void Game::startPlay()
{
    m_platform.window.setTimer1Enabled(true);
    m_platform.window.hidePicTitle();
    InitStars();
}

void Game::endProgram()
{
    if (m_programEnded)
        return;
    m_programEnded = true;
    m_platform.window.endProgram();
}

void Game::playSound(const char* fileName)
{
    m_platform.sound.play(apppath + fileName);
}

void Game::drawexplosion(Int16 x, Int16 y)
{
    drawMasked(m_canvas, m_sprites.explode, x, y, 64, 64);
    playSound("explode.wav");
}
