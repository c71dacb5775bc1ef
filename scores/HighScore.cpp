// The ten-slot high-score table, read afresh from the settings store at every game over.

#include "game/Game.h"
#include "scores/HighScoreTable.h"
#include "scores/StoredScore.h"

#include <array>

namespace {

using namespace HighScoreTable;
constexpr Int16 NoSlot = 12;

const QString LineEnd = QStringLiteral("\r\n");

} // namespace

void Game::HighScore()
{
    SettingsStore& store = m_platform.settings;
    std::array<Int16, SlotCount> highscores{};
    std::array<QString, SlotCount> bestplayers;

    Int16 newslot = NoSlot;
    for (int i = 0; i < SlotCount; ++i) {
        const QString key = QString::number(i);
        highscores[i] = storedScoreValue(store.read(Application, ScoresSection, key, QStringLiteral("0")));
        bestplayers[i] = store.read(Application, NamesSection, key, QStringLiteral("None"));
    }
    // The highest slot whose score is below this game's, so the table stays in order.
    for (int i = 0; i < SlotCount; ++i) {
        if (score > highscores[i])
            newslot = static_cast<Int16>(i);
    }

    if (newslot < NoSlot) {
        const QString name = m_platform.dialogs.inputBox(QStringLiteral("Enter your name"),
                                                         QStringLiteral("New High Score!"));
        // Closing the window under the dialog ends the program: nothing is written on the way out.
        if (m_programEnded)
            return;
        const QString key = QString::number(newslot);
        store.write(Application, ScoresSection, key, QString::number(score));
        store.write(Application, NamesSection, key, name);
        highscores[newslot] = score;
        bestplayers[newslot] = name;
    }

    QString table = QStringLiteral("High Scores") + LineEnd;
    for (int k = 0; k < SlotCount; ++k) {
        const int slot = SlotCount - 1 - k;
        table += bestplayers[slot] + QLatin1Char('\t') + QLatin1Char('\t') + QString::number(highscores[slot]) + LineEnd;
    }
    m_platform.dialogs.messageBox(table, QStringLiteral("High Scores"), MessageButtons::Ok);
}
