#pragma once
// The window's persistent off-screen canvas: every frame is built here and the window
// shows it on present and on every repaint.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <vector>

// Raster operations of the block copy, with their classic codes.
enum class RasterOp : unsigned {
    SRCAND = 0x008800C6,   // destination AND source
    SRCPAINT = 0x00EE0086, // destination OR source
};

class Canvas
{
public:
    Canvas(int width, int height);

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    const QImage& image() const { return m_image; }

    // Fills with the background colour (black) and puts the text position at (0, 0).
    void clear();

    // Draws the text in white at the text position, letters only, then moves the
    // position to the start of the next line.
    void printLine(const QString& text);
    QPoint textPosition() const { return m_textPosition; }
    int lineHeight() const { return m_lineHeight; }
    static QFont textFont();

    // Copies the width x height rectangle at (0, 0) of source to (x, y), combining bit by bit;
    // whatever falls outside the canvas, at negative coordinates too, is dropped.
    void BitBlt(int x, int y, int width, int height, const QImage& source, RasterOp operation);

    // White one-pixel outline of the ellipse inscribed in the box spanned by the two
    // corners (in either order), leaving out the box's right column and bottom row. Unfilled.
    void Ellipse(int x1, int y1, int x2, int y2);

    // Where clearing and drawing may have changed the canvas since the last call: what the
    // window has to show anew. A new canvas has changed everywhere.
    QRegion takeChangedRegion();

private:
    // Marks the area as drawn on and changed.
    void touch(QRect area);

    QImage m_image;
    QPoint m_textPosition;
    QFont m_font;
    int m_lineHeight = 0;
    // Rectangles drawn on since the last clear (every other pixel is black), and rectangles
    // changed since the last takeChangedRegion(), overlaps and all.
    std::vector<QRect> m_drawn;
    std::vector<QRect> m_changed;
    // Scratch for takeChangedRegion(): the canvas in square tiles, row by row.
    int m_tileColumns = 0;
    int m_tileRows = 0;
    std::vector<std::uint8_t> m_changedTiles;
};
