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

namespace ScreenRecording {

// Whether this session's display can be recorded (an X server with Composite). Main thread.
[[nodiscard]] bool available();
// The root pixels a display (a ScreenGrab display identifier) shows; nothing when it is gone. Main thread.
[[nodiscard]] std::optional<QRect> displayPixels(quint32 displayID);
// Opens the area (root pixels) on a connection of its own, to be used from the
// calling thread only. Left out: the top-level windows that are or hold
// `excluded`, and our floating windows above `levelLimit`. Null when the
// display cannot be composed.
[[nodiscard]] std::unique_ptr<ScreenFrames> open(
    const QRect& area, const std::vector<quint32>& excluded, int levelLimit);

} // namespace ScreenRecording
