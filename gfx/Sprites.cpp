#include "gfx/Sprites.h"

#include "gfx/Canvas.h"

#include <QDebug>

QImage loadEmbeddedPicture(const QString& resourcePath)
{
    QImage picture(resourcePath);
    if (picture.isNull())
        qFatal("The picture %s is missing from the program", qPrintable(resourcePath));
    // A change of pixel layout only: 24-bit colour values stay exactly as drawn.
    return picture.convertToFormat(QImage::Format_RGB32);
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
