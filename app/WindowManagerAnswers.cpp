#include "app/WindowManagerAnswers.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <utility>

WindowManagerAnswers::WindowManagerAnswers(QWidget& window, std::function<void()> centre)
    : m_window(window)
    , m_centre(std::move(centre))
{
    // Window managers (openbox 3.6) and the title bar Qt draws on Wayland (under weston, mutter
    // and kwin) offer minimise and maximise whatever the window asks. Queued, so that the
    // request in hand has been sent before it is undone.
    QWindow* handle = window.windowHandle();
    connect(handle, &QWindow::windowStateChanged, this, &WindowManagerAnswers::keepNormalState, Qt::QueuedConnection);
    connect(handle, &QWindow::widthChanged, this, &WindowManagerAnswers::keepOwnSize, Qt::QueuedConnection);
    connect(handle, &QWindow::heightChanged, this, &WindowManagerAnswers::keepOwnSize, Qt::QueuedConnection);
    window.installEventFilter(this);
}

bool WindowManagerAnswers::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window && event->type() == QEvent::Move)
        centreWithFrame();
    return false;
}

void WindowManagerAnswers::keepNormalState(Qt::WindowState state)
{
    if (state != Qt::WindowMinimized && state != Qt::WindowMaximized && state != Qt::WindowFullScreen)
        return;
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        // The compositor holds the surface in the state it was asked for and ends the program if
        // a maximised surface keeps its fixed size; a fresh surface starts out normal. Asking
        // the old surface back to normal fails with Qt 6.4, 6.8 and 6.11 alike (weston, mutter
        // and kwin).
        m_window.windowHandle()->setWindowStates(Qt::WindowNoState);
        m_window.hide();
        m_window.show();
    } else {
        m_window.showNormal();
    }
}

void WindowManagerAnswers::keepOwnSize()
{
    // Qt 6.8's Wayland plugin, where the compositor leaves the title bar to Qt (seen with kwin
    // 6.3), tells the compositor the window's size without that bar at first, and then takes
    // the size the compositor gives back for the window with it: the surface comes out
    // 689 x 419 while the widget, held to its fixed size, still reports 695 x 452. Asked for
    // again, its own size holds. Qt 6.4 and 6.11 keep the fixed size; a desktop that goes on
    // refusing it is asked a few times only.
    constexpr int MaximumSizeRequests = 3;
    QWindow* window = m_window.windowHandle();
    const QSize own = m_window.minimumSize(); // the fixed size: minimum and maximum alike
    if (window->size() == own) {
        m_sizeRequests = 0;
    } else if (m_sizeRequests < MaximumSizeRequests) {
        ++m_sizeRequests;
        window->resize(own);
    }
}

void WindowManagerAnswers::centreWithFrame()
{
    // A window manager (openbox 3.6) frames the window only once it is shown, so the first
    // centring left the frame out; the window as the player sees it is centred again once its
    // frame is known. While the manager is still building its frame, Qt may report one that
    // does not yet surround the window: that one waits for the next move.
    const QRect frame = m_window.frameGeometry();
    const QRect client = m_window.geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    if (m_window.isVisible() && frame.contains(client) && margins != m_centredWithFrame) {
        m_centredWithFrame = margins;
        m_centre();
    }
}
