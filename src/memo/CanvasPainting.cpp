// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas's painting: the stroke in progress in a layer of its own, and the view over its cache.

#include "memo/CanvasView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>

namespace {

// Device pixels covering an area in Qt's y-down points.
QRect devicePixels(const QRectF& qtArea, double ratio)
{
    return QRectF(qtArea.topLeft() * ratio, qtArea.size() * ratio).toAlignedRect();
}

// Adds `segment` (one colour at varying coverage) to `layer` at `at`, keeping
// the larger coverage where they overlap: the union of the segments, so the
// joints of a stroke get no darker than its body.
void mergeCoverage(QImage& layer, const QImage& segment, QPoint at)
{
    for (int y = 0; y < segment.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(segment.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(layer.scanLine(at.y() + y)) + at.x();
        for (int x = 0; x < segment.width(); ++x) {
            if (qAlpha(from[x]) > qAlpha(to[x]))
                to[x] = from[x];
        }
    }
}

} // namespace

// --- the stroke in progress ----------------------------------------------

void CanvasView::ensureStrokeLayer()
{
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_strokeLayer.size() == pixels && m_strokeLayer.devicePixelRatio() == ratio)
        return;
    m_strokeLayer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_strokeLayer.setDevicePixelRatio(ratio);
    m_strokeLayer.fill(Qt::transparent);
    m_strokeLayerUsed = {};
    m_layerPoints = 0; // the whole stroke is drawn again
}

void CanvasView::drawStrokeTail()
{
    ensureStrokeLayer();
    const std::vector<QPointF>& points = m_current->points;
    if (m_layerPoints >= points.size())
        return;
    // The new points are drawn with the two before them, so that the joins
    // between old and new segments are the stroker's own, as when the whole
    // path is drawn.
    const auto first = std::ptrdiff_t(m_layerPoints > 2 ? m_layerPoints - 2 : 0);
    MemoItem tail;
    tail.points.assign(points.begin() + first, points.end());
    if (m_current->hasPressure())
        tail.widths.assign(m_current->widths.begin() + first, m_current->widths.end());
    tail.color = m_current->color;
    tail.width = m_current->width;
    m_layerPoints = points.size();
    const QRectF area = tail.bounds().adjusted(-1, -1, 1, 1);
    m_strokeDamage |= area;
    const double ratio = m_strokeLayer.devicePixelRatio();
    const QRect pixels = devicePixels(pageTransform().mapRect(area), ratio) & m_strokeLayer.rect();
    if (pixels.isEmpty())
        return;
    QImage segment(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    segment.fill(Qt::transparent);
    segment.setDevicePixelRatio(ratio);
    {
        QPainter painter(&segment);
        painter.translate(-QPointF(pixels.topLeft()) / ratio);
        painter.setTransform(pageTransform(), true);
        tail.draw(painter);
    }
    mergeCoverage(m_strokeLayer, segment, pixels.topLeft());
    m_strokeLayerUsed |= pixels;
}

void CanvasView::showStrokeTail()
{
    if (!m_current || !m_strokeInLayer)
        return;
    drawStrokeTail();
    // Painted now: this is the frame's moment already, and a posted repaint
    // would cost a pass through the event loop on every frame.
    repaint(pageTransform().mapRect(m_strokeDamage).toAlignedRect());
    m_strokeDamage = {};
    m_strokeShown.start();
}

std::optional<QRectF> CanvasView::bakeStrokeLayer()
{
    const double ratio = devicePixelRatioF();
    if (!m_current || !m_strokeInLayer || !m_cacheValid || m_cache.devicePixelRatio() != ratio
        || m_cache.size() != m_strokeLayer.size() || (m_opaqueTranslucency && m_current->alpha < 1))
        return std::nullopt;
    drawStrokeTail();
    // Drawn over the cache as the view shows it over the cache, so the
    // finished stroke is shown already and keeps its exact pixels.
    const QRect used = m_strokeLayerUsed;
    QPainter painter(&m_cache);
    painter.setOpacity(m_current->alpha);
    painter.drawImage(
        QRectF(QPointF(used.topLeft()) / ratio, QSizeF(used.size()) / ratio), m_strokeLayer, QRectF(used));
    const QRectF unshown = m_strokeDamage;
    m_strokeDamage = {};
    return unshown;
}

void CanvasView::clearStrokeLayer()
{
    m_strokeInLayer = false;
    m_strokeFrame.stop();
    m_strokeDamage = {};
    emptyStrokeLayer();
}

void CanvasView::emptyStrokeLayer()
{
    m_layerPoints = 0;
    const QRect used = m_strokeLayerUsed;
    for (int y = used.top(); y <= used.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(m_strokeLayer.scanLine(y)) + used.left(), used.width(), QRgb(0));
    m_strokeLayerUsed = {};
}

void CanvasView::redrawStrokeLayer()
{
    m_strokeDamage |= m_current->bounds().adjusted(-1, -1, 1, 1);
    emptyStrokeLayer();
    scheduleStrokeShowing();
}

// --- the shape in progress -------------------------------------------------

void CanvasView::showFrame()
{
    if (m_current && m_current->isShape())
        showShape();
    else
        showStrokeTail();
}

QRegion CanvasView::shapeRegion(const MemoItem& shape) const
{
    QRegion region;
    const QTransform toWidget = pageTransform();
    for (const QRectF& area :
        ShapeDrawing::coveredAreas(*shape.shape, shape.points[0], shape.points[1], shape.width, 2))
        region += toWidget.mapRect(area).toAlignedRect();
    return region;
}

void CanvasView::showShape()
{
    // What the shape covered when last shown, and what it covers now.
    const QRegion now = shapeRegion(*m_current);
    const QRegion damage = m_shapeShown ? now + m_shapeShownArea : now;
    m_shapeShown = m_current;
    m_shapeShownArea = now;
    // Painted now, as the pen's frames are.
    repaint(damage);
    m_strokeShown.start();
}

// --- painting --------------------------------------------------------------

void CanvasView::paintEvent(QPaintEvent* event)
{
    // A window moved to a display of another scale needs a cache at that scale.
    if (!m_cacheValid || m_cache.devicePixelRatio() != devicePixelRatioF())
        renderCache();
    if (m_current && m_strokeInLayer)
        drawStrokeTail(); // its area is repainted at the next frame
    // Area by area: a shape's outline repaints thin strips, not its whole box.
    const QRegion dirty = event->region();
    QPainter painter(this);
    const double ratio = m_cache.devicePixelRatio();
    const auto source
        = [ratio](const QRect& area) { return QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio); };
    const QSizeF backgroundScale(
        m_background.width() / std::max(1.0, double(width())), m_background.height() / std::max(1.0, double(height())));
    for (const QRect& area : dirty) {
        if (!m_background.isNull()) {
            const QRectF from(area.x() * backgroundScale.width(), area.y() * backgroundScale.height(),
                area.width() * backgroundScale.width(), area.height() * backgroundScale.height());
            painter.drawImage(QRectF(area), m_background, from);
        } else {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(area, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            if (m_active)
                painter.fillRect(area, QColor(0, 0, 0, qRound(255 * 0.01)));
        }
        painter.drawImage(QRectF(area), m_cache, source(area));
        if (m_current && m_strokeInLayer) {
            painter.setOpacity(m_current->alpha);
            painter.drawImage(QRectF(area), m_strokeLayer, source(area));
            painter.setOpacity(1);
        }
    }
    if (m_current && m_strokeInLayer)
        return;
    painter.setClipRegion(dirty);
    painter.setTransform(pageTransform());
    if (m_moving && *m_moving < m_items.size())
        drawItem(painter, m_items[*m_moving]);
    if (m_current)
        drawItem(painter, *m_current);
    m_laser.draw(painter);
}

void CanvasView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    itemsChanged();
}
