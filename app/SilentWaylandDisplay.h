#pragma once
// Qt tries Wayland first wherever WAYLAND_DISPLAY is set or the session says it is Wayland's.
// Where nothing answers there (a session that has ended, a variable carried into another) it
// prints two lines of its own, "Failed to create wl_display" and "Could not load the Qt
// platform plugin "wayland" ... even though it was found.", and then opens the window on
// X11 all the same (seen on Qt 6.4.2, 6.8.2 and 6.11.2); where a compositor takes the
// connection and never answers (stopped, or hung) Qt waits for it without end. So the game
// asks first, with a round trip that has a bound, and where none comes it leaves Wayland off
// Qt's list (QT_QPA_PLATFORM's, -platform's, or Qt's own choice): the same window on X11 and
// one line of the game's own, or, where nothing comes after Wayland, the line that there is
// no display. Where the Wayland display answers, Qt's choice is left as it is.

#include "app/CommandLine.h"

#include <QString>

class SilentWaylandDisplay
{
public:
    // Call before the QApplication is made.
    explicit SilentWaylandDisplay(const CommandLine& commandLine);

    // Where the player's -platform list began with a Wayland display that does not answer:
    // the rest of the list, for -platform's value in its place; empty otherwise.
    QByteArray platformsInstead() const { return m_platformsInstead; }

    // Qt would try only a Wayland display, and none answers.
    bool leavesNoDisplay() const { return m_leavesNoDisplay; }

    // Once the application stands: where Wayland was left off, one line saying so and
    // where the window opened instead.
    void tellWhereTheWindowOpened() const;

private:
    QString m_silentDisplay; // as the line names it; empty where Qt's choice was left alone
    bool m_leavesNoDisplay = false;
    QByteArray m_platformsInstead;
};
