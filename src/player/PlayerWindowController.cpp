// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/PlayerWindowController.h"

#include "player/OpenVideo.h"
#include "player/PlaybackSpeeds.h"
#include "player/PlayerView.h"
#include "shell/FollowLanguage.h"
#include "shell/Language.h"
#include "shell/OpenURL.h"
#include "shell/TopButton.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr QSize windowSize(960, 620);

// Made by the first show() and kept for the rest of the run; never deleted,
// so it does not outlive the application's own teardown.
PlayerWindowController* sharedController = nullptr;

} // namespace

void PlayerWindowController::show(
    const QString& file, std::function<void(const std::optional<QString>& problem)> opened)
{
    if (!sharedController)
        sharedController = new PlayerWindowController;
    PlayerWindowController& controller = *sharedController;
    controller.load(file, std::move(opened));
    controller.m_window->show();
    controller.m_window->raise();
    controller.m_window->activateWindow();
}

PlayerWindowController* PlayerWindowController::shared()
{
    return sharedController;
}

PlayerWindowController::PlayerWindowController()
    : m_window(new QWidget)
{
    m_window->setObjectName("playerWindow");
    m_window->setWindowFlags(Qt::Window);
    m_window->installEventFilter(this);

    m_row = new QWidget(m_window);
    auto* row = new QHBoxLayout(m_row);
    row->setSpacing(8);
    row->setContentsMargins(10, 8, 10, 8);
    m_openButton = topButton(
        {}, "folder", [this] { openOther(); }, m_row);
    m_playButton = topButton(
        {}, "play.fill", [this] { play(); }, m_row);
    m_stopButton = topButton(
        {}, "stop.fill", [this] { stopPlaying(); }, m_row);
    m_speedPopup = new QComboBox(m_row);
    for (const float speed : playbackSpeeds)
        m_speedPopup->addItem({}, speed);
    m_speedPopup->setCurrentIndex(normalSpeedIndex);
    connect(m_speedPopup, &QComboBox::activated, this, &PlayerWindowController::speedChosen);
    m_folderButton = topButton(
        {}, "folder.badge.gearshape", [this] { openFolder(); }, m_row);
    for (QWidget* control :
        std::initializer_list<QWidget*> { m_openButton, m_playButton, m_stopButton, m_speedPopup, m_folderButton }) {
        // Space belongs to the player's play/pause, so the row takes no keyboard focus.
        control->setFocusPolicy(Qt::NoFocus);
        row->addWidget(control);
    }
    row->addStretch(1);
    m_openButton->setObjectName("open");
    m_playButton->setObjectName("play");
    m_stopButton->setObjectName("stop");
    m_speedPopup->setObjectName("speed");
    m_folderButton->setObjectName("openFolder");

    m_playerView = new PlayerView(m_window);
    m_playerView->onFullScreenChanged = [this](bool fullScreen) { m_row->setVisible(!fullScreen); };
    followLanguage(this, [this] { setTexts(); });

    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_row);
    layout->addWidget(m_playerView, 1);

    m_window->resize(windowSize);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), windowSize);
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_playerView->setFocus();
}

void PlayerWindowController::setTexts()
{
    const bool korean = isKorean();
    m_openButton->setText(localized("열기", "Open"));
    m_playButton->setText(localized("재생", "Play"));
    m_stopButton->setText(localized("정지", "Stop"));
    m_folderButton->setText(localized("폴더 열기", "Open folder"));
    for (int index = 0; index < int(playbackSpeeds.size()); ++index)
        m_speedPopup->setItemText(index, speedTitle(playbackSpeeds[size_t(index)], korean));
    m_speedPopup->setToolTip(localized("재생 속도", "Playback speed"));
    if (!m_file.isEmpty())
        m_window->setWindowTitle("Quillmere · " + localized("동영상", "Video") + " · " + QFileInfo(m_file).fileName());
}

// A pop-up without a current entry has index -1, which gives the normal rate.
float PlayerWindowController::selectedSpeed() const
{
    const int index = m_speedPopup->currentIndex();
    return index >= 0 && index < int(playbackSpeeds.size()) ? playbackSpeeds[size_t(index)] : 1.0F;
}

void PlayerWindowController::load(
    const QString& file, std::function<void(const std::optional<QString>& problem)> opened)
{
    m_file = file;
    setTexts();
    m_speedPopup->setCurrentIndex(normalSpeedIndex);
    m_playerView->load(file, std::move(opened));
}

void PlayerWindowController::openOther()
{
    const QString file = chooseMovie(m_window, recordingsFolder());
    // An empty answer leaves the current movie as it is.
    if (!file.isEmpty())
        load(file);
}

void PlayerWindowController::play()
{
    m_playerView->play(selectedSpeed());
}

void PlayerWindowController::stopPlaying()
{
    m_playerView->stop();
}

void PlayerWindowController::speedChosen(int index)
{
    if (index < 0 || index >= int(playbackSpeeds.size()))
        return;
    const float rate = playbackSpeeds[size_t(index)];
    m_playerView->setDefaultRate(rate);
    // PlayerView::play() would start a paused movie, so a speed chosen during a pause only becomes
    // the default rate.
    if (m_playerView->playing())
        m_playerView->play(rate);
}

void PlayerWindowController::openFolder()
{
    // A folder that cannot be made is still asked for; the file manager says what is wrong.
    makeRecordingsFolder();
    openURL(QUrl::fromLocalFile(recordingsFolder()).toString());
}

// Full screen is left before the window closes, so that the next show() finds an ordinary window
// with its row of buttons. The event is passed on, and closing only hides the window: the pointers
// kept here stay valid.
bool PlayerWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        m_playerView->setFullScreen(false);
        m_playerView->pause();
    }
    return QObject::eventFilter(watched, event);
}
