#pragma once
// The four sprites, each an image and its mask, carried inside the program.

#include <QImage>

class Canvas;

struct SpritePair
{
    QImage mask;
    QImage image;
};

// The eight hidden picture holders, loaded once from the embedded resources.
struct Sprites
{
    SpritePair explode; // picExplodeM, picExplode: 64 x 64
    SpritePair bullet;  // picBulletM, picBullet: 32 x 32
    SpritePair player;  // picPlayerM, picPlayer: 64 x 78
    SpritePair alien;   // picAlienM, PicAlien: 64 x 64

    static Sprites loadFromResources();
};

// An embedded PNG picture as it is stored.
QImage readEmbeddedPng(const QString& resourcePath);

// Loads an embedded picture as 32-bit RGB without touching its colour values.
QImage loadEmbeddedPicture(const QString& resourcePath);

// The masked copy: the mask with AND, then the image with OR, both at (x, y).
void drawMasked(Canvas& canvas, const SpritePair& sprite, int x, int y, int width, int height);
