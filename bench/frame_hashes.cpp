// A scripted game of 2000 ticks without a screen, writing a digest of the canvas at every present
// and at every dialog that opens inside a tick, one line each. Two builds that write the same
// file drew the same frames, pixel for pixel.
// The script steers the ship into every edge and corner, fires in bursts, scatters the stars
// anew, and loses lives, so that shots and explosions leave the canvas at its edges and the
// lines change.
// With --canvas, writes instead a digest after each of a sweep of single drawing operations on
// a noisy canvas: star and other small ellipses at every place around the edges, lines of text
// down past the bottom and across a narrow canvas, and block copies clipped at every edge.
// Usage: kestrune_bench_frames OUTPUT [TICKS]
//        kestrune_bench_frames --canvas OUTPUT

#include "GameFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

QByteArray digest(const QImage& image)
{
    // Every bit of every pixel, the top byte of the 32-bit RGB pixels too, each pixel's bytes
    // little-endian first, so that a big-endian machine's frames hash as a little-endian one's.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray line(image.width() * 4, Qt::Uninitialized);
    for (int y = 0; y < image.height(); ++y) {
        qToLittleEndian<quint32>(image.constScanLine(y), image.width(), line.data());
        hash.addData(line);
    }
    return hash.result().toHex();
}

// Fills the canvas with coloured noise of a fixed sequence.
void paintNoise(Canvas& canvas, std::mt19937& noise)
{
    QImage picture(canvas.width(), canvas.height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = noise() | 0xFF000000u;
    }
    canvas.clear();
    canvas.BitBlt(0, 0, canvas.width(), canvas.height(), picture, RasterOp::SRCPAINT);
}

void sweepCanvas(QTextStream& out)
{
    std::mt19937 noise(11);
    // Ellipses of every small size, the stars' 3 x 3 among them, at every place in and around
    // a small canvas, the corners given in both orders.
    Canvas small(40, 30);
    for (int width = 1; width <= 10; ++width) {
        for (int height = 1; height <= 10; ++height) {
            for (int y = -12; y <= 32; ++y) {
                for (int x = -12; x <= 42; ++x) {
                    paintNoise(small, noise);
                    if ((x + y) % 2 == 0)
                        small.Ellipse(x, y, x + width, y + height);
                    else
                        small.Ellipse(x + width, y + height, x, y);
                    out << "ellipse " << width << 'x' << height << '@' << x << ',' << y << ' '
                        << digest(small.image()) << '\n';
                }
            }
        }
    }
    // Stars along the edges of the real canvas.
    Canvas canvas(695, 452);
    for (int i = -4; i <= 700; i += 3) {
        paintNoise(canvas, noise);
        canvas.Ellipse(i, 2, i - 3, -1);
        canvas.Ellipse(i, 452 - (i % 5), i - 3, 449 - (i % 5));
        canvas.Ellipse(697 - (i % 6), i % 455, 694 - (i % 6), i % 455 - 3);
        canvas.Ellipse(1 + i % 4, i % 455, -2 + i % 4, i % 455 - 3);
        out << "stars " << i << ' ' << digest(canvas.image()) << '\n';
    }
    // Lines on noise, over and over and down past the bottom, on the real canvas and a narrow one.
    const QStringList texts = {QStringLiteral("Score - 0"), QStringLiteral("Lives - 2"), QStringLiteral("Score - -32768"),
                               QStringLiteral("Score - 32767"), QString(), QStringLiteral("Wg|_ jy ({[]}) %&@ 0123456789"),
                               QStringLiteral("A line far too long for the narrow canvas, and for the wide one as well, it runs on and on past its right edge")};
    Canvas narrow(50, 40);
    for (Canvas* target : {&canvas, &narrow}) {
        paintNoise(*target, noise);
        for (int i = 0; i < 40; ++i) {
            target->printLine(texts[i % texts.size()]);
            out << "line " << target->width() << ' ' << i << ' ' << digest(target->image()) << '\n';
            if (i % 9 == 8)
                paintNoise(*target, noise);
        }
    }
    // Block copies of noise pictures with both operations, clipped at every edge, the width and
    // height larger than the picture, none at all, and from pictures of another format.
    QImage picture(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.setPixel(x, y, noise());
    const QImage other = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = -6; y <= 33; ++y) {
        for (int x = -7; x <= 43; ++x) {
            for (const RasterOp operation : {RasterOp::SRCAND, RasterOp::SRCPAINT}) {
                paintNoise(small, noise);
                small.BitBlt(x, y, 1 + (x & 7), 1 + (y & 3), (x + y) % 7 == 0 ? other : picture, operation);
                if (x % 10 == 0)
                    small.BitBlt(y, x, (x % 20) - 10 + (y & 1), 0, picture, operation);
                out << "copy " << x << ',' << y << ' ' << int(operation == RasterOp::SRCAND) << ' '
                    << digest(small.image()) << '\n';
            }
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT [TICKS]\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const bool canvasSweep = std::strcmp(argv[1], "--canvas") == 0;
    if (canvasSweep && argc < 3) {
        std::fprintf(stderr, "usage: %s --canvas OUTPUT\n", argv[0]);
        return 2;
    }
    const int ticks = !canvasSweep && argc > 2 ? std::atoi(argv[2]) : 2000;

    QFile output(QString::fromLocal8Bit(argv[canvasSweep ? 2 : 1]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    QTextStream out(&output);
    if (canvasSweep) {
        sweepCanvas(out);
        return 0;
    }

    // Every question answered Yes, every name "Bench".
    GameFixture headless;
    headless.dialogs.nameWhenNoneScripted = QStringLiteral("Bench");
    Game& game = headless.game;
    int tick = 0;
    headless.window.onPresent = [&] { out << tick << " present " << digest(headless.canvas.image()) << '\n'; };
    headless.dialogs.whileOpen = [&](const ScriptedDialogs::Shown&) { out << tick << " dialog " << digest(headless.canvas.image()) << '\n'; };

    game.Load();
    game.KeyDown(KeyCode::Enter);
    std::mt19937 script(7);
    const Int16 arrows[] = {KeyCode::Left, KeyCode::Up, KeyCode::Right, KeyCode::Down};
    for (tick = 0; tick < ticks; ++tick) {
        if (tick % 12 == 0) {
            // A new hand on the keys: each arrow held or not, the space bar mostly held.
            for (Int16 key : arrows) {
                if (script() % 3 == 0)
                    game.KeyDown(key);
                else
                    game.KeyUp(key);
            }
            if (script() % 4 != 0)
                game.KeyDown(KeyCode::Space);
            else
                game.KeyUp(KeyCode::Space);
        }
        if (tick % 300 == 150)
            game.KeyDown(KeyCode::Enter); // the stars scattered anew
        game.Timer1_Timer();
    }
    out << "score " << game.score << " lives " << game.lives << " sounds " << headless.sound.requests << '\n';
    return 0;
}
