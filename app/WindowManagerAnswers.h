#pragma once
// What window managers, compositors and Qt versions do to the game's window beside what it
// asks for, and the game's answer to each: in one room, each answer with the versions it was
// seen with, so that it can go when they do. The window keeps its normal state, its own size,
// and its place in the middle of the screen with its frame.

#include <QMargins>
#include <QObject>

#include <functional>

class QWidget;

class WindowManagerAnswers final : public QObject
{
public:
    // window is the game's top-level window, already created, at its fixed size; centre puts
    // it, frame and all, in the middle of its screen.
    WindowManagerAnswers(QWidget& window, std::function<void()> centre);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Asked to minimise or maximise, the window goes back to normal.
    void keepNormalState(Qt::WindowState state);
    // Given a size other than its own, the window asks for its own back.
    void keepOwnSize();
    // Centres the window again once its frame is known.
    void centreWithFrame();

    QWidget& m_window;
    std::function<void()> m_centre;
    // The frame the window was last centred with; none at first.
    QMargins m_centredWithFrame;
    // Times in a row the window was given a size other than its own and asked for its own back.
    int m_sizeRequests = 0;
};
