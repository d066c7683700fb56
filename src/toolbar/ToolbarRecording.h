// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the toolbar needs of the screen recording, which lives in a folder
// above it; the recording controller implements it.

#include "platform/ScreenInfo.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The setting that shows 3, 2, 1 on screen before a recording starts, on by
// default; the record menu switches it.
inline constexpr char recordingCountdownKey[] = "recording.countdown";
// The setting that draws a ring at every click into recordings, off by default.
inline constexpr char recordingClicksKey[] = "recording.showClicks";

// How an action on the recording ended, for one who waits on it (a command):
// done, with a note or, after a stop, the saved video's path; or not done,
// with the reason the user was shown, in the user's language.
struct RecordingOutcome {
    bool done = false;
    QString message;

    bool operator==(const RecordingOutcome&) const = default;
};
using RecordingReply = std::function<void(const RecordingOutcome&)>;

class ToolbarRecording {
public:
    virtual ~ToolbarRecording() = default;

    [[nodiscard]] virtual bool isRecording() const = 0;
    [[nodiscard]] virtual bool isPaused() const = 0;
    // The running recording's pictures hold the toolbar (the desktop shares the whole monitor):
    // the bar then keeps to its folded start button, opening only under the mouse.
    [[nodiscard]] virtual bool toolbarInPicture() const { return false; }
    // Begins a recording of the screen (or of `region`, in the screen's own
    // y-up points), leaving the `exclude` windows out. `told` hears once the
    // first part is being written, or why the recording did not start.
    virtual void start(const ScreenInfo& screen, bool microphone, const std::vector<quint32>& exclude,
        const std::optional<QRectF>& region, RecordingReply told = {})
        = 0;
    // `told` hears once the running part is closed.
    virtual void pause(RecordingReply told = {}) = 0;
    // `told` hears once the next part is being written.
    virtual void resume(RecordingReply told = {}) = 0;
    // `told` hears once the parts are joined into the video, with its path.
    virtual void stop(RecordingReply told = {}) = 0;
    // Asks for a video file and plays it.
    virtual void openVideo() = 0;
    // The toolbar's receiver of the running time: the text at every tick while
    // a recording exists, nothing once it ended.
    virtual void setOnTick(std::function<void(const std::optional<QString>& label)> onTick) = 0;
};
