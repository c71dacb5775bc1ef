#include "app/NoDisplayMessage.h"

#include "game/StandardError.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

NoDisplayMessage* active = nullptr;

QString describe(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return QStringLiteral("%1 is not set").arg(QLatin1String(name));
    return QStringLiteral("%1=\"%2\"").arg(QLatin1String(name), qEnvironmentVariable(name));
}

// Qt's own words when a platform plugin that is there could not start, as xcb and wayland do
// when nothing answers where their display should be; the same in Qt 6.4, 6.8 and 6.11, which
// then abort. A plugin that is missing altogether
// is another matter, which Qt's words describe.
bool startedNoPlugin(QtMsgType type, const QString& text)
{
    return type == QtFatalMsg && text.contains(QLatin1String("no Qt platform plugin could be initialized"));
}
bool pluginFoundButNotStarted(const QString& text)
{
    return text.contains(QLatin1String("even though it was found"));
}

} // namespace

NoDisplayMessage::NoDisplayMessage(const QString& displayOptions)
{
    QStringList looked;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        looked << describe(name);
    if (!displayOptions.isEmpty())
        looked << displayOptions;
    m_line = QStringLiteral("Kestrune: no display to open the window on (%1)").arg(looked.join(QLatin1String(", ")));
    active = this;
    m_previous = qInstallMessageHandler(&NoDisplayMessage::handle);
}

NoDisplayMessage::~NoDisplayMessage()
{
    qInstallMessageHandler(m_previous);
    active = nullptr;
    passOnHeldMessages();
}

void NoDisplayMessage::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (startedNoPlugin(type, text)
        && std::any_of(active->m_held.cbegin(), active->m_held.cend(),
                       [](const HeldMessage& held) { return pluginFoundButNotStarted(held.text); })) {
        sayLine(active->m_line);
        // Inside Qt's start-up nothing can be unwound cleanly; nothing of the game exists yet.
        std::_Exit(1);
    }
    if (type == QtFatalMsg) {
        // Some other failure: Qt's words are the right ones, in their order.
        qInstallMessageHandler(active->m_previous);
        active->passOnHeldMessages();
        qt_message_output(type, context, text);
        return;
    }
    active->m_held.append({type, QByteArray(context.category), text});
}

void NoDisplayMessage::passOnHeldMessages()
{
    const QList<HeldMessage> held = std::exchange(m_held, {});
    for (const HeldMessage& message : held) {
        // A message Qt gave no category is passed on without one, not as an empty one (": text").
        const QMessageLogContext context(nullptr, 0, nullptr,
                                         message.category.isNull() ? nullptr : message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}
