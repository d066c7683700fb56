// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/PressureStroke.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>

namespace PressureStroke {

namespace {

constexpr double lightestShare = 0.25;

// A segment from a to b; a dot where they are the same point.
QLineF segment(QPointF a, QPointF b)
{
    return a == b ? QLineF(a, a + QPointF(0.1, 0)) : QLineF(a, b);
}

} // namespace

double widthAt(double width, double pressure)
{
    return width * (lightestShare + (1 - lightestShare) * std::clamp(pressure, 0.0, 1.0));
}

bool fits(const std::vector<double>& widths, size_t pointCount)
{
    return pointCount > 0 && widths.size() == pointCount;
}

double segmentWidth(const std::vector<double>& widths, size_t i)
{
    if (widths.empty())
        return 0;
    if (i == 0 || i >= widths.size())
        return std::max(0.0, widths[std::min(i, widths.size() - 1)]);
    return std::max(0.0, (widths[i - 1] + widths[i]) / 2);
}

void paint(
    QPainter& painter, const std::vector<QPointF>& points, const std::vector<double>& widths, const QColor& color)
{
    if (!fits(widths, points.size()))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (color.alpha() == 255) {
        // Each segment on its own: opaque ink shows no seams where they overlap.
        QPen pen(color, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setBrush(Qt::NoBrush);
        const auto draw = [&](size_t i, QLineF line) {
            pen.setWidthF(segmentWidth(widths, i));
            painter.setPen(pen);
            painter.drawLine(line);
        };
        if (points.size() == 1)
            draw(0, segment(points[0], points[0]));
        for (size_t i = 1; i < points.size(); ++i)
            draw(i, segment(points[i - 1], points[i]));
    } else {
        // Translucent ink is filled once over the union of the segments, so it
        // gets no darker where they overlap.
        QPainterPath outline;
        outline.setFillRule(Qt::WindingFill);
        QPainterPathStroker stroker;
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        const auto add = [&](size_t i, QLineF line) {
            stroker.setWidth(std::max(segmentWidth(widths, i), 0.01));
            QPainterPath centre(line.p1());
            centre.lineTo(line.p2());
            outline.addPath(stroker.createStroke(centre));
        };
        if (points.size() == 1)
            add(0, segment(points[0], points[0]));
        for (size_t i = 1; i < points.size(); ++i)
            add(i, segment(points[i - 1], points[i]));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(outline);
    }
    painter.restore();
}

QRectF bounds(const std::vector<QPointF>& points, const std::vector<double>& widths)
{
    if (!fits(widths, points.size()))
        return {};
    // A segment's caps reach past its ends by half its width, which may be
    // more than half of either end's: the widest point bounds them all.
    const double pad = std::max(0.0, *std::max_element(widths.begin(), widths.end())) / 2 + 1;
    return paddedBounds(points, pad).adjusted(0, 0, 0.1, 0);
}

QRectF paddedBounds(const std::vector<QPointF>& points, double pad)
{
    double left = points.front().x(), right = left, bottom = points.front().y(), top = bottom;
    for (QPointF p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        bottom = std::min(bottom, p.y());
        top = std::max(top, p.y());
    }
    return QRectF(left - pad, bottom - pad, right - left + 2 * pad, top - bottom + 2 * pad);
}

} // namespace PressureStroke
