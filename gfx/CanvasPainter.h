#pragma once
// Shows the canvas in a window: the rectangles of a repaint, drawn by the window's painter or
// copied straight into the image the window is drawn on.

#include <QImage>
#include <QRegion>

class QPainter;
class QPaintDevice;

// Draws the region of the canvas at the same place through painter, which paints a window
// whose backing store paints on windowStore (null where there is none).
void drawCanvas(QPainter& painter, const QImage& canvas, const QRegion& region, const QPaintDevice* windowStore);
