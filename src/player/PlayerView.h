// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A movie with the controls a user expects of a player: play/pause, a
// position slider with the elapsed and total time that seeks while dragging,
// volume with mute and full screen (a button or a double click; Escape
// leaves). Space toggles playback anywhere in the window. A file that cannot
// be played shows a message in place of the picture.

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QStackedLayout;
class QToolButton;
class VideoPicture;

// "1:05", "12:00", "1:02:03": minutes and seconds, hours only when there are any.
[[nodiscard]] QString playbackTime(qint64 milliseconds);

class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(QWidget* parent = nullptr);
    ~PlayerView() override;

    // Called when full screen is entered (true) or left (false); the owner
    // hides what should not show around the movie.
    std::function<void(bool)> onFullScreenChanged;

    // Replaces the movie with `file`, clears an earlier error, sets the default
    // rate back to 1 and starts playing. `opened` hears once whether the file
    // plays: no problem once playback moves on, the message shown when it
    // cannot be played (also when another file takes its place first: nothing then).
    void load(const QString& file, std::function<void(const std::optional<QString>& problem)> opened = {});
    void play(float rate);
    void pause();
    // Pauses and returns to the first frame.
    void stop();
    // What the view's own play control and Space do: play at the default rate, or pause.
    void togglePlay();
    // The rate at which the view's own play control starts playback.
    void setDefaultRate(float rate) { m_defaultRate = rate; }
    [[nodiscard]] float defaultRate() const { return m_defaultRate; }
    [[nodiscard]] bool playing() const;

    void setFullScreen(bool fullScreen);
    [[nodiscard]] bool fullScreen() const { return m_fullScreen; }

    // The player of the current file; nullptr before the first load.
    [[nodiscard]] QMediaPlayer* player() const { return m_player; }
    [[nodiscard]] QAudioOutput* audio() const { return m_audio; }
    [[nodiscard]] VideoPicture* picture() const { return m_picture; }
    // The message shown in place of the movie, empty while none is shown.
    [[nodiscard]] QString errorText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showError();
    void tellOpened(const std::optional<QString>& problem);
    // Texts that depend on a state, in the current language.
    void showErrorText();
    void showFullScreenTip();
    void updatePlayButton();
    void updateTimes();
    void updateVolume();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    VideoPicture* m_picture = nullptr;
    QLabel* m_error = nullptr;
    QStackedLayout* m_screen = nullptr;
    QToolButton* m_playButton = nullptr;
    QSlider* m_position = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_total = nullptr;
    QToolButton* m_muteButton = nullptr;
    QSlider* m_volume = nullptr;
    QToolButton* m_fullScreenButton = nullptr;
    QString m_file;
    std::function<void(const std::optional<QString>&)> m_opened;
    float m_defaultRate = 1.0F;
    bool m_fullScreen = false;
    QTimer m_pictureCheck;
    int m_pictureRenewals = 0;
};
