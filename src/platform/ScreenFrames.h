// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures of a screen recording: one display area composed again and
// again as the user sees it (our windows above a level left out, the pointer
// drawn in), cheap while nothing changes.

#include <QImage>
#include <QRect>

#include <memory>
#include <optional>
#include <vector>

class ScreenFrames {
public:
    virtual ~ScreenFrames() = default;

    // Whether the picture may differ from the last one (windows or pointer).
    [[nodiscard]] virtual bool changed() = 0;
    // Waits at most `milliseconds` for something drawn to change; whether it did.
    [[nodiscard]] virtual bool waitForDrawing(int milliseconds) = 0;
    // The area now; null when the display went away.
    [[nodiscard]] virtual QImage picture() = 0;
};

// Why a recording's pictures cannot be had.
enum class ScreenFramesProblem {
    none,
    notComposable, // an X server without Composite
    sharingUnavailable, // the desktop's screen sharing (the ScreenCast portal) failed
    sharingRefused, // the user or the desktop did not allow screen sharing
    sharingUnanswered, // the desktop did not answer the request in time
    streamUnopened, // the shared monitor's stream could not be opened
    noPicture, // the stream gave no picture in its first two seconds
    onlyBlack, // the stream gave only black pictures while the screen is not black
    noFrame, // the compositor gave no frame of the output (wlr-screencopy) in two seconds
};

namespace ScreenRecording {

// Whether this session's display can be recorded (an X server with Composite, or in a Wayland
// session the compositor's frames or the desktop's screen sharing). Main thread.
[[nodiscard]] bool available();
// Whether the recording leaves our floating windows out; a shared monitor holds them all.
// Main thread.
[[nodiscard]] bool leavesOutOurWindows();
// The root pixels a display (a ScreenGrab display identifier) shows; nothing when it is gone. Main thread.
[[nodiscard]] std::optional<QRect> displayPixels(quint32 displayID);
// Opens the area (root pixels) on a connection of its own, to be used from the
// calling thread only. Left out: the top-level windows that are or hold
// `excluded`, and our floating windows above `levelLimit`, where the backend can
// leave windows out. `display` is the root pixels of the display the area lies on.
// Null, with the `problem`, when the pictures cannot be had.
[[nodiscard]] std::unique_ptr<ScreenFrames> open(const QRect& area, const QRect& display,
    const std::vector<quint32>& excluded, int levelLimit, ScreenFramesProblem* problem);

// The recording is over: what its parts kept open between them (the desktop's screen sharing,
// kept across a pause) is closed. Main thread.
void endSharing();

} // namespace ScreenRecording
