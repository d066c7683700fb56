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

class ToolbarRecording {
public:
    virtual ~ToolbarRecording() = default;

    [[nodiscard]] virtual bool isRecording() const = 0;
    [[nodiscard]] virtual bool isPaused() const = 0;
    // The running recording's pictures hold the toolbar (the desktop shares the whole monitor):
    // the bar then keeps to its folded start button, opening only under the mouse.
    [[nodiscard]] virtual bool toolbarInPicture() const { return false; }
    // Begins a recording of the screen (or of `region`, in the screen's own
    // y-up points), leaving the `exclude` windows out.
    virtual void start(const ScreenInfo& screen, bool microphone, const std::vector<quint32>& exclude,
        const std::optional<QRectF>& region)
        = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    // Asks for a video file and plays it.
    virtual void openVideo() = 0;
    // The toolbar's receiver of the running time: the text at every tick while
    // a recording exists, nothing once it ended.
    virtual void setOnTick(std::function<void(const std::optional<QString>& label)> onTick) = 0;
};
