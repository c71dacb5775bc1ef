#include "app/QtDialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include <limits>

namespace {

const QString LineEnd = QStringLiteral("\r\n");

// Names are shown as typed: never read as HTML.
QLabel* plainLabel(const QString& text, const QString& role)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(role);
    return label;
}

} // namespace

QtDialogs::QtDialogs(QWidget* parent)
    : m_parent(parent)
{
}

MessageAnswer QtDialogs::messageBox(const QString& prompt, const QString& title, MessageButtons buttons)
{
    MessageDialog dialog(prompt, title, buttons, m_parent);
    dialog.exec();
    return dialog.answer();
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title)
{
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(QString());
    // QLineEdit stops at 32767 characters unless told otherwise; a name has no length limit.
    if (auto* field = dialog.findChild<QLineEdit*>())
        field->setMaxLength(std::numeric_limits<int>::max());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

MessageDialog::MessageDialog(const QString& prompt, const QString& title, MessageButtons buttons, QWidget* parent)
    : QDialog(parent)
    , m_text(prompt)
    , m_answer(buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok)
{
    setWindowTitle(title);
    setModal(true);
    setAccessibleDescription(prompt);

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (prompt.contains(u'\t')) {
        layout->addWidget(createScrolledTable(prompt));
    } else {
        QString shown = prompt;
        layout->addWidget(plainLabel(shown.replace(LineEnd, QStringLiteral("\n")), QStringLiteral("prompt")));
    }

    m_buttonBox = new QDialogButtonBox(buttons == MessageButtons::YesNo
                                           ? QDialogButtonBox::Yes | QDialogButtonBox::No
                                           : QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok));
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &MessageDialog::choose);
    // Set once the buttons are in the dialog; the focused button takes Enter, so the default
    // one starts with the focus.
    QPushButton* defaultButton =
        m_buttonBox->button(buttons == MessageButtons::YesNo ? QDialogButtonBox::Yes : QDialogButtonBox::Ok);
    defaultButton->setDefault(true);
    defaultButton->setFocus();
}

void MessageDialog::choose(QAbstractButton* button)
{
    switch (m_buttonBox->standardButton(button)) {
    case QDialogButtonBox::Yes:
        m_answer = MessageAnswer::Yes;
        break;
    case QDialogButtonBox::No:
        m_answer = MessageAnswer::No;
        break;
    default:
        m_answer = MessageAnswer::Ok;
        break;
    }
    accept();
}

QWidget* MessageDialog::createTable(const QString& prompt, int nameWidthLimit)
{
    auto* table = new QWidget;
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(3 * fontMetrics().horizontalAdvance(u'M'));

    QStringList lines = prompt.split(LineEnd);
    // The last line end closes the last line rather than opening an empty one.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();

    for (int row = 0; row < lines.size(); ++row) {
        const QString& line = lines.at(row);
        // Scores never hold a TAB, so the last pair separates a name that may hold some.
        qsizetype separator = line.lastIndexOf(QStringLiteral("\t\t"));
        qsizetype separatorLength = 2;
        if (separator < 0) {
            separator = line.lastIndexOf(u'\t');
            separatorLength = 1;
        }
        if (separator < 0) {
            grid->addWidget(plainLabel(line, QStringLiteral("line")), row, 0, 1, 2);
            continue;
        }
        const QString name = line.left(separator);
        QLabel* nameLabel = plainLabel(name, QStringLiteral("name"));
        // A name too long for the screen is cut short, so that its score stays in view.
        if (nameLabel->sizeHint().width() > nameWidthLimit) {
            nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, nameWidthLimit));
            nameLabel->setToolTip(name);
        }
        grid->addWidget(nameLabel, row, 0);
        QLabel* score = plainLabel(line.mid(separator + separatorLength), QStringLiteral("score"));
        score->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(score, row, 1);
    }
    return table;
}

// The table keeps to most of the screen: longer names are cut short, and a table taller than
// the screen (names holding line breaks) scrolls inside the box.
QWidget* MessageDialog::createScrolledTable(const QString& prompt)
{
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() * 4 / 5 : QSize(640, 480);
    QWidget* table = createTable(prompt, room.width() * 2 / 3);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(table);

    const QSize content = table->sizeHint();
    QSize wanted = content.boundedTo(room);
    if (content.width() > room.width())
        wanted.rheight() = qMin(room.height(), wanted.height() + scroll->horizontalScrollBar()->sizeHint().height());
    if (content.height() > room.height())
        wanted.rwidth() = qMin(room.width(), wanted.width() + scroll->verticalScrollBar()->sizeHint().width());
    scroll->setMinimumSize(wanted);
    return scroll;
}
