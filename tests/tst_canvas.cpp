// The persistent canvas: bit-exact AND/OR block copies clipped at every edge, the star
// ellipse, clearing, printed lines, and the region a frame changed.

#include "gfx/Canvas.h"

#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include <random>

namespace {

QImage filled(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QRgb rgb(const Canvas& canvas, int x, int y) { return canvas.image().pixel(x, y) & 0xFFFFFFu; }

void paintCanvas(Canvas& canvas, QRgb colour)
{
    // Fill through a full-canvas OR onto black.
    canvas.clear();
    canvas.BitBlt(0, 0, canvas.width(), canvas.height(), filled(canvas.width(), canvas.height(), colour), RasterOp::SRCPAINT);
}

// Pixels of the canvas that are not black, as "x,y" strings.
QStringList litPixels(const Canvas& canvas)
{
    QStringList lit;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (rgb(canvas, x, y) != 0)
                lit << QStringLiteral("%1,%2").arg(x).arg(y);
    return lit;
}

} // namespace

class CanvasTest : public QObject
{
    Q_OBJECT

private slots:
    void blockCopyCombinesBitByBit_data()
    {
        QTest::addColumn<uint>("destination");
        QTest::addColumn<uint>("source");
        QTest::newRow("mixed bits") << 0x123456u << 0xE0FFF0u;
        QTest::newRow("near-white mask") << 0x8899AAu << 0xE0F0FFu;
        QTest::newRow("white over colour") << 0x2FE75Fu << 0xFFFFFFu;
        QTest::newRow("black") << 0xFFFF00u << 0x000000u;
        QTest::newRow("single bits") << 0x010101u << 0x808080u;
    }
    void blockCopyCombinesBitByBit()
    {
        QFETCH(uint, destination);
        QFETCH(uint, source);
        Canvas canvas(8, 8);
        const QImage picture = filled(4, 4, source);

        paintCanvas(canvas, destination);
        canvas.BitBlt(2, 2, 4, 4, picture, RasterOp::SRCAND);
        QCOMPARE(rgb(canvas, 3, 3), QRgb(destination & source));
        QCOMPARE(rgb(canvas, 1, 1), QRgb(destination));

        paintCanvas(canvas, destination);
        canvas.BitBlt(2, 2, 4, 4, picture, RasterOp::SRCPAINT);
        QCOMPARE(rgb(canvas, 5, 5), QRgb(destination | source));
        QCOMPARE(rgb(canvas, 6, 6), QRgb(destination));
    }

    void blockCopyIsClippedAtEveryEdge_data()
    {
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QRect>("visible");
        QTest::newRow("negative x and y") << QPoint(-2, -3) << QRect(0, 0, 2, 1);
        QTest::newRow("past right and bottom") << QPoint(8, 9) << QRect(8, 9, 2, 1);
        QTest::newRow("wholly outside left") << QPoint(-4, 3) << QRect();
        QTest::newRow("wholly outside bottom") << QPoint(3, 10) << QRect();
        QTest::newRow("far negative") << QPoint(-30000, -30000) << QRect();
    }
    void blockCopyIsClippedAtEveryEdge()
    {
        QFETCH(QPoint, place);
        QFETCH(QRect, visible);
        Canvas canvas(10, 10);
        canvas.BitBlt(place.x(), place.y(), 4, 4, filled(4, 4, 0x00FF00), RasterOp::SRCPAINT);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(rgb(canvas, x, y), visible.contains(x, y) ? QRgb(0x00FF00) : QRgb(0));
    }

    void blockCopyTakesOnlyTheTopLeftOfTheSource()
    {
        Canvas canvas(8, 8);
        QImage picture = filled(6, 6, 0x000000);
        picture.setPixel(1, 1, 0xFF0000);
        picture.setPixel(4, 4, 0x0000FF); // outside the 3 x 3 asked for
        canvas.BitBlt(2, 2, 3, 3, picture, RasterOp::SRCPAINT);
        QCOMPARE(litPixels(canvas), QStringList{QStringLiteral("3,3")});
    }

    void starEllipseIsAHollowDiamond_data()
    {
        QTest::addColumn<QPoint>("first");
        QTest::addColumn<QPoint>("second");
        QTest::newRow("lower-right first, as the stars draw") << QPoint(5, 5) << QPoint(2, 2);
        QTest::newRow("upper-left first") << QPoint(2, 2) << QPoint(5, 5);
        QTest::newRow("mixed corners") << QPoint(2, 5) << QPoint(5, 2);
    }
    void starEllipseIsAHollowDiamond()
    {
        QFETCH(QPoint, first);
        QFETCH(QPoint, second);
        Canvas canvas(10, 10);
        canvas.Ellipse(first.x(), first.y(), second.x(), second.y());
        // The 3 x 3 box is columns and rows 2 to 4: outline only, centre and corners unpainted.
        QCOMPARE(litPixels(canvas), (QStringList{"3,2", "2,3", "4,3", "3,4"}));
        QCOMPARE(rgb(canvas, 3, 2), QRgb(0xFFFFFF));
    }

    void largerEllipseLeavesOutRightColumnAndBottomRow()
    {
        Canvas canvas(20, 20);
        canvas.Ellipse(1, 1, 9, 7); // box columns 1..8, rows 1..6
        const QStringList lit = litPixels(canvas);
        int minX = 99, maxX = -1, minY = 99, maxY = -1;
        for (const QString& point : lit) {
            const int x = point.section(',', 0, 0).toInt();
            const int y = point.section(',', 1, 1).toInt();
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        QCOMPARE(minX, 1);
        QCOMPARE(maxX, 8);
        QCOMPARE(minY, 1);
        QCOMPARE(maxY, 6);
        QCOMPARE(rgb(canvas, 4, 4), QRgb(0)); // unfilled
    }

    void ellipseIsClipped()
    {
        Canvas canvas(10, 10);
        canvas.Ellipse(0, 0, -3, -3); // a star at column 0, row 0: wholly outside
        canvas.Ellipse(1, 11, -2, 8); // partly below the bottom and left of the left edge
        QCOMPARE(litPixels(canvas), QStringList{QStringLiteral("0,9")});
    }

    void clearBlackensAndResetsTheTextPosition()
    {
        Canvas canvas(695, 452);
        canvas.printLine(QStringLiteral("Score - 0"));
        QVERIFY(canvas.textPosition().y() > 0);
        canvas.clear();
        QCOMPARE(canvas.textPosition(), QPoint(0, 0));
        QVERIFY(litPixels(canvas).isEmpty());
    }

    void printedLinesAreWhiteLettersOnWhatLiesBeneath()
    {
        Canvas canvas(695, 452);
        paintCanvas(canvas, 0x000080);
        canvas.printLine(QStringLiteral("Score - 12"));
        const int lineHeight = canvas.lineHeight();
        QVERIFY(lineHeight >= 14 && lineHeight <= 24);
        QCOMPARE(canvas.textPosition(), QPoint(0, lineHeight));
        canvas.printLine(QStringLiteral("Lives - 2"));
        QCOMPARE(canvas.textPosition(), QPoint(0, 2 * lineHeight));

        int white = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const QRgb colour = rgb(canvas, x, y);
                QVERIFY2(colour == 0xFFFFFF || colour == 0x000080, "only letters are painted, in white");
                if (colour == 0xFFFFFF) {
                    QVERIFY(y < 2 * lineHeight);
                    QVERIFY(x < 150);
                    ++white;
                }
            }
        QVERIFY(white > 100);
    }

    // A line looks as QPainter draws it at its place, on any row and cut by any edge, the first
    // time it is printed there and every time after.
    void printedLinesLookAsQPainterDrawsThem_data()
    {
        QTest::addColumn<QSize>("canvasSize");
        QTest::addColumn<int>("linesBefore");
        QTest::addColumn<QString>("text");
        QTest::newRow("first line") << QSize(695, 452) << 0 << QStringLiteral("Score - 12");
        QTest::newRow("third line") << QSize(695, 452) << 2 << QStringLiteral("Lives - 2");
        QTest::newRow("cut by the bottom") << QSize(695, 452) << 23 << QStringLiteral("Score - -32768");
        QTest::newRow("cut by the right edge") << QSize(40, 60) << 1 << QStringLiteral("Score - 32767");
    }
    void printedLinesLookAsQPainterDrawsThem()
    {
        QFETCH(QSize, canvasSize);
        QFETCH(int, linesBefore);
        QFETCH(QString, text);
        Canvas canvas(canvasSize.width(), canvasSize.height());
        const int top = linesBefore * canvas.lineHeight();
        QVERIFY(top < canvasSize.height());

        QImage expected(canvasSize, QImage::Format_RGB32);
        expected.fill(Qt::black);
        {
            QPainter painter(&expected);
            painter.setFont(Canvas::textFont());
            painter.setPen(Qt::white);
            painter.drawText(QRect(0, top, canvasSize.width(), canvas.lineHeight()),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        }
        QImage black(canvasSize, QImage::Format_RGB32);
        black.fill(Qt::black);
        QVERIFY(expected != black); // some letters show

        for (int printing = 0; printing < 2; ++printing) {
            canvas.clear();
            for (int line = 0; line < linesBefore; ++line)
                canvas.printLine(QString());
            canvas.printLine(text);
            QCOMPARE(canvas.image(), expected);
        }
    }

    // What the window shows is built only from the changed region: after every frame of random
    // drawing (over the edges too, with frames too busy to track piece by piece) a picture that
    // copies just that region from the canvas must equal the canvas.
    void changedRegionCoversEveryChange_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("operationsPerFrame");
        QTest::newRow("a frame's worth") << 1 << 40;
        QTest::newRow("a few") << 2 << 3;
        QTest::newRow("more than are tracked") << 3 << 1500;
    }
    void changedRegionCoversEveryChange()
    {
        QFETCH(int, seed);
        QFETCH(int, operationsPerFrame);
        std::mt19937 random(static_cast<unsigned>(seed));
        const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        const QImage sprite = filled(48, 40, 0x30C0F0);
        const QImage mask = filled(48, 40, 0x0F0F0F);

        Canvas canvas(695, 452);
        QImage shown(canvas.width(), canvas.height(), QImage::Format_RGB32);
        shown.fill(0x123456); // whatever the screen held before
        const auto present = [&] {
            for (const QRect& area : canvas.takeChangedRegion())
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        shown.setPixel(x, y, canvas.image().pixel(x, y));
        };
        for (int frame = 0; frame < 12; ++frame) {
            canvas.clear();
            for (int i = 0; i < operationsPerFrame; ++i) {
                const int x = between(-60, 700);
                const int y = between(-60, 460);
                switch (between(0, 3)) {
                case 0:
                    canvas.Ellipse(x, y, x - 3, y - 3);
                    break;
                case 1:
                    canvas.BitBlt(x, y, 48, 40, mask, RasterOp::SRCAND);
                    canvas.BitBlt(x, y, 48, 40, sprite, RasterOp::SRCPAINT);
                    break;
                case 2:
                    canvas.Ellipse(x, y, x + between(5, 40), y + between(5, 40));
                    break;
                default:
                    if (i < 4)
                        canvas.printLine(QStringLiteral("Score - %1").arg(frame));
                    break;
                }
            }
            present();
            QVERIFY2(shown == canvas.image(), qPrintable(QStringLiteral("frame %1").arg(frame)));
        }
    }

    void aSmallFrameChangesLittle()
    {
        Canvas canvas(695, 452);
        canvas.takeChangedRegion(); // a new canvas changed everywhere
        canvas.clear();
        canvas.Ellipse(300, 200, 297, 197);
        QCOMPARE(canvas.takeChangedRegion().boundingRect(), QRect(288, 192, 16, 16));
        canvas.clear(); // blackens the star again
        QCOMPARE(canvas.takeChangedRegion().boundingRect(), QRect(288, 192, 16, 16));
        canvas.clear();
        QVERIFY(canvas.takeChangedRegion().isEmpty());
        QVERIFY(litPixels(canvas).isEmpty());
    }

    void textFontIsBoldSixteenPixels()
    {
        const QFont font = Canvas::textFont();
        QVERIFY(font.bold());
        QCOMPARE(font.pixelSize(), 16);
        QVERIFY(QFontInfo(font).bold()); // the machine has a bold face to fall back on
    }
};

QTEST_MAIN(CanvasTest)
#include "tst_canvas.moc"
