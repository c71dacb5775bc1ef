#include "gfx/CanvasPainter.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <cstring>

namespace {

// Where the painter draws straight into the window's backing store, a plain 32-bit image at
// the canvas's own scale, the changed rectangles are copied into it row by row. QPainter
// clipped to a region of many small rectangles would go span by span instead, at several
// times the cost. Anything else (a grab into a picture, a dense screen) goes through QPainter.
bool copyToBackingStore(const QPainter& painter, const QImage& canvas, const QRegion& region,
                        const QPaintDevice* windowStore)
{
    // The painter's device is the window; its engine's is where the pixels really go.
    QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (windowStore == nullptr || device == nullptr || device != windowStore || device->devType() != QInternal::Image
        || !painter.deviceTransform().isIdentity())
        return false;
    auto* target = static_cast<QImage*>(device);
    const bool sameLayout = target->depth() == 32 && canvas.depth() == 32 && target->devicePixelRatio() == 1.0
        && (target->format() == QImage::Format_RGB32 || target->format() == QImage::Format_ARGB32_Premultiplied
            || target->format() == QImage::Format_ARGB32);
    // A shared image would be copied on the first write, away from what the window shows.
    if (!sameLayout || !target->isDetached() || !target->rect().contains(canvas.rect()))
        return false;
    for (const QRect& area : region) {
        const QRect copied = area & canvas.rect();
        const std::size_t bytes = std::size_t(copied.width()) * sizeof(QRgb);
        for (int y = copied.top(); y <= copied.bottom(); ++y)
            std::memcpy(target->scanLine(y) + copied.left() * sizeof(QRgb),
                        canvas.constScanLine(y) + copied.left() * sizeof(QRgb), bytes);
    }
    return true;
}

} // namespace

void drawCanvas(QPainter& painter, const QImage& canvas, const QRegion& region, const QPaintDevice* windowStore)
{
    if (copyToBackingStore(painter, canvas, region, windowStore))
        return;
    // On a dense screen the canvas is scaled by whole pixels, without smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Rectangle by rectangle: through a clip of many rectangles Qt would draw pixel run by
    // pixel run, handing the runs to other threads.
    for (const QRect& area : region)
        painter.drawImage(area, canvas, area);
}
