#include "app/KeyRepeats.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <utility>

// Xlib last: its macros (KeyPress, None, Bool, ...) would clash with names above.
#include <X11/XKBlib.h>

KeyRepeats::KeyRepeats(std::function<quint32()> window, std::function<void(const HeldKey&)> repeat,
                       std::function<bool()> blocked)
    : m_window(std::move(window))
    , m_repeat(std::move(repeat))
    , m_blocked(std::move(blocked))
{
}

void KeyRepeats::pressed(quint32 nativeScanCode, Int16 keyCode, const QString& text)
{
    if (nativeScanCode != 0)
        m_held[nativeScanCode] = HeldKey{keyCode, text};
}

bool KeyRepeats::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
        const auto* press = static_cast<const xcb_key_press_event_t*>(message);
        const quint32 window = m_window();
        if (window == 0 || press->event != window)
            return false;
        const auto held = m_held.find(press->detail);
        if (held == m_held.end() || m_blocked())
            return false;
        m_repeat(held->second);
        return true;
    }
    case XCB_KEY_RELEASE:
        m_held.erase(static_cast<const xcb_key_release_event_t*>(message)->detail);
        return false;
    case XCB_FOCUS_OUT:
        // Keys let go of elsewhere send no release here; their next press goes through Qt.
        if (static_cast<const xcb_focus_out_event_t*>(message)->event == m_window())
            m_held.clear();
        return false;
    default:
        return false;
    }
}

bool KeyRepeats::askForRepeatsWithoutReleases()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->display() == nullptr)
        return false;
    // The setting belongs to this program's own connection; other programs keep theirs.
    Bool supported = False;
    return XkbSetDetectableAutoRepeat(x11->display(), True, &supported) && supported;
}
