// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/PdfAppearance.h"

#include "formats/PressureStroke.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace PdfAppearance {

namespace {

// Text is measured and drawn at 72 dots per inch, where a point is a unit.
QFont atUnits(const QFont& font, const QPaintDevice* device)
{
    QFont result = font;
    const double dpi = device ? device->logicalDpiY() : 72.0;
    result.setPointSizeF(std::max(0.01, fontSize(font)) * 72.0 / dpi);
    return result;
}

const QImage& measuringDevice()
{
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.setDotsPerMeterX(2835); // 72 dpi
        i.setDotsPerMeterY(2835);
        return i;
    }();
    return image;
}

constexpr double kInsetX = 4;
constexpr double kInsetY = 2;

} // namespace

double fontSize(const QFont& font)
{
    return font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
}

QSizeF textBoxSize(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(atUnits(font, &measuringDevice()), &measuringDevice());
    return { metrics.horizontalAdvance(text) + 2 * kInsetX, metrics.height() + 2 * kInsetY };
}

void paintText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color)
{
    const QFont deviceFont = atUnits(font, painter.device());
    painter.save();
    painter.setFont(deviceFont);
    painter.setPen(color);
    const QFontMetricsF metrics(deviceFont, painter.device());
    painter.drawText(QPointF(box.left() + kInsetX, box.top() + kInsetY + metrics.ascent()), text);
    painter.restore();
}

void paintInk(QPainter& painter, const std::vector<QPolygonF>& paths, const QColor& color, double opacity, double width)
{
    QPainterPath outline;
    for (const QPolygonF& path : paths) {
        if (path.isEmpty())
            continue;
        outline.moveTo(path.first());
        if (path.size() == 1)
            outline.lineTo(path.first() + QPointF(0.1, 0));
        for (qsizetype i = 1; i < path.size(); ++i)
            outline.lineTo(path[i]);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = color;
    ink.setAlphaF(float(opacity));
    painter.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

void paintPressureInk(
    QPainter& painter, const QPolygonF& path, const std::vector<double>& widths, const QColor& color, double opacity)
{
    QColor ink = color;
    ink.setAlphaF(float(opacity));
    PressureStroke::paint(painter, std::vector<QPointF>(path.begin(), path.end()), widths, ink);
}

QPolygonF quadOutline(const QPolygonF& quad)
{
    if (quad.size() != 4)
        return quad;
    return QPolygonF({ quad[0], quad[1], quad[3], quad[2] });
}

void paintHighlight(QPainter& painter, const std::vector<QPolygonF>& quads, const QColor& color, double opacity)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const QPolygonF& quad : quads)
        painter.drawPolygon(quadOutline(quad));
    painter.restore();
}

} // namespace PdfAppearance
