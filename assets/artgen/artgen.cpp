// Draws every picture the game carries: the four sprite pairs, the title art and the
// window icon; and the larger icons that the desktop's menu shows. Each is drawn pixel by
// pixel, or with aliasing off, so the output is the same on every machine and can be
// regenerated at will:
//
//     kestrune_artgen <directory>
//
// writes the PNG files into <directory> (the game's assets/ folder).

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QString>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;

// What one pixel of a sprite is when it is drawn through its mask.
enum class Coverage { Clear, Solid, Shade };

// A sprite while it is being drawn: its colours, and for every pixel whether it shows
// through (Clear), replaces the background (Solid) or only darkens it a little (Shade).
class SpriteDrawing
{
public:
    SpriteDrawing(int width, int height)
        : m_colours(width, height, QImage::Format_RGB32)
        , m_coverage(size_t(width) * size_t(height), Coverage::Clear)
        , m_shades(size_t(width) * size_t(height), White)
    {
        m_colours.fill(Black);
    }

    int width() const { return m_colours.width(); }
    int height() const { return m_colours.height(); }

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width() && y < height(); }
    Coverage coverage(int x, int y) const
    {
        return contains(x, y) ? m_coverage[index(x, y)] : Coverage::Clear;
    }
    bool isSolid(int x, int y) const { return coverage(x, y) == Coverage::Solid; }
    QRgb colour(int x, int y) const { return m_colours.pixel(x, y); }

    // Makes the pixel part of the shape in the given colour.
    void paint(int x, int y, QRgb colour)
    {
        if (!contains(x, y))
            return;
        m_coverage[index(x, y)] = Coverage::Solid;
        m_colours.setPixel(x, y, colour);
    }

    // Recolours a pixel only if it already belongs to the shape.
    void recolour(int x, int y, QRgb colour)
    {
        if (isSolid(x, y))
            m_colours.setPixel(x, y, colour);
    }

    void paintBlock(int left, int top, int right, int bottom, QRgb colour)
    {
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                paint(x, y, colour);
    }

    void recolourBlock(int left, int top, int right, int bottom, QRgb colour)
    {
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                recolour(x, y, colour);
    }

    void clear(int x, int y)
    {
        if (!contains(x, y))
            return;
        m_coverage[index(x, y)] = Coverage::Clear;
        m_colours.setPixel(x, y, Black);
    }

    void clearBlock(int left, int top, int right, int bottom)
    {
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                clear(x, y);
    }

    // A faint edge pixel outside the shape: the mask is nearly white there, the image black.
    void shade(int x, int y, QRgb maskColour)
    {
        if (!contains(x, y) || isSolid(x, y))
            return;
        m_coverage[index(x, y)] = Coverage::Shade;
        m_shades[index(x, y)] = maskColour;
    }

    QImage image() const { return m_colours; }

    // The mask of a sprite whose whole shape is cut out in black.
    QImage blackMask() const
    {
        QImage mask(width(), height(), QImage::Format_RGB32);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) {
                switch (coverage(x, y)) {
                case Coverage::Clear: mask.setPixel(x, y, White); break;
                case Coverage::Solid: mask.setPixel(x, y, Black); break;
                case Coverage::Shade: mask.setPixel(x, y, m_shades[index(x, y)]); break;
                }
            }
        return mask;
    }

    // The mask of a sprite whose shape keeps its own colours in the mask: ANDing them
    // first is harmless, since the image ORs back exactly those bits.
    QImage colourMask() const
    {
        QImage mask(width(), height(), QImage::Format_RGB32);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                mask.setPixel(x, y, isSolid(x, y) ? colour(x, y) : White);
        return mask;
    }

private:
    size_t index(int x, int y) const { return size_t(y) * size_t(width()) + size_t(x); }

    QImage m_colours;
    std::vector<Coverage> m_coverage;
    std::vector<QRgb> m_shades;
};

struct SpritePictures
{
    QImage mask;
    QImage image;
};

// ---------------------------------------------------------------------------------------
// Explosion: a seven-pointed starburst, yellow inside a red and a dark-red rim.

SpritePictures drawExplosion()
{
    constexpr QRgb Yellow = qRgb(0xFF, 0xFF, 0x00);
    constexpr QRgb Red = qRgb(0xFF, 0x00, 0x00);
    constexpr QRgb DarkRed = qRgb(0x80, 0x00, 0x00);

    // The outline clockwise from the top tip, tips and notches in turn; the notches sit at
    // different depths so the burst looks torn rather than drawn with a compass.
    struct Point { double x; double y; };
    const std::array<Point, 7> tips{{{26, 4}, {52, 8}, {58, 17}, {56, 52}, {18, 56}, {6, 42}, {10, 16}}};
    const std::vector<Point> outlinePoints{
        tips[0], {33, 13}, {40, 10},
        tips[1], {47, 19},
        tips[2], {42, 31},
        tips[3], {34, 42},
        tips[4], {22, 39},
        tips[5], {13, 30},
        tips[6], {22, 18},
    };

    QPolygonF outline;
    for (const Point& point : outlinePoints)
        outline << QPointF(point.x + 0.5, point.y + 0.5);

    SpriteDrawing burst(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (outline.containsPoint(QPointF(x + 0.5, y + 0.5), Qt::OddEvenFill))
                burst.paint(x, y, Yellow);
    // The tips are finer than a pixel: draw each as a spike a few pixels long so it
    // stays joined to its arm.
    for (const Point& tip : tips) {
        const double dx = 32 - tip.x;
        const double dy = 31 - tip.y;
        const double length = std::hypot(dx, dy);
        for (int step = 0; step <= 4; ++step)
            burst.paint(int(std::lround(tip.x + dx * step / length)), int(std::lround(tip.y + dy * step / length)), Yellow);
    }

    // Rims: the outermost ring of the shape dark red, the ring just inside it red.
    const auto touches = [&](int x, int y, auto&& predicate) {
        return predicate(x - 1, y) || predicate(x + 1, y) || predicate(x, y - 1) || predicate(x, y + 1);
    };
    std::vector<std::pair<int, int>> outer;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (burst.isSolid(x, y) && touches(x, y, [&](int u, int v) { return !burst.isSolid(u, v); }))
                outer.emplace_back(x, y);
    for (const auto& [x, y] : outer)
        burst.recolour(x, y, DarkRed);
    std::vector<std::pair<int, int>> inner;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (burst.isSolid(x, y) && burst.colour(x, y) == Yellow
                && touches(x, y, [&](int u, int v) { return burst.isSolid(u, v) && burst.colour(u, v) == DarkRed; }))
                inner.emplace_back(x, y);
    for (const auto& [x, y] : inner)
        burst.recolour(x, y, Red);

    burst.recolour(14, 20, White);
    burst.recolour(47, 12, White);

    return {burst.colourMask(), burst.image()};
}

// ---------------------------------------------------------------------------------------
// Shot: a green spark, a disc with four arms and four diagonal rays.

SpritePictures drawBullet()
{
    constexpr QRgb Bright = qRgb(0x00, 0xFF, 0x00);
    constexpr QRgb Dark = qRgb(0x00, 0x80, 0x00);

    SpriteDrawing spark(32, 32);

    // Arms first, so the disc covers their inner ends.
    for (int y = 2; y <= 29; ++y) {
        const bool upper = y < 16;
        spark.paint(15, y, upper ? Bright : Dark);
        spark.paint(16, y, upper ? Dark : Bright);
    }
    for (int x = 2; x <= 29; ++x) {
        if (x >= 15 && x <= 16)
            continue;
        spark.paint(x, 15, Dark);
        spark.paint(x, 16, Dark);
    }

    // Disc 12 pixels across, centred between pixels 15 and 16.
    for (int y = 10; y <= 21; ++y)
        for (int x = 10; x <= 21; ++x) {
            const double dx = x + 0.5 - 16.0;
            const double dy = y + 0.5 - 16.0;
            if (dx * dx + dy * dy <= 6.3 * 6.3)
                spark.paint(x, y, Bright);
        }

    for (int i = 0; i <= 6; ++i) {
        spark.paint(5 + i, 5 + i, Bright);
        spark.paint(26 - i, 5 + i, Bright);
        spark.paint(5 + i, 26 - i, Bright);
        spark.paint(26 - i, 26 - i, Bright);
    }

    return {spark.blackMask(), spark.image()};
}

// ---------------------------------------------------------------------------------------
// Player ship: a grey craft seen from above, nose up.

// First column of the ship's body at a row between 15 and 41: one column wider on each
// side about every two rows.
int shipBodyLeft(int y) { return 24 - (y - 15) * 11 / 26; }

SpritePictures drawPlayer()
{
    constexpr QRgb Hull = qRgb(0x9F, 0x98, 0x9F);
    constexpr QRgb HullLight = qRgb(0xBF, 0xB8, 0xBF);
    constexpr QRgb HullDot = qRgb(0x7A, 0x73, 0x7A);
    constexpr QRgb HullLine = qRgb(0x5F, 0x58, 0x5F);
    constexpr QRgb Panel = qRgb(0xA0, 0xA7, 0xA0);
    constexpr QRgb PanelLight = qRgb(0xC4, 0xCB, 0xC4);
    constexpr QRgb PanelLine = qRgb(0x60, 0x67, 0x60);
    constexpr QRgb Pod = qRgb(0x8F, 0x88, 0x8F);
    constexpr QRgb PodLight = qRgb(0xAF, 0xA8, 0xAF);
    constexpr QRgb PodDark = qRgb(0x5F, 0x58, 0x5F);
    constexpr QRgb Cockpit = qRgb(0x2A, 0x27, 0x2A);
    constexpr QRgb Glass = qRgb(0x7F, 0xB6, 0xBE);
    constexpr QRgb GlassLight = qRgb(0xCF, 0xEE, 0xF2);
    constexpr QRgb Ground = qRgb(0x40, 0x47, 0x40);
    constexpr QRgb GroundDark = qRgb(0x1C, 0x20, 0x1C);
    constexpr QRgb Gold = qRgb(0xEF, 0xD7, 0x30);
    constexpr QRgb Seam = qRgb(0x13, 0x12, 0x11);

    SpriteDrawing ship(64, 78);

    // Outline.
    ship.paintBlock(25, 1, 38, 14, Panel);
    for (int y = 15; y <= 41; ++y)
        ship.paintBlock(shipBodyLeft(y), y, 63 - shipBodyLeft(y), y, Hull);
    ship.paintBlock(1, 42, 62, 65, Hull);
    ship.paintBlock(2, 66, 61, 70, Hull);
    const auto paintFootPair = [&](int left, int right, int top, int bottom) {
        ship.paintBlock(left, top, right, bottom, Pod);
        ship.paintBlock(63 - right, top, 63 - left, bottom, Pod);
    };
    paintFootPair(3, 12, 71, 72);
    paintFootPair(3, 11, 73, 74);
    paintFootPair(4, 11, 75, 76);

    // Fine dotted texture over the violet-grey plating.
    for (int y = 15; y <= 69; ++y)
        for (int x = 0; x < 64; ++x)
            if (ship.isSolid(x, y) && ship.colour(x, y) == Hull && y % 2 == 1 && (x + y / 2) % 4 == 0)
                ship.recolour(x, y, HullDot);

    // Light upper-left and dark lower-right edges give the plating some relief.
    for (int y = 15; y <= 70; ++y)
        for (int x = 0; x < 64; ++x) {
            if (!ship.isSolid(x, y))
                continue;
            if (!ship.isSolid(x - 1, y) || (!ship.isSolid(x, y - 1) && y > 15))
                ship.recolour(x, y, HullLight);
            else if (!ship.isSolid(x + 1, y))
                ship.recolour(x, y, HullLine);
        }

    // Panel lines on the body follow its slanted flanks, on the hull they run square.
    for (int y = 17; y <= 41; ++y) {
        const int left = shipBodyLeft(y);
        ship.recolour(left + 4, y, HullLine);
        ship.recolour(63 - left - 4, y, HullLine);
    }
    ship.recolourBlock(8, 47, 55, 47, HullLine);
    ship.recolourBlock(8, 64, 55, 64, HullLine);
    ship.recolourBlock(12, 48, 12, 63, HullLine);
    ship.recolourBlock(51, 48, 51, 63, HullLine);

    // Side pods at the hull's far ends.
    for (const bool right : {false, true}) {
        const auto column = [&](int x) { return right ? 63 - x : x; };
        for (int x = 1; x <= 6; ++x)
            ship.recolourBlock(column(x), 42, column(x), 65, Pod);
        ship.recolourBlock(column(2), 43, column(2), 64, PodLight);
        ship.recolourBlock(column(7), 42, column(7), 65, PodDark);
        ship.recolourBlock(column(1), 65, column(6), 65, PodDark);
        for (int y = 46; y <= 62; y += 4)
            ship.recolourBlock(column(3), y, column(5), y, PodDark);
    }

    // Nose block: a lighter green-grey with two gun slots.
    ship.recolourBlock(25, 1, 38, 1, PanelLight);
    ship.recolourBlock(25, 1, 25, 14, PanelLight);
    ship.recolourBlock(38, 2, 38, 14, PanelLine);
    ship.recolourBlock(29, 3, 29, 11, PanelLine);
    ship.recolourBlock(34, 3, 34, 11, PanelLine);
    ship.recolourBlock(26, 14, 37, 14, PanelLine);

    // Cockpit band with its pane right of centre.
    for (int y = 29; y <= 33; ++y)
        ship.recolourBlock(shipBodyLeft(y) + 1, y, 62 - shipBodyLeft(y), y, Cockpit);
    ship.recolourBlock(33, 30, 41, 32, Glass);
    ship.recolourBlock(34, 30, 36, 30, GlassLight);
    ship.recolour(33, 31, GlassLight);

    // Below it the gold ring with a dark centre and a hook on either side.
    ship.recolourBlock(20, 35, 43, 46, Ground);
    for (int y = 35; y <= 46; ++y)
        for (int x = 26; x <= 37; ++x) {
            const double dx = x + 0.5 - 32.0;
            const double dy = y + 0.5 - 41.0;
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (distance <= 2.6)
                ship.recolour(x, y, GroundDark);
            else if (distance <= 4.8)
                ship.recolour(x, y, Gold);
        }
    for (const bool right : {false, true}) {
        const auto column = [&](int x) { return right ? 63 - x : x; };
        ship.recolourBlock(column(23), 37, column(24), 37, Gold);
        ship.recolourBlock(column(22), 38, column(22), 43, Gold);
        ship.recolourBlock(column(23), 44, column(23), 44, Gold);
    }

    // Centre panel of the hull, split down the middle.
    ship.recolourBlock(18, 49, 45, 62, Panel);
    ship.recolourBlock(18, 49, 45, 49, PanelLight);
    ship.recolourBlock(18, 49, 18, 62, PanelLight);
    ship.recolourBlock(19, 62, 45, 62, PanelLine);
    ship.recolourBlock(45, 50, 45, 62, PanelLine);
    ship.recolourBlock(31, 50, 32, 61, PanelLine);
    for (const int x : {21, 28, 35, 42})
        for (const int y : {52, 59})
            ship.recolour(x, y, PanelLine);

    // The dark seam along the hull's bottom edge, between the feet.
    ship.recolourBlock(13, 70, 50, 70, Seam);

    // Feet: lit on the outside, shadowed at the sole.
    for (const bool right : {false, true}) {
        const auto column = [&](int x) { return right ? 63 - x : x; };
        ship.recolourBlock(column(3), 71, column(3), 74, PodLight);
        ship.recolourBlock(column(4), 75, column(4), 76, PodLight);
        ship.recolourBlock(column(5), 76, column(11), 76, PodDark);
        ship.recolourBlock(column(4), 72, column(11), 72, PodDark);
    }

    return {ship.blackMask(), ship.image()};
}

// ---------------------------------------------------------------------------------------
// Enemy: a green craft seen head-on, symmetric about its middle.

SpritePictures drawAlien()
{
    constexpr QRgb Armour = qRgb(0x00, 0x70, 0x2F);
    constexpr QRgb ArmourLine = qRgb(0x2F, 0xFE, 0x5F);
    constexpr QRgb Skin = qRgb(0x2F, 0xE7, 0x5F);
    constexpr QRgb Ring = qRgb(0x00, 0x70, 0x2F);
    constexpr QRgb PaneLight = qRgb(0xFF, 0x60, 0x59);
    constexpr QRgb PaneDark = qRgb(0xC0, 0x00, 0x00);
    constexpr QRgb Badge = qRgb(0xE8, 0xF0, 0xE8);
    constexpr QRgb BadgeRed = qRgb(0xFF, 0x20, 0x20);
    constexpr QRgb BadgeYellow = qRgb(0xFF, 0xE0, 0x20);
    constexpr QRgb Leg = qRgb(0xA0, 0x97, 0xA0);
    constexpr QRgb LegShadow = qRgb(0x60, 0x67, 0x5F);
    constexpr QRgb Outline = Black;
    constexpr QRgb EdgeShade = qRgb(0xEE, 0xEE, 0xEE);
    constexpr QRgb LegShade = qRgb(0xE4, 0xE8, 0xE4);

    SpriteDrawing alien(64, 64);

    // Upper block, edged with black, with a frame of bright panel lines.
    alien.paintBlock(11, 1, 52, 10, Armour);
    alien.recolourBlock(13, 2, 50, 2, ArmourLine);
    alien.recolourBlock(13, 9, 50, 9, ArmourLine);
    alien.recolourBlock(13, 2, 13, 9, ArmourLine);
    alien.recolourBlock(50, 2, 50, 9, ArmourLine);
    for (const int x : {21, 31, 32, 42})
        alien.recolourBlock(x, 2, x, 9, ArmourLine);
    alien.recolourBlock(11, 1, 11, 10, Outline);
    alien.recolourBlock(52, 1, 52, 10, Outline);

    // Upper hull stepping in towards the wing, a bright line along each step.
    struct Step { int top; int bottom; int left; };
    const std::array<Step, 5> steps{{{11, 13, 14}, {14, 16, 17}, {17, 19, 19}, {20, 22, 21}, {23, 24, 23}}};
    for (const Step& step : steps) {
        alien.paintBlock(step.left, step.top, 63 - step.left, step.bottom, Armour);
        alien.recolourBlock(step.left, step.top, step.left, step.bottom, ArmourLine);
        alien.recolourBlock(63 - step.left, step.top, 63 - step.left, step.bottom, ArmourLine);
    }

    // The slots beside the central pillar, each crossed by a red pane.
    for (const int left : {24, 36}) {
        alien.clearBlock(left, 11, left + 3, 23);
        alien.paintBlock(left, 14, left + 3, 15, PaneLight);
        alien.paintBlock(left, 16, left + 3, 18, PaneDark);
        alien.paint(left, 14, PaneDark);
    }

    // Wing band, full-width band, the V of the underside and the lower body.
    alien.paintBlock(7, 25, 56, 32, Skin);
    alien.paintBlock(1, 33, 62, 34, Skin);
    for (int y = 35; y <= 46; ++y)
        alien.paintBlock(y - 33, y, 96 - y, y, Skin);
    alien.paintBlock(13, 47, 49, 54, Skin);
    // A dark lip along the underside's V keeps it from melting into the wing.
    for (int y = 35; y <= 46; ++y) {
        alien.recolour(y - 33, y, Ring);
        alien.recolour(96 - y, y, Ring);
    }

    // A grid of small dark rings over the green skin.
    for (const double cy : {28.5, 38.5, 50.5})
        for (double cx = 3.5; cx < 64; cx += 8) {
            bool fits = true;
            for (int y = int(cy) - 2; y <= int(cy) + 1; ++y)
                for (int x = int(cx) - 2; x <= int(cx) + 1; ++x)
                    fits = fits && alien.isSolid(x, y) && alien.colour(x, y) == Skin;
            if (!fits)
                continue;
            for (int y = int(cy) - 2; y <= int(cy) + 1; ++y)
                for (int x = int(cx) - 2; x <= int(cx) + 1; ++x) {
                    const bool corner = (x == int(cx) - 2 || x == int(cx) + 1) && (y == int(cy) - 2 || y == int(cy) + 1);
                    const bool hole = (x == int(cx) - 1 || x == int(cx)) && (y == int(cy) - 1 || y == int(cy));
                    if (!corner && !hole)
                        alien.recolour(x, y, Ring);
                }
        }

    // The insignia panel left of centre.
    alien.recolourBlock(25, 35, 29, 41, Badge);
    alien.recolourBlock(26, 36, 27, 37, BadgeRed);
    alien.recolour(28, 38, Outline);
    alien.recolourBlock(27, 39, 28, 40, BadgeYellow);

    // Legs and the nozzle between them, on see-through gaps.
    for (const int left : {13, 44}) {
        alien.paintBlock(left, 55, left + 5, 62, Leg);
        alien.paintBlock(left + 4, 55, left + 5, 62, LegShadow);
        alien.paintBlock(left, 62, left + 5, 62, LegShadow);
    }
    alien.paintBlock(28, 55, 35, 56, Leg);
    alien.paintBlock(30, 57, 33, 62, LegShadow);
    alien.paintBlock(29, 57, 29, 62, Outline);
    alien.paintBlock(34, 57, 34, 62, Outline);
    alien.paintBlock(30, 58, 33, 61, White);

    // Faint pixels soften the stepped flanks and the tops of the gaps beside the legs.
    for (const Step& step : steps) {
        alien.shade(step.left - 1, step.top, EdgeShade);
        alien.shade(62 - step.left + 2, step.top, EdgeShade);
    }
    for (const Step& step : {steps[0], steps[1], steps[2]}) {
        alien.shade(step.left - 1, step.top + 1, EdgeShade);
        alien.shade(62 - step.left + 2, step.top + 1, EdgeShade);
    }
    alien.shade(19, 55, LegShade);
    alien.shade(43, 55, LegShade);
    alien.shade(19, 56, LegShade);

    return {alien.blackMask(), alien.image()};
}

// ---------------------------------------------------------------------------------------
// Title art: the game's name in block letters and a pilot on a hover craft.

// A 5 x 7 block font for the letters of the title.
const char* glyph(char letter)
{
    switch (letter) {
    case 'K': return "X...XX..X.X.X..XX...X.X..X..X.X...X";
    case 'E': return "XXXXXX....X....XXXX.X....X....XXXXX";
    case 'S': return ".XXXXX....X.....XXX.....X....XXXXX.";
    case 'T': return "XXXXX..X....X....X....X....X....X..";
    case 'R': return "XXXX.X...XX...XXXXX.X.X..X..X.X...X";
    case 'U': return "X...XX...XX...XX...XX...XX...X.XXX.";
    case 'N': return "X...XXX..XX.X.XX..XXX...XX...XX...X";
    default: return "...................................";
    }
}

// Writes a word in the block font, each font pixel a square block, with a dark drop
// shadow below and right so the letters stand off the black.
void drawBlockWord(QImage& picture, const char* word, int left, int top, int scale, QRgb colour, QRgb shadow)
{
    constexpr int GlyphWidth = 5;
    constexpr int GlyphHeight = 7;
    for (const int pass : {0, 1}) {
        const int offset = pass == 0 ? scale / 3 : 0;
        for (int i = 0; word[i] != '\0'; ++i) {
            const char* rows = glyph(word[i]);
            const int glyphLeft = left + i * (GlyphWidth + 1) * scale;
            for (int gy = 0; gy < GlyphHeight; ++gy)
                for (int gx = 0; gx < GlyphWidth; ++gx) {
                    if (rows[gy * GlyphWidth + gx] != 'X')
                        continue;
                    for (int y = 0; y < scale; ++y)
                        for (int x = 0; x < scale; ++x)
                            picture.setPixel(glyphLeft + gx * scale + x + offset, top + gy * scale + y + offset,
                                             pass == 0 ? shadow : colour);
                }
        }
    }
}

QPolygon polygon(std::initializer_list<QPoint> points) { return QPolygon(QList<QPoint>(points)); }

void drawShape(QPainter& painter, const QPolygon& shape, QRgb fill, QRgb edge)
{
    painter.setPen(QColor(edge));
    painter.setBrush(QColor(fill));
    painter.drawPolygon(shape);
}

void drawHoverCraft(QPainter& painter)
{
    constexpr QRgb Deck = qRgb(0xDC, 0xDC, 0xD8);
    constexpr QRgb DeckShade = qRgb(0xC0, 0xC0, 0xBC);
    constexpr QRgb Flank = qRgb(0xA8, 0xA8, 0xA4);
    constexpr QRgb Belly = qRgb(0x70, 0x70, 0x6C);
    constexpr QRgb Edge = qRgb(0x40, 0x40, 0x3C);
    constexpr QRgb Trim = qRgb(0xC8, 0x30, 0x20);
    constexpr QRgb Screen = qRgb(0x60, 0x98, 0xB8);
    constexpr QRgb ScreenGlint = qRgb(0xC0, 0xE8, 0xF8);
    constexpr QRgb Glow = qRgb(0x40, 0xC0, 0xFF);
    constexpr QRgb GlowDim = qRgb(0x10, 0x50, 0x90);

    // The hover glow under the hull.
    for (int i = 0; i < 3; ++i) {
        painter.setPen(QColor(i == 0 ? Glow : GlowDim));
        painter.drawLine(140 + i * 8, 174 + i * 3, 250 - i * 8, 174 + i * 3);
    }

    // Tail fin, behind the hull.
    drawShape(painter, polygon({{214, 126}, {226, 96}, {238, 96}, {240, 126}}), DeckShade, Edge);
    painter.setPen(QColor(Trim));
    painter.drawLine(226, 100, 236, 100);

    // Hull: a faceted wedge with its nose at the left: deck, chine, flank and belly.
    drawShape(painter, polygon({{78, 152}, {128, 130}, {244, 122}, {244, 140}, {140, 146}}), Deck, Edge);
    drawShape(painter, polygon({{128, 130}, {244, 122}, {244, 126}, {136, 134}}), DeckShade, Edge);
    drawShape(painter, polygon({{78, 152}, {140, 146}, {244, 140}, {244, 160}, {226, 170}, {118, 168}}), Flank, Edge);
    drawShape(painter, polygon({{118, 168}, {226, 170}, {218, 176}, {132, 174}}), Belly, Edge);
    painter.setPen(QColor(Trim));
    painter.drawLine(96, 150, 140, 148);
    painter.drawLine(140, 148, 240, 142);
    // Vents along the flank.
    painter.setPen(QColor(Edge));
    for (int x = 160; x <= 216; x += 8)
        painter.drawLine(x, 152, x + 4, 160);

    // Windscreen before the pilot, the seat behind him, and the control column.
    drawShape(painter, polygon({{140, 132}, {154, 110}, {160, 110}, {152, 131}}), Screen, Edge);
    painter.setPen(QColor(ScreenGlint));
    painter.drawLine(149, 121, 155, 112);
    drawShape(painter, polygon({{206, 92}, {216, 88}, {222, 126}, {208, 127}}), Flank, Edge);
    drawShape(painter, polygon({{160, 106}, {166, 104}, {174, 128}, {168, 129}}), Belly, Edge);
}

void drawEnginePod(QPainter& painter)
{
    constexpr QRgb Highlight = qRgb(0xF4, 0xF4, 0xF0);
    constexpr QRgb Light = qRgb(0xCC, 0xCC, 0xC8);
    constexpr QRgb Mid = qRgb(0x9C, 0x9C, 0x98);
    constexpr QRgb Dark = qRgb(0x64, 0x64, 0x60);
    constexpr QRgb Edge = qRgb(0x38, 0x38, 0x34);
    constexpr QRgb Flame = qRgb(0xFF, 0x90, 0x20);
    constexpr QRgb FlameCore = qRgb(0xFF, 0xF0, 0x80);

    // A cylinder lying along the hull: shaded in horizontal bands, a cap at each end.
    const int left = 244;
    const int right = 300;
    const int top = 112;
    const int bottom = 160;
    const std::array<QRgb, 8> bands{{Mid, Light, Highlight, Highlight, Light, Mid, Mid, Dark}};
    const int bandHeight = (bottom - top) / int(bands.size());
    painter.setPen(Qt::NoPen);
    for (size_t i = 0; i < bands.size(); ++i) {
        painter.setBrush(QColor(bands[i]));
        painter.drawRect(left, top + int(i) * bandHeight, right - left, bandHeight);
    }
    painter.setPen(QColor(Edge));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(left, top, right, top);
    painter.drawLine(left, bottom, right, bottom);
    for (const int x : {258, 262, 284})
        painter.drawLine(x, top, x, bottom);
    // Intake cap facing forward, nozzle facing back.
    painter.setBrush(QColor(Light));
    painter.drawEllipse(QRect(left - 9, top, 18, bottom - top));
    painter.setBrush(QColor(Dark));
    painter.drawEllipse(QRect(left - 5, top + 8, 10, bottom - top - 16));
    painter.setBrush(QColor(Mid));
    painter.drawEllipse(QRect(right - 8, top, 16, bottom - top));
    painter.setBrush(QColor(Edge));
    painter.drawEllipse(QRect(right - 5, top + 5, 10, bottom - top - 10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Flame));
    painter.drawEllipse(QRect(right - 3, top + 10, 8, bottom - top - 20));
    painter.setBrush(QColor(FlameCore));
    painter.drawEllipse(QRect(right - 1, top + 17, 4, bottom - top - 34));
}

void drawPilot(QPainter& painter)
{
    constexpr QRgb Suit = qRgb(0x30, 0x58, 0xB0);
    constexpr QRgb SuitLight = qRgb(0x58, 0x88, 0xE0);
    constexpr QRgb SuitDark = qRgb(0x1C, 0x34, 0x70);
    constexpr QRgb Helmet = qRgb(0xEC, 0xEC, 0xEC);
    constexpr QRgb HelmetShade = qRgb(0x9C, 0x9C, 0x9C);
    constexpr QRgb Visor = qRgb(0x20, 0x30, 0x48);
    constexpr QRgb VisorGlint = qRgb(0x90, 0xD0, 0xF0);
    constexpr QRgb Glove = qRgb(0x58, 0x44, 0x30);
    constexpr QRgb Edge = qRgb(0x10, 0x14, 0x20);

    // Seated, leaning forward: thigh along the seat, shin down to the footrest.
    drawShape(painter, polygon({{210, 108}, {210, 124}, {180, 122}, {176, 110}}), SuitDark, Edge);
    drawShape(painter, polygon({{176, 110}, {188, 114}, {184, 136}, {174, 136}}), Suit, Edge);
    drawShape(painter, polygon({{166, 134}, {186, 134}, {186, 140}, {162, 140}}), Glove, Edge);
    // Torso, with a lit back.
    drawShape(painter, polygon({{192, 76}, {208, 80}, {214, 112}, {188, 114}, {184, 92}}), Suit, Edge);
    drawShape(painter, polygon({{200, 80}, {208, 80}, {213, 108}, {207, 110}}), SuitLight, Edge);
    // Arm reaching down to the control column: upper arm, forearm, glove.
    drawShape(painter, polygon({{194, 84}, {202, 88}, {190, 106}, {182, 102}}), SuitLight, Edge);
    drawShape(painter, polygon({{182, 102}, {190, 106}, {168, 108}, {166, 102}}), Suit, Edge);
    drawShape(painter, polygon({{158, 100}, {167, 100}, {168, 108}, {159, 109}}), Glove, Edge);
    // Helmet with a dark visor facing forward.
    painter.setPen(QColor(Edge));
    painter.setBrush(QColor(HelmetShade));
    painter.drawEllipse(QRect(180, 52, 26, 26));
    painter.setBrush(QColor(Helmet));
    painter.drawEllipse(QRect(183, 53, 22, 22));
    drawShape(painter, polygon({{179, 60}, {193, 60}, {193, 70}, {183, 72}, {178, 66}}), Visor, Edge);
    painter.setPen(QColor(VisorGlint));
    painter.drawLine(182, 62, 187, 62);
}

QImage drawTitle()
{
    constexpr QRgb Red = qRgb(0xFF, 0x00, 0x00);
    constexpr QRgb Green = qRgb(0x00, 0xFF, 0x00);
    constexpr QRgb RedShadow = qRgb(0x60, 0x00, 0x00);
    constexpr QRgb GreenShadow = qRgb(0x00, 0x60, 0x00);

    QImage title(320, 200, QImage::Format_RGB32);
    title.fill(Black);
    {
        QPainter painter(&title);
        painter.setRenderHint(QPainter::Antialiasing, false);
        drawHoverCraft(painter);
        drawEnginePod(painter);
        drawPilot(painter);
    }
    drawBlockWord(title, "KEST", 8, 8, 6, Red, RedShadow);
    drawBlockWord(title, "RUNE", 8, 58, 6, Green, GreenShadow);

    // The start prompt is printed over this strip, so it stays plain black.
    for (int y = 184; y < 200; ++y)
        for (int x = 32; x <= 168; ++x)
            title.setPixel(x, y, Black);
    return title;
}

// ---------------------------------------------------------------------------------------
// Icon: a generic application window, in the classic icon sizes and colour depths.

// The classic 16-colour palette; the icons use nothing else.
const QList<QRgb> ClassicPalette{
    qRgb(0x00, 0x00, 0x00), qRgb(0x80, 0x00, 0x00), qRgb(0x00, 0x80, 0x00), qRgb(0x80, 0x80, 0x00),
    qRgb(0x00, 0x00, 0x80), qRgb(0x80, 0x00, 0x80), qRgb(0x00, 0x80, 0x80), qRgb(0xC0, 0xC0, 0xC0),
    qRgb(0x80, 0x80, 0x80), qRgb(0xFF, 0x00, 0x00), qRgb(0x00, 0xFF, 0x00), qRgb(0xFF, 0xFF, 0x00),
    qRgb(0x00, 0x00, 0xFF), qRgb(0xFF, 0x00, 0xFF), qRgb(0x00, 0xFF, 0xFF), qRgb(0xFF, 0xFF, 0xFF),
};

// The parts of the pictured window, each in its own colour.
struct IconColours
{
    QRgb outline;
    QRgb frameLight;
    QRgb frame;
    QRgb frameShadow;
    QRgb titleBar;
    QRgb caption;
    QRgb client;
    QRgb content;
};

// A generic application window filling the square: outlined frame, title bar with a
// caption and a close box, and a client area with a few lines of content. From 32 pixels up
// the parts keep their places in proportion to the 32-pixel icon; the frame's lines stay one
// pixel wide.
QImage drawWindowIcon(int size, const IconColours& colours)
{
    constexpr int DesignSize = 32;
    QImage icon(size, size, QImage::Format_RGB32);
    const auto block = [&](int left, int top, int right, int bottom, QRgb colour) {
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                icon.setPixel(x, y, colour);
    };
    // A length of the 32-pixel design at this size.
    const auto scaled = [&](int pixels) { return int(std::lround(double(pixels) * size / DesignSize)); };
    const int last = size - 1;
    const bool small = size <= 16;
    const int barBottom = small ? 4 : scaled(8);
    const int clientTop = barBottom + 2;

    block(0, 0, last, last, colours.outline);
    block(1, 1, last - 1, last - 1, colours.frame);
    block(1, 1, last - 1, 1, colours.frameLight);
    block(1, 1, 1, last - 1, colours.frameLight);
    block(2, last - 1, last - 1, last - 1, colours.frameShadow);
    block(last - 1, 2, last - 1, last - 1, colours.frameShadow);
    block(2, 2, last - 2, barBottom, colours.titleBar);
    block(2, clientTop, last - 2, last - 2, colours.client);
    block(2, clientTop - 1, last - 2, clientTop - 1, colours.outline);

    if (small) {
        block(3, 3, 8, 3, colours.caption);
        block(last - 4, 3, last - 3, barBottom - 1, colours.frame);
        block(4, clientTop + 2, last - 5, clientTop + 2, colours.content);
        block(4, clientTop + 5, last - 7, clientTop + 5, colours.content);
    } else {
        block(scaled(4), scaled(4), scaled(16), scaled(6), colours.caption);
        // Close box with its cross.
        block(last - scaled(8), scaled(3), last - scaled(3), barBottom, colours.frame);
        for (int i = 0; i < scaled(4); ++i) {
            icon.setPixel(last - scaled(7) + i, scaled(4) + i, colours.outline);
            icon.setPixel(last - scaled(4) - i, scaled(4) + i, colours.outline);
        }
        for (int y = clientTop + scaled(3), line = 0; y <= last - scaled(5); y += scaled(4), ++line)
            block(scaled(5), y, last - scaled(line % 2 == 0 ? 6 : 12), y + scaled(2) - 1, colours.content);
    }
    return icon;
}

// The menu's and the software centre's larger icons, from the same design: at 64, 128 and
// 256 each pixel of the 32-pixel icon becomes a square of whole pixels; at 48, where a pixel
// would become one and a half, the window is drawn at that size.
QImage drawDesktopIcon(int size, const IconColours& colours)
{
    constexpr int DesignSize = 32;
    if (size % DesignSize == 0)
        return drawWindowIcon(DesignSize, colours).scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return drawWindowIcon(size, colours);
}

// ---------------------------------------------------------------------------------------

bool save(const QImage& picture, const QDir& directory, const QString& name)
{
    const QString path = directory.filePath(name);
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "kestrune_artgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrune_artgen <output directory>\n");
        return 2;
    }
    const QDir directory(QString::fromLocal8Bit(argv[1]));
    if (!directory.exists()) {
        std::fprintf(stderr, "kestrune_artgen: no directory %s\n", argv[1]);
        return 2;
    }

    const SpritePictures explode = drawExplosion();
    const SpritePictures bullet = drawBullet();
    const SpritePictures player = drawPlayer();
    const SpritePictures alien = drawAlien();

    // Icons are stored with their palettes, as 2 and 16 colours.
    const QRgb silver = ClassicPalette[7];
    const QRgb grey = ClassicPalette[8];
    const QRgb navy = ClassicPalette[4];
    const IconColours mono{Black, White, White, Black, Black, White, White, Black};
    const IconColours classic{Black, White, silver, grey, navy, White, White, grey};
    const QImage icon32Mono = drawWindowIcon(32, mono).convertToFormat(QImage::Format_Mono, {Black, White}, Qt::ThresholdDither);
    const QImage icon32 = drawWindowIcon(32, classic).convertToFormat(QImage::Format_Indexed8, ClassicPalette, Qt::ThresholdDither);
    const QImage icon16 = drawWindowIcon(16, classic).convertToFormat(QImage::Format_Indexed8, ClassicPalette, Qt::ThresholdDither);

    bool ok = true;
    ok &= save(explode.mask, directory, QStringLiteral("picExplodeM.png"));
    ok &= save(explode.image, directory, QStringLiteral("picExplode.png"));
    ok &= save(bullet.mask, directory, QStringLiteral("picBulletM.png"));
    ok &= save(bullet.image, directory, QStringLiteral("picBullet.png"));
    ok &= save(player.mask, directory, QStringLiteral("picPlayerM.png"));
    ok &= save(player.image, directory, QStringLiteral("picPlayer.png"));
    ok &= save(alien.mask, directory, QStringLiteral("picAlienM.png"));
    ok &= save(alien.image, directory, QStringLiteral("PicAlien.png"));
    ok &= save(drawTitle(), directory, QStringLiteral("PicTitle.png"));
    ok &= save(icon32Mono, directory, QStringLiteral("icon32-2colour.png"));
    ok &= save(icon32, directory, QStringLiteral("icon32-16colour.png"));
    ok &= save(icon16, directory, QStringLiteral("icon16-16colour.png"));
    for (const int size : {48, 64, 128, 256}) {
        const QImage icon = drawDesktopIcon(size, classic).convertToFormat(QImage::Format_Indexed8, ClassicPalette, Qt::ThresholdDither);
        ok &= save(icon, directory, QStringLiteral("icon%1-16colour.png").arg(size));
    }
    return ok ? 0 : 1;
}
