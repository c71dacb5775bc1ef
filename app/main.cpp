// Kestrune: the program entry.

#include "app/frmMain.h"
#include "audio/SdlSoundPlayer.h"
#include "game/Random.h"
#include "scores/IniSettingsStore.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Kestrune"));

    SdlSoundPlayer sound([] { QApplication::beep(); });
    IniSettingsStore settings;
    Random random;
    frmMain window(sound, settings, random);
    window.show();
    return application.exec();
}
