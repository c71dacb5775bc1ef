// The real program's command line, where there is no display at all: --help and --version
// answer on standard output with status 0, a usage error in one line on standard error
// with status 2, and Qt's own options reach Qt. Every line the start-up prints stays one
// line whatever the values it names hold.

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
        // As getopt reads them; help wins, whichever comes first.
        QTest::newRow("-hv") << QStringList{"-hv"} << 0 << help << QString();
        QTest::newRow("-vh") << QStringList{"-vh"} << 0 << help << QString();
        QTest::newRow("-vv") << QStringList{"-vv"} << 0 << version << QString();
        QTest::newRow("a wrong letter run together") << QStringList{"-hx"} << 2 << QString()
                                                     << usageError.arg(QStringLiteral("Unknown option 'x'\\."));
        QTest::newRow("a value that looks like -hv") << QStringList{"-style", "-hv", "--version"} << 0 << version << QString();
        // The window's place, size, title and icon are its own: Qt's options for them would do nothing.
        for (const char* option : {"-qwindowgeometry", "-qwindowtitle", "-qwindowicon", "-geometry", "-title", "--title", "-icon"}) {
            const QString name = QLatin1String(option).mid(QLatin1String(option).lastIndexOf(u'-') + 1);
            QTest::newRow(option) << QStringList{QLatin1String(option), QStringLiteral("300x200+0+0")} << 2 << QString()
                                  << usageError.arg(QStringLiteral("The window's place, size, title and icon are the game's own: "
                                                                   "'-%1' is not taken\\.")
                                                        .arg(name));
        }
        const QString noPlatform = QStringLiteral("no platform \"%1\" to open the window on \\(-platform\\); "
                                                  "the platforms here are: (\\S+, )*offscreen(, \\S+)*\\.");
        QTest::newRow("-platform naming no plugin") << QStringList{"-platform", "bogus"} << 2 << QString()
                                                    << usageError.arg(noPlatform.arg(QStringLiteral("bogus")));
        QTest::newRow("-platform x11, for xcb") << QStringList{"-platform", "x11"} << 2 << QString()
                                                << usageError.arg(noPlatform.arg(QStringLiteral("x11")));
        QTest::newRow("-platform naming none of a list") << QStringList{"-platform", "x11;bogus"} << 2 << QString()
                                                         << usageError.arg(noPlatform.arg(QStringLiteral("x11;bogus")));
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
            << QStringList{"--a\nb"} << 2 << QString() << usageError.arg(QStringLiteral("Unknown option 'a\\?b'\\."));
        // Qt's own options pass on to Qt, which finds no display here; the game's one line
        // names them (that Qt acts on them is tried beside a real X server, in no_display.sh).
        QTest::newRow("Qt's options pass, and the line names them")
            << QStringList{"-platform", "xcb", "--display", ":64999", "-style", "Fusion"} << 1 << QString()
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

    // Each line the start-up can print, with a control character in each value it names:
    // still one line, with '?' in its place. Where a row names QT_QPA_PLATFORM it is also the
    // variable's own check: status 1, as for no display.
    void everyLineStaysOneLine_data()
    {
        QTest::addColumn<QString>("program"); // the name the game is started by
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment"); // NAME=VALUE
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line"); // a pattern for the one line, on standard error unless status is 0

        const QString noDisplay = QStringLiteral("Kestrune: no display to open the window on \\(%1\\)");
        const QString unset = QStringLiteral("DISPLAY is not set, WAYLAND_DISPLAY is not set, QT_QPA_PLATFORM is not set");
        QTest::newRow("the program's name in the help") << QStringLiteral("kes\ntrune") << QStringList{"--help"} << QStringList()
                                                        << 0 << QStringLiteral("Usage: kes\\?trune \\[options\\]");
        QTest::newRow("the program's name in a usage error")
            << QStringLiteral("kes\x1b[2Jtrune") << QStringList{"--x"} << QStringList() << 2
            << QStringLiteral("Kestrune: Unknown option 'x'\\. Try: kes\\?\\[2Jtrune --help");
        QTest::newRow("an argument") << QString() << QStringList{"a\rb"} << QStringList() << 2
                                     << QStringLiteral("Kestrune: Unexpected argument 'a\\?b'\\. Try: kestrune --help");
        QTest::newRow("-platform") << QString() << QStringList{"-platform", "x\n11"} << QStringList() << 2
                                   << QStringLiteral("Kestrune: no platform \"x\\?11\" to open the window on \\(-platform\\); .*");
        QTest::newRow("QT_QPA_PLATFORM") << QString() << QStringList() << QStringList{"QT_QPA_PLATFORM=bo\ngus"} << 1
                                         << QStringLiteral("Kestrune: no platform \"bo\\?gus\" to open the window on "
                                                           "\\(QT_QPA_PLATFORM\\); the platforms here are: .*offscreen.*\\.");
        QTest::newRow("DISPLAY") << QString() << QStringList() << QStringList{"DISPLAY=:64998\nsecond line"} << 1
                                 << noDisplay.arg(QStringLiteral("DISPLAY=\":64998\\?second line\", WAYLAND_DISPLAY is not set, "
                                                                 "QT_QPA_PLATFORM is not set"));
        QTest::newRow("WAYLAND_DISPLAY") << QString() << QStringList() << QStringList{"WAYLAND_DISPLAY=w\nd"} << 1
                                         << noDisplay.arg(QStringLiteral("DISPLAY is not set, WAYLAND_DISPLAY=\"w\\?d\", "
                                                                         "QT_QPA_PLATFORM is not set"));
        QTest::newRow("-display") << QString() << QStringList{"-display", ":64998\t2"} << QStringList() << 1
                                  << noDisplay.arg(unset + QStringLiteral(", -display \":64998\\?2\""));
    }
    void everyLineStaysOneLine()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, status);
        QFETCH(QString, line);

        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QString path = gamePath();
        if (!program.isEmpty()) {
            path = scratch.filePath(program);
            QVERIFY(QFile::link(gamePath(), path));
        }
        QProcessEnvironment variables = withoutADisplay(scratch.path());
        for (const QString& variable : environment)
            variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        QProcess game;
        game.setProcessEnvironment(variables);
        game.start(path, arguments);
        QVERIFY2(game.waitForFinished(20000), "the game did not end");
        QCOMPARE(game.exitStatus(), QProcess::NormalExit);
        const QString said = QString::fromLocal8Bit(game.readAllStandardOutput());
        const QString complained = QString::fromLocal8Bit(game.readAllStandardError());
        QCOMPARE(game.exitCode(), status);
        // The help is many lines: its first is the one that names the program.
        const QString first = (status == 0 ? said : complained).section(u'\n', 0, 0);
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(line)).match(first).hasMatch(), qPrintable(first));
        if (status != 0)
            QCOMPARE(complained, first + u'\n');
    }

    // Help sent where it cannot go is not help given: one line, status 1.
    void saysWhenTheAnswerCannotBeWritten()
    {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QProcess game;
        QProcessEnvironment environment = withoutADisplay(scratch.path());
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C")); // the system's words in English
        game.setProcessEnvironment(environment);
        game.setStandardOutputFile(QStringLiteral("/dev/full"));
        game.start(gamePath(), {QStringLiteral("--help")});
        QVERIFY2(game.waitForFinished(20000), "the game did not end");
        QCOMPARE(game.exitStatus(), QProcess::NormalExit);
        QCOMPARE(game.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(game.readAllStandardError()),
                 QStringLiteral("Kestrune: could not write to standard output: No space left on device\n"));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
