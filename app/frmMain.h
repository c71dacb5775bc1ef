#pragma once
// The game's one window: shows the canvas, carries the title picture, runs Timer1 and
// passes the keyboard on to the game.

#include "app/KeyRepeats.h"
#include "game/Game.h"
#include "game/Platform.h"
#include "gfx/Canvas.h"
#include "gfx/Sprites.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <memory>

class WindowManagerAnswers;

class frmMain final : public QWidget, public Window
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 695;
    static constexpr int ClientHeight = 452;

    // dialogs may be null: the window then shows its own Qt dialogs.
    frmMain(SoundPlayer& sound, SettingsStore& settings, RandomSource& random, Dialogs* dialogs = nullptr);
    ~frmMain() override;

    Game& game() { return *m_game; }
    const Canvas& canvas() const { return m_canvas; }
    QLabel* picTitle() const { return m_picTitle; }
    QTimer& timer1() { return m_timer1; }

    // Window
    double clientWidth() const override { return width(); }
    double clientHeight() const override { return height(); }
    QByteArray programDirectory() const override;
    bool timer1Enabled() const override { return m_timer1.isActive(); }
    void setTimer1Enabled(bool enabled) override;
    void movePicTitle(double left, double top) override;
    void hidePicTitle() override;
    void present() override;
    void endProgram() override;

    // Qt's key to the code the game's handlers compare with; keys the game never looks at give 0.
    static Int16 virtualKeyCode(int qtKey);
    // Whether a key that Qt gives this text makes a character for the game.
    static bool makesCharacter(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The window, frame and all, in the middle of its screen, or where it cannot be, its
    // top-left corner on the screen.
    void centreOnScreen();
    void loadSprites();
    // A key-down and, when the key made one, its character.
    void keyWentDown(Int16 keyCode, const QString& text);

    Canvas m_canvas;
    Sprites m_sprites;
    bool m_spritesLoaded = false;
    std::unique_ptr<Dialogs> m_ownDialogs;
    QTimer m_timer1;
    QLabel* m_picTitle = nullptr;
    QLabel* m_label1 = nullptr;
    std::unique_ptr<Game> m_game;
    std::unique_ptr<KeyRepeats> m_keyRepeats;
    std::unique_ptr<WindowManagerAnswers> m_windowManagerAnswers;
};
