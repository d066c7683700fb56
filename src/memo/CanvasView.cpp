// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas: its items, page, magnification and the cached image they are drawn into.

#include "memo/CanvasView.h"

#include "memo/CanvasTextField.h"
#include "memo/OverlayWindow.h"
#include "platform/Geometry.h"

#include <QPainter>

CanvasView::CanvasView(QWidget* parent)
    : QWidget(parent)
{
    // Motions come faster than a display shows frames: the new part of a
    // stroke is shown at most once a frame, as toolkits pace their drawing,
    // but the first motion after a quiet frame at once.
    m_strokeFrame.setSingleShot(true);
    m_strokeFrame.setTimerType(Qt::PreciseTimer);
    connect(&m_strokeFrame, &QTimer::timeout, this, &CanvasView::showFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Motions without a button pressed move the laser pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

CanvasView::~CanvasView() = default;

void CanvasView::setItems(std::vector<MemoItem> items)
{
    m_items = std::move(items);
    m_undo.clear();
    m_redo.clear();
    m_erasing = false;
    m_moving.reset();
    itemsChanged();
}

void CanvasView::setBackground(const QImage& image)
{
    m_background = image;
    update();
}

void CanvasView::setActive(bool active)
{
    m_active = active;
    if (!active)
        m_laser.hide();
    update();
}

void CanvasView::setPageSize(QSizeF points)
{
    m_page = points;
    fitToPage();
}

// Without a fixed page the widget is the page: 800 by 600 at magnification 2 is a page of 400 by
// 300 points.
QSizeF CanvasView::pageSize() const
{
    return m_page.value_or(QSizeF(size()) / m_magnification);
}

void CanvasView::setMagnification(double magnification)
{
    // Zero and negative values are refused because pageSize and localPoint divide by the
    // magnification.
    if (magnification <= 0 || magnification == m_magnification)
        return;
    m_magnification = magnification;
    fitToPage();
    placeTextField();
    // Needed even after fitToPage: without a fixed page the widget keeps its size, so no resize
    // event would mark the cache stale.
    itemsChanged();
}

void CanvasView::fitToPage()
{
    if (m_page)
        resize((*m_page * m_magnification).toSize());
}

// The flip comes first and the scale second, because the flip uses the page height in unscaled
// points. localPoint goes the other way and divides by the magnification before it flips.
QTransform CanvasView::pageTransform() const
{
    return geometry::flipped(pageSize().height()) * QTransform::fromScale(m_magnification, m_magnification);
}

QPointF CanvasView::localPoint(QPointF qtPoint) const
{
    return geometry::localFromQt(qtPoint / m_magnification, pageSize().height());
}

void CanvasView::updateLocal(const QRectF& area)
{
    // Rounds outward to whole widget pixels, so a partly covered pixel at the edge is repainted
    // too.
    update(pageTransform().mapRect(area).toAlignedRect());
}

// Null when the canvas sits in a window of another kind; the host is handed the result as it is.
QWidget* CanvasView::overlayWindow() const
{
    return qobject_cast<OverlayWindow*>(window());
}

// --- items and the cache -------------------------------------------------

void CanvasView::itemsChanged()
{
    // Only marks the cache; the rendering waits for the next paint, so several changes in a row
    // cost one rebuild.
    m_cacheValid = false;
    update();
}

void CanvasView::appendItem(MemoItem item)
{
    m_items.push_back(std::move(item));
    recordAdded();
    if (m_cacheValid)
        paintIntoCache(m_items.back());
    updateLocal(m_items.back().bounds().adjusted(-2, -2, 2, 2));
}

void CanvasView::renderCache()
{
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_cache.size() != pixels) {
        m_cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_cache.setDevicePixelRatio(ratio);
    }
    m_cache.fill(Qt::transparent);
    QPainter painter(&m_cache);
    painter.setTransform(pageTransform());
    for (size_t i = 0; i < m_items.size(); ++i) {
        // With no item being moved the optional is empty and differs from every index, so the
        // whole list is drawn. A dragged item is left out, or it would also show at its old place.
        if (i != m_moving)
            drawItem(painter, m_items[i]);
    }
    m_cacheValid = true;
}

void CanvasView::drawItem(QPainter& painter, const MemoItem& item) const
{
    if (m_opaqueTranslucency && item.alpha < 1)
        item.opaque().draw(painter);
    else
        item.draw(painter);
}

void CanvasView::setOpaqueTranslucency(bool opaque)
{
    if (opaque == m_opaqueTranslucency)
        return;
    m_opaqueTranslucency = opaque;
    itemsChanged();
}

// The cache must be valid and of the current size, because the item is drawn over what is already
// there.
void CanvasView::paintIntoCache(const MemoItem& item)
{
    QPainter painter(&m_cache);
    painter.setTransform(pageTransform());
    drawItem(painter, item);
}
