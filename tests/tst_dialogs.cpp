// The game's Qt dialogs, driven by keys on the offscreen platform: which key gives which
// answer, what the input box hands back, and how the high-score table is laid out.

#include "app/QtDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Tests QtDialogs with real modal dialogs, whose calls block until the dialog is closed. A test
// therefore first arms whenDialogShows() and then makes the blocking call; the callback runs
// inside that call, copies what it needs into the test's locals and closes the dialog with a key
// or perform(). The checks follow once the call has returned, so they work on those copies and not
// on the dialog's widgets. init() and cleanup() put a time limit around each run of a test
// function. The metatype declarations let the enum values travel through QTest's data columns.
Q_DECLARE_METATYPE(MessageButtons)
Q_DECLARE_METATYPE(MessageAnswer)

namespace {

// ClickNoOrCancel serves both kinds of dialog: perform() clicks whichever button carries one of
// the two labels.
enum class Gesture { Enter, KeypadEnter, Escape, CloseBox, ClickNoOrCancel };

// Runs action on the modal dialog once it shows and has the keyboard, as a player would
// meet it.
void whenDialogShows(std::function<void(QWidget*)> action)
{
    // Has no parent and lives on the heap because this function returns before the dialog is even
    // opened; the timer deletes itself below.
    auto* poll = new QTimer;
    // Captures action by value: the parameter is gone by the time the timer fires.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        QWidget* dialog = QApplication::activeModalWidget();
        // No dialog yet: leave the timer running and look again at the next timeout.
        if (!dialog || !dialog->isVisible())
            return;
        // Must come before the wait below, which processes events: a timer still running could
        // fire again there and run action a second time.
        poll->stop();
        // Deferred, since this code runs inside the timer's own signal.
        poll->deleteLater();
        dialog->activateWindow();
        // A failed wait gives a warning and no more; action still runs, so the dialog gets closed
        // and the test's own checks decide.
        if (!QTest::qWaitForWindowActive(dialog))
            qWarning("the dialog never became the active window");
        action(dialog);
    });
    // Nothing fires until an event loop runs, and the blocking dialog call that the test makes
    // next provides one.
    poll->start(10);
}

// Where the keyboard goes: the focused widget, as for a real key press.
QWidget* keyTarget(QWidget* dialog)
{
    // The focus can be null or lie in another window. isAncestorOf() is false for the dialog
    // itself, but then the fallback gives the same widget.
    QWidget* focus = QApplication::focusWidget();
    return focus && dialog->isAncestorOf(focus) ? focus : dialog;
}

void perform(QWidget* dialog, Gesture gesture)
{
    switch (gesture) {
    case Gesture::Enter:
        // Qt has separate key codes for the main Return key and the keypad's Enter, hence two
        // gestures.
        QTest::keyClick(keyTarget(dialog), Qt::Key_Return);
        break;
    case Gesture::KeypadEnter:
        QTest::keyClick(keyTarget(dialog), Qt::Key_Enter, Qt::KeypadModifier);
        break;
    case Gesture::Escape:
        QTest::keyClick(keyTarget(dialog), Qt::Key_Escape);
        break;
    case Gesture::CloseBox:
        // Goes through the dialog's close event, as the window's close box does, and not through a
        // button.
        dialog->close();
        break;
    case Gesture::ClickNoOrCancel:
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            // Buttons may hold a shortcut mark, so "&No" is compared as "No"; text() returns a
            // copy, and the button keeps its mark. With no matching label nothing is clicked, and
            // the dialog stays open until the watchdog closes it.
            if (button->text().remove(u'&') == u"No" || button->text().remove(u'&') == u"Cancel")
                QTest::mouseClick(button, Qt::LeftButton);
        }
        break;
    }
}

// Types text as key presses carrying it, one character at a time (QTest::keyClicks() takes
// Latin-1 only).
void typeText(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character beyond U+FFFF takes two QChars: U+1F600 is D83D DE00, so length is 2 and
        // both halves go in one key press. A high surrogate at the very end has no partner and is
        // sent alone.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        // A line edit inserts the text the event carries, so the key code need not match the
        // character.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
        // Skips the second half of a pair; the loop's own ++i does the rest. For a pair at 4, i
        // becomes 5 here and 6 at the next round.
        i += length - 1;
    }
}

// Builds the prompt in the form the message box lays out as a table: {"Al"} and {"7"} give "High
// Scores\r\nAl\t\t7\r\n". scores needs at least as many items as names, since at() requires a
// valid index.
QString highScoreTable(const QStringList& names, const QStringList& scores)
{
    QString table = QStringLiteral("High Scores\r\n");
    for (int i = 0; i < names.size(); ++i)
        table += names.at(i) + QStringLiteral("\t\t") + scores.at(i) + QStringLiteral("\r\n");
    return table;
}

} // namespace

// Stands outside the unnamed namespace because the macro specializes a Qt template, which has to
// happen at global scope.
Q_DECLARE_METATYPE(Gesture)

class tst_Dialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void messageBoxAnswers_data();
    void messageBoxAnswers();
    void messageBoxShowsPromptAndTitleWithoutIcon();
    void inputBoxReturnsTheTypedText_data();
    void inputBoxReturnsTheTypedText();
    void inputBoxTakesAVeryLongName();
    void inputBoxCancelledGivesEmptyText_data();
    void inputBoxCancelledGivesEmptyText();
    void tableLinesUpNamesAndScores();
    void tableKeepsScoresInViewBesideAVeryLongName();
    void tableShowsNamesAsPlainText();

private:
    // One timer serves all the tests in turn, so a connection made for one would still be there in
    // the next if cleanup() did not drop it.
    QTimer m_watchdog;
};

void tst_Dialogs::init()
{
    // A dialog the test failed to close would hang the run: close it and let the checks fail.
    m_watchdog.setSingleShot(true);
    m_watchdog.callOnTimeout([] {
        // Closing the dialog lets the blocked call return, so the test function goes on to its
        // checks.
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            qWarning("closing a dialog the test left open");
            dialog->close();
        }
    });
    // Covers the whole test function, or one data row of it, and not each dialog separately.
    m_watchdog.start(10000);
}

void tst_Dialogs::cleanup()
{
    m_watchdog.stop();
    // init() connects a new handler each time; without this they would pile up on the shared
    // timer.
    m_watchdog.disconnect();
}

void tst_Dialogs::messageBoxAnswers_data()
{
    QTest::addColumn<MessageButtons>("buttons");
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<MessageAnswer>("answer");
    QTest::newRow("question, Enter") << MessageButtons::YesNo << Gesture::Enter << MessageAnswer::Yes;
    QTest::newRow("question, keypad Enter") << MessageButtons::YesNo << Gesture::KeypadEnter << MessageAnswer::Yes;
    // Every way out of the question other than Yes has to count as No.
    QTest::newRow("question, Escape") << MessageButtons::YesNo << Gesture::Escape << MessageAnswer::No;
    QTest::newRow("question, close box") << MessageButtons::YesNo << Gesture::CloseBox << MessageAnswer::No;
    QTest::newRow("question, No clicked") << MessageButtons::YesNo << Gesture::ClickNoOrCancel << MessageAnswer::No;
    QTest::newRow("OK box, Enter") << MessageButtons::Ok << Gesture::Enter << MessageAnswer::Ok;
    // With a single button there is a single answer, so Escape and the close box give Ok too.
    QTest::newRow("OK box, Escape") << MessageButtons::Ok << Gesture::Escape << MessageAnswer::Ok;
    QTest::newRow("OK box, close box") << MessageButtons::Ok << Gesture::CloseBox << MessageAnswer::Ok;
}

void tst_Dialogs::messageBoxAnswers()
{
    QFETCH(MessageButtons, buttons);
    QFETCH(Gesture, gesture);
    QFETCH(MessageAnswer, answer);
    QtDialogs dialogs;
    bool shown = false;
    // Capturing by reference works because the callback runs while messageBox() below is still on
    // this function's stack.
    whenDialogShows([&](QWidget* dialog) {
        shown = true;
        perform(dialog, gesture);
    });
    QCOMPARE(dialogs.messageBox(QStringLiteral("Play Again?"), QStringLiteral("Another Game?"), buttons), answer);
    // Without this, a messageBox() that returned the right answer without showing anything would
    // pass.
    QVERIFY(shown);
}

void tst_Dialogs::messageBoxShowsPromptAndTitleWithoutIcon()
{
    QWidget window;
    window.show();
    QtDialogs dialogs(&window);
    QString title;
    QString text;
    QString shownPrompt;
    QStringList buttonTexts;
    QString focusedButton;
    bool modalOverWindow = false;
    bool hasPicture = false;
    whenDialogShows([&](QWidget* dialog) {
        title = dialog->windowTitle();
        // Read by property name, so the test does not depend on the dialog's class; a missing
        // property gives an empty string and fails the check below.
        text = dialog->property("text").toString();
        modalOverWindow = dialog->isModal() && dialog->parentWidget() == &window;
        if (auto* prompt = dialog->findChild<QLabel*>(QStringLiteral("prompt")))
            shownPrompt = prompt->text();
        // Looks at every label, not just the prompt, since an icon would sit in a label of its
        // own. A label holding text has a null pixmap.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            hasPicture = hasPicture || !label->pixmap().isNull();
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            buttonTexts << button->text().remove(u'&');
        if (auto* focus = qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
            focusedButton = focus->text().remove(u'&');
        QTest::keyClick(keyTarget(dialog), Qt::Key_Escape);
    });
    dialogs.messageBox(QStringLiteral("Play Again?"), QStringLiteral("Another Game?"), MessageButtons::YesNo);

    QCOMPARE(title, QStringLiteral("Another Game?"));
    QCOMPARE(text, QStringLiteral("Play Again?"));
    QCOMPARE(shownPrompt, QStringLiteral("Play Again?"));
    QVERIFY(modalOverWindow);
    QVERIFY(!hasPicture);
    // The order of the buttons is not under test, so they are sorted before comparing.
    buttonTexts.sort();
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    QCOMPARE(buttonTexts, (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
    QCOMPARE(focusedButton, QStringLiteral("Yes"));
}

void tst_Dialogs::inputBoxReturnsTheTypedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("plain") << QStringLiteral("Ann");
    // Leading, doubled and trailing spaces would expose any trimming or simplifying of the name.
    QTest::newRow("spaces kept") << QStringLiteral("  Ann  Lee  ");
    QTest::newRow("non-ASCII letters") << QStringLiteral("Zoë Łódź 名前 \U0001F600");
    QTest::newRow("markup and INI syntax") << QStringLiteral("<b>x</b> [a]=b; \"c\" \\ , @");
}

void tst_Dialogs::inputBoxReturnsTheTypedText()
{
    QFETCH(QString, typed);
    QtDialogs dialogs;
    QString prompt;
    QString title;
    // A marker and not an empty string, so that a dialog without a line edit fails the last check
    // instead of looking like an empty field.
    QString startingText = QStringLiteral("(no field)");
    whenDialogShows([&](QWidget* dialog) {
        title = dialog->windowTitle();
        if (auto* input = qobject_cast<QInputDialog*>(dialog))
            prompt = input->labelText();
        if (auto* field = dialog->findChild<QLineEdit*>()) {
            startingText = field->text();
            typeText(field, typed);
        }
        QTest::keyClick(keyTarget(dialog), Qt::Key_Return);
    });
    QCOMPARE(dialogs.inputBox(QStringLiteral("Enter your name"), QStringLiteral("New High Score!")), typed);
    QCOMPARE(prompt, QStringLiteral("Enter your name"));
    QCOMPARE(title, QStringLiteral("New High Score!"));
    QCOMPARE(startingText, QString());
}

void tst_Dialogs::inputBoxTakesAVeryLongName()
{
    // Beyond QLineEdit's usual limit of 32767 characters.
    const QString name = QString(40000, u'x') + QStringLiteral(" end");
    QtDialogs dialogs;
    whenDialogShows([&](QWidget* dialog) {
        // insert() obeys the field's maximum length as typing does, so a field left at the usual
        // limit would cut the name; it also spares 40004 key presses.
        if (auto* field = dialog->findChild<QLineEdit*>())
            field->insert(name);
        QTest::keyClick(keyTarget(dialog), Qt::Key_Return);
    });
    const QString result = dialogs.inputBox(QStringLiteral("Enter your name"), QStringLiteral("New High Score!"));
    // Compared first so that a cut name is reported as two short numbers and not as two huge
    // strings.
    QCOMPARE(result.size(), name.size());
    QCOMPARE(result, name);
}

void tst_Dialogs::inputBoxCancelledGivesEmptyText_data()
{
    QTest::addColumn<Gesture>("gesture");
    QTest::newRow("Escape") << Gesture::Escape;
    QTest::newRow("Cancel clicked") << Gesture::ClickNoOrCancel;
    QTest::newRow("close box") << Gesture::CloseBox;
}

void tst_Dialogs::inputBoxCancelledGivesEmptyText()
{
    QFETCH(Gesture, gesture);
    QtDialogs dialogs;
    bool typed = false;
    whenDialogShows([&](QWidget* dialog) {
        if (auto* field = dialog->findChild<QLineEdit*>()) {
            typeText(field, QStringLiteral("Ann"));
            // Proves there was text to throw away; otherwise an empty result would say nothing
            // about cancelling.
            typed = field->text() == u"Ann";
        }
        perform(dialog, gesture);
    });
    // A null and an empty QString compare equal, so either one passes.
    QCOMPARE(dialogs.inputBox(QStringLiteral("Enter your name"), QStringLiteral("New High Score!")), QString());
    QVERIFY(typed);
}

void tst_Dialogs::tableLinesUpNamesAndScores()
{
    // These names make splitting a row hard: "ends in a tab\t" with score 3 becomes "ends in a
    // tab\t\t\t3". Cutting at the first two tabs would move the third into the score, so the cut
    // must be at the last two. The empty name gives a row that begins with the separator.
    const QStringList names = {QStringLiteral("Maximilian Alexander von Kestrune the Third"), QStringLiteral("Al"),
                               QString(), QStringLiteral("Tab\tinside"), QStringLiteral("ends in a tab\t"),
                               QStringLiteral("None")};
    const QStringList scores = {QStringLiteral("32767"), QStringLiteral("5"), QStringLiteral("0"),
                                QStringLiteral("-12"), QStringLiteral("3"), QStringLiteral("0")};
    const QString table = highScoreTable(names, scores);

    QtDialogs dialogs;
    QString text;
    QString heading;
    QStringList shownNames;
    QStringList shownScores;
    QList<QRect> nameBoxes;
    QList<QRect> scoreBoxes;
    QList<int> nameWidths;
    whenDialogShows([&](QWidget* dialog) {
        text = dialog->property("text").toString();
        if (auto* line = dialog->findChild<QLabel*>(QStringLiteral("line")))
            heading = line->text();
        // The order in which the labels are found has to be the order of the rows, as the lists
        // are compared item by item below.
        for (QLabel* label : dialog->findChildren<QLabel*>(QStringLiteral("name"))) {
            shownNames << label->text();
            // Mapped to the dialog so that boxes can be compared even if the labels have different
            // parents.
            nameBoxes << QRect(label->mapTo(dialog, QPoint(0, 0)), label->size());
            nameWidths << label->fontMetrics().horizontalAdvance(label->text());
        }
        for (QLabel* label : dialog->findChildren<QLabel*>(QStringLiteral("score"))) {
            shownScores << label->text();
            scoreBoxes << QRect(label->mapTo(dialog, QPoint(0, 0)), label->size());
        }
        QTest::keyClick(keyTarget(dialog), Qt::Key_Return);
    });
    QCOMPARE(dialogs.messageBox(table, QStringLiteral("High Scores"), MessageButtons::Ok), MessageAnswer::Ok);

    QCOMPARE(text, table);
    QCOMPARE(heading, QStringLiteral("High Scores"));
    // This check and the next also guard the loop: QCOMPARE leaves the function on a mismatch, so
    // at(row) stays within the lists.
    QCOMPARE(shownNames, names);
    QCOMPARE(shownScores, scores);
    for (int row = 0; row < names.size(); ++row) {
        // One column of scores, right of every name, each beside its own name.
        QCOMPARE(scoreBoxes.at(row).left(), scoreBoxes.first().left());
        // QRect::right() is the last pixel inside, left + width - 1: a name at 10 with width 50
        // ends at 59, and a score starting at 60 passes.
        QVERIFY2(nameBoxes.at(row).right() < scoreBoxes.at(row).left(), qPrintable(names.at(row)));
        // A box narrower than its text would mean a name that is cut off.
        QVERIFY2(nameBoxes.at(row).width() >= nameWidths.at(row), qPrintable(names.at(row)));
        QCOMPARE(nameBoxes.at(row).center().y(), scoreBoxes.at(row).center().y());
        if (row > 0)
            QVERIFY(nameBoxes.at(row).top() > nameBoxes.at(row - 1).top());
    }
}

void tst_Dialogs::tableKeepsScoresInViewBesideAVeryLongName()
{
    // Far wider than a screen, so the table cannot simply grow to fit it.
    const QString longName = QString(10000, u'w');
    const QString table = highScoreTable({QStringLiteral("Al"), longName}, {QStringLiteral("7"), QStringLiteral("3")});
    QtDialogs dialogs;
    QRect screen;
    QRect dialogBox;
    QList<QRect> scoreBoxes;
    QString tooltip;
    whenDialogShows([&](QWidget* dialog) {
        screen = dialog->screen()->availableGeometry();
        dialogBox = QRect(QPoint(0, 0), dialog->size());
        for (QLabel* label : dialog->findChildren<QLabel*>(QStringLiteral("score"))) {
            // Where the label shows, clipped by the table's viewport, in the dialog's terms.
            const QWidget* viewport = label->parentWidget()->parentWidget();
            // The intersection is empty when the label is scrolled right out: in a viewport 400
            // wide, a label starting at 500 leaves nothing, and the check below fails.
            const QRect shown = QRect(label->mapTo(viewport, QPoint(0, 0)), label->size()) & viewport->rect();
            scoreBoxes << QRect(viewport->mapTo(dialog, shown.topLeft()), shown.size());
        }
        const QList<QLabel*> names = dialog->findChildren<QLabel*>(QStringLiteral("name"));
        // The count is checked first because last() must not be called on an empty list; the
        // tooltip then stays empty and fails below.
        if (names.size() == 2)
            tooltip = names.last()->toolTip();
        QTest::keyClick(keyTarget(dialog), Qt::Key_Return);
    });
    dialogs.messageBox(table, QStringLiteral("High Scores"), MessageButtons::Ok);

    QVERIFY2(dialogBox.width() <= screen.width(), qPrintable(QString::number(dialogBox.width())));
    // Without this, a table with no score labels would pass, as the loop would have nothing to
    // check.
    QCOMPARE(scoreBoxes.size(), 2);
    for (const QRect& score : scoreBoxes)
        QVERIFY2(!score.isEmpty() && dialogBox.contains(score), "a score is out of view");
    // The name cannot be shown whole, so its tooltip has to hold all of it.
    QCOMPARE(tooltip, longName);
}

void tst_Dialogs::tableShowsNamesAsPlainText()
{
    const QString markup = QStringLiteral("<b>x</b> &amp; <i>y</i>");
    QtDialogs dialogs;
    QString shown;
    int shownWidth = 0;
    int literalWidth = 0;
    whenDialogShows([&](QWidget* dialog) {
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("name"))) {
            shown = label->text();
            // The size hint depends on how the label reads its text, which text() does not reveal.
            shownWidth = label->sizeHint().width();
            literalWidth = label->fontMetrics().horizontalAdvance(markup);
        }
        QTest::keyClick(keyTarget(dialog), Qt::Key_Return);
    });
    dialogs.messageBox(highScoreTable({markup}, {QStringLiteral("1")}), QStringLiteral("High Scores"),
                       MessageButtons::Ok);
    // Passes for rich text as well, since text() returns the string as it was set; the width check
    // below tells the two apart.
    QCOMPARE(shown, markup);
    // Read as rich text it would show as "x & y", far narrower than the characters themselves.
    QVERIFY2(shownWidth >= literalWidth, qPrintable(QStringLiteral("%1 < %2").arg(shownWidth).arg(literalWidth)));
}

// Creates the QApplication that widgets need. The moc file is included after it because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_Dialogs)
#include "tst_dialogs.moc"
