// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 3, 2, 1 in the middle of the screen about to be recorded, so the user
// knows when the picture starts; Escape cancels. The window sits at the
// picker's level, which recordings leave out, and is gone before the first
// picture is taken.

#include "platform/ScreenInfo.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class RecordingCountdown : public QWidget {
public:
    static constexpr int seconds = 3;

    // Shows the countdown on `screen`; `done(true)` once it has run out and
    // the window is hidden, `done(false)` when the user pressed Escape or it
    // was cancelled. Either comes once, on a later turn of the event loop.
    static RecordingCountdown* run(const ScreenInfo& screen, std::function<void(bool go)> done);
    void cancel();
    [[nodiscard]] int remaining() const { return m_remaining; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    RecordingCountdown(const ScreenInfo& screen, std::function<void(bool)> done);
    void step();
    void finish(bool go);

    std::function<void(bool)> m_done;
    QTimer m_timer;
    int m_remaining = seconds;
};
