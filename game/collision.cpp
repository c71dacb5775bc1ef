#include "game/collision.h"

Flag collision(Int16 x1, Int16 y1, Int16 w1, Int16 h1, Int16 x2, Int16 y2, Int16 w2, Int16 h2)
{
    Flag result = FlagTrue;
    if (add16(x1, sub16(w1, 1)) < x2) // box 1 ends left of box 2
        result = FlagFalse;
    if (add16(y1, sub16(h1, 1)) < y2) // box 1 ends above box 2
        result = FlagFalse;
    if (x1 > add16(x2, sub16(w2, 1))) // box 1 begins right of box 2
        result = FlagFalse;
    if (y1 > add16(y2, sub16(h2, 1))) // box 1 begins below box 2
        result = FlagFalse;
    return result;
}
