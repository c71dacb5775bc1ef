#pragma once
// Qt tries Wayland first wherever WAYLAND_DISPLAY is set or the session says it is Wayland's.
// Where nothing answers there (a session that has ended, a variable carried into another) it
// prints two lines of its own, "Failed to create wl_display" and "Could not load the Qt
// platform plugin "wayland" ... even though it was found.", and then opens the window on
// X11 all the same (seen on Qt 6.4.2, 6.8.2 and 6.11.2). Looking first, with a connect that
// cannot wait, and leaving Wayland off Qt's list there gives the same window and one line of
// the game's own. Where the Wayland display answers, or nothing comes after Wayland on the list,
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

private:
    QString m_silentSocket; // empty where Qt's choice was left alone
};
