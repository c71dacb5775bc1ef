#include "app/QtSettingsBeforeStart.h"

#include <QGuiApplication>

void setQtUpForTheGame()
{
    // On a dense screen the canvas grows by a whole factor, so its pixels stay square and crisp.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
    // Qt's own event loop rather than GLib's: the game needs no GLib sources, and each of its
    // twenty wake-ups a second (and each key repeat) then costs fewer system calls. An empty
    // QT_NO_GLIB brings GLib's loop back.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}
