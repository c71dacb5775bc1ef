// The end of a game: tell the player, update the table, and ask for another game.

#include "game/Game.h"

void Game::GameOver()
{
    // Ticks the timer delivers while these dialogs are up must not run a frame or a
    // second game over; the tick checks this.
    m_gameOverRunning = true;
    m_platform.dialogs.messageBox(QStringLiteral("Game Over"), QStringLiteral("You Lose!"), MessageButtons::Ok);
    // The window may be closed under any of these dialogs; the program has then ended.
    if (m_programEnded)
        return;
    HighScore();
    if (m_programEnded)
        return;
    m_platform.window.setTimer1Enabled(false);
    const MessageAnswer answer = m_platform.dialogs.messageBox(
        QStringLiteral("Play Again?"), QStringLiteral("Another Game?"), MessageButtons::YesNo);
    if (m_programEnded)
        return;
    if (answer == MessageAnswer::Yes) {
        init();
        m_platform.window.setTimer1Enabled(true);
        m_gameOverRunning = false;
        return;
    }
    endProgram();
}
