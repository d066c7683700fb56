// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/PlayerView.h"

#include "player/VideoPicture.h"

#include "formats/MovieStreams.h"
#include "platform/SymbolIcons.h"
#include "shell/FollowLanguage.h"
#include "shell/Language.h"

#include <QAudioOutput>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QProxyStyle>
#include <QShortcut>
#include <QShowEvent>
#include <QSlider>
#include <QStackedLayout>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr double symbolSize = 18;
constexpr int volumeSteps = 100;
constexpr int firstPictureCheckMs = 1000;
// Renewals come after 1, 3, 7, 15 and 31 seconds of unbroken playback, because the wait doubles
// from 1 to 16 seconds. After the fifth the sink is left alone.
constexpr int maxPictureRenewals = 5;
const QColor controlTint(240, 240, 240);

QString cannotPlay()
{
    return localized("이 동영상을 재생할 수 없어요", "This video cannot be played");
}

QToolButton* controlButton(const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(int(symbolSize), int(symbolSize)));
    button->setToolTip(tip);
    return button;
}

QLabel* timeLabel(QWidget* parent)
{
    auto* label = new QLabel(playbackTime(0), parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, controlTint);
    label->setPalette(palette);
    // Room for an hour-long time is kept from the start, so the slider beside the label does not
    // change its width when the text grows from 9:59 to 10:00.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("0:00:00"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A left click on the seek track puts the knob there, as a drag would (most
// styles step a page towards the click instead).
class JumpToClickStyle : public QProxyStyle {
public:
    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// Fractions of a second are dropped and negative times count as 0. 65000 ms gives "1:05"; 3725000
// ms is 3725 seconds, so 1 hour, 62 % 60 = 2 minutes and 5 seconds, "1:02:05".
QString playbackTime(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString rest = QString::number(seconds % 60).rightJustified(2, '0');
    if (hours > 0)
        return QString("%1:%2:%3").arg(hours).arg(QString::number(minutes).rightJustified(2, '0'), rest);
    return QString("%1:%2").arg(minutes).arg(rest);
}

PlayerView::PlayerView(QWidget* parent)
    : QWidget(parent)
    , m_audio(new QAudioOutput(this))
    , m_picture(new VideoPicture(this))
    , m_error(new QLabel(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    dark.setColor(QPalette::WindowText, controlTint);
    setPalette(dark);

    m_error->setObjectName("playerError");
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    QFont errorFont = m_error->font();
    errorFont.setPointSizeF(errorFont.pointSizeF() * 1.3);
    m_error->setFont(errorFont);

    auto* screen = new QWidget(this);
    m_screen = new QStackedLayout(screen);
    m_screen->addWidget(m_picture);
    m_screen->addWidget(m_error);
    m_picture->installEventFilter(this);

    // The video output starts on the main thread while the movie prerolls; when the main thread
    // was busy at that moment, Qt 6.4 gives up on it and no frame ever comes. A second of
    // playback without a frame gets a new sink. On a loaded machine a first frame can also just
    // be slow, or the new sink meet a busy thread again, so each later check waits twice as long.
    m_pictureCheck.setInterval(firstPictureCheckMs);
    connect(&m_pictureCheck, &QTimer::timeout, this, [this] {
        if (!playing() || !m_player->hasVideo())
            return;
        if (m_picture->framesReceived() == 0 && m_pictureRenewals < maxPictureRenewals) {
            ++m_pictureRenewals;
            m_pictureCheck.setInterval(m_pictureCheck.interval() * 2);
            m_player->setVideoSink(m_picture->renewSink());
        }
    });

    m_playButton = controlButton({}, this);
    followLanguage(m_playButton, &QToolButton::setToolTip, "재생/일시 정지", "Play/Pause");
    m_playButton->setObjectName("playPause");
    connect(m_playButton, &QToolButton::clicked, this, &PlayerView::togglePlay);

    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setObjectName("position");
    m_position->setFocusPolicy(Qt::NoFocus);
    auto* jumping = new JumpToClickStyle;
    jumping->setParent(m_position);
    m_position->setStyle(jumping);
    m_position->setRange(0, 0);
    m_elapsed = timeLabel(this);
    m_elapsed->setObjectName("elapsed");
    m_total = timeLabel(this);
    m_total->setObjectName("total");
    // Seeks while the knob is dragged; the player's own position updates wait until it is let go.
    connect(m_position, &QSlider::sliderMoved, this, [this](int position) {
        if (m_player)
            m_player->setPosition(position);
    });
    // A click on the track without a drag seeks when it is let go.
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        if (m_player)
            m_player->setPosition(m_position->sliderPosition());
    });
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        if (m_player && action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
            m_player->setPosition(m_position->sliderPosition());
    });

    m_muteButton = controlButton({}, this);
    m_muteButton->setObjectName("mute");
    connect(m_muteButton, &QToolButton::clicked, this, [this] { m_audio->setMuted(!m_audio->isMuted()); });
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName("volume");
    m_volume->setFocusPolicy(Qt::NoFocus);
    m_volume->setRange(0, volumeSteps);
    m_volume->setFixedWidth(90);
    followLanguage(m_volume, &QSlider::setToolTip, "음량", "Volume");
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        m_audio->setVolume(float(value) / volumeSteps);
        if (value > 0 && m_audio->isMuted())
            m_audio->setMuted(false);
    });

    m_fullScreenButton = controlButton({}, this);
    m_fullScreenButton->setObjectName("fullScreen");
    connect(m_fullScreenButton, &QToolButton::clicked, this, [this] { setFullScreen(!m_fullScreen); });

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(8, 4, 8, 6);
    controls->setSpacing(6);
    controls->addWidget(m_playButton);
    controls->addWidget(m_elapsed);
    controls->addWidget(m_position, 1);
    controls->addWidget(m_total);
    controls->addWidget(m_muteButton);
    controls->addWidget(m_volume);
    controls->addWidget(m_fullScreenButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(screen, 1);
    layout->addLayout(controls);

    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, &PlayerView::togglePlay);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_fullScreen)
            setFullScreen(false);
    });

    connect(m_audio, &QAudioOutput::volumeChanged, this, &PlayerView::updateVolume);
    connect(m_audio, &QAudioOutput::mutedChanged, this, &PlayerView::updateVolume);

    m_volume->setValue(int(m_audio->volume() * volumeSteps + 0.5F));
    updatePlayButton();
    m_fullScreenButton->setIcon(SymbolIcons::icon("arrow.up.left.and.arrow.down.right", symbolSize, controlTint));
    followLanguage(this, [this] {
        updateVolume();
        showFullScreenTip();
        if (!m_error->text().isEmpty())
            showErrorText();
    });
}

// Stopped while the controls still exist, because the change of state calls updatePlayButton.
PlayerView::~PlayerView()
{
    if (m_player)
        m_player->stop();
}

void PlayerView::load(const QString& file, std::function<void(const std::optional<QString>& problem)> opened)
{
    tellOpened(std::nullopt);
    m_opened = std::move(opened);
    // A new player for every file: one that failed on a file keeps reporting that failure.
    if (m_player) {
        m_player->stop();
        m_player->disconnect(this);
        m_player->setVideoOutput(nullptr);
        m_player->setAudioOutput(nullptr);
        m_player->deleteLater();
    }
    m_player = new QMediaPlayer(this);
    m_player->setAudioOutput(m_audio);
    m_player->setVideoSink(m_picture->renewSink());
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this] {
        updatePlayButton();
        if (playing())
            m_pictureCheck.start();
        else
            m_pictureCheck.stop();
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        m_position->setRange(0, int(duration));
        updateTimes();
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (!m_position->isSliderDown())
            m_position->setValue(int(position));
        updateTimes();
        // Playing on: a file whose header reads but whose data is cut off never gets here.
        if (position > 0)
            tellOpened(std::nullopt);
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError)
            showError();
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        // A movie whose picture no installed decoder reads would play its sound over black, with
        // only a warning on the console; it is one that cannot be played.
        const bool pictureLost
            = status == QMediaPlayer::LoadedMedia && !m_player->hasVideo() && MovieStreams::hasVideo(m_file);
        if (status == QMediaPlayer::InvalidMedia || pictureLost)
            showError();
        else if (status == QMediaPlayer::EndOfMedia)
            tellOpened(std::nullopt);
    });

    m_file = file;
    m_pictureRenewals = 0;
    m_pictureCheck.setInterval(firstPictureCheckMs);
    m_error->clear();
    m_picture->clear();
    m_screen->setCurrentWidget(m_picture);
    m_defaultRate = 1.0F;
    m_position->setRange(0, 0);
    updateTimes();
    m_player->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    play(1.0F);
}

// The rate holds for this start only and is not stored. After play(2) and a pause, togglePlay
// resumes at m_defaultRate, which load sets to 1.
void PlayerView::play(float rate)
{
    if (!m_player || !m_error->text().isEmpty())
        return;
    m_player->setPlaybackRate(rate);
    m_player->play();
}

void PlayerView::pause()
{
    if (m_player && m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
}

// Pauses and rewinds instead of stopping the player, so the movie stays loaded and ready at its
// start.
void PlayerView::stop()
{
    if (!m_player || !m_error->text().isEmpty())
        return;
    m_player->pause();
    m_player->setPosition(0);
}

void PlayerView::togglePlay()
{
    if (playing())
        pause();
    else
        play(m_defaultRate);
}

bool PlayerView::playing() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

void PlayerView::setFullScreen(bool fullScreen)
{
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    if (onFullScreenChanged)
        onFullScreenChanged(fullScreen);
    if (fullScreen)
        window()->showFullScreen();
    else
        window()->showNormal();
    m_fullScreenButton->setIcon(
        SymbolIcons::icon(fullScreen ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right",
            symbolSize, controlTint));
    showFullScreenTip();
}

void PlayerView::showFullScreenTip()
{
    m_fullScreenButton->setToolTip(
        m_fullScreen ? localized("전체 화면 끝내기", "Exit full screen") : localized("전체 화면", "Full screen"));
}

QString PlayerView::errorText() const
{
    return m_error->text();
}

bool PlayerView::eventFilter(QObject* watched, QEvent* event)
{
    // The double click is used up here; everything else goes on to the picture widget.
    if (watched == m_picture && event->type() == QEvent::MouseButtonDblClick) {
        setFullScreen(!m_fullScreen);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerView::showErrorText()
{
    m_error->setText(cannotPlay() + "\n\n" + QFileInfo(m_file).fileName());
}

void PlayerView::showError()
{
    // The player reports one failure several times; the first one shows the message.
    if (!m_error->text().isEmpty())
        return;
    showErrorText();
    m_screen->setCurrentWidget(m_error);
    m_player->stop();
    updatePlayButton();
    tellOpened(cannotPlay());
}

void PlayerView::tellOpened(const std::optional<QString>& problem)
{
    if (m_opened)
        std::exchange(m_opened, {})(problem);
}

void PlayerView::updatePlayButton()
{
    m_playButton->setIcon(SymbolIcons::icon(playing() ? "pause.fill" : "play.fill", symbolSize, controlTint));
    m_playButton->setEnabled(m_error->text().isEmpty());
}

void PlayerView::updateTimes()
{
    // While the knob is held, the elapsed time shows where it would land instead of where the
    // movie is. Before the first load the slider stands in for the missing player.
    const qint64 position
        = m_position->isSliderDown() || !m_player ? m_position->sliderPosition() : m_player->position();
    m_elapsed->setText(playbackTime(position));
    m_total->setText(playbackTime(m_player ? m_player->duration() : 0));
}

void PlayerView::updateVolume()
{
    const bool silent = m_audio->isMuted() || m_audio->volume() <= 0;
    m_muteButton->setIcon(
        SymbolIcons::icon(silent ? "speaker.slash.fill" : "speaker.wave.2.fill", symbolSize, controlTint));
    m_muteButton->setToolTip(silent ? localized("소리 켜기", "Unmute") : localized("소리 끄기", "Mute"));
    const int steps = int(m_audio->volume() * volumeSteps + 0.5F);
    if (m_volume->value() != steps) {
        // Without the blocker the slider would write its rounded step back, turning 0.507 into
        // 0.51, and any step above 0 would end muting.
        const QSignalBlocker quiet(m_volume);
        m_volume->setValue(steps);
    }
}
