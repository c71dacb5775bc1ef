#include "gfx/Canvas.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <vector>

// A frame draws 31 stars, eight block copies and two lines. A QPainter for each of those costs
// more than the drawing itself, so the common cases write the pixels directly, with the same
// results as QPainter bit for bit: the block copies with 32-bit RGB on both sides, the small
// ellipses of the stars from an outline worked out once per size, and each line of text from
// the letters it set the first time it was printed at that place.
//
// A frame covers a small part of the canvas, so clearing blackens only the rectangles drawn on
// since the last clear, and the window repaints only the tiles that changed since it last did.
// Between two ticks the processor's caches forget the canvas, so every memory line touched
// costs: exact rectangles clear a few lines for each star, where whole tiles cleared dozens.

namespace {

QPainter::CompositionMode compositionFor(RasterOp operation)
{
    return operation == RasterOp::SRCAND ? QPainter::RasterOp_SourceAndDestination
                                         : QPainter::RasterOp_SourceOrDestination;
}

constexpr QRgb White = 0xFFFFFFFFu;

// The changed region goes to the window in square tiles of this size.
constexpr int TileSize = 16;

// More rectangles than a frame ever draws: past this they are replaced by the whole canvas.
constexpr std::size_t RectanglesKept = 1024;

// Keeps area in the list, or the whole canvas once the list would grow too long.
void note(std::vector<QRect>& list, const QRect& area, const QRect& whole)
{
    if (list.size() >= RectanglesKept)
        list.assign(1, whole);
    list.push_back(area);
}

// Pixels that a drawing sets to white, as runs along rows, relative to where it was drawn.
struct Run
{
    int x;
    int y;
    int length;
};
struct Stamp
{
    std::vector<Run> runs;
    QRect bounds; // of the runs, relative to the origin
    // False if the drawing left anything but black and white: it then blended with what lay
    // beneath, and only drawing it again gives the right colours.
    bool exact = true;
};

Stamp whitePixels(const QImage& image, QPoint origin)
{
    Stamp stamp;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if ((line[x] & 0xFFFFFFu) != 0xFFFFFFu) {
                if ((line[x] & 0xFFFFFFu) != 0)
                    stamp.exact = false;
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && (line[x] & 0xFFFFFFu) == 0xFFFFFFu)
                ++x;
            stamp.runs.push_back({start - origin.x(), y - origin.y(), x - start});
            stamp.bounds |= QRect(start - origin.x(), y - origin.y(), x - start, 1);
        }
    }
    return stamp;
}

// Sets the stamp's pixels to white with its origin at (x, y), dropping what falls outside.
void applyStamp(QImage& image, const Stamp& stamp, int x, int y)
{
    const int width = image.width();
    const int height = image.height();
    // scanLine() checks for sharing on every call; once is enough.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (const Run& run : stamp.runs) {
        const int row = y + run.y;
        if (row < 0 || row >= height)
            continue;
        const int from = std::max(0, x + run.x);
        const int to = std::min(width, x + run.x + run.length);
        if (from >= to)
            continue;
        auto* line = reinterpret_cast<QRgb*>(bits + row * stride);
        std::fill(line + from, line + to, White);
    }
}

// Stars are ellipses in a 3 x 3 box; outlines up to this size come from the cache.
constexpr int SmallEllipse = 8;

// The outline of the ellipse in a width x height box, as QPainter draws it, from the box's corner.
const Stamp& smallEllipseOutline(int width, int height)
{
    static QHash<int, Stamp> outlines;
    const int key = width * 256 + height;
    auto found = outlines.find(key);
    if (found != outlines.end())
        return *found;
    // Drawn on black with room around it, as Canvas::Ellipse draws it.
    const QPoint corner(2, 2);
    QImage scratch(width + 4, height + 4, QImage::Format_RGB32);
    scratch.fill(Qt::black);
    {
        QPainter painter(&scratch);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRect(corner, QSize(width - 1, height - 1)));
    }
    return *outlines.insert(key, whitePixels(scratch, corner));
}

// The letters of one line as printed in the given rectangle, from the canvas's top left. Every
// canvas prints in textFont(), so text and place are all that tell two printings apart.
struct PrintedLine
{
    QString text;
    QRect rect;
    bool operator==(const PrintedLine& other) const { return rect == other.rect && text == other.text; }
};

size_t qHash(const PrintedLine& line, size_t seed = 0)
{
    return qHashMulti(seed, line.text, line.rect.x(), line.rect.y(), line.rect.width(), line.rect.height());
}

// The score changes over a game; a few dozen lines are plenty to keep.
constexpr qsizetype PrintedLinesKept = 64;

} // namespace

Canvas::Canvas(int width, int height)
    : m_image(width, height, QImage::Format_RGB32)
    , m_font(textFont())
    , m_lineHeight(QFontMetrics(m_font).height())
    , m_drawn{m_image.rect()}
    , m_changed{m_image.rect()}
    , m_tileColumns((std::max(width, 0) + TileSize - 1) / TileSize)
    , m_tileRows((std::max(height, 0) + TileSize - 1) / TileSize)
    , m_changedTiles(std::size_t(m_tileColumns) * std::size_t(m_tileRows))
{
    clear();
}

QFont Canvas::textFont()
{
    // The game's look asks for "MS Sans Serif" 12 point bold; machines without it get
    // the closest bold sans serif they have. 12 points at 96 dots per inch are 16 pixels.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(16);
    font.setBold(true);
    // Crisp white letters, no grey edges, as on the old screens.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void Canvas::clear()
{
    m_textPosition = QPoint(0, 0);
    if (m_drawn.empty())
        return;
    qint64 area = 0;
    for (const QRect& drawn : m_drawn)
        area += qint64(drawn.width()) * drawn.height();
    if (area * 2 > qint64(m_image.width()) * m_image.height()) {
        m_image.fill(Qt::black);
        note(m_changed, m_image.rect(), m_image.rect());
    } else {
        uchar* const bits = m_image.bits();
        const qsizetype stride = m_image.bytesPerLine();
        for (const QRect& drawn : m_drawn) {
            for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
                std::fill(line + drawn.left(), line + drawn.right() + 1, QRgb(0xFF000000u));
            }
            note(m_changed, drawn, m_image.rect());
        }
    }
    m_drawn.clear();
}

void Canvas::touch(QRect area)
{
    area &= m_image.rect();
    if (area.isEmpty())
        return;
    note(m_drawn, area, m_image.rect());
    note(m_changed, area, m_image.rect());
}

QRegion Canvas::takeChangedRegion()
{
    // Handed over as whole tiles: a region of a few dozen runs of tiles costs the window system
    // far less than the hundreds of rectangles the exact outlines would make.
    std::fill(m_changedTiles.begin(), m_changedTiles.end(), std::uint8_t(0));
    for (const QRect& changed : m_changed) {
        for (int row = changed.top() / TileSize; row <= changed.bottom() / TileSize; ++row) {
            std::uint8_t* tiles = m_changedTiles.data() + std::size_t(row) * std::size_t(m_tileColumns);
            std::fill(tiles + changed.left() / TileSize, tiles + changed.right() / TileSize + 1, std::uint8_t(1));
        }
    }
    m_changed.clear();

    // Runs of changed tiles along each row of tiles: sorted, apart and of one height per row,
    // as QRegion::setRects() wants them.
    std::vector<QRect> runs;
    for (int row = 0; row < m_tileRows; ++row) {
        const std::uint8_t* tiles = m_changedTiles.data() + std::size_t(row) * std::size_t(m_tileColumns);
        for (int column = 0; column < m_tileColumns;) {
            if (!tiles[column]) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < m_tileColumns && tiles[column])
                ++column;
            const int top = row * TileSize;
            const int right = std::min(m_image.width(), column * TileSize);
            const int bottom = std::min(m_image.height(), top + TileSize);
            runs.emplace_back(QPoint(start * TileSize, top), QPoint(right - 1, bottom - 1));
        }
    }
    QRegion region;
    region.setRects(runs.data(), int(runs.size()));
    return region;
}

void Canvas::printLine(const QString& text)
{
    const QRect rect(m_textPosition, QSize(m_image.width() - m_textPosition.x(), m_lineHeight));
    m_textPosition = QPoint(0, m_textPosition.y() + m_lineHeight);
    if (rect.isEmpty() || !rect.intersects(m_image.rect()))
        return;

    // Letters without grey edges only ever set pixels to white, whatever lies beneath, so the
    // pixels one printing set are what every later printing of that line at that place sets.
    static QHash<PrintedLine, Stamp> printed;
    const PrintedLine line{text, rect};
    auto found = printed.find(line);
    if (found == printed.end()) {
        if (printed.size() >= PrintedLinesKept)
            printed.clear();
        // Printed on black in a picture of the line's own size: the text is clipped to its
        // rectangle, and letters at whole pixels look the same wherever they are drawn. A
        // picture as wide and as tall as the canvas down to the line would outgrow the sizes
        // the allocator hands back to the system, and the heap would keep it after each new line.
        const QRect visible = rect.intersected(m_image.rect());
        QImage scratch(visible.size(), QImage::Format_RGB32);
        scratch.fill(Qt::black);
        {
            QPainter painter(&scratch);
            painter.setFont(m_font);
            painter.setPen(Qt::white);
            painter.drawText(rect.translated(-visible.topLeft()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             text);
        }
        found = printed.insert(line, whitePixels(scratch, -visible.topLeft()));
    }
    if (found->exact) {
        touch(found->bounds);
        applyStamp(m_image, *found, 0, 0);
        return;
    }
    touch(m_image.rect());
    QPainter painter(&m_image);
    painter.setFont(m_font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void Canvas::BitBlt(int x, int y, int width, int height, const QImage& source, RasterOp operation)
{
    if (width <= 0 || height <= 0 || source.format() != QImage::Format_RGB32
        || m_image.format() != QImage::Format_RGB32) {
        // QPainter draws no more than the whole source at (x, y).
        touch(QRect(QPoint(x, y), source.size()));
        QPainter painter(&m_image);
        painter.setCompositionMode(compositionFor(operation));
        painter.drawImage(QPoint(x, y), source, QRect(0, 0, width, height));
        return;
    }
    // The top left width x height of the source, as far as it goes, clipped to the canvas.
    const int left = std::max(0, x);
    const int top = std::max(0, y);
    const int right = std::min({m_image.width(), x + std::min(width, source.width())});
    const int bottom = std::min({m_image.height(), y + std::min(height, source.height())});
    if (left >= right || top >= bottom)
        return;
    touch(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    // As QPainter's raster operations do, the result is always opaque.
    const bool andOperation = operation == RasterOp::SRCAND;
    uchar* const bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    for (int row = top; row < bottom; ++row) {
        auto* to = reinterpret_cast<QRgb*>(bits + row * stride) + left;
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(row - y)) + (left - x);
        const int count = right - left;
        if (andOperation) {
            for (int i = 0; i < count; ++i)
                to[i] = (from[i] & to[i]) | 0xFF000000u;
        } else {
            for (int i = 0; i < count; ++i)
                to[i] = (from[i] | to[i]) | 0xFF000000u;
        }
    }
}

void Canvas::Ellipse(int x1, int y1, int x2, int y2)
{
    const int left = std::min(x1, x2);
    const int top = std::min(y1, y2);
    const int right = std::max(x1, x2); // excluded
    const int bottom = std::max(y1, y2); // excluded
    if (right - left < 1 || bottom - top < 1)
        return;
    // The outline stays inside its box; a pixel of room either way costs nothing.
    touch(QRect(QPoint(left - 1, top - 1), QPoint(right, bottom)));
    if (right - left <= SmallEllipse && bottom - top <= SmallEllipse) {
        const Stamp& outline = smallEllipseOutline(right - left, bottom - top);
        if (outline.exact) {
            applyStamp(m_image, outline, left, top);
            return;
        }
    }
    QPainter painter(&m_image);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    // An aliased 1-pixel outline of a w x h rectangle covers w + 1 columns and h + 1 rows.
    painter.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}
