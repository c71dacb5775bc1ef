// The ten-slot high-score table, read afresh from the settings store at every game over.

#include "game/Game.h"
#include "game/StandardError.h"
#include "scores/HighScoreTable.h"
#include "scores/StoredScore.h"

#include <array>

namespace {

using namespace HighScoreTable;
constexpr Int16 NoSlot = 12;

const QString LineEnd = QStringLiteral("\r\n");

struct Table
{
    std::array<Int16, SlotCount> highscores{};
    std::array<QString, SlotCount> bestplayers;
};

Table readTable(const SettingsEntries& entries)
{
    Table table;
    for (int i = 0; i < SlotCount; ++i) {
        const QString key = QString::number(i);
        table.highscores[i] = storedScoreValue(entries.read(ScoresSection, key, QStringLiteral("0")));
        table.bestplayers[i] = entries.read(NamesSection, key, QStringLiteral("None"));
    }
    return table;
}

// The highest slot whose score is below this game's, so the table stays in order.
Int16 newSlotFor(const Table& table, Int16 score)
{
    Int16 newslot = NoSlot;
    for (int i = 0; i < SlotCount; ++i) {
        if (score > table.highscores[i])
            newslot = static_cast<Int16>(i);
    }
    return newslot;
}

} // namespace

QString HighScoreTable::shownName(const QString& name)
{
    QString shown = name;
    for (QChar& character : shown) {
        switch (character.unicode()) {
        case u'\t':
            character = QChar(0x21E5); // the tab key's arrow
            break;
        case u'\n':
            character = QChar(0x21B5); // the return key's arrow
            break;
        case u'\r':
            character = QChar(0x21E4);
            break;
        default:
            if (isControlCharacter(character.unicode()))
                character = QChar::ReplacementCharacter;
            break;
        }
    }
    return shown;
}

void Game::HighScore()
{
    SettingsStore& store = m_platform.settings;
    Table table = readTable(store.entries(Application));

    if (newSlotFor(table, score) < NoSlot) {
        const QString name = m_platform.dialogs.inputBox(QStringLiteral("Enter your name"),
                                                         QStringLiteral("New High Score!"));
        // Closing the window under the dialog ends the program: nothing is written on the way out.
        if (m_programEnded)
            return;
        // Another copy of the game may have stored a score while the name was typed: the slot
        // is chosen again on the table as stored now, and taken in the same step.
        store.change(Application, [&](SettingsEntries& entries) {
            table = readTable(entries);
            const Int16 newslot = newSlotFor(table, score);
            if (newslot == NoSlot)
                return;
            const QString key = QString::number(newslot);
            entries.write(ScoresSection, key, QString::number(score));
            entries.write(NamesSection, key, name);
            table.highscores[newslot] = score;
            table.bestplayers[newslot] = name;
        });
    }

    QString text = QStringLiteral("High Scores") + LineEnd;
    for (int k = 0; k < SlotCount; ++k) {
        const int slot = SlotCount - 1 - k;
        text += shownName(table.bestplayers[slot]) + QLatin1Char('\t') + QLatin1Char('\t')
            + QString::number(table.highscores[slot]) + LineEnd;
    }
    m_platform.dialogs.messageBox(text, QStringLiteral("High Scores"), MessageButtons::Ok);
}
