// SPDX-License-Identifier: GPL-3.0-or-later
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

// How near a stroke or a shape's outline a point hits it.
double hitTolerance(double width)
{
    return std::max(width * 0.5 + 6, 10.0);
}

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

// Qt strokes a path at a cost that grows with its points times its length,
// and faster still when long segments cross each other: a scribble of 4,000
// short steps takes 0.3 s at twice the screen's scale, 512 points scattered
// over a page 13 s. A notes stroke stays far below this limit (a 4,000-point
// stroke drawn by hand is about 2e7) and is drawn as one path, exactly; a
// stroke above it is drawn as flat-capped segments with a disc at every
// point, which covers the same area at a cost that grows with the ink only
// (its antialiased edges come out a little harder).
constexpr double pathCostLimit = 4e7;

// Points times length in device pixels.
double pathCost(const std::vector<QPointF>& points, double scale)
{
    double length = 0;
    for (size_t i = 1; i < points.size(); ++i)
        length += distance(points[i - 1], points[i]);
    return double(points.size()) * length * scale;
}

void drawAsPath(const MemoItem& item, QPainter& painter)
{
    QPainterPath path(item.points.front());
    if (item.points.size() == 1)
        path.lineTo(item.points.front() + QPointF(0.1, 0));
    for (size_t i = 1; i < item.points.size(); ++i)
        path.lineTo(item.points[i]);
    QColor ink = item.color;
    ink.setAlphaF(float(item.alpha));
    painter.setPen(QPen(ink, item.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// One antialiased disc of a stroke's width in device pixels, centred on the
// corner between its four middle pixels.
QImage discImage(const QColor& ink, double deviceWidth)
{
    const int size = 2 * int(std::ceil(deviceWidth / 2)) + 2;
    QImage disc(size, size, QImage::Format_ARGB32_Premultiplied);
    disc.fill(Qt::transparent);
    QPainter painter(&disc);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(size / 2, size / 2), deviceWidth / 2, deviceWidth / 2);
    return disc;
}

void drawAsSegments(const MemoItem& item, QPainter& painter, const QColor& ink, double scale)
{
    // Points closer than a device pixel to the last one kept add nothing but
    // overlapping edges; flat-capped lines take the rasteriser's fast path and
    // discs make the round joins and caps.
    std::vector<QPointF> kept { item.points.front() };
    for (QPointF p : item.points) {
        if (distance(p, kept.back()) * scale >= 1)
            kept.push_back(p);
    }
    if (kept.back() != item.points.back())
        kept.push_back(item.points.back());
    std::vector<QLineF> lines;
    lines.reserve(kept.size());
    for (size_t i = 1; i < kept.size(); ++i)
        lines.emplace_back(kept[i - 1], kept[i]);
    painter.setPen(QPen(ink, item.width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(lines.data(), int(lines.size()));
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        for (QPointF p : kept)
            painter.drawEllipse(p, item.width / 2, item.width / 2);
        return;
    }
    // The joins are stamped from one disc at whole device pixels, five times
    // faster than drawing each; half a pixel off at most.
    const QImage disc = discImage(ink, item.width * scale);
    painter.save();
    painter.resetTransform();
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.scale(1 / ratio, 1 / ratio);
    const QPoint half(disc.width() / 2, disc.height() / 2);
    for (QPointF p : kept)
        painter.drawImage(toDevice.map(p).toPoint() - half, disc);
    painter.restore();
}

void drawThroughLayer(const MemoItem& item, QPainter& painter, double scale)
{
    // Opaque into a layer, then the layer at the stroke's opacity: where the
    // stroke overlaps itself it gets no darker, as with one path.
    const QTransform toDevice = painter.deviceTransform();
    const QPaintDevice* device = painter.device();
    const double ratio = device ? device->devicePixelRatioF() : 1.0;
    QRect area = toDevice.mapRect(item.bounds()).toAlignedRect();
    if (device) // an upper bound on the device's pixels, for widgets and images alike
        area &= QRect(0, 0, int(std::ceil(device->width() * ratio)), int(std::ceil(device->height() * ratio)));
    if (area.isEmpty())
        return;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    {
        QPainter onLayer(&layer);
        onLayer.setRenderHint(QPainter::Antialiasing);
        onLayer.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
        QColor opaque = item.color;
        opaque.setAlphaF(1);
        drawAsSegments(item, onLayer, opaque, scale);
    }
    layer.setDevicePixelRatio(ratio);
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * item.alpha);
    painter.drawImage(QPointF(area.topLeft()) / ratio, layer);
}

} // namespace

QSizeF StyledText::size() const
{
    const auto [drawn, scale] = drawingFont(*this);
    const QFontMetricsF metrics(drawn);
    return { metrics.horizontalAdvance(text) * scale, metrics.height() * scale };
}

double StyledText::lineSpacing() const
{
    const auto [drawn, scale] = drawingFont(*this);
    const QFontMetricsF metrics(drawn);
    return (metrics.leading() + metrics.ascent() + metrics.descent()) * scale;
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

MemoItem MemoItem::opaque() const
{
    MemoItem shown = *this;
    const double a = std::clamp(alpha, 0.0, 1.0);
    shown.color = QColor::fromRgbF(
        float(color.redF() * a + (1 - a)), float(color.greenF() * a + (1 - a)), float(color.blueF() * a + (1 - a)));
    shown.alpha = 1;
    return shown;
}

StyledText MemoItem::attributed() const
{
    return StyledText { text.value_or(QString()), MemoStyles::makeFont(fontName, fontSize), color, fontSize };
}

bool MemoItem::hit(QPointF point) const
{
    if (foreignRecord)
        return false;
    if (isShape())
        return ShapeDrawing::distance(*shape, points[0], points[1], width, point) < hitTolerance(width);
    if (isText()) {
        const QRectF box(origin, attributed().size());
        return box.adjusted(-textHitMargin, -textHitMargin, textHitMargin, textHitMargin).contains(point);
    }
    if (points.empty())
        return false;
    const double tolerance = hitTolerance(width);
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
    if (foreignRecord)
        return;
    if (isShape()) {
        QColor ink = color;
        ink.setAlphaF(float(alpha));
        ShapeDrawing::paint(painter, *shape, points[0], points[1], ink, width);
        return;
    }
    if (isText()) {
        attributed().drawAt(painter, origin);
        return;
    }
    if (points.empty())
        return;
    if (hasPressure()) {
        QColor ink = color;
        ink.setAlphaF(float(alpha));
        PressureStroke::paint(painter, points, widths, ink);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    if (pathCost(points, scale) <= pathCostLimit)
        drawAsPath(*this, painter);
    else if (alpha >= 1)
        drawAsSegments(*this, painter, color, scale);
    else
        drawThroughLayer(*this, painter, scale);
    painter.restore();
}

QRectF MemoItem::bounds() const
{
    if (foreignRecord)
        return {};
    if (isShape())
        return ShapeDrawing::bounds(*shape, points[0], points[1], width);
    if (isText())
        return QRectF(origin, attributed().size());
    if (points.empty())
        return {};
    if (hasPressure())
        return PressureStroke::bounds(points, widths);
    return PressureStroke::paddedBounds(points, width * 0.5 + 1);
}
