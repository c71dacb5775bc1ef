// The starfield: 31 dots falling behind the play, each at its own speed.

#include "game/Game.h"
#include "gfx/Canvas.h"

#include <cmath>

void Game::InitStars()
{
    m_platform.random.seedFromTimeOfDay();
    for (Star& star : stars) {
        star.x = round16(std::floor(r() * W()));
        star.speed = round16(std::floor(r() * 10));
    }
}

void Game::drawstars()
{
    for (Star& star : stars) {
        m_canvas.Ellipse(star.x, star.y, star.x - 3, star.y - 3);
        star.y = add16(star.y, star.speed);
        if (star.y > H()) {
            star.y = 0;
            star.x = round16(std::floor(r() * W()));
            star.speed = round16(std::floor(r() * 10));
        }
    }
}
