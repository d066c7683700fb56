// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small geometry rules of the canvas, over values in y-up local points.

#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace canvasRules {

// A highlighter line under a slope of 0.15 is made exactly horizontal.
[[nodiscard]] inline QPointF highlighterEnd(QPointF start, QPointF pointer)
{
    const double dx = pointer.x() - start.x();
    const double dy = pointer.y() - start.y();
    if (std::abs(dy) < std::abs(dx) * 0.15)
        return {pointer.x(), start.y()};
    return pointer;
}

// The text field opened by a click at `click`: its left edge just left of the
// click, vertically centred on it. `lineHeight` is the font's leading +
// ascent + descent; `textSize` the chosen size in points.
[[nodiscard]] inline QRectF textFieldFrame(QPointF click, double lineHeight, double textSize)
{
    const double height = std::ceil(lineHeight) + 8;
    const double width = std::max(textSize * 10, 220.0);
    return {click.x() - 4, click.y() - height * 0.5, width, height};
}

// Where a committed text sits so that it stays where it was typed: inside the
// field's frame, 2 points in, centred vertically.
[[nodiscard]] inline QPointF committedTextOrigin(const QRectF& fieldFrame, double textHeight)
{
    return {fieldFrame.left() + 2, fieldFrame.top() + (fieldFrame.height() - textHeight) * 0.5};
}

// The area a segment of a stroke paints, caps included, with a pixel of slack
// for antialiasing.
[[nodiscard]] inline QRectF segmentBounds(QPointF a, QPointF b, double width)
{
    const double pad = width * 0.5 + 2;
    return QRectF(a, b).normalized().adjusted(-pad, -pad, pad, pad);
}

} // namespace canvasRules
