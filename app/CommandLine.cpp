#include "app/CommandLine.h"

#include "app/PlatformPlugins.h"
#include "game/StandardError.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// Qt's own options that take a value, as QGuiApplication, QApplication and the xcb plugin
// read them: with one dash or two, the value in the next argument.
const char* const QtOptionsWithAValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "session", "style", "stylesheet", "qmljsdebugger",
    // X11 only: the xcb plugin's own three.
    "display", "name", "visual",
};
// Qt reads these three with their value after "=" too; the others only after a space.
const char* const QtOptionsAlsoWithEquals[] = {"style", "stylesheet", "qmljsdebugger"};
const char* const QtOptionsAlone[] = {"reverse", "testability", "widgetcount", "nograb", "dograb"}; // the last two X11's
// Qt's options for a window's place, size, title and icon (X11's old names among them): the
// game's window sets its own, so these would be taken and do nothing.
const char* const QtOptionsTheWindowIgnores[] = {"qwindowgeometry", "qwindowtitle", "qwindowicon",
                                                 "geometry",        "title",        "icon"};

// Those that say where the window goes, named in the line printed when no display answers.
const char* const DisplayOptions[] = {"platform", "display"};

// The game's own one-letter options, which run together after one dash as getopt reads them.
constexpr QStringView GameShortOptions = u"hv";

template <std::size_t N>
bool isOneOf(const QString& name, const char* const (&options)[N])
{
    return std::any_of(std::begin(options), std::end(options),
                       [&name](const char* option) { return name == QLatin1String(option); });
}

// The option's name without its dashes and without a value after "=".
QString optionName(const QString& argument)
{
    return argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1).section(u'=', 0, 0);
}

// "-hv" as "-h" "-v", and "-hx" as "-h" "-x", so that the letter that is wrong is the one
// named. One of Qt's words ("-visual"), a value after one of Qt's options that take one, and
// anything after "--" stay whole.
QStringList withShortOptionsApart(const QStringList& arguments)
{
    QStringList apart;
    bool valueNext = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool isValue = std::exchange(valueNext, false);
        const bool isOption = i > 0 && !isValue && !optionsEnded && argument.startsWith(u'-');
        optionsEnded = optionsEnded || (isOption && argument == QLatin1String("--"));
        if (!isOption) {
            apart << argument;
            continue;
        }
        const QString name = optionName(argument);
        valueNext = isOneOf(name, QtOptionsWithAValue) && !argument.contains(u'=');
        const bool runTogether = !argument.startsWith(QLatin1String("--")) && argument.size() > 2
            && !argument.contains(u'=') && GameShortOptions.contains(argument.at(1)) && !isOneOf(name, QtOptionsWithAValue)
            && !isOneOf(name, QtOptionsAlone) && !isOneOf(name, QtOptionsTheWindowIgnores);
        if (!runTogether) {
            apart << argument;
            continue;
        }
        for (const QChar letter : QStringView(argument).mid(1))
            apart << QStringLiteral("-") + letter;
    }
    return apart;
}

// Faults that our parser would let pass and Qt would then pass over without a word.
QString optionQtWouldIgnore(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(u'-'))
            continue;
        const QString name = optionName(argument);
        if (isOneOf(name, QtOptionsTheWindowIgnores))
            return QStringLiteral("The window's place, size, title and icon are the game's own: '-%1' is not taken.").arg(name);
        // "-platform=xcb"
        if (argument.contains(u'=') && isOneOf(name, QtOptionsWithAValue) && !isOneOf(name, QtOptionsAlsoWithEquals))
            return QStringLiteral("Qt takes the value of '-%1' after a space, not after '='.").arg(name);
        if (isOneOf(name, QtOptionsWithAValue))
            ++i; // its value, whatever it looks like
    }
    return {};
}

// The index of the value of the last -platform in argv, as Qt finds it; 0 where there is none.
int platformValueIndex(const QStringList& arguments)
{
    int index = 0;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(u'-') || argument.contains(u'=') || !isOneOf(optionName(argument), QtOptionsWithAValue))
            continue;
        if (optionName(argument) == QLatin1String("platform"))
            index = int(i + 1);
        ++i; // the value, whatever it looks like
    }
    return index;
}

QString programName(int argc, const char* const argv[])
{
    const QString name = argc > 0 && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QString();
    // The name goes into the help's "Usage:" line and the usage error's, each one line.
    return name.isEmpty() ? QStringLiteral("kestrune") : printableLine(name);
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
    m_platformArgumentIndex = platformValueIndex(arguments);
    arguments = withShortOptionsApart(arguments);
    const QString program = programName(argc, argv);

    QString error = optionQtWouldIgnore(arguments);
    if (error.isEmpty() && !parser.parse(arguments))
        error = parser.errorText();
    if (error.isEmpty() && !parser.positionalArguments().isEmpty())
        error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    if (error.isEmpty())
        m_platform = parser.value(QStringLiteral("platform"));
    if (error.isEmpty() && parser.isSet(QStringLiteral("platform")) && !parser.isSet(help) && !parser.isSet(version)) {
        error = missingPlatformLine(QStringLiteral("-platform"), m_platform,
                                    parser.value(QStringLiteral("platformpluginpath")));
    }
    if (!error.isEmpty()) {
        m_request = Request::UsageError;
        m_text = QStringLiteral("Kestrune: %1 Try: %2 --help").arg(error, program);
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

    m_pluginPath = parser.value(QStringLiteral("platformpluginpath"));
    m_namesTheX11Display = parser.isSet(QStringLiteral("display"));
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
        sayLine(m_text);
        return 2;
    }
    // Help sent into a full disk or a closed pipe is not help given.
    if (std::fputs(m_text.toLocal8Bit().constData(), stdout) < 0 || std::fflush(stdout) != 0) {
        sayLine(QStringLiteral("Kestrune: could not write to standard output: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    return 0;
}
