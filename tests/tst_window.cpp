// The real window on Qt's offscreen platform: its frame, the title picture, Timer1,
// the keys as Qt delivers them, and what a repaint shows.

#include "FakePlatform.h"
#include "app/WindowPlacement.h"
#include "TimeFactor.h"
#include "app/frmMain.h"

#include <QScreen>
#include <QWindow>
#include <QtTest>

namespace {

struct WindowFixture
{
    RecordingSound sound;
    MemorySettings settings;
    ScriptedRandom random;
    ScriptedDialogs dialogs;
    frmMain window{sound, settings, random, &dialogs};
};

void sendKey(QWidget& widget, QEvent::Type type, int key, const QString& text = {}, bool autoRepeat = false)
{
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    QCoreApplication::sendEvent(&widget, &event);
}

} // namespace

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void frameIsAFixedToolWindow()
    {
        WindowFixture f;
        QCOMPARE(f.window.windowTitle(), QStringLiteral("Kestrune"));
        QCOMPARE(f.window.size(), QSize(695, 452));
        QCOMPARE(f.window.minimumSize(), f.window.maximumSize());
        const Qt::WindowFlags flags = f.window.windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(f.window.clientWidth(), 695.0);
        QCOMPARE(f.window.clientHeight(), 452.0);
        QVERIFY(!f.window.windowIcon().isNull());
    }

    void titlePictureIsCentredWithItsPrompt()
    {
        WindowFixture f;
        QLabel* title = f.window.picTitle();
        QCOMPARE(title->size(), QSize(320, 200));
        QCOMPARE(title->pos(), QPoint(188, 126));
        auto* label = title->findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Press 'Enter' to start"));
        QCOMPARE(label->geometry(), QRect(32, 184, 137, 17));
        QVERIFY(!f.window.timer1Enabled());
        QCOMPARE(f.window.game().apppath, QFile::encodeName(QCoreApplication::applicationDirPath()) + '/');
    }

    void titleShowsCentredOverBlack()
    {
        WindowFixture f;
        f.window.show();
        const QImage shot = f.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.pixel(10, 10) & 0xFFFFFFu, 0u);
        QCOMPARE(shot.pixel(187, 200) & 0xFFFFFFu, 0u);
        // The prompt's white letters sit in the black strip near the picture's bottom.
        int white = 0;
        for (int y = 126 + 184; y < 126 + 200; ++y)
            for (int x = 188 + 32; x < 188 + 169; ++x)
                white += (shot.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu;
        QVERIFY(white > 30);
        // Red title letters at the picture's top left.
        bool red = false;
        for (int y = 126; y < 126 + 60 && !red; ++y)
            for (int x = 188; x < 188 + 160 && !red; ++x)
                red = (shot.pixel(x, y) & 0xFFFFFFu) == 0xFF0000u;
        QVERIFY(red);
    }

    // Centred where it fits; where it does not, its top-left corner (the score and lives
    // lines) stays on the available area, which need not start at the screen's origin.
    void placement_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("fits") << QSize(695, 452) << QRect(0, 0, 1280, 1024) << QPoint(292, 286);
        QTest::newRow("fits below a panel") << QSize(695, 452) << QRect(0, 24, 1280, 1000) << QPoint(292, 298);
        QTest::newRow("exactly the screen") << QSize(640, 480) << QRect(0, 0, 640, 480) << QPoint(0, 0);
        QTest::newRow("too wide by one") << QSize(641, 452) << QRect(0, 0, 640, 480) << QPoint(0, 14);
        QTest::newRow("too wide") << QSize(695, 452) << QRect(0, 0, 640, 480) << QPoint(0, 14);
        QTest::newRow("too tall") << QSize(695, 452) << QRect(0, 0, 1024, 400) << QPoint(164, 0);
        QTest::newRow("scaled by 2 on 1280 x 1024") << QSize(695, 452) << QRect(0, 0, 640, 512) << QPoint(0, 30);
        QTest::newRow("too large either way") << QSize(695, 452) << QRect(0, 0, 426, 341) << QPoint(0, 0);
        QTest::newRow("on a second screen") << QSize(695, 452) << QRect(1920, 30, 640, 450) << QPoint(1920, 30);
    }
    void placement()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, topLeft);
        QCOMPARE(centredTopLeft(frame, available), topLeft);
    }

    void keysReachTheGame_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("starts");
        QTest::newRow("Enter") << int(Qt::Key_Return) << "\r" << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << "\r" << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << " " << true;
        QTest::newRow("a letter") << int(Qt::Key_Q) << "q" << true;
        QTest::newRow("a non-ASCII letter") << int(Qt::Key_Odiaeresis) << QString::fromUtf8("ö") << true;
        QTest::newRow("percent, whose Qt code is the left arrow's number") << int(Qt::Key_Percent) << "%" << true;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << "\t" << true;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << "\b" << true;
        QTest::newRow("a keypad digit") << int(Qt::Key_7) << "7" << true;
        // Qt gives Delete a character of its own, which the game's desktops never made.
        QTest::newRow("Delete") << int(Qt::Key_Delete) << "\x7f" << false;
        QTest::newRow("an arrow") << int(Qt::Key_Left) << "" << false;
        QTest::newRow("Shift") << int(Qt::Key_Shift) << "" << false;
    }
    void keysReachTheGame()
    {
        QFETCH(int, qtKey);
        QFETCH(QString, text);
        QFETCH(bool, starts);
        WindowFixture f;
        sendKey(f.window, QEvent::KeyPress, qtKey, text);
        QCOMPARE(f.window.timer1Enabled(), starts);
        QCOMPARE(f.window.picTitle()->isHidden(), starts);
        QCOMPARE(f.random.seeds, starts ? 1 : 0);
        QCOMPARE(int(f.window.game().leftkey), qtKey == Qt::Key_Left ? -1 : 0);
    }

    void virtualKeyCodes_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<int>("code");
        QTest::newRow("Return") << int(Qt::Key_Return) << 13;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << 13;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 27;
        QTest::newRow("Space") << int(Qt::Key_Space) << 32;
        QTest::newRow("Left") << int(Qt::Key_Left) << 37;
        QTest::newRow("Up") << int(Qt::Key_Up) << 38;
        QTest::newRow("Right") << int(Qt::Key_Right) << 39;
        QTest::newRow("Down") << int(Qt::Key_Down) << 40;
        QTest::newRow("A") << int(Qt::Key_A) << 65;
        QTest::newRow("percent") << int(Qt::Key_Percent) << 0;
        QTest::newRow("ampersand") << int(Qt::Key_Ampersand) << 0;
        QTest::newRow("parenleft") << int(Qt::Key_ParenLeft) << 0;
    }
    void virtualKeyCodes()
    {
        QFETCH(int, qtKey);
        QFETCH(int, code);
        QCOMPARE(int(frmMain::virtualKeyCode(qtKey)), code);
    }

    // Window managers offer minimise and maximise whatever the window asks; it stays as it is.
    void windowStaysNormal_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("minimised") << int(Qt::WindowMinimized);
        QTest::newRow("maximised") << int(Qt::WindowMaximized);
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
    }
    void windowStaysNormal()
    {
        QFETCH(int, state);
        WindowFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.window.setWindowState(Qt::WindowState(state));
        QTRY_COMPARE(f.window.windowState(), Qt::WindowNoState);
        QVERIFY(f.window.isVisible());
        QCOMPARE(f.window.size(), QSize(695, 452));
        QVERIFY(!f.window.game().programEnded());
    }

    // A desktop that gives the window a size other than its own (as Qt 6.8 does under kwin 6.3,
    // the title bar left out) is asked for its own back.
    void windowKeepsItsOwnSize()
    {
        WindowFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.window.windowHandle()->resize(689, 419);
        QTRY_COMPARE(f.window.windowHandle()->size(), QSize(695, 452));
        QCOMPARE(f.window.size(), QSize(695, 452));
    }

    void autoRepeatReleaseKeepsTheFlag()
    {
        WindowFixture f;
        sendKey(f.window, QEvent::KeyPress, Qt::Key_Right);
        sendKey(f.window, QEvent::KeyRelease, Qt::Key_Right, {}, true);
        sendKey(f.window, QEvent::KeyPress, Qt::Key_Right, {}, true);
        QCOMPARE(int(f.window.game().rightkey), -1);
        sendKey(f.window, QEvent::KeyRelease, Qt::Key_Right);
        QCOMPARE(int(f.window.game().rightkey), 0);
    }

    void enterAgainLeavesTheTimerRunning()
    {
        WindowFixture f;
        sendKey(f.window, QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"));
        const int remaining = f.window.timer1().remainingTime();
        QTest::qWait(20);
        sendKey(f.window, QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"), true);
        QVERIFY(f.window.timer1().isActive());
        // A restart would have pushed the next tick a whole interval away again.
        QVERIFY(f.window.timer1().remainingTime() <= remaining);
        QCOMPARE(f.random.seeds, 2);
    }

    void timerRunsTicks()
    {
        WindowFixture f;
        QCOMPARE(f.window.timer1().interval(), 50);
        QCOMPARE(f.window.timer1().timerType(), Qt::PreciseTimer);
        sendKey(f.window, QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"));
        const Int16 y = f.window.game().enemy1y;
        QTRY_VERIFY_WITH_TIMEOUT(f.window.game().enemy1y >= y + 10, scaledMilliseconds(2000));
    }

    void repaintShowsTheCanvasAsItIs()
    {
        WindowFixture f;
        f.window.show();
        sendKey(f.window, QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"));
        f.window.game().Timer1_Timer();
        QImage shot = f.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot, f.window.canvas().image());
        // Halfway through a frame (as when a dialog opens inside a tick): what is drawn so far.
        const_cast<Canvas&>(f.window.canvas()).clear();
        f.window.game().drawplayer();
        shot = f.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot, f.window.canvas().image());
    }

    // The window's own repaints, frame after frame, as the screen gets them.
    void screenShowsEveryFrame()
    {
        WindowFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        sendKey(f.window, QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"));
        f.window.timer1().stop(); // the ticks come from here
        for (int tick = 0; tick < 40; ++tick) {
            const int key = tick % 20 < 10 ? Qt::Key_Left : Qt::Key_Up;
            sendKey(f.window, tick % 3 ? QEvent::KeyPress : QEvent::KeyRelease, key);
            sendKey(f.window, tick % 4 ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Space, QStringLiteral(" "));
            f.window.game().Timer1_Timer();
            QCoreApplication::sendPostedEvents();
            const QImage screen = f.window.screen()->grabWindow(f.window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            QVERIFY2(screen == f.window.canvas().image(), qPrintable(QStringLiteral("tick %1").arg(tick)));
        }
    }

    void escapeEndsTheProgram()
    {
        WindowFixture f;
        f.window.show();
        sendKey(f.window, QEvent::KeyPress, Qt::Key_Escape, QStringLiteral("\x1b"));
        QVERIFY(f.window.game().programEnded());
        QVERIFY(!f.window.isVisible());
        QVERIFY(f.dialogs.shown.isEmpty());
    }
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
