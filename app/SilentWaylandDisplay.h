#pragma once
// Qt tries Wayland first wherever WAYLAND_DISPLAY is set or the session says it is Wayland's.
// Where nothing answers there (a session that has ended, a variable carried into another) it
// prints two lines of its own, "Failed to create wl_display" and "Could not load the Qt
// platform plugin "wayland" ... even though it was found.", and then opens the window on
// X11 all the same (seen on Qt 6.4, 6.8 and 6.11). Looking first, with a connect that cannot
// wait, and leaving Wayland off Qt's list there gives the same window and one line of the
// game's own. Where the Wayland display answers, or nothing comes after Wayland on the list,
// or the player named the platform with -platform, Qt's choice is left as it is.

#include <QString>

class SilentWaylandDisplay
{
public:
    // Call before the QApplication is made.
    explicit SilentWaylandDisplay(bool platformNamedOnTheCommandLine);

    // Once the application stands: where Wayland was left off, one line saying so and
    // where the window opened instead.
    void tellWhereTheWindowOpened() const;

    // Where the Wayland client library would look for the display: $WAYLAND_DISPLAY, or
    // wayland-0, in $XDG_RUNTIME_DIR unless it is a full path; empty where it cannot tell.
    static QString waylandSocketPath();
    // Whether something listens at that socket; never waits.
    static bool answers(const QString& socketPath);

private:
    QString m_silentSocket; // empty where Qt's choice was left alone
};
