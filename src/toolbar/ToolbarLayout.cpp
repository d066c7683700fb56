// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbar/ToolbarLayout.h"

#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <algorithm>
#include <cmath>

namespace ToolbarLayout {

namespace {

// The screen the bar belongs to: the one under a point just inside the folded bar.
std::optional<ScreenInfo> anchorScreen(QPointF anchor, const ScreenList& screens)
{
    return Screens::screenAt(screens, anchor + QPointF(20, 20));
}

} // namespace

StackForm stackForm(bool vertical)
{
    if (vertical)
        return { .spacing = 6, .insets = QMarginsF(6, 6, 6, 6) };
    return { .spacing = 3, .insets = QMarginsF(6, 4, 6, 4) };
}

QPointF defaultAnchor(const ScreenList& screens, QSizeF folded)
{
    const QRectF visible = screens.empty() ? fallbackVisibleFrame : screens.front().visibleFrame;
    return { visible.right() - folded.width() - 12, visible.top() + 10 };
}

bool anchorOnRight(const std::optional<QPointF>& anchor, const ScreenList& screens)
{
    if (!anchor)
        return true;
    const auto screen = anchorScreen(*anchor, screens);
    if (!screen)
        return true;
    // On a screen from x 0 to 1440 the middle is 720, so an anchor at 691 counts as right and one
    // at 690 as left.
    return anchor->x() + 30 > screen->frame.center().x();
}

bool anchorOnBottom(const std::optional<QPointF>& anchor, const ScreenList& screens)
{
    if (!anchor)
        return true;
    const auto screen = anchorScreen(*anchor, screens);
    if (!screen)
        return true;
    return anchor->y() + 20 < screen->frame.center().y();
}

bool startAtEnd(const std::optional<QPointF>& anchor, bool vertical, const ScreenList& screens)
{
    return vertical ? anchorOnBottom(anchor, screens) : anchorOnRight(anchor, screens);
}

QRectF panelFrame(QPointF anchor, QSizeF size, const BarShape& shape, const ScreenList& screens)
{
    double x = anchor.x();
    double y = anchor.y();
    // Only an open bar needs shifting, and only when the start button is at its top or right end.
    // For a row with anchor x 1000, folded width 64 and full width 400, x becomes 664, so the
    // right edge stays at 1064.
    if (shape.wide) {
        if (shape.vertical && !shape.builtAtEnd)
            y = anchor.y() + shape.folded.height() - size.height();
        if (!shape.vertical && shape.builtAtEnd)
            x = anchor.x() + shape.folded.width() - size.width();
    }
    if (const auto screen = anchorScreen(anchor, screens)) {
        // In y-up rectangles top() is the minimum y and bottom() the maximum.
        const QRectF& visible = screen->visibleFrame;
        // The lower bound is applied last and therefore wins: a bar larger than the visible frame
        // lines up with its left or bottom edge and runs over on the opposite side.
        x = std::max(visible.left(), std::min(visible.right() - size.width(), x));
        y = std::max(visible.top(), std::min(visible.bottom() - size.height(), y));
    }
    return { QPointF(x, y), size };
}

QPointF anchorFromFrame(const QRectF& frame, const BarShape& shape)
{
    const bool startOnTop = shape.wide && !shape.builtAtEnd;
    const bool startOnRight = shape.wide && shape.builtAtEnd;
    // In y-up points frame.bottom() is the upper edge, so a start button at the top has its lower
    // corner one folded height below that.
    if (shape.vertical)
        return { frame.left(), startOnTop ? frame.bottom() - shape.folded.height() : frame.top() };
    return { startOnRight ? frame.right() - shape.folded.width() : frame.left(), frame.top() };
}

FoldStep foldStep(bool pinned, const QRectF& frame, QPointF mouse, bool buttonHeld)
{
    if (pinned)
        return FoldStep::stopTrying;
    if (buttonHeld || geometry::containsUnflipped(frame, mouse))
        return FoldStep::tryLater;
    return FoldStep::fold;
}

double sizeDotDiameter(double value)
{
    // Truncating first gives sizes that show the same number the same dot: 5.9 counts as 5 and
    // gives 4.25. Values below 3 end at the minimum of 3, values from 23 up at the maximum of 12.
    const double n = std::trunc(value);
    return std::min(12.0, std::max(3.0, n * 0.45 + 2));
}

double sizeSwatchDiameter(double value)
{
    return std::min(18.0, std::max(3.0, value * 0.7 + 2));
}

QPointF hintOrigin(const QRectF& button, QSizeF bubble, const ScreenList& screens)
{
    QRectF visible = fallbackVisibleFrame;
    if (!screens.empty()) {
        const auto hit = std::find_if(
            screens.begin(), screens.end(), [&](const ScreenInfo& s) { return s.frame.intersects(button); });
        visible = (hit != screens.end() ? *hit : screens.front()).visibleFrame;
    }
    double x = button.center().x() - bubble.width() / 2;
    if (x > visible.right() - bubble.width() - 2)
        x = visible.right() - bubble.width() - 2;
    // Checked after the right edge, so a bubble too wide for the frame keeps its left side, where
    // the text begins, visible.
    if (x < visible.left() + 2)
        x = visible.left() + 2;
    double y = button.top() - bubble.height() - 6;
    // With the visible frame starting at y 0, a button from 20 to 50 and a bubble 22 high, the
    // place below would be -8, so the bubble goes above the button, at 56.
    if (y < visible.top() + 2)
        y = button.bottom() + 6;
    return { x, y };
}

bool dragMoves(QPointF down, QPointF now, bool alreadyDragging)
{
    // Once a drag has begun, coming back close to the press point does not turn it into a click
    // again.
    if (alreadyDragging)
        return true;
    const QPointF d = now - down;
    return std::hypot(d.x(), d.y()) >= dragThreshold;
}

std::optional<ScreenInfo> recordingScreen(const ScreenList& screens, QPointF barCentre, QPointF mouse)
{
    for (const QPointF point : { barCentre, mouse }) {
        for (const ScreenInfo& screen : screens) {
            if (geometry::containsUnflipped(screen.frame, point))
                return screen;
        }
    }
    if (screens.empty())
        return std::nullopt;
    return screens.front();
}

} // namespace ToolbarLayout
