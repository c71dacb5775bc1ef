#pragma once
// Where Qt's platform plugin reaches no display, Qt aborts with its own lines and the advice to
// reinstall, which fixes nothing. While one of these lives (around the making of the
// QApplication), that failure becomes one line of the game's own, naming the variables that
// say where the display is, and exit status 1. Qt's other messages meanwhile are held back and
// passed on unchanged once the application stands.

#include <QList>
#include <QString>
#include <QtGlobal>

class NoDisplayMessage
{
public:
    // Describes the environment as it is now, before anything is changed for Qt, and the
    // options that say where the window goes (as "-display \":1\""), if any were given.
    explicit NoDisplayMessage(const QString& displayOptions = {});
    ~NoDisplayMessage();

    // The line, for a start-up that finds there is no display before Qt does.
    QString line() const { return m_line; }

    NoDisplayMessage(const NoDisplayMessage&) = delete;
    NoDisplayMessage& operator=(const NoDisplayMessage&) = delete;

private:
    struct HeldMessage
    {
        QtMsgType type;
        QByteArray category; // null where Qt named none
        QString text;
    };
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);
    void passOnHeldMessages();

    QString m_line; // printed when no display answers
    QtMessageHandler m_previous = nullptr;
    QList<HeldMessage> m_held;
};
