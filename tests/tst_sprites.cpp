// The pictures carried inside the program: every sprite pair obeys the mask rule pixel by
// pixel and keeps its transparent margin, each picture shows the colours it should where
// it should, the title art leaves the prompt's strip black, and the icon comes in its
// three classic forms. Everything is read from the embedded resources, so these tests
// also prove the resources are linked in and registered.

#include <QFile>
#include <QImage>
#include <QSet>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {

// The ":/" prefix sends Qt to the compiled-in resources. Resource names are case-sensitive, so
// "PicAlien" and "picAlienM" must keep their different first letters.
QString resourcePath(const QString& name) { return QStringLiteral(":/assets/%1.png").arg(name); }

// Converting to RGB32 gives every caller the same pixel layout, whatever the file held. A picture
// that fails to load stays a null image, so a size comparison exposes it.
QImage picture(const QString& name) { return QImage(resourcePath(name)).convertToFormat(QImage::Format_RGB32); }

// QImage::pixel() returns the alpha in the top byte, so black reads as 0xFF000000. Clearing that
// byte lets the result be compared with six-digit constants such as Black.
QRgb rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

constexpr QRgb White = 0xFFFFFF;
constexpr QRgb Black = 0x000000;

// A mask colour that only darkens what lies under it a little: every channel 224 or more.
bool isNearWhite(QRgb colour)
{
    // Pure white is shut out because an AND with it leaves the canvas as it was, which is no shade
    // at all.
    return colour != White && qRed(colour) >= 224 && qGreen(colour) >= 224 && qBlue(colour) >= 224;
}

// Other takes whatever is left over, such as a white mask over a coloured image or a grey mask
// over black.
enum class Coverage { Transparent, Opaque, Other };

// Judges one pixel by what drawing does to the canvas: AND with the mask, then OR with the image.
// Mask 800000 with image FF0000 is opaque, since the mask keeps only bits that the image sets
// anyway. Mask F0F0F0 with image 000000 is Other, because canvas bits show through but not all of
// them.
Coverage coverage(QRgb mask, QRgb image)
{
    // White keeps every canvas bit and black adds none, so the background survives unchanged.
    if (mask == White && image == Black)
        return Coverage::Transparent;
    // (canvas AND mask) OR image gives exactly the image when the mask has no bit it lacks.
    if ((mask & ~image & 0xFFFFFFu) == 0)
        return Coverage::Opaque;
    return Coverage::Other;
}

// How the opaque pixels of a sprite's mask relate to its image.
enum class MaskStyle { Black, ImageColours };

// What readPng learned about one file. The defaults stand when the file can't be opened or lacks
// the PNG signature.
struct PngFacts
{
    bool valid = false;
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    // Zero is a real PNG colour type, greyscale, so -1 marks a header that was not read.
    int colourType = -1;
    QStringList chunks;
};

// Reads the header and chunk names of a PNG file, to see how a picture is stored.
PngFacts readPng(const QString& path)
{
    PngFacts facts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return facts;
    const QByteArray data = file.readAll();
    // The eight signature bytes come before the first chunk, which is why the walk below starts at
    // position 8.
    if (!data.startsWith("\x89PNG\r\n\x1a\n"))
        return facts;
    qsizetype position = 8;
    // A chunk opens with a four-byte length and a four-byte type, so the walk stops when fewer
    // than eight bytes are left.
    while (position + 8 <= data.size()) {
        // PNG stores its integers with the high byte first, so they are converted to the machine's
        // own order.
        const quint32 length = qFromBigEndian<quint32>(data.constData() + position);
        const QByteArray type = data.mid(position + 4, 4);
        // The header's data holds the width at byte 0, the height at 4, the bit depth at 8 and the
        // colour type at 9.
        if (type == "IHDR" && length >= 13) {
            const char* header = data.constData() + position + 8;
            facts.width = int(qFromBigEndian<quint32>(header));
            facts.height = int(qFromBigEndian<quint32>(header + 4));
            facts.bitDepth = quint8(header[8]);
            facts.colourType = quint8(header[9]);
        }
        facts.chunks << QString::fromLatin1(type);
        // The length counts only the data, so 12 more bytes cover the length field, the type and
        // the checksum. A 13-byte IHDR at position 8 puts the next chunk at 33. The checksum
        // itself is not compared.
        position += 12 + qsizetype(length);
    }
    // An empty chunk list makes value(0) return an empty string, so the && stops before last(),
    // which must not be called on an empty list.
    facts.valid = facts.chunks.value(0) == QLatin1String("IHDR") && facts.chunks.last() == QLatin1String("IEND");
    return facts;
}

// How far a measured count may be from the one wanted: 3 percent.
bool closeTo(int measured, int wanted) { return std::abs(measured - wanted) <= std::lround(wanted * 0.03); }

// Each mask stands directly before its image. The order matters, because
// storedAsExact24BitColour_data pairs these names by index with its own list of sizes.
const QStringList SpritePictureNames{
    QStringLiteral("picExplodeM"), QStringLiteral("picExplode"), QStringLiteral("picBulletM"),
    QStringLiteral("picBullet"),   QStringLiteral("picPlayerM"), QStringLiteral("picPlayer"),
    QStringLiteral("picAlienM"),   QStringLiteral("PicAlien"),
};

// The four sprites, with the counts and spans they are drawn to.
void addSpriteRows()
{
    // Two tests share this table and each fetches only the columns it needs. Values are streamed
    // in the order the columns are added, so a new column needs a value at the same place in every
    // row.
    QTest::addColumn<QString>("maskName");
    QTest::addColumn<QString>("imageName");
    QTest::addColumn<QSize>("size");
    // The style travels as an int, and the test casts it back to MaskStyle.
    QTest::addColumn<int>("style");
    // The three counts of a row add up to the area of the sprite. For the explosion, 2825 + 1271 +
    // 0 = 4096 = 64 * 64.
    QTest::addColumn<int>("transparent");
    QTest::addColumn<int>("opaque");
    QTest::addColumn<int>("others");
    QTest::addColumn<QRect>("span");

    // The arguments go left, right, top, bottom, and both corners are inclusive. span(6, 58, 4,
    // 56) is therefore 53 columns by 53 rows.
    const auto span = [](int left, int right, int top, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); };
    QTest::newRow("explosion") << "picExplodeM" << "picExplode" << QSize(64, 64) << int(MaskStyle::ImageColours)
                               << 2825 << 1271 << 0 << span(6, 58, 4, 56);
    QTest::newRow("shot") << "picBulletM" << "picBullet" << QSize(32, 32) << int(MaskStyle::Black)
                          << 812 << 212 << 0 << span(2, 29, 2, 29);
    QTest::newRow("player ship") << "picPlayerM" << "picPlayer" << QSize(64, 78) << int(MaskStyle::Black)
                                 << 2189 << 2803 << 0 << span(1, 62, 1, 76);
    // The only row with shades: 1786 + 2291 + 19 = 4096.
    QTest::newRow("enemy") << "picAlienM" << "PicAlien" << QSize(64, 64) << int(MaskStyle::Black)
                           << 1786 << 2291 << 19 << span(1, 62, 1, 62);
}

} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot it is named after, which then runs once per row.
class SpritesTest : public QObject
{
    Q_OBJECT

private slots:
    void storedAsExact24BitColour_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // Goes index by index with SpritePictureNames, so both lists must change together.
        const QList<QSize> sizes{{64, 64}, {64, 64}, {32, 32}, {32, 32}, {64, 78}, {64, 78}, {64, 64}, {64, 64}};
        for (qsizetype i = 0; i < SpritePictureNames.size(); ++i)
            QTest::newRow(qPrintable(SpritePictureNames[i])) << SpritePictureNames[i] << sizes[i];
        // The title picture has no mask and is no sprite, so it is missing from the shared list
        // and gets its row here.
        QTest::newRow("PicTitle") << "PicTitle" << QSize(320, 200);
    }
    void storedAsExact24BitColour()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);

        // 8 bits per channel, plain RGB: no palette, no alpha, and nothing that would let a
        // loader adjust the values (gamma, colour profile, rendering intent, chromaticities).
        const PngFacts facts = readPng(resourcePath(name));
        // A failed check returns from the test function, so the comparisons below work only on a
        // header that was really read.
        QVERIFY2(facts.valid, qPrintable(name + " is not an embedded PNG file"));
        QCOMPARE(QSize(facts.width, facts.height), size);
        QCOMPARE(facts.bitDepth, 8);
        // Colour type 2 is plain RGB in the PNG format, with neither palette nor alpha channel.
        QCOMPARE(facts.colourType, 2);
        for (const char* chunk : {"PLTE", "tRNS", "gAMA", "iCCP", "sRGB", "cHRM", "sBIT"})
            QVERIFY2(!facts.chunks.contains(QLatin1String(chunk)), chunk);

        // Loaded directly and not through picture(), whose conversion to RGB32 would drop an alpha
        // channel or a palette before the checks could see it.
        const QImage loaded(resourcePath(name));
        QCOMPARE(loaded.size(), size);
        QVERIFY(!loaded.hasAlphaChannel());
        QCOMPARE(loaded.colorCount(), 0);
    }

    void everyPixelFollowsTheMaskRule_data() { addSpriteRows(); }
    void everyPixelFollowsTheMaskRule()
    {
        QFETCH(QString, maskName);
        QFETCH(QString, imageName);
        QFETCH(QSize, size);
        QFETCH(int, style);
        QFETCH(int, transparent);
        QFETCH(int, opaque);
        QFETCH(int, others);

        const QImage mask = picture(maskName);
        const QImage image = picture(imageName);
        // The sizes are settled first because the loops run over the size from the table and must
        // stay inside both pictures.
        QCOMPARE(mask.size(), size);
        QCOMPARE(image.size(), size);

        int transparentCount = 0;
        int opaqueCount = 0;
        int otherCount = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb m = rgb(mask, x, y);
                const QRgb i = rgb(image, x, y);
                // Colours are printed as six hexadecimal digits padded with zeros, so a failure
                // message shows them as they are written in this file.
                const QString where = QStringLiteral("(%1, %2): mask %3, image %4")
                                          .arg(x).arg(y).arg(m, 6, 16, QLatin1Char('0')).arg(i, 6, 16, QLatin1Char('0'));
                switch (coverage(m, i)) {
                case Coverage::Transparent:
                    ++transparentCount;
                    break;
                case Coverage::Opaque:
                    ++opaqueCount;
                    // Both styles end in the image's own colour. A black mask clears the canvas
                    // before the OR. A mask equal to the image keeps only canvas bits that the
                    // image sets as well, so with FF0000 in both the result is FF0000 over any
                    // background.
                    if (MaskStyle(style) == MaskStyle::Black)
                        QVERIFY2(m == Black, qPrintable("opaque pixel whose mask is not black at " + where));
                    else
                        QVERIFY2(m == i, qPrintable("opaque pixel whose mask differs from the image at " + where));
                    break;
                case Coverage::Other:
                    ++otherCount;
                    // Where the row expects no shades, the first one found fails here and its
                    // position is reported, which the totals below could not do.
                    QVERIFY2(others > 0, qPrintable("pixel neither transparent nor opaque at " + where));
                    // With a black image the OR adds nothing and the mask alone acts. A mask of
                    // F0F0F0 turns a white canvas pixel into F0F0F0.
                    QVERIFY2(isNearWhite(m) && i == Black, qPrintable("other pixel that is not a faint shade at " + where));
                    break;
                }
            }

        const QString counts = QStringLiteral("transparent %1, opaque %2, others %3")
                                   .arg(transparentCount).arg(opaqueCount).arg(otherCount);
        // The 3 percent leave room for small redrawing. For 2825 wanted pixels, 84.75 rounds to
        // 85, so 2740 to 2910 pass.
        QVERIFY2(closeTo(transparentCount, transparent), qPrintable(counts));
        QVERIFY2(closeTo(opaqueCount, opaque), qPrintable(counts));
        // The shades must match exactly, with no tolerance.
        QVERIFY2(otherCount == others, qPrintable(counts));
    }

    void opaquePixelsKeepATransparentMargin_data() { addSpriteRows(); }
    void opaquePixelsKeepATransparentMargin()
    {
        QFETCH(QString, maskName);
        QFETCH(QString, imageName);
        QFETCH(QRect, span);

        const QImage mask = picture(maskName);
        const QImage image = picture(imageName);
        // Starts as a null rectangle, and uniting that with a pixel gives just the pixel, so the
        // first opaque pixel sets the span without a special case.
        QRect opaqueSpan;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (coverage(rgb(mask, x, y), rgb(image, x, y)) == Coverage::Opaque)
                    opaqueSpan |= QRect(x, y, 1, 1);
        // Equality pins all four sides, so the shape must reach each edge of the span and go no
        // further. The player's span in 64 by 78 pixels leaves columns 0 and 63 and rows 0 and 77
        // free.
        QCOMPARE(opaqueSpan, span);
    }

    void noTwoPicturesAlike()
    {
        // Starting b after a compares each pair once and no picture with itself, which makes 28
        // pairs for eight pictures.
        for (qsizetype a = 0; a < SpritePictureNames.size(); ++a)
            for (qsizetype b = a + 1; b < SpritePictureNames.size(); ++b) {
                const QImage first = picture(SpritePictureNames[a]);
                const QImage second = picture(SpritePictureNames[b]);
                // This catches one drawing stored under two names. Both sides are RGB32 by now, so
                // only the pixels decide and not the way they were stored.
                QVERIFY2(first.size() != second.size() || first != second,
                         qPrintable(SpritePictureNames[a] + " and " + SpritePictureNames[b] + " are the same picture"));
            }
    }

    // Colours the pictures are described with, each looked for in the region where it
    // belongs (columns and rows inclusive). "all" means the whole region has that colour.
    void describedColoursSitWhereTheyBelong_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("region");
        // The colours in the rows carry a u suffix because the streamed type must match the
        // column's type, and a plain 0xFFFF00 would be an int.
        QTest::addColumn<uint>("colour");
        QTest::addColumn<bool>("all");

        const auto area = [](int left, int right, int top, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); };
        QTest::newRow("explosion body") << "picExplode" << area(18, 36, 20, 36) << 0xFFFF00u << true;
        // With "all" true, each of the 19 * 17 = 323 pixels must be yellow. With false, a single
        // matching pixel in the region is enough.
        QTest::newRow("explosion inner edge") << "picExplode" << area(0, 63, 0, 63) << 0xFF0000u << false;
        QTest::newRow("explosion outer edge") << "picExplode" << area(0, 63, 0, 63) << 0x800000u << false;
        QTest::newRow("shot disc") << "picBullet" << area(12, 19, 12, 19) << 0x00FF00u << true;
        QTest::newRow("shot left arm") << "picBullet" << area(2, 9, 15, 16) << 0x008000u << true;
        QTest::newRow("shot right arm") << "picBullet" << area(22, 29, 15, 16) << 0x008000u << true;
        // The bright and dark columns change sides between the upper and the lower arm. A half
        // turn of the 32-pixel picture takes column 15 to 31 - 15 = 16, so the shot looks the same
        // after it.
        QTest::newRow("shot upper arm, bright") << "picBullet" << area(15, 15, 2, 9) << 0x00FF00u << true;
        QTest::newRow("shot upper arm, dark") << "picBullet" << area(16, 16, 2, 9) << 0x008000u << true;
        QTest::newRow("shot lower arm, dark") << "picBullet" << area(15, 15, 22, 29) << 0x008000u << true;
        QTest::newRow("shot lower arm, bright") << "picBullet" << area(16, 16, 22, 29) << 0x00FF00u << true;
        // Each ray is checked at one pixel only. The coordinates go into the row name so that the
        // four rows can be told apart.
        for (const QPoint& end : {QPoint(5, 5), QPoint(26, 5), QPoint(5, 26), QPoint(26, 26)})
            QTest::addRow("shot ray to (%d, %d)", end.x(), end.y()) << "picBullet" << QRect(end, QSize(1, 1)) << 0x00FF00u << true;
        QTest::newRow("ship nose") << "picPlayer" << area(25, 38, 1, 14) << 0xA0A7A0u << false;
        QTest::newRow("ship centre panel") << "picPlayer" << area(18, 45, 49, 62) << 0xA0A7A0u << false;
        QTest::newRow("ship plating") << "picPlayer" << area(1, 62, 15, 69) << 0x9F989Fu << false;
        QTest::newRow("ship left pod") << "picPlayer" << area(1, 8, 42, 65) << 0x8F888Fu << false;
        QTest::newRow("ship right pod") << "picPlayer" << area(55, 62, 42, 65) << 0x8F888Fu << false;
        QTest::newRow("ship cockpit pane") << "picPlayer" << area(32, 50, 29, 33) << 0x7FB6BEu << false;
        QTest::newRow("ship ring ground") << "picPlayer" << area(13, 50, 34, 48) << 0x404740u << false;
        QTest::newRow("ship ring") << "picPlayer" << area(13, 50, 34, 48) << 0xEFD730u << false;
        QTest::newRow("ship seam") << "picPlayer" << area(13, 50, 70, 70) << 0x131211u << true;
        QTest::newRow("enemy upper block") << "PicAlien" << area(12, 51, 1, 10) << 0x00702Fu << false;
        QTest::newRow("enemy panel lines") << "PicAlien" << area(12, 51, 1, 10) << 0x2FFE5Fu << false;
        // Columns 11 and 52 lie directly outside the block's columns 12 to 51 and frame it in
        // black.
        QTest::newRow("enemy left edge") << "PicAlien" << area(11, 11, 1, 10) << 0x000000u << true;
        QTest::newRow("enemy right edge") << "PicAlien" << area(52, 52, 1, 10) << 0x000000u << true;
        QTest::newRow("enemy light pane") << "PicAlien" << area(11, 52, 14, 18) << 0xFF6059u << false;
        QTest::newRow("enemy dark pane") << "PicAlien" << area(11, 52, 14, 18) << 0xC00000u << false;
        QTest::newRow("enemy wing") << "PicAlien" << area(7, 56, 25, 32) << 0x2FE75Fu << false;
        QTest::newRow("enemy wing circles") << "PicAlien" << area(7, 56, 25, 32) << 0x00702Fu << false;
        QTest::newRow("enemy light leg") << "PicAlien" << area(13, 49, 47, 62) << 0xA097A0u << false;
        QTest::newRow("enemy dark leg") << "PicAlien" << area(13, 49, 47, 62) << 0x60675Fu << false;
        QTest::newRow("enemy nozzle tip") << "PicAlien" << area(30, 33, 58, 61) << 0xFFFFFFu << true;
    }
    void describedColoursSitWhereTheyBelong()
    {
        QFETCH(QString, name);
        QFETCH(QRect, region);
        QFETCH(uint, colour);
        QFETCH(bool, all);

        const QImage image = picture(name);
        int matching = 0;
        // bottom() and right() name the last row and column inside the rectangle, hence the <= in
        // both loops.
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x)
                if (rgb(image, x, y) == colour)
                    ++matching;
        // The shot disc, for example, needs 8 * 8 = 64 matches.
        if (all)
            QCOMPARE(matching, region.width() * region.height());
        else
            QVERIFY(matching > 0);
    }

    void explosionHasTwoGlintsAndItsTips()
    {
        const QImage image = picture(QStringLiteral("picExplode"));
        const QImage mask = picture(QStringLiteral("picExplodeM"));
        QList<QPoint> whites;
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Without this skip, the black of the transparent surroundings would join the set
                // of colours.
                if (coverage(rgb(mask, x, y), rgb(image, x, y)) != Coverage::Opaque)
                    continue;
                colours.insert(rgb(image, x, y));
                if (rgb(image, x, y) == White)
                    whites << QPoint(x, y);
            }
        // The scan goes row by row, so the glint on row 12 comes before the one on row 20 although
        // it lies further right.
        QCOMPARE(whites, (QList<QPoint>{{47, 12}, {14, 20}}));
        QCOMPARE(colours, (QSet<QRgb>{0xFFFF00, 0xFF0000, 0x800000, White}));
        // Each glint lies in the yellow body, not on its rim.
        for (const QPoint& glint : whites)
            for (const QPoint& step : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
                QCOMPARE(rgb(image, glint.x() + step.x(), glint.y() + step.y()), 0xFFFF00u);
        // Four of these tips touch the sides of the span in addSpriteRows: row 4 at the top,
        // column 58 on the right, row 56 at the bottom and column 6 on the left.
        for (const QPoint& tip : {QPoint(26, 4), QPoint(52, 8), QPoint(58, 17), QPoint(56, 52), QPoint(18, 56),
                                  QPoint(6, 42), QPoint(10, 16)})
            QVERIFY2(coverage(rgb(mask, tip.x(), tip.y()), rgb(image, tip.x(), tip.y())) == Coverage::Opaque,
                     qPrintable(QStringLiteral("no tip at (%1, %2)").arg(tip.x()).arg(tip.y())));
    }

    void enemyShadesLieOnItsFlanksAndBesideItsLegs()
    {
        const QImage image = picture(QStringLiteral("PicAlien"));
        const QImage mask = picture(QStringLiteral("picAlienM"));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (coverage(rgb(mask, x, y), rgb(image, x, y)) != Coverage::Other)
                    continue;
                const QString where = QStringLiteral("(%1, %2)").arg(x).arg(y);
                // The two bands of rows are the only places where a shade may lie, whatever its
                // column.
                const bool besideUpperHull = y >= 11 && y <= 24;
                const bool besideLegs = y >= 47 && y <= 62;
                QVERIFY2(besideUpperHull || besideLegs, qPrintable("shade away from the hull's flanks and the legs at " + where));
                // A shade borders the craft's shape, it never floats in the open.
                bool touchesShape = false;
                // Looks at the eight neighbours, diagonals included. The pixel itself is visited
                // too but can't count, being Other. The row check above keeps y + dy between 10
                // and 63.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        touchesShape = touchesShape || coverage(rgb(mask, x + dx, y + dy), rgb(image, x + dx, y + dy)) == Coverage::Opaque;
                QVERIFY2(touchesShape, qPrintable("shade detached from the craft at " + where));
            }
    }

    void titleArtLeavesThePromptStripBlack()
    {
        const QImage title = picture(QStringLiteral("PicTitle"));
        QCOMPARE(title.size(), QSize(320, 200));
        // The strip is 137 columns wide and takes the last 16 rows of the picture, both ends
        // included.
        for (int y = 184; y <= 199; ++y)
            for (int x = 32; x <= 168; ++x)
                QVERIFY2(rgb(title, x, y) == Black, qPrintable(QStringLiteral("(%1, %2) is not black").arg(x).arg(y)));
    }

    void titleArtShowsTheNameAndTheCraft()
    {
        const QImage title = picture(QStringLiteral("PicTitle"));
        // The name's two lines at the top left: red above green.
        qint64 redRows = 0;
        // The row numbers are summed so that dividing by the pixel count gives each colour's
        // average row.
        qint64 greenRows = 0;
        int red = 0;
        int green = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                if (rgb(title, x, y) == 0xFF0000) {
                    ++red;
                    redRows += y;
                } else if (rgb(title, x, y) == 0x00FF00) {
                    ++green;
                    greenRows += y;
                }
            }
        // Besides proving that the name is there, these minimums rule out a division by zero in
        // the next check.
        QVERIFY2(red > 500 && green > 500, qPrintable(QStringLiteral("red %1, green %2").arg(red).arg(green)));
        // The averages are whole numbers, so red must lie at least one full row higher to pass.
        QVERIFY(redRows / red < greenRows / green);
        // Only the name uses those two colours.
        for (int y = 0; y < title.height(); ++y)
            for (int x = 0; x < title.width(); ++x)
                if (x >= 160 || y >= 120)
                    QVERIFY(rgb(title, x, y) != 0xFF0000 && rgb(title, x, y) != 0x00FF00);

        // A light-grey craft across the middle and right, on black.
        int lightGrey = 0;
        int black = 0;
        for (int y = 0; y < title.height(); ++y)
            for (int x = 0; x < title.width(); ++x) {
                const QRgb c = rgb(title, x, y);
                if (c == Black)
                    ++black;
                // Grey means that neighbouring channels differ by 11 at most, and light means
                // green of at least 176. C0C0C0 counts, and so does white.
                const bool grey = std::abs(qRed(c) - qGreen(c)) < 12 && std::abs(qGreen(c) - qBlue(c)) < 12 && qGreen(c) >= 0xB0;
                if (grey && x >= 80 && y >= 60 && y < 184)
                    ++lightGrey;
            }
        QVERIFY2(lightGrey > 3000, qPrintable(QStringLiteral("light grey %1").arg(lightGrey)));
        // More than 32000 of the 64000 pixels must be black.
        QVERIFY2(black > title.width() * title.height() / 2, qPrintable(QStringLiteral("black %1").arg(black)));
    }

    void iconComesInThreeForms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("colours");
        QTest::newRow("32 x 32, 2 colours") << "icon32-2colour" << 32 << 2;
        QTest::newRow("32 x 32, 16 colours") << "icon32-16colour" << 32 << 16;
        QTest::newRow("16 x 16, 16 colours") << "icon16-16colour" << 16 << 16;
    }
    void iconComesInThreeForms()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(int, colours);

        const QImage icon = picture(name);
        QCOMPARE(icon.size(), QSize(size, size));
        // Collects the colours that really appear in the pixels, not those a stored palette might
        // list.
        QSet<QRgb> used;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                used.insert(rgb(icon, x, y));

        // The two-colour form must use both black and white. It returns here because the frame and
        // the client area are checked only for the 16-colour forms.
        if (colours == 2) {
            QCOMPARE(used, (QSet<QRgb>{Black, White}));
            return;
        }
        const QSet<QRgb> classic{0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        // More than two colours shows that the picture is not just the two-colour form again.
        QVERIFY2(used.size() > 2 && used.size() <= colours, qPrintable(QString::number(used.size())));
        QVERIFY(classic.contains(used));
        // A picture of a window: framed in black, with a white client area in the middle.
        for (int i = 0; i < size; ++i) {
            // Only the top row and the left column are checked for the frame.
            QCOMPARE(rgb(icon, i, 0), Black);
            QCOMPARE(rgb(icon, 0, i), Black);
        }
        // The probe sits in the middle column, three quarters down: (16, 24) in the large icon and
        // (8, 12) in the small one.
        QCOMPARE(rgb(icon, size / 2, size * 3 / 4), White);
    }
};

// Loading and reading a QImage needs no window system, so a core application is enough.
QTEST_GUILESS_MAIN(SpritesTest)
#include "tst_sprites.moc"
