#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Qt's own options that take a value, as QGuiApplication, QApplication and the xcb plugin
// read them: with one dash or two, the value in the next argument.
const char* const QtOptionsWithAValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "style", "stylesheet", "qmljsdebugger",
    // X11 only: the xcb plugin's own three, and the old names QGuiApplication keeps there for
    // -qwindowgeometry, -qwindowtitle and -qwindowicon.
    "display", "name", "visual", "geometry", "title", "icon",
};
// Qt reads these three with their value after "=" too; the others only after a space.
const char* const QtOptionsAlsoWithEquals[] = {"style", "stylesheet", "qmljsdebugger"};
const char* const QtOptionsAlone[] = {"reverse", "testability", "widgetcount", "nograb", "dograb"}; // the last two X11's

// Those that say where the window goes, named in the line printed when no display answers.
const char* const DisplayOptions[] = {"platform", "display"};

// "-platform=xcb" would pass our parser and then be ignored by Qt without a word.
QString valueAfterEqualsQtIgnores(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(u'-') || !argument.contains(u'='))
            continue;
        const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1).section(u'=', 0, 0);
        const auto named = [&name](const char* option) { return name == QLatin1String(option); };
        if (std::any_of(std::begin(QtOptionsWithAValue), std::end(QtOptionsWithAValue), named)
            && std::none_of(std::begin(QtOptionsAlsoWithEquals), std::end(QtOptionsAlsoWithEquals), named))
            return QStringLiteral("Qt takes the value of '-%1' after a space, not after '='.").arg(name);
    }
    return {};
}

QString programName(int argc, const char* const argv[])
{
    const QString name = argc > 0 && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QString();
    return name.isEmpty() ? QStringLiteral("kestrune") : name;
}

} // namespace

CommandLine::CommandLine(int argc, const char* const argv[])
{
    QCommandLineParser parser;
    // "-platform" is one option, as Qt reads it, not six letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Kestrune, an arcade shooter in one window: the arrow keys steer the ship, the space bar fires,\n"
        "Escape ends the game."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version of the game and ends."));
    parser.addOption(help);
    parser.addOption(version);
    for (const char* name : QtOptionsWithAValue) {
        QCommandLineOption option(QLatin1String(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : QtOptionsAlone) {
        QCommandLineOption option{QLatin1String(name)};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i] ? argv[i] : "");
    if (arguments.isEmpty())
        arguments << QString();
    const QString program = programName(argc, argv);

    QString error = valueAfterEqualsQtIgnores(arguments);
    if (error.isEmpty() && !parser.parse(arguments))
        error = parser.errorText();
    if (error.isEmpty() && !parser.positionalArguments().isEmpty())
        error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    if (!error.isEmpty()) {
        // An argument holding a line break still makes one line.
        for (QChar& character : error) {
            if (character.unicode() < 0x20 || character.unicode() == 0x7F)
                character = QChar::ReplacementCharacter;
        }
        m_request = Request::UsageError;
        m_text = QStringLiteral("Kestrune: %1 Try: %2 --help\n").arg(error, program);
        return;
    }

    if (parser.isSet(help)) {
        m_request = Request::Help;
        // Without a QCoreApplication the parser names no program in its first line.
        m_text = parser.helpText().replace(QLatin1String("<executable_name>"), program)
            + QStringLiteral("\nQt's own options for every program, such as -platform NAME, -display NAME "
                             "and -style NAME,\nare passed on to Qt; see the manual page.\n");
    } else if (parser.isSet(version)) {
        m_request = Request::Version;
        m_text = QStringLiteral("Kestrune " KESTRUNE_VERSION "\n");
    }

    m_namesThePlatform = parser.isSet(QStringLiteral("platform"));
    QStringList given;
    for (const char* name : DisplayOptions) {
        if (parser.isSet(QLatin1String(name)))
            given << QStringLiteral("-%1 \"%2\"").arg(QLatin1String(name), parser.value(QLatin1String(name)));
    }
    m_displayOptions = given.join(QLatin1String(", "));
}

int CommandLine::answer() const
{
    if (m_request == Request::UsageError) {
        std::fputs(m_text.toLocal8Bit().constData(), stderr);
        return 2;
    }
    // Help sent into a full disk or a closed pipe is not help given.
    if (std::fputs(m_text.toLocal8Bit().constData(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "Kestrune: could not write to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
