// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one video player window of the run: a row of buttons (open another
// file, play, stop, playback speed, open the recordings folder) above a
// player view. It is made by the first show() and kept afterwards; closing it
// pauses the movie.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class PlayerView;
class QComboBox;
class QPushButton;
class QWidget;

class PlayerWindowController : public QObject {
    Q_OBJECT
public:
    // Makes the shared window on first use, loads `file` into it and brings it
    // to the front; `opened` hears whether it plays (PlayerView::load).
    static void show(const QString& file, std::function<void(const std::optional<QString>& problem)> opened = {});
    // The shared controller, or nullptr before the first show().
    [[nodiscard]] static PlayerWindowController* shared();

    [[nodiscard]] QWidget* window() const { return m_window; }
    [[nodiscard]] PlayerView* playerView() const { return m_playerView; }
    [[nodiscard]] QComboBox* speedPopup() const { return m_speedPopup; }
    // The rate of the speed pop-up's choice.
    [[nodiscard]] float selectedSpeed() const;

    // The row's actions.
    void openOther();
    void play();
    void stopPlaying();
    // The user chose the speed at `index`: the default rate from now on, and
    // the rate at once while playing.
    void speedChosen(int index);
    void openFolder();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PlayerWindowController();
    void load(const QString& file, std::function<void(const std::optional<QString>& problem)> opened = {});
    void setTexts();

    QWidget* m_window = nullptr;
    QWidget* m_row = nullptr;
    PlayerView* m_playerView = nullptr;
    QComboBox* m_speedPopup = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_folderButton = nullptr;
    QString m_file;
};
