// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pen stroke whose width follows the pen's pressure: one width per point.
// The one rule from pressure to width and the one drawing of such a stroke,
// for the canvas, the page picture, the PDF window and the appearance saved
// in a PDF. Each segment between two points is a straight line with round
// caps, as wide as the mean of its two ends, so a dot sits at every point and
// the width changes along the stroke as the pressure did. Coordinates may be
// y up or down.

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;

namespace PressureStroke {

// The width a pen chosen at `width` draws with at `pressure` (0 to 1, clamped):
// the full width pressed hard, a quarter of it at the lightest touch.
[[nodiscard]] double widthAt(double width, double pressure);

// Whether `widths` gives a stroke of `pointCount` points its widths (one each).
[[nodiscard]] bool fits(const std::vector<double>& widths, size_t pointCount);

// The width of the segment that ends at point `i` (1 and up); a one-point
// stroke's dot is as wide as its point. Negative widths count as 0.
[[nodiscard]] double segmentWidth(const std::vector<double>& widths, size_t i);

// Draws the stroke, antialiased, in `color` (opacity and all); `widths` fits `points`.
void paint(
    QPainter& painter, const std::vector<QPointF>& points, const std::vector<double>& widths, const QColor& color);

// The area the stroke paints, caps included.
[[nodiscard]] QRectF bounds(const std::vector<QPointF>& points, const std::vector<double>& widths);

// The box around `points` (one at least) grown by `pad` on every side.
[[nodiscard]] QRectF paddedBounds(const std::vector<QPointF>& points, double pad);

} // namespace PressureStroke
