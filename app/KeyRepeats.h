#pragma once
// A held key on X11: the server repeats it 25 times a second or so, and Qt (6.4, 6.8 and 6.11
// alike) gives each repeat as a release and a press. Through Qt each repeat costs a whole
// round of key handling, and without a window manager Qt's update of the window's user time
// comes back as one more event, so a held space bar cost the game more than its own drawing. The game needs each repeat only as one more key-down with the same key and
// character as the press that began it, so repeats of a key whose press went through Qt are
// handed to the game here, before Qt sees them. Releases, and everything else, go on to Qt.

#include "game/Int16.h"

#include <QAbstractNativeEventFilter>
#include <QString>

#include <functional>
#include <map>

class KeyRepeats final : public QAbstractNativeEventFilter
{
public:
    struct HeldKey
    {
        Int16 keyCode;
        QString text;
    };

    // window: the X window whose keys are watched (0 while it has none). repeat: hands one
    // repeat to the game. blocked: true while Qt would not give the window its keys, as
    // under a modal dialog; repeats then go to Qt.
    KeyRepeats(std::function<quint32()> window, std::function<void(const HeldKey&)> repeat,
               std::function<bool()> blocked);

    // A key went down through Qt: its X key code, and what the game was given for it.
    void pressed(quint32 nativeScanCode, Int16 keyCode, const QString& text);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Asks the X server to send a held key's repeats as presses alone, without the release
    // it otherwise sends before each; only then is a press of a key already down a repeat.
    // False where the platform is not X11 or the server cannot: nothing is filtered then.
    static bool askForRepeatsWithoutReleases();

private:
    std::function<quint32()> m_window;
    std::function<void(const HeldKey&)> m_repeat;
    std::function<bool()> m_blocked;
    // By X key code: the keys that went down through Qt and have not come up since.
    std::map<quint32, HeldKey> m_held;
};
