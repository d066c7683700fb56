// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/ShapeDrawing.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ShapeDrawing {

namespace {

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    const double t = lengthSquared > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / lengthSquared, 0.0, 1.0) : 0.0;
    return QLineF(p, a + t * ab).length();
}

bool insideTriangle(QPointF p, const ArrowHead& head)
{
    const auto side
        = [&](QPointF u, QPointF v) { return (v.x() - u.x()) * (p.y() - u.y()) - (v.y() - u.y()) * (p.x() - u.x()); };
    const double s1 = side(head.tip, head.left), s2 = side(head.left, head.right), s3 = side(head.right, head.tip);
    return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

QRectF padded(const QRectF& r, double pad)
{
    return r.adjusted(-pad, -pad, pad, pad);
}

QRectF triangleBox(const ArrowHead& head)
{
    return QPolygonF({ head.tip, head.left, head.right }).boundingRect();
}

// Pieces of a segment short enough that their boxes hold little besides the line.
void addSegmentAreas(std::vector<QRectF>& areas, QPointF a, QPointF b, double pad)
{
    constexpr double pieceLength = 64;
    const int pieces = std::max(1, int(std::ceil(QLineF(a, b).length() / pieceLength)));
    for (int i = 0; i < pieces; ++i) {
        const QPointF from = a + (b - a) * (double(i) / pieces);
        const QPointF to = a + (b - a) * (double(i + 1) / pieces);
        areas.push_back(padded(QRectF(from, to).normalized(), pad));
    }
}

QPointF onEllipse(QPointF centre, double rx, double ry, double angle)
{
    return centre + QPointF(rx * std::cos(angle), ry * std::sin(angle));
}

} // namespace

QPointF constrainedEnd(ShapeKind kind, QPointF start, QPointF end)
{
    const QPointF d = end - start;
    if (kind == ShapeKind::line || kind == ShapeKind::arrow) {
        const double step = std::numbers::pi / 4;
        const double angle = std::round(std::atan2(d.y(), d.x()) / step) * step;
        const double length = std::hypot(d.x(), d.y());
        return start + QPointF(length * std::cos(angle), length * std::sin(angle));
    }
    const double side = std::max(std::abs(d.x()), std::abs(d.y()));
    return start + QPointF(d.x() < 0 ? -side : side, d.y() < 0 ? -side : side);
}

ArrowHead arrowHead(QPointF start, QPointF end, double width)
{
    const QPointF d = end - start;
    const double length = std::hypot(d.x(), d.y());
    if (length <= 0)
        return { end, end, end, end };
    const QPointF along = d / length;
    const QPointF across(-along.y(), along.x());
    const double headLength = std::min(3 * width + 6, 0.6 * length);
    const QPointF base = end - along * headLength;
    const double half = headLength * 0.5;
    return { end, base + across * half, base - across * half, base };
}

std::vector<QPointF> ellipseCurves(const QRectF& box)
{
    constexpr double k = 0.5522847498; // the control distance of a quarter circle, in radii
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    const double cx = c.x(), cy = c.y();
    return {
        { cx + rx, cy },
        { cx + rx, cy + k * ry },
        { cx + k * rx, cy + ry },
        { cx, cy + ry },
        { cx - k * rx, cy + ry },
        { cx - rx, cy + k * ry },
        { cx - rx, cy },
        { cx - rx, cy - k * ry },
        { cx - k * rx, cy - ry },
        { cx, cy - ry },
        { cx + k * rx, cy - ry },
        { cx + rx, cy - k * ry },
        { cx + rx, cy },
    };
}

QPainterPath centreLine(ShapeKind kind, QPointF a, QPointF b, double width)
{
    QPainterPath path;
    switch (kind) {
    case ShapeKind::line:
        path.moveTo(a);
        path.lineTo(b);
        break;
    case ShapeKind::arrow:
        path.moveTo(a);
        path.lineTo(arrowHead(a, b, width).base);
        break;
    case ShapeKind::rectangle:
        path.addRect(QRectF(a, b).normalized());
        break;
    case ShapeKind::ellipse: {
        const std::vector<QPointF> curves = ellipseCurves(QRectF(a, b).normalized());
        path.moveTo(curves[0]);
        for (size_t i = 1; i + 2 < curves.size(); i += 3)
            path.cubicTo(curves[i], curves[i + 1], curves[i + 2]);
        path.closeSubpath();
        break;
    }
    }
    return path;
}

void paint(QPainter& painter, ShapeKind kind, QPointF a, QPointF b, const QColor& color, double width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(centreLine(kind, a, b, width));
    if (kind == ShapeKind::arrow) {
        const ArrowHead head = arrowHead(a, b, width);
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF({ head.tip, head.left, head.right }));
    }
    painter.restore();
}

double distance(ShapeKind kind, QPointF a, QPointF b, double width, QPointF p)
{
    switch (kind) {
    case ShapeKind::line:
        return distanceToSegment(p, a, b);
    case ShapeKind::arrow: {
        const ArrowHead head = arrowHead(a, b, width);
        if (insideTriangle(p, head))
            return 0;
        return std::min({ distanceToSegment(p, a, head.base), distanceToSegment(p, head.tip, head.left),
            distanceToSegment(p, head.left, head.right), distanceToSegment(p, head.right, head.tip) });
    }
    case ShapeKind::rectangle: {
        const QRectF r = QRectF(a, b).normalized();
        return std::min({ distanceToSegment(p, r.topLeft(), r.topRight()),
            distanceToSegment(p, r.topRight(), r.bottomRight()), distanceToSegment(p, r.bottomRight(), r.bottomLeft()),
            distanceToSegment(p, r.bottomLeft(), r.topLeft()) });
    }
    case ShapeKind::ellipse: {
        const QRectF r = QRectF(a, b).normalized();
        constexpr int steps = 96;
        double nearest = std::numeric_limits<double>::max();
        QPointF previous = onEllipse(r.center(), r.width() / 2, r.height() / 2, 0);
        for (int i = 1; i <= steps; ++i) {
            const QPointF next = onEllipse(r.center(), r.width() / 2, r.height() / 2, 2 * std::numbers::pi * i / steps);
            nearest = std::min(nearest, distanceToSegment(p, previous, next));
            previous = next;
        }
        return nearest;
    }
    }
    return std::numeric_limits<double>::max();
}

QRectF bounds(ShapeKind kind, QPointF a, QPointF b, double width)
{
    const double pad = width * 0.5 + 1;
    QRectF box = QRectF(a, b).normalized();
    if (kind == ShapeKind::arrow)
        box |= triangleBox(arrowHead(a, b, width));
    return padded(box, pad);
}

std::vector<QRectF> coveredAreas(ShapeKind kind, QPointF a, QPointF b, double width, double slack)
{
    const double pad = width * 0.5 + 1 + slack;
    std::vector<QRectF> areas;
    switch (kind) {
    case ShapeKind::line:
        addSegmentAreas(areas, a, b, pad);
        break;
    case ShapeKind::arrow: {
        const ArrowHead head = arrowHead(a, b, width);
        addSegmentAreas(areas, a, head.base, pad);
        areas.push_back(padded(triangleBox(head), pad));
        break;
    }
    case ShapeKind::rectangle: {
        // Each edge lies along an axis: one strip covers it.
        const QRectF r = QRectF(a, b).normalized();
        areas.push_back(padded(QRectF(r.topLeft(), r.topRight()), pad));
        areas.push_back(padded(QRectF(r.topRight(), r.bottomRight()), pad));
        areas.push_back(padded(QRectF(r.bottomLeft(), r.bottomRight()), pad));
        areas.push_back(padded(QRectF(r.topLeft(), r.bottomLeft()), pad));
        break;
    }
    case ShapeKind::ellipse: {
        const QRectF r = QRectF(a, b).normalized();
        constexpr double smallSide = 96;
        if (r.width() <= smallSide && r.height() <= smallSide) {
            areas.push_back(padded(r, pad));
            break;
        }
        // Arcs short enough that each box holds little of the inside; the
        // box of an arc's ends and middle misses the arc by at most `bulge`.
        const double rx = r.width() / 2, ry = r.height() / 2;
        const double perimeter = 2 * std::numbers::pi * std::sqrt((rx * rx + ry * ry) / 2);
        const int arcs = std::max(16, int(std::ceil(perimeter / 64)));
        const double step = 2 * std::numbers::pi / arcs;
        const double bulge = std::max(rx, ry) * (1 - std::cos(step / 2));
        for (int i = 0; i < arcs; ++i) {
            const QPointF from = onEllipse(r.center(), rx, ry, step * i);
            const QPointF middle = onEllipse(r.center(), rx, ry, step * (i + 0.5));
            const QPointF to = onEllipse(r.center(), rx, ry, step * (i + 1));
            areas.push_back(padded(QPolygonF({ from, middle, to }).boundingRect(), pad + bulge));
        }
        break;
    }
    }
    return areas;
}

} // namespace ShapeDrawing
