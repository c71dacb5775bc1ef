#pragma once
// The command line, read before Qt opens anything, so that --help and --version answer where
// there is no display at all. The game has two options of its own; the options Qt takes for
// every program on X11 and Wayland (-platform, -display, -style, ...) are accepted and left in
// place for the QApplication to act on, but for those that would set the window's place, size,
// title or icon, which the game's window keeps as its own. Anything else is a usage error, and so
// is a -platform that names no plugin that is there.

#include <QString>

class CommandLine
{
public:
    enum class Request { Play, Help, Version, UsageError };

    CommandLine(int argc, const char* const argv[]);

    Request request() const { return m_request; }
    // For any request but Play: prints the help or the version on standard output, or the
    // usage error in one line on standard error, and gives the exit status (0, or 2 for a
    // usage error, as the system's own commands do).
    int answer() const;

    // The value of -platform: Qt's choice of platform is the player's. Empty where not given.
    QString platform() const { return m_platform; }
    // Where in argv the value of -platform is (of the last one, which Qt acts on); 0 where
    // none was given.
    int platformArgumentIndex() const { return m_platformArgumentIndex; }
    // -display was given, naming the X server.
    bool namesTheX11Display() const { return m_namesTheX11Display; }
    // The value of -platformpluginpath, empty where not given.
    QString platformPluginPath() const { return m_pluginPath; }
    // Qt's options that say where the window goes, as given (-platform xcb -display :1),
    // for a line that says why no display answered; empty where none was given.
    QString displayOptions() const { return m_displayOptions; }

private:
    Request m_request = Request::Play;
    QString m_text;
    QString m_platform;
    QString m_pluginPath;
    bool m_namesTheX11Display = false;
    int m_platformArgumentIndex = 0;
    QString m_displayOptions;
};
