// The real program's command line, where there is no display at all: --help and --version
// answer on standard output with status 0, a usage error in one line on standard error
// with status 2, and Qt's own options reach Qt.

#include <QProcess>
#include <QtTest>

#include "TimeFactor.h"

namespace {

QString gamePath()
{
    const QByteArray buildDirectory = qgetenv("KESTRUNE_TEST_BINARY_DIR");
    const QString base = buildDirectory.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..")
                                                  : QString::fromLocal8Bit(buildDirectory);
    return base + QStringLiteral("/app/kestrune");
}

// Nowhere to open a window, and nothing that would pick a platform for Qt.
QProcessEnvironment withoutADisplay(const QString& scratch)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), scratch + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch + QStringLiteral("/config"));
    return environment;
}

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output"); // a pattern for the whole of standard output
        QTest::addColumn<QString>("errors"); // a pattern for the whole of standard error

        const QString help = QStringLiteral("Usage: kestrune \\[options\\]\n(.*\n)*  -h, --help .*\n  -v, --version .*\n(.*\n)*");
        const QString version = QRegularExpression::escape(QStringLiteral("Kestrune " KESTRUNE_VERSION)) + u'\n';
        const QString usageError = QStringLiteral("Kestrune: %1 Try: kestrune --help\n");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << help << QString();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << help << QString();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QString();
        QTest::newRow("beside Qt's own options") << QStringList{"-platform", "xcb", "-style=Fusion", "-reverse", "--version"}
                                                 << 0 << version << QString();
        QTest::newRow("an unknown option") << QStringList{"--frobnicate"} << 2 << QString()
                                           << usageError.arg(QStringLiteral("Unknown option 'frobnicate'\\."));
        QTest::newRow("an unknown option wins over --help") << QStringList{"--help", "-x"} << 2 << QString()
                                                            << usageError.arg(QStringLiteral("Unknown option 'x'\\."));
        QTest::newRow("two short options run together") << QStringList{"-hv"} << 2 << QString()
                                                        << usageError.arg(QStringLiteral("Unknown option 'hv'\\."));
        QTest::newRow("an argument") << QStringList{"scores.json"} << 2 << QString()
                                     << usageError.arg(QStringLiteral("Unexpected argument 'scores\\.json'\\."));
        QTest::newRow("a value to --help") << QStringList{"--help=all"} << 2 << QString()
                                           << usageError.arg(QStringLiteral("Unexpected value after '--help'\\."));
        QTest::newRow("Qt's option without its value") << QStringList{"-platform"} << 2 << QString()
                                                       << usageError.arg(QStringLiteral("Missing value after '-platform'\\."));
        // Qt reads -platform's value only after a space, and would pass over this one silently.
        QTest::newRow("-platform=") << QStringList{"-platform=xcb"} << 2 << QString()
                                    << usageError.arg(QStringLiteral("Qt takes the value of '-platform' after a space, not after '='\\."));
        QTest::newRow("a line break in an option")
            << QStringList{"--a\nb"} << 2 << QString() << usageError.arg(QStringLiteral("Unknown option 'a\uFFFDb'\\."));
        // Qt's own options pass on to Qt, which finds no display here; the game's one line
        // names them (that Qt acts on them is tried beside a real X server, in no_display.sh).
        QTest::newRow("Qt's options pass, and the line names them")
            << QStringList{"-platform", "xcb", "--display", ":64999", "-qwindowtitle", "K"} << 1 << QString()
            << QStringLiteral("Kestrune: no display to open the window on \\(DISPLAY is not set, WAYLAND_DISPLAY is not set, "
                              "QT_QPA_PLATFORM is not set, -platform \"xcb\", -display \":64999\"\\)\n");
    }
    void answersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(QString, errors);
        QVERIFY2(!QFile::exists(QStringLiteral("/tmp/.X11-unix/X64999")), "something listens at :64999");

        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QProcess game;
        game.setProcessEnvironment(withoutADisplay(scratch.path()));
        game.start(gamePath(), arguments);
        QVERIFY2(game.waitForFinished(scaledMilliseconds(20000)), "the game did not end");
        const QString said = QString::fromLocal8Bit(game.readAllStandardOutput());
        const QString complained = QString::fromLocal8Bit(game.readAllStandardError());
        QCOMPARE(game.exitStatus(), QProcess::NormalExit);
        QCOMPARE(game.exitCode(), status);
        const auto whole = [](const QString& pattern) {
            return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
        };
        QVERIFY2(whole(output).match(said).hasMatch(), qPrintable(said));
        QVERIFY2(whole(errors).match(complained).hasMatch(), qPrintable(complained));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
