#pragma once
// Where the window goes on its screen: centred, and where it is larger than the screen, its
// top-left corner (the score and lives lines) kept on the screen.

#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner of a frame of this size, centred in the available area along each side
// it fits, and at that area's left or top edge along each side it does not.
QPoint centredTopLeft(QSize frame, QRect available);
