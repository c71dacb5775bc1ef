// Kestrune: the program entry.

#include "app/frmMain.h"
#include "audio/SdlSoundPlayer.h"
#include "game/Random.h"
#include "scores/IniSettingsStore.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // On a dense screen the canvas grows by a whole factor, so its pixels stay square and crisp.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
    // Qt's own event loop rather than GLib's: the game needs no GLib sources, and each of its
    // twenty wake-ups a second (and each key repeat) then costs fewer system calls.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Kestrune"));
    // Ties the window to its menu entry and icon on desktops that ask.
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrune"));

    SdlSoundPlayer sound([] { QApplication::beep(); });
    IniSettingsStore settings;
    Random random;
    frmMain window(sound, settings, random);
    window.show();
    return application.exec();
}
