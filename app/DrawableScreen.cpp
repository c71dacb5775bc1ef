#include "app/DrawableScreen.h"

#include "game/StandardError.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>
#include <QWindow>

bool screenCanShowTheGame()
{
    // Other platforms draw on images of their own choosing, which are always 32-bit.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    // A window that is never shown, with a store of the kind the game's window gets: whether
    // its image has a paint engine says whether a painter can draw on it. Scaled by Qt, the
    // store hands out its image only once a paint has begun, and beginning one on a store
    // without an image prints the painter's complaints, which are the probe's own doing here.
    QWindow probe;
    probe.setSurfaceType(QSurface::RasterSurface);
    probe.resize(1, 1);
    probe.create();
    QBackingStore store(&probe);
    store.resize(QSize(1, 1));
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    store.beginPaint(QRegion(0, 0, 1, 1));
    const QPaintDevice* device = store.paintDevice();
    const bool drawable = device != nullptr && device->paintEngine() != nullptr;
    store.endPaint();
    qInstallMessageHandler(previous);
    if (drawable)
        return true;
    const QScreen* screen = probe.screen();
    sayLine(QStringLiteral("Kestrune: this display cannot show the game: Qt draws no window on its screen of %1-bit colour")
                .arg(screen ? screen->depth() : 0));
    return false;
}
