#include "gfx/Sprites.h"

#include "gfx/Canvas.h"

#include <QDebug>
#include <QImageReader>

QImage readEmbeddedPng(const QString& resourcePath)
{
    // Read as PNG and nothing else: left to guess, Qt loads every image format plug-in on the
    // machine to ask whether the file is theirs, which costs the start time and memory.
    QImageReader reader(resourcePath, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage picture = reader.read();
    if (picture.isNull())
        qFatal("The picture %s is missing from the program", qPrintable(resourcePath));
    return picture;
}

QImage loadEmbeddedPicture(const QString& resourcePath)
{
    // A change of pixel layout only: 24-bit colour values stay exactly as drawn.
    return readEmbeddedPng(resourcePath).convertToFormat(QImage::Format_RGB32);
}

Sprites Sprites::loadFromResources()
{
    const auto pair = [](const QString& maskName, const QString& imageName) {
        return SpritePair{loadEmbeddedPicture(QStringLiteral(":/assets/%1.png").arg(maskName)),
                          loadEmbeddedPicture(QStringLiteral(":/assets/%1.png").arg(imageName))};
    };
    return Sprites{
        pair(QStringLiteral("picExplodeM"), QStringLiteral("picExplode")),
        pair(QStringLiteral("picBulletM"), QStringLiteral("picBullet")),
        pair(QStringLiteral("picPlayerM"), QStringLiteral("picPlayer")),
        pair(QStringLiteral("picAlienM"), QStringLiteral("PicAlien")),
    };
}

void drawMasked(Canvas& canvas, const SpritePair& sprite, int x, int y, int width, int height)
{
    canvas.BitBlt(x, y, width, height, sprite.mask, RasterOp::SRCAND);
    canvas.BitBlt(x, y, width, height, sprite.image, RasterOp::SRCPAINT);
}
