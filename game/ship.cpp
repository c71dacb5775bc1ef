// The player's ship and the enemy ramming it.

#include "game/Game.h"
#include "game/collision.h"
#include "gfx/Sprites.h"

void Game::drawplayer()
{
    drawMasked(m_canvas, m_sprites.player, playerx, playery, 64, 78);
    if (collision(playerx, playery, 64, 78, enemy1x, enemy1y, 64, 64) != FlagTrue)
        return;

    lives = sub16(lives, 1);
    drawexplosion(playerx, playery);
    enemy1y = 0;
    enemy1x = round16(r() * (W() - 64));
    playerx = round16(r() * (W() - 64));
    playery = round16(H() - 78);
    drawexplosion(playerx, playery);
}
