// On a screen of twice the density the window keeps its 695 x 452 client area for the game,
// and shows every canvas pixel as a crisp 2 x 2 block.

#include "FakePlatform.h"
#include "app/frmMain.h"

#include <QApplication>
#include <QtTest>

class HighDensityTest : public QObject
{
    Q_OBJECT

private slots:
    void canvasIsScaledByWholePixels()
    {
        RecordingSound sound;
        MemorySettings settings;
        ScriptedRandom random;
        ScriptedDialogs dialogs;
        frmMain window(sound, settings, random, &dialogs);
        window.show();
        QCOMPARE(window.devicePixelRatio(), 2.0);
        QCOMPARE(window.clientWidth(), 695.0);
        QCOMPARE(window.clientHeight(), 452.0);

        window.game().KeyDown(KeyCode::Enter);
        window.game().Timer1_Timer();
        const QImage canvas = window.canvas().image();
        const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), QSize(1390, 904));
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != canvas.pixel(x / 2, y / 2))
                    QFAIL(qPrintable(QStringLiteral("screen pixel %1,%2 is not its canvas pixel").arg(x).arg(y)));
    }
};

int main(int argc, char* argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
    QApplication application(argc, argv);
    HighDensityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
