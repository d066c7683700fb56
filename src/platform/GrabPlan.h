// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Value rules of the screen grab: how many pixels come back, which top-level
// windows are drawn, and the steps that scale a picture down.

#include <QRect>
#include <QSize>
#include <QSizeF>

#include <optional>
#include <set>
#include <vector>

// One child of the X root window, bottom to top as the server stacks them.
struct TopWindow {
    quint32 id = 0;
    QRect rect;               // root pixels, border included
    bool viewable = false;    // mapped, and its ancestors too
    bool inputOutput = false; // InputOnly windows draw nothing

    bool operator==(const TopWindow&) const = default;
};

namespace GrabPlan {

// A display of `points` at `scale` pixels per point: the product, truncated.
[[nodiscard]] QSize fullPixelSize(QSizeF points, double scale);

// The size a grab answers with: the given size in pixels (truncated, never
// multiplied by the scale), else the display's full pixel size. Nothing when
// either side would be under one pixel.
[[nodiscard]] std::optional<QSize> targetSize(std::optional<QSizeF> size, QSizeF points, double scale);

// The windows to draw over the desktop background, bottom to top: viewable
// InputOutput windows that overlap the display and are not excluded.
[[nodiscard]] std::vector<TopWindow> windowsToDraw(const std::vector<TopWindow>& stack,
                                                   const std::set<quint32>& excludedTopLevels,
                                                   const QRect& display);

// Intermediate sizes from `from` down to `to`, `to` last. Each step at most
// halves a side, so a bilinear filter averages every source pixel instead of
// skipping most of them. Empty when the sizes are equal.
[[nodiscard]] std::vector<QSize> scaleSteps(QSize from, QSize to);

// The canvas the windows are drawn on for a picture of `display` pixels
// scaled to `target`: when the target lies beyond one halving step, the first
// step (each window is scaled into it as it is drawn, so the server never
// fills a full-size canvas for a small sample); else the display size.
[[nodiscard]] QSize canvasSize(QSize display, QSize target);

// The canvas pixels that `area` (display pixels) touches on a canvas whose
// pixels each span `factor` display pixels, partly covered ones included.
[[nodiscard]] QRect coveredPixels(const QRect& area, QSizeF factor);

} // namespace GrabPlan
