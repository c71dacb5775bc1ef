// The one enemy: falls 5 pixels a tick and comes back at the top once past the bottom.

#include "game/Game.h"
#include "gfx/Sprites.h"

void Game::drawenemy1()
{
    drawMasked(m_canvas, m_sprites.alien, enemy1x, enemy1y, 64, 64);
    enemy1y = add16(enemy1y, 5);
    if (enemy1y > H() - 64) {
        enemy1y = 0;
        enemy1x = round16(r() * (W() - 64));
    }
}
