// Kestrune: the program entry.

#include "app/NoDisplayMessage.h"
#include "app/QtSettingsBeforeStart.h"
#include "app/frmMain.h"
#include "audio/SdlSoundPlayer.h"
#include "game/Random.h"
#include "scores/JsonSettingsStore.h"

#include <QApplication>

#include <optional>

int main(int argc, char* argv[])
{
    setQtUpForTheGame();
    auto noDisplayMessage = std::make_optional<NoDisplayMessage>();
    QApplication application(argc, argv);
    noDisplayMessage.reset();
    application.setApplicationName(QStringLiteral("Kestrune"));
    // Ties the window to its menu entry and icon on desktops that ask: the name of the
    // desktop entry installed from packaging/, which is also the id of its metainfo.
    QGuiApplication::setDesktopFileName(QStringLiteral("invalid.kestrune.kestrune"));

    SdlSoundPlayer sound([] { QApplication::beep(); });
    JsonSettingsStore settings;
    Random random;
    frmMain window(sound, settings, random);
    window.show();
    return application.exec();
}
