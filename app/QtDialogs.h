#pragma once
// The game's modal dialogs as Qt widgets: a message box without an icon, which lays a table
// of TAB-separated lines out in aligned columns, and an input box that takes a name of any
// length.

#include "game/Platform.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QDialogButtonBox;

class QtDialogs final : public Dialogs
{
public:
    // Each dialog is modal over parent, which may be null.
    explicit QtDialogs(QWidget* parent = nullptr);

    MessageAnswer messageBox(const QString& prompt, const QString& title, MessageButtons buttons) override;
    QString inputBox(const QString& prompt, const QString& title) override;

private:
    QPointer<QWidget> m_parent;
};

// The message box itself. Its text property holds the prompt exactly as given. A prompt
// whose lines hold TABs shows as a table: each line ending in CR LF is a row, the text before
// its last TAB pair in the first column and the rest in the second; a line without a TAB
// spans both. Everything shows as plain text; a name too wide for the screen shows cut short,
// whole in its tooltip.
class MessageDialog final : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    MessageDialog(const QString& prompt, const QString& title, MessageButtons buttons, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // The button chosen; Escape and the close box give No to a question and Ok otherwise.
    MessageAnswer answer() const { return m_answer; }

private:
    QWidget* createTable(const QString& prompt, int nameWidthLimit);
    QWidget* createScrolledTable(const QString& prompt);
    void choose(QAbstractButton* button);

    QString m_text;
    MessageAnswer m_answer;
    QDialogButtonBox* m_buttonBox = nullptr;
};
