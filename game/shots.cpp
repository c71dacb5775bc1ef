// The player's shot, flying up, and the enemy's shot, falling from under the enemy.

#include "game/Game.h"
#include "game/collision.h"
#include "gfx/Sprites.h"

void Game::blast()
{
    drawMasked(m_canvas, m_sprites.bullet, blastx, blasty, 32, 32);
    blasty = sub16(blasty, 35);
    if (blasty < 0)
        blasting = FlagFalse;
    // Tested where the next frame would draw it, against the enemy already moved this tick.
    if (collision(enemy1x, enemy1y, 64, 64, blastx, blasty, 32, 32) != FlagTrue)
        return;

    score = saturatingIncrement16(score);
    enemy1y = 0;
    enemy1x = round16(r() * (W() - 64));
    drawexplosion(sub16(blastx, 16), sub16(blasty, 16));
    blasting = FlagFalse;
}

void Game::resetenemy1blast()
{
    enemy1blastx = enemy1x;
    enemy1blasty = add16(enemy1y, 64);
}

void Game::enemy1blast()
{
    drawMasked(m_canvas, m_sprites.bullet, enemy1blastx, enemy1blasty, 32, 32);
    enemy1blasty = add16(enemy1blasty, 20);
    if (enemy1blasty > H())
        resetenemy1blast();
    if (collision(playerx, playery, 64, 78, enemy1blastx, enemy1blasty, 32, 32) != FlagTrue)
        return;

    lives = sub16(lives, 1);
    // The blast shows where the ship was hit, before the ship is put back at the bottom.
    drawexplosion(playerx, playery);
    playery = round16(H() - 78);
    playerx = round16(r() * (W() - 64));
    resetenemy1blast();
}
