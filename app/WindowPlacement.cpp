#include "app/WindowPlacement.h"

QPoint centredTopLeft(QSize frame, QRect available)
{
    QRect placed(QPoint(0, 0), frame);
    placed.moveCenter(available.center());
    // Centred, a window larger than the screen would hang off it on every side, the lines at
    // its top left with it.
    const int left = frame.width() > available.width() ? available.left() : placed.left();
    const int top = frame.height() > available.height() ? available.top() : placed.top();
    return {left, top};
}
