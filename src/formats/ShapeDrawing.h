// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a shape note (a line, an arrow, a rectangle or an ellipse) is drawn: one
// geometry for the canvas, the page picture, the PDF window and the appearance
// saved in a PDF. A shape is given by two points: a line's or arrow's ends
// (the arrow points at the second), or opposite corners of the box a
// rectangle or ellipse fills. Its outline is stroked at `width` with round
// caps and joins. The rules hold in any coordinates with the same unit on
// both axes, y up or down.

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;
class QPainterPath;

enum class ShapeKind { line, arrow, rectangle, ellipse };

namespace ShapeDrawing {

// Where the dragged end goes with Shift held: lines and arrows turn to the
// nearest multiple of 45° at the same length, boxes become squares whose side
// is the larger of the two.
[[nodiscard]] QPointF constrainedEnd(ShapeKind kind, QPointF start, QPointF end);

// The filled head of an arrow from `start` to `end`: its tip is `end`, and the
// shaft ends at `base`, the middle of the head's back edge.
struct ArrowHead {
    QPointF tip;
    QPointF left;
    QPointF right;
    QPointF base;
};
[[nodiscard]] ArrowHead arrowHead(QPointF start, QPointF end, double width);

// The centre line that is stroked (for an arrow the shaft only, to the head's
// base; the head is filled and stroked as a closed triangle).
[[nodiscard]] QPainterPath centreLine(ShapeKind kind, QPointF a, QPointF b, double width);

// Draws the shape, antialiased, opaque in `color`.
void paint(QPainter& painter, ShapeKind kind, QPointF a, QPointF b, const QColor& color, double width);

// The distance from `p` to the painted outline's centre (0 inside an arrow's head).
[[nodiscard]] double distance(ShapeKind kind, QPointF a, QPointF b, double width, QPointF p);

// The area the shape paints, caps included.
[[nodiscard]] QRectF bounds(ShapeKind kind, QPointF a, QPointF b, double width);

// Small rectangles that together cover every pixel the shape paints, with
// `slack` more on every side: a repaint of them alone shows a change of the
// shape, without the inside of a large box.
[[nodiscard]] std::vector<QRectF> coveredAreas(ShapeKind kind, QPointF a, QPointF b, double width, double slack);

// The ellipse inside `box` as four cubic Bézier curves from the right-most
// point around: the start point, then three points per curve.
[[nodiscard]] std::vector<QPointF> ellipseCurves(const QRectF& box);

} // namespace ShapeDrawing
