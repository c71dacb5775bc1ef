// Held keys on X11: repeats of a key whose press went through Qt go straight to the game, and
// everything else goes on to Qt. Driven with the X events themselves, without a server.

#include "app/KeyRepeats.h"

#include <QtTest>

#include <xcb/xcb.h>

#include <vector>

namespace {

constexpr quint32 GameWindow = 0x2a00007;
constexpr quint32 OtherWindow = 0x2a00123;
constexpr quint32 SpaceKey = 65;
constexpr quint32 LeftKey = 113;

struct Filter
{
    bool blocked = false;
    std::vector<KeyRepeats::HeldKey> delivered;
    KeyRepeats repeats{[] { return GameWindow; }, [this](const KeyRepeats::HeldKey& key) { delivered.push_back(key); },
                       [this] { return blocked; }};

    // True when the filter kept the event from Qt.
    bool key(int type, quint32 keyCode, quint32 window = GameWindow)
    {
        xcb_key_press_event_t event {};
        event.response_type = std::uint8_t(type);
        event.detail = xcb_keycode_t(keyCode);
        event.event = window;
        return repeats.nativeEventFilter("xcb_generic_event_t", &event, nullptr);
    }
    bool focusOut(quint32 window = GameWindow)
    {
        xcb_focus_out_event_t event {};
        event.response_type = XCB_FOCUS_OUT;
        event.event = window;
        return repeats.nativeEventFilter("xcb_generic_event_t", &event, nullptr);
    }
};

} // namespace

class KeyRepeatsTest : public QObject
{
    Q_OBJECT

private slots:
    void repeatsOfAHeldKeyGoStraightToTheGame()
    {
        Filter f;
        QVERIFY(!f.key(XCB_KEY_PRESS, SpaceKey)); // the first press goes through Qt
        f.repeats.pressed(SpaceKey, 32, QStringLiteral(" "));
        // The server marks a sent event with the top bit; it is a press all the same.
        QVERIFY(f.key(XCB_KEY_PRESS, SpaceKey));
        QVERIFY(f.key(XCB_KEY_PRESS | 0x80, SpaceKey));
        QCOMPARE(f.delivered.size(), std::size_t(2));
        QCOMPARE(f.delivered.back().keyCode, Int16(32));
        QCOMPARE(f.delivered.back().text, QStringLiteral(" "));
    }

    void everythingElseGoesToQt_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a key never pressed through Qt") << "unknown";
        QTest::newRow("a press in another window") << "other window";
        QTest::newRow("while Qt blocks the window") << "blocked";
        QTest::newRow("after the release") << "released";
        QTest::newRow("after the focus went") << "focus out";
    }
    void everythingElseGoesToQt()
    {
        QFETCH(QString, what);
        Filter f;
        f.repeats.pressed(SpaceKey, 32, QStringLiteral(" "));
        f.repeats.pressed(LeftKey, 37, QString());
        bool kept = false;
        if (what == "unknown") {
            kept = f.key(XCB_KEY_PRESS, 38);
        } else if (what == "other window") {
            kept = f.key(XCB_KEY_PRESS, SpaceKey, OtherWindow);
        } else if (what == "blocked") {
            f.blocked = true;
            kept = f.key(XCB_KEY_PRESS, SpaceKey);
        } else if (what == "released") {
            QVERIFY(!f.key(XCB_KEY_RELEASE, SpaceKey)); // the release itself goes to Qt
            kept = f.key(XCB_KEY_PRESS, SpaceKey);
            QVERIFY(f.key(XCB_KEY_PRESS, LeftKey)); // the other key is still held
        } else if (what == "focus out") {
            QVERIFY(!f.focusOut(OtherWindow)); // another window's focus changes nothing
            QVERIFY(f.key(XCB_KEY_PRESS, SpaceKey));
            QVERIFY(!f.focusOut());
            kept = f.key(XCB_KEY_PRESS, SpaceKey) || f.key(XCB_KEY_PRESS, LeftKey);
        }
        QVERIFY(!kept);
        for (const KeyRepeats::HeldKey& key : f.delivered)
            QVERIFY2(what != "released" || key.keyCode == 37, "only the key still held repeats");
    }

    void otherEventsPassUntouched()
    {
        Filter f;
        f.repeats.pressed(SpaceKey, 32, QStringLiteral(" "));
        xcb_generic_event_t expose {};
        expose.response_type = XCB_EXPOSE;
        QVERIFY(!f.repeats.nativeEventFilter("xcb_generic_event_t", &expose, nullptr));
        xcb_key_press_event_t press {};
        press.response_type = XCB_KEY_PRESS;
        press.detail = SpaceKey;
        press.event = GameWindow;
        QVERIFY(!f.repeats.nativeEventFilter("windows_generic_MSG", &press, nullptr));
        QVERIFY(f.delivered.empty());
    }
};

QTEST_MAIN(KeyRepeatsTest)
#include "tst_keyrepeats.moc"
