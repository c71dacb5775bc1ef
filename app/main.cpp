// Kestrune: the program entry.

#include "app/CommandLine.h"
#include "app/DrawableScreen.h"
#include "app/NoDisplayMessage.h"
#include "app/PlatformPlugins.h"
#include "app/QtSettingsBeforeStart.h"
#include "app/RuntimeDirectory.h"
#include "app/SessionBus.h"
#include "app/SilentWaylandDisplay.h"
#include "app/frmMain.h"
#include "audio/SdlSoundPlayer.h"
#include "game/Random.h"
#include "game/StandardError.h"
#include "scores/JsonSettingsStore.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

int main(int argc, char* argv[])
{
    // Under a file-size limit (ulimit -f) a write past it would end the game with SIGXFSZ: the
    // sound library's shared memory at start, a save at game over. Ignored, such a write fails
    // with EFBIG, which the store reports in its line, and the game goes on.
    std::signal(SIGXFSZ, SIG_IGN);

    // Answered before Qt looks for a display, so that --help works where there is none.
    const CommandLine commandLine(argc, argv);
    if (commandLine.request() != CommandLine::Request::Play)
        return commandLine.answer();

    // -platform was looked for already, as a usage error; the variable is the environment's.
    if (commandLine.platform().isEmpty()) {
        const QString missing = missingPlatformLine(QStringLiteral("QT_QPA_PLATFORM"), qEnvironmentVariable("QT_QPA_PLATFORM"),
                                                    commandLine.platformPluginPath());
        if (!missing.isEmpty()) {
            sayLine(QStringLiteral("Kestrune: ") + missing);
            return 1;
        }
    }

    useARuntimeDirectoryOfOurOwn();
    keepDBusFromLaunchingABus();
    setQtUpForTheGame();
    auto noDisplayMessage = std::make_optional<NoDisplayMessage>(commandLine.displayOptions());
    const SilentWaylandDisplay silentWaylandDisplay(commandLine);
    if (silentWaylandDisplay.leavesNoDisplay()) {
        sayLine(noDisplayMessage->line());
        return 1;
    }
    // Lives as long as the argument list, which Qt reads from here on.
    static QByteArray platformsInstead;
    platformsInstead = silentWaylandDisplay.platformsInstead();
    if (!platformsInstead.isEmpty() && commandLine.platformArgumentIndex() > 0 && commandLine.platformArgumentIndex() < argc)
        argv[commandLine.platformArgumentIndex()] = platformsInstead.data();
    QApplication application(argc, argv);
    noDisplayMessage.reset();
    silentWaylandDisplay.tellWhereTheWindowOpened();
    if (!screenCanShowTheGame())
        return 1;
    application.setApplicationName(QStringLiteral("Kestrune"));
    // Ties the window to its menu entry and icon on desktops that ask: the name of the
    // desktop entry installed from packaging/, which is also the id of its metainfo.
    QGuiApplication::setDesktopFileName(QStringLiteral("invalid.kestrune.kestrune"));

    SdlSoundPlayer sound([] { QApplication::beep(); });
    JsonSettingsStore settings;
    Random random;
    frmMain window(sound, settings, random);
    window.show();
    const int status = application.exec();
    // Qt 6.4's Wayland client now and then deadlocks as it takes its connection down: its
    // event thread waits in wl_display_read_events for a read that the main thread, waiting
    // for that thread to end, never finishes (seen on a busy machine). Not seen again in 120
    // ends each with 6.4, 6.8 and 6.11 under weston and kwin, so kept. Nothing of the game is
    // left to save by now (every entry is on disk when it is made), so on Wayland the program
    // ends here.
    if (QGuiApplication::platformName() == u"wayland") {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
