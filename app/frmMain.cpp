#include "app/frmMain.h"

#include "app/QtDialogs.h"
#include "app/WindowManagerAnswers.h"
#include "app/WindowPlacement.h"
#include "gfx/CanvasPainter.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <filesystem>
#include <system_error>

frmMain::frmMain(SoundPlayer& sound, SettingsStore& settings, RandomSource& random, Dialogs* dialogs)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_canvas(ClientWidth, ClientHeight)
{
    setWindowTitle(QStringLiteral("Kestrune"));
    setFixedSize(ClientWidth, ClientHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::black);
    setPalette(background);
    QIcon icon;
    for (const char* name : {"icon32-2colour", "icon32-16colour", "icon16-16colour"})
        icon.addPixmap(QPixmap::fromImage(readEmbeddedPng(QStringLiteral(":/assets/%1.png").arg(QLatin1String(name)))));
    setWindowIcon(icon);

    m_picTitle = new QLabel(this);
    m_picTitle->setPixmap(QPixmap::fromImage(loadEmbeddedPicture(QStringLiteral(":/assets/PicTitle.png"))));
    m_picTitle->setGeometry(0, 0, 320, 200);
    m_label1 = new QLabel(QStringLiteral("Press 'Enter' to start"), m_picTitle);
    m_label1->setGeometry(32, 184, 137, 17);
    m_label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label1->setAttribute(Qt::WA_TranslucentBackground);
    QFont labelFont(QStringLiteral("MS Sans Serif"));
    labelFont.setStyleHint(QFont::SansSerif);
    labelFont.setPixelSize(11); // 8.25 points at 96 dots per inch
    labelFont.setStyleStrategy(QFont::NoAntialias);
    m_label1->setFont(labelFont);
    // White letters straight over the picture; a palette does it without a style sheet engine.
    QPalette white = m_label1->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_label1->setPalette(white);

    m_timer1.setTimerType(Qt::PreciseTimer);
    m_timer1.setInterval(50);
    connect(&m_timer1, &QTimer::timeout, this, [this] { m_game->Timer1_Timer(); });

    if (!dialogs) {
        m_ownDialogs = std::make_unique<QtDialogs>(this);
        dialogs = m_ownDialogs.get();
    }
    m_game = std::make_unique<Game>(m_canvas, m_sprites, Platform{*this, sound, *dialogs, settings, random});
    m_game->Load();
    centreOnScreen();

    create();
    m_windowManagerAnswers = std::make_unique<WindowManagerAnswers>(*this, [this] { centreOnScreen(); });

    if (QGuiApplication::platformName() == QLatin1String("xcb") && KeyRepeats::askForRepeatsWithoutReleases()) {
        m_keyRepeats = std::make_unique<KeyRepeats>(
            [this] { return quint32(internalWinId()); },
            [this](const KeyRepeats::HeldKey& key) { keyWentDown(key.keyCode, key.text); },
            [this] { return QApplication::activeModalWidget() != nullptr || m_game->programEnded(); });
        QCoreApplication::instance()->installNativeEventFilter(m_keyRepeats.get());
    }
}

frmMain::~frmMain() = default;

QByteArray frmMain::programDirectory() const
{
    // The link names the program file in the file system's own bytes. Qt's
    // applicationDirPath() decodes them as UTF-8 and comes back empty for a directory whose
    // name is not.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && program.has_parent_path())
        return QByteArray::fromStdString(program.parent_path().native());
    return QFile::encodeName(QCoreApplication::applicationDirPath());
}

void frmMain::setTimer1Enabled(bool enabled)
{
    if (!enabled) {
        m_timer1.stop();
    } else if (!m_timer1.isActive()) {
        loadSprites();
        m_timer1.start();
    }
}

void frmMain::loadSprites()
{
    // Only the ticks draw sprites, so the title screen need not wait for them: they load as
    // play starts (about a millisecond).
    if (!m_spritesLoaded) {
        m_sprites = Sprites::loadFromResources();
        m_spritesLoaded = true;
    }
}

void frmMain::movePicTitle(double left, double top)
{
    m_picTitle->move(round16(left), round16(top));
}

void frmMain::hidePicTitle()
{
    m_picTitle->hide();
    // The title never comes back; its picture need not stay in memory through the play.
    m_picTitle->clear();
}

void frmMain::present()
{
    // The rest of the window already shows what the canvas holds there.
    update(m_canvas.takeChangedRegion());
}

void frmMain::endProgram()
{
    m_timer1.stop();
    hide();
    QCoreApplication::exit(0);
}

void frmMain::centreOnScreen()
{
    if (const QScreen* screen = this->screen())
        move(centredTopLeft(frameGeometry().size(), screen->availableGeometry()));
}

void frmMain::paintEvent(QPaintEvent* event)
{
    // Whatever the canvas holds right now, also halfway through a frame.
    QPainter painter(this);
    drawCanvas(painter, m_canvas.image(), event->region(), backingStore() ? backingStore()->paintDevice() : nullptr);
}

Int16 frmMain::virtualKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyCode::Enter;
    case Qt::Key_Escape:
        return KeyCode::Escape;
    case Qt::Key_Space:
        return KeyCode::Space;
    case Qt::Key_Left:
        return KeyCode::Left;
    case Qt::Key_Up:
        return KeyCode::Up;
    case Qt::Key_Right:
        return KeyCode::Right;
    case Qt::Key_Down:
        return KeyCode::Down;
    default:
        break;
    }
    // Letters and digits keep their codes; everything else is a key the game ignores. Qt's
    // own codes cannot pass through: '%' shares the left arrow's number.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<Int16>(qtKey);
    return 0;
}

void frmMain::keyPressEvent(QKeyEvent* event)
{
    // An automatic repeat arrives here, or through m_keyRepeats, as one more key-down.
    const Int16 keyCode = virtualKeyCode(event->key());
    if (m_keyRepeats)
        m_keyRepeats->pressed(event->nativeScanCode(), keyCode, event->text());
    keyWentDown(keyCode, event->text());
}

void frmMain::keyWentDown(Int16 keyCode, const QString& text)
{
    m_game->KeyDown(keyCode);
    if (m_game->programEnded())
        return;
    if (makesCharacter(text))
        m_game->KeyPress(static_cast<Int16>(text.at(0).unicode()));
}

bool frmMain::makesCharacter(const QString& text)
{
    // Qt gives Delete the text U+007F; on the desktops the game comes from it makes no character.
    return !text.isEmpty() && text != QStringView(u"\x7f");
}

void frmMain::keyReleaseEvent(QKeyEvent* event)
{
    // X11 pairs each automatic repeat with a release; only the real release clears a flag.
    if (event->isAutoRepeat())
        return;
    m_game->KeyUp(virtualKeyCode(event->key()));
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // A tool window does not end the program on its own when it closes.
    event->accept();
    m_game->endProgram();
}
