// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the floating toolbar sits and when it folds, as functions over values.
//
// All rectangles and points are y-up global points (see platform/Geometry.h).
// The anchor is the lower-left corner of the folded bar. The bar grows away
// from the nearest screen edge so that its folded part (the start button)
// never moves; `builtAtEnd` means the start button is the last view of the
// row (on the right) or of the column (at the bottom).

#include "platform/ScreenInfo.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>
#include <optional>

namespace ToolbarLayout {

// Used when there is no screen at all.
inline const QRectF fallbackVisibleFrame { 0, 0, 1440, 900 };
// Folded size before the first folded layout measured it.
inline constexpr QSizeF initialFoldedSize { 64, 46 };
// A press that moves less than this many points is still a click.
inline constexpr double dragThreshold = 4;

struct BarShape {
    bool vertical = false; // a column instead of a row
    bool builtAtEnd = true; // the start button is last (right end of a row, bottom of a column)
    bool wide = false; // all buttons show
    QSizeF folded = initialFoldedSize;
};

// Spacing between the views and the insets around them.
struct StackForm {
    double spacing = 3;
    QMarginsF insets; // left, top, right, bottom
};

// `barRecorded`: the running recording's pictures hold the bar, which is then wide only while
// the mouse opened it.
[[nodiscard]] inline bool isWide(bool expanded, bool pinned, bool recording, bool barRecorded = false)
{
    if (barRecorded)
        return expanded;
    return expanded || pinned || recording;
}

[[nodiscard]] StackForm stackForm(bool vertical);

// 12 points in from the right edge and 10 points above the bottom of the
// primary screen's visible frame.
[[nodiscard]] QPointF defaultAnchor(const ScreenList& screens, QSizeF folded);

// Which half of its screen the anchor lies in; exactly at the middle counts as
// left and as top. Without an anchor or a screen both are true.
[[nodiscard]] bool anchorOnRight(const std::optional<QPointF>& anchor, const ScreenList& screens);
[[nodiscard]] bool anchorOnBottom(const std::optional<QPointF>& anchor, const ScreenList& screens);
// The side that decides `builtAtEnd`: the bottom half for a column, the right half for a row.
[[nodiscard]] bool startAtEnd(const std::optional<QPointF>& anchor, bool vertical, const ScreenList& screens);

// The panel's frame for a bar of `size` whose folded part stays at the anchor,
// clamped into the visible frame of the anchor's screen. The anchor itself is
// not changed by the clamping.
[[nodiscard]] QRectF panelFrame(QPointF anchor, QSizeF size, const BarShape& shape, const ScreenList& screens);

// The anchor read back from where the panel is (after the user moved it).
[[nodiscard]] QPointF anchorFromFrame(const QRectF& frame, const BarShape& shape);

enum class FoldStep {
    stopTrying, // pinned: the bar stays open, the timer stops
    tryLater, // the mouse is over the bar or a button is held
    fold,
};
[[nodiscard]] FoldStep foldStep(bool pinned, const QRectF& frame, QPointF mouse, bool buttonHeld);

// Sizes are shown and compared as whole points.
[[nodiscard]] inline long long wholePoints(double value)
{
    return static_cast<long long>(std::trunc(value));
}

// Diameter of the size icon's dot for a pen width or text size.
[[nodiscard]] double sizeDotDiameter(double value);
// Diameter of a size menu item's swatch.
[[nodiscard]] double sizeSwatchDiameter(double value);

// Lower-left corner of the hint bubble for a hovered button (both in global points).
[[nodiscard]] QPointF hintOrigin(const QRectF& button, QSizeF bubble, const ScreenList& screens);

// The display the record menu records: the one under the bar's centre; when
// the centre lies between displays (of different sizes), the one under the
// mouse, where the user just clicked; else the first (the primary).
[[nodiscard]] std::optional<ScreenInfo> recordingScreen(const ScreenList& screens, QPointF barCentre, QPointF mouse);

// Whether a press that went down at `down` and is now at `now` moves the window.
[[nodiscard]] bool dragMoves(QPointF down, QPointF now, bool alreadyDragging);

} // namespace ToolbarLayout
