#include "model/MemoItem.h"

#include "model/MemoStyles.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double textHitMargin = 6;

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    double t = lengthSquared > 0 ? QPointF::dotProduct(p - a, ab) / lengthSquared : 0;
    t = std::clamp(t, 0.0, 1.0);
    return distance(p, a + t * ab);
}

// Qt's font engines round pixel sizes to whole pixels. A size between them is
// drawn and measured with a font this many times as large, scaled down.
constexpr double fineScale = 16;

// The font to draw `text` with and the scale to draw it at.
std::pair<QFont, double> drawingFont(const StyledText& text)
{
    if (text.pointSize <= 0 || text.pointSize == std::round(text.pointSize) || text.font.pixelSize() <= 0)
        return { text.font, 1.0 };
    QFont fine = text.font;
    fine.setPixelSize(int(std::lround(text.pointSize * fineScale)));
    return { fine, text.pointSize / fine.pixelSize() };
}

} // namespace

QSizeF StyledText::size() const
{
    const auto [drawn, scale] = drawingFont(*this);
    const QFontMetricsF metrics(drawn);
    return { metrics.horizontalAdvance(text) * scale, metrics.height() * scale };
}

void StyledText::drawAt(QPainter& painter, QPointF origin) const
{
    const auto [drawn, scale] = drawingFont(*this);
    const QFontMetricsF metrics(drawn);
    painter.save();
    // Text is drawn upright: undo the y-up flip around the box's bottom-left corner.
    painter.translate(origin);
    painter.scale(scale, -scale);
    painter.setFont(drawn);
    painter.setPen(color);
    painter.drawText(QPointF(0, -metrics.descent()), text);
    painter.restore();
}

StyledText MemoItem::attributed() const
{
    return StyledText { text.value_or(QString()), MemoStyles::makeFont(fontName, fontSize), color, fontSize };
}

bool MemoItem::hit(QPointF point) const
{
    if (isText()) {
        const QRectF box(origin, attributed().size());
        return box.adjusted(-textHitMargin, -textHitMargin, textHitMargin, textHitMargin).contains(point);
    }
    if (points.empty())
        return false;
    const double tolerance = std::max(width * 0.5 + 6, 10.0);
    if (points.size() == 2)
        return distanceToSegment(point, points[0], points[1]) < tolerance;
    return std::any_of(points.begin(), points.end(), [&](QPointF p) { return distance(point, p) < tolerance; });
}

void MemoItem::offset(double dx, double dy)
{
    const QPointF delta(dx, dy);
    origin += delta;
    for (QPointF& p : points)
        p += delta;
}

void MemoItem::draw(QPainter& painter) const
{
    if (isText()) {
        attributed().drawAt(painter, origin);
        return;
    }
    if (points.empty())
        return;
    QPainterPath path(points.front());
    if (points.size() == 1)
        path.lineTo(points.front() + QPointF(0.1, 0));
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    QColor ink = color;
    ink.setAlphaF(float(alpha));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

QRectF MemoItem::bounds() const
{
    if (isText())
        return QRectF(origin, attributed().size());
    if (points.empty())
        return {};
    double left = points.front().x(), right = left, bottom = points.front().y(), top = bottom;
    for (QPointF p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        bottom = std::min(bottom, p.y());
        top = std::max(top, p.y());
    }
    const double pad = width * 0.5 + 1;
    return QRectF(left - pad, bottom - pad, right - left + 2 * pad, top - bottom + 2 * pad);
}
