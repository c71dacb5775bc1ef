#pragma once

#include "game/Int16.h"

// True when the two boxes share at least one pixel; a box at x of width w covers the
// columns x to x + w - 1, and likewise for rows.
Flag collision(Int16 x1, Int16 y1, Int16 w1, Int16 h1, Int16 x2, Int16 y2, Int16 w2, Int16 h2);
