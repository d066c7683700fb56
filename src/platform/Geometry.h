// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Coordinate conventions.
//
// The logic works in points with the origin at the lower-left corner of the
// primary screen and y pointing up ("y-up global"). A widget's own y-up
// coordinates start at its lower-left corner. Qt works y-down from the
// top-left of the virtual desktop. These pure functions are the only place
// that flips y; `primaryBottom` is the Qt y of the primary screen's bottom
// edge (its Qt geometry's top + height).

#include <QPointF>
#include <QRectF>
#include <QTransform>

namespace geometry {

[[nodiscard]] inline QPointF toQt(QPointF p, double primaryBottom)
{
    return {p.x(), primaryBottom - p.y()};
}

[[nodiscard]] inline QPointF fromQt(QPointF p, double primaryBottom)
{
    return {p.x(), primaryBottom - p.y()};
}

[[nodiscard]] inline QRectF toQt(const QRectF& r, double primaryBottom)
{
    return {r.x(), primaryBottom - r.y() - r.height(), r.width(), r.height()};
}

[[nodiscard]] inline QRectF fromQt(const QRectF& r, double primaryBottom)
{
    return {r.x(), primaryBottom - r.y() - r.height(), r.width(), r.height()};
}

// A point or rectangle in a widget of the given height, between Qt's local y-down
// and y-up local.
[[nodiscard]] inline QPointF localFromQt(QPointF p, double height)
{
    return {p.x(), height - p.y()};
}

[[nodiscard]] inline QRectF localRectToQt(const QRectF& r, double height)
{
    return {r.x(), height - r.y() - r.height(), r.width(), r.height()};
}

// Painter transform that lets y-up local coordinates be drawn into a y-down
// device of the given height.
[[nodiscard]] inline QTransform flipped(double height)
{
    return QTransform(1, 0, 0, -1, 0, height);
}

// Containment in the unflipped convention: left and top edges inside, right and
// bottom edges outside (a point on the shared edge of two stacked screens belongs
// to the upper one).
[[nodiscard]] inline bool containsUnflipped(const QRectF& r, QPointF p)
{
    return p.x() >= r.left() && p.x() < r.left() + r.width() && p.y() > r.top() && p.y() <= r.top() + r.height();
}

} // namespace geometry
