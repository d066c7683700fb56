/*
 * Shows a memo's items and turns mouse, wheel and key input into changes to them. Finished items
 * are kept as pixels in m_cache, which each paint copies; a pen stroke grows in m_strokeLayer and
 * is baked into the cache on release, while a highlighter line or a dragged item is drawn live on
 * top. Erasing, undo, redo and zoom mark the cache stale, and the next paint rebuilds it. Items
 * are stored in y-up page points, so input passes through localPoint and drawing through
 * pageTransform. The user's edits are reported to the host through changed().
 */
#include "memo/CanvasView.h"

#include "memo/CanvasRules.h"
#include "memo/CanvasTextField.h"
#include "memo/OverlayWindow.h"
#include "model/CanvasHost.h"
#include "model/MemoStyles.h"
#include "platform/Geometry.h"
#include "platform/KeyCodes.h"
#include "platform/StrokePointer.h"
#include "shell/Language.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>

namespace {

constexpr double highlighterAlpha = 0.35;
// About 60 frames a second.
constexpr int strokeFrameMilliseconds = 16;

// Copies colour and width from the host at the press, so a later change of either leaves the
// stroke in progress as it is.
MemoItem strokeItem(QPointF point, int pointCount, const CanvasHost& host, double alpha)
{
    MemoItem item;
    item.points.assign(size_t(pointCount), point);
    item.color = host.color();
    item.width = host.penWidth();
    item.alpha = alpha;
    return item;
}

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
    // Nothing is clipped here: `segment` must lie wholly inside `layer` at `at`, and both must
    // have 32-bit pixels. Where coverage is 200 in the layer and 120 in the segment, 200 stays;
    // blending would have raised it.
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

CanvasView::CanvasView(QWidget* parent)
    : QWidget(parent)
{
    // Motions come faster than a display shows frames: the new part of a
    // stroke is drawn and shown once a frame, as toolkits pace their drawing.
    m_strokeFrame.setSingleShot(true);
    m_strokeFrame.setInterval(strokeFrameMilliseconds);
    m_strokeFrame.setTimerType(Qt::PreciseTimer);
    connect(&m_strokeFrame, &QTimer::timeout, this, &CanvasView::showStrokeTail);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

CanvasView::~CanvasView() = default;

void CanvasView::setItems(std::vector<MemoItem> items)
{
    m_items = std::move(items);
    // The index refers to the old list and could name another item, or none, in the new one.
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

// A new item goes on top of the others, so a valid cache only needs this one painted over it. A
// stale cache is left alone, as the next paint draws the whole list anyway. Undone items are
// dropped, since they no longer follow on from the list.
void CanvasView::appendItem(MemoItem item)
{
    m_items.push_back(std::move(item));
    m_redoItems.clear();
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

// --- the stroke in progress ----------------------------------------------

void CanvasView::ensureStrokeLayer()
{
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // Both size and ratio must match, since paintEvent copies from this layer and from the cache
    // with one and the same source rectangle.
    if (m_strokeLayer.size() == pixels && m_strokeLayer.devicePixelRatio() == ratio)
        return;
    m_strokeLayer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_strokeLayer.setDevicePixelRatio(ratio);
    m_strokeLayer.fill(Qt::transparent);
    m_strokeLayerUsed = {};
    m_layerPoints = 0; // the whole stroke is drawn again
}

// Draws only the points added since the last call, so the cost of a frame does not grow with the
// length of the stroke. m_layerPoints counts the points already in the layer, and m_strokeDamage
// gathers the area that still has to be shown.
void CanvasView::drawStrokeTail()
{
    ensureStrokeLayer();
    const std::vector<QPointF>& points = m_current->points;
    if (m_layerPoints >= points.size())
        return;
    // The new points are drawn with the two before them, so that the joins
    // between old and new segments are the stroker's own, as when the whole
    // path is drawn.
    MemoItem tail;
    // With 5 points drawn and 7 in the stroke, the tail starts at index 3: two old points and two
    // new ones. With up to 2 points drawn it starts at the beginning.
    tail.points.assign(points.begin() + std::ptrdiff_t(m_layerPoints > 2 ? m_layerPoints - 2 : 0), points.end());
    tail.color = m_current->color;
    tail.width = m_current->width;
    // The points count as drawn even if the tail lies outside the canvas and the empty check below
    // returns early.
    m_layerPoints = points.size();
    const QRectF area = tail.bounds().adjusted(-1, -1, 1, 1);
    m_strokeDamage |= area;
    const double ratio = m_strokeLayer.devicePixelRatio();
    // Cut to the layer's own rectangle, which mergeCoverage relies on when a stroke runs off the
    // canvas.
    const QRect pixels = devicePixels(pageTransform().mapRect(area), ratio) & m_strokeLayer.rect();
    if (pixels.isEmpty())
        return;
    QImage segment(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    segment.fill(Qt::transparent);
    segment.setDevicePixelRatio(ratio);
    {
        QPainter painter(&segment);
        // The page transform is combined with this shift and applied before it, so the area's top
        // left corner lands on the segment's first pixel. The tail is drawn without the stroke's
        // alpha, which is applied once when the layer is shown.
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
    // What has been drawn is on screen now, so bakeStrokeLayer later hands back only the area
    // added after this frame.
    m_strokeDamage = {};
}

// Moves the finished stroke into the cache as pixels and returns the area not shown yet. Returns
// nothing when the layer cannot stand for the item: no stroke in it, a stale cache, another size
// or scale, or a translucent stroke that must be shown opaque. The caller then adds the item the
// ordinary way.
std::optional<QRectF> CanvasView::bakeStrokeLayer()
{
    const double ratio = devicePixelRatioF();
    if (!m_current || !m_strokeInLayer || !m_cacheValid || m_cache.devicePixelRatio() != ratio
        || m_cache.size() != m_strokeLayer.size() || (m_opaqueTranslucency && m_current->alpha < 1))
        return std::nullopt;
    // Takes in points that arrived after the last frame; without this the end of a quick stroke
    // would be missing from the cache.
    drawStrokeTail();
    // Drawn over the cache as the view shows it over the cache, so the
    // finished stroke is shown already and keeps its exact pixels.
    const QRect used = m_strokeLayerUsed;
    QPainter painter(&m_cache);
    painter.setOpacity(m_current->alpha);
    painter.drawImage(QRectF(QPointF(used.topLeft()) / ratio, QSizeF(used.size()) / ratio), m_strokeLayer,
                      QRectF(used));
    const QRectF unshown = m_strokeDamage;
    m_strokeDamage = {};
    return unshown;
}

// Ends the use of the layer and wipes only the pixels the stroke touched, keeping the image for
// the next one. An unused layer has an empty rectangle with top 0 and bottom -1, so the loop does
// not run.
void CanvasView::clearStrokeLayer()
{
    m_strokeInLayer = false;
    m_strokeFrame.stop();
    m_strokeDamage = {};
    m_layerPoints = 0;
    const QRect used = m_strokeLayerUsed;
    for (int y = used.top(); y <= used.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(m_strokeLayer.scanLine(y)) + used.left(), used.width(), QRgb(0));
    m_strokeLayerUsed = {};
}

// --- painting --------------------------------------------------------------

void CanvasView::paintEvent(QPaintEvent* event)
{
    // A window moved to a display of another scale needs a cache at that scale.
    if (!m_cacheValid || m_cache.devicePixelRatio() != devicePixelRatioF())
        renderCache();
    // This also rebuilds the layer after a change of size or scale, so it must come before the
    // layer is copied below.
    if (m_current && m_strokeInLayer)
        drawStrokeTail(); // its area is repainted at the next frame
    const QRect dirty = event->rect();
    QPainter painter(this);
    painter.setClipRect(dirty);
    if (!m_background.isNull()) {
        painter.drawImage(rect(), m_background);
    } else {
        // Source mode replaces the old pixels; a transparent fill in the usual mode would change
        // nothing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(dirty, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // 255 * 0.01 rounds to an alpha of 3, a black that can hardly be seen.
        if (m_active)
            painter.fillRect(dirty, QColor(0, 0, 0, qRound(255 * 0.01)));
    }
    const double ratio = m_cache.devicePixelRatio();
    // The source rectangle counts in device pixels and the target in points: at a ratio of 2, a
    // dirty area 10 wide reads 20 pixels.
    const QRectF source(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio);
    painter.drawImage(QRectF(dirty), m_cache, source);
    if (m_current && m_strokeInLayer) {
        // The alpha is applied to the layer as a whole, so a stroke that crosses itself is no
        // darker there.
        painter.setOpacity(m_current->alpha);
        painter.drawImage(QRectF(dirty), m_strokeLayer, source);
        return;
    }
    painter.setTransform(pageTransform());
    // Drawn after the cache, so the dragged item lies over all others until the release puts it
    // back in its place in the list.
    if (m_moving && *m_moving < m_items.size())
        drawItem(painter, m_items[*m_moving]);
    if (m_current)
        drawItem(painter, *m_current);
}

void CanvasView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    itemsChanged();
}

// --- mouse ---------------------------------------------------------------

void CanvasView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (m_host)
            m_host->pause();
        return;
    }
    if (event->button() != Qt::LeftButton || !m_host) {
        event->ignore();
        return;
    }
    event->accept();
    setFocus(Qt::MouseFocusReason);
    const QPointF point = localPoint(event->position());
    // Noted before commitText, which clears m_editor. With the text tool, a click beside an open
    // field thus only commits it and does not open another.
    const bool wasTyping = m_editor != nullptr;
    commitText();
    switch (m_host->tool()) {
    case Tool::pen:
        clearStrokeLayer();
        m_current = strokeItem(point, 1, *m_host, 1.0);
        m_strokeInLayer = true;
        // The press sets the starting time, so extendStroke drops motions stamped before it.
        m_lastMotionTime = event->timestamp();
        showStrokeTail();
        // A grab of Qt's own (the overlay holding the pointer) stays as it is,
        // and tablets and touch screens keep Qt's handling of their devices.
        if (m_strokePointer && !QWidget::mouseGrabber() && event->device()->type() == QInputDevice::DeviceType::Mouse)
            m_strokePointer->take(this, [this](QPointF at, unsigned long time) { extendStroke(at, time); });
        break;
    case Tool::highlighter:
        clearStrokeLayer();
        // Both ends start at the press; the second then follows the pointer, and mouseMoveEvent
        // counts on there being exactly two.
        m_current = strokeItem(point, 2, *m_host, highlighterAlpha);
        updateLocal(m_current->bounds());
        break;
    case Tool::eraser:
        eraseAt(point);
        break;
    case Tool::text:
        if (!wasTyping)
            openTextField(point);
        break;
    case Tool::move:
        m_moving.reset();
        // Later items are drawn over earlier ones, so the search runs from the end and takes the
        // topmost hit: three items are tested as 2, 1, 0.
        for (size_t i = m_items.size(); i-- > 0;) {
            if (m_items[i].hit(point)) {
                m_moving = i;
                itemsChanged(); // the moved item is drawn live until release
                break;
            }
        }
        m_lastPoint = point;
        break;
    }
}

void CanvasView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF point = localPoint(event->position());
    const std::optional<Tool> tool = m_host ? std::optional(m_host->tool()) : std::nullopt;
    if (tool == Tool::highlighter) {
        if (m_current && m_current->points.size() == 2) {
            const QPointF start = m_current->points[0];
            const QRectF before = canvasRules::segmentBounds(start, m_current->points[1], m_current->width);
            m_current->points[1] = canvasRules::highlighterEnd(start, point);
            // The old line's area is included, or its pixels would stay behind when the line turns
            // or shrinks.
            updateLocal(before.united(canvasRules::segmentBounds(start, m_current->points[1], m_current->width)));
        }
    } else if (tool == Tool::move) {
        if (m_moving && *m_moving < m_items.size()) {
            MemoItem& item = m_items[*m_moving];
            const QRectF before = item.bounds();
            // Each motion moves the item by the step since the last one, so m_lastPoint has to
            // follow: x going from 10 to 13 to 18 gives steps of 3 and 5.
            const QPointF delta = point - m_lastPoint;
            item.offset(delta.x(), delta.y());
            m_lastPoint = point;
            updateLocal(before.united(item.bounds()).adjusted(-2, -2, 2, 2));
        }
    } else if (tool == Tool::eraser) {
        eraseAt(point);
    } else if (m_current) {
        extendStroke(event->position(), event->timestamp());
    }
}

void CanvasView::extendStroke(QPointF widgetPoint, unsigned long time)
{
    // The server's clock is 32 bits of milliseconds and wraps after 49 days.
    const bool older = std::int32_t(std::uint32_t(time) - std::uint32_t(m_lastMotionTime)) < 0;
    // The signed difference survives the wrap: time 5 after 4294967290 gives 11 and is taken,
    // while 100 after 120 gives -20 and is dropped. Equal times pass.
    if (!m_current || older)
        return;
    m_lastMotionTime = time;
    const QPointF point = localPoint(widgetPoint);
    const QPointF previous = m_current->points.back();
    // The server reports no motion without a move; Qt makes one up where a
    // release lands away from its last known position.
    if (point == previous)
        return;
    m_current->points.push_back(point);
    if (!m_strokeInLayer)
        updateLocal(canvasRules::segmentBounds(previous, point, m_current->width));
    else if (!m_strokeFrame.isActive())
        m_strokeFrame.start();
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept(); // no context menu
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_current) {
        // Baking needs m_current and the filled layer, so it comes before both are given up.
        const std::optional<QRectF> unshown = bakeStrokeLayer();
        MemoItem finished = std::move(*m_current);
        m_current.reset();
        m_moving.reset();
        clearStrokeLayer();
        // The cache already holds the baked stroke, so it is added to the list directly;
        // appendItem would paint it a second time.
        if (unshown) {
            m_items.push_back(std::move(finished));
            m_redoItems.clear();
            updateLocal(*unshown);
        } else {
            appendItem(std::move(finished));
        }
        if (m_host)
            m_host->changed();
        return;
    }
    if (!m_moving)
        return;
    m_moving.reset();
    // Puts the dropped item back into the cache, from which it was left out during the drag.
    itemsChanged();
    if (m_host)
        m_host->changed();
}

// Removes every item under the point, not just the topmost. A miss returns early, so dragging over
// empty canvas neither rebuilds the cache nor notifies the host.
void CanvasView::eraseAt(QPointF point)
{
    const auto removed
        = std::remove_if(m_items.begin(), m_items.end(), [&](const MemoItem& item) { return item.hit(point); });
    if (removed == m_items.end())
        return;
    m_items.erase(removed, m_items.end());
    itemsChanged();
    if (m_host)
        m_host->changed();
}

// --- wheel and keys --------------------------------------------------------

void CanvasView::wheelEvent(QWheelEvent* event)
{
    if (m_host && m_host->handlesWheel()) {
        event->accept();
        m_host->wheel(overlayWindow());
        return;
    }
    event->ignore();
}

void CanvasView::keyPressEvent(QKeyEvent* event)
{
    const std::uint64_t flags = KeyCodes::flagsFromQt(event->modifiers()) & ModifierFlag::relevantMask;
    const std::optional<std::uint16_t> position = KeyCodes::positionOf(*event);
    // Shift-only keys go to the host first, so Shift-Escape can clear; any
    // other Escape, with or without modifiers, pauses.
    if (flags == ModifierFlag::shift && position && m_host && m_host->shortcut(*position)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (m_host)
            m_host->pause();
        return;
    }
    // Qt's convention: Ctrl stands where the system's Command key is named.
    if (flags & ModifierFlag::control) {
        const bool shift = flags & ModifierFlag::shift;
        switch (event->key()) {
        case Qt::Key_Z:
            // Ctrl+Shift+Z and Ctrl+Y both redo.
            shift ? redo() : undo();
            event->accept();
            return;
        case Qt::Key_Y:
            redo();
            event->accept();
            return;
        case Qt::Key_S:
            event->accept();
            if (m_host)
                m_host->saveShortcut(overlayWindow());
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void CanvasView::hideEvent(QHideEvent* event)
{
    // The drag's release would go to a window that no longer shows.
    if (m_strokePointer)
        m_strokePointer->giveBack();
    QWidget::hideEvent(event);
}

// --- text field ------------------------------------------------------------

void CanvasView::openTextField(QPointF point)
{
    const double size = m_host->textSize();
    const QFontMetricsF metrics(MemoStyles::makeFont(m_host->fontName(), size));
    m_editorFontSize = size;
    // Kept in page points so that placeTextField can set the field again after a zoom. A line
    // height of 21.3 gives a height of 22 + 8 = 30; a text size of 18 gives the minimum width of
    // 220, and 30 gives 300.
    m_editorFrame = canvasRules::textFieldFrame(point, metrics.leading() + metrics.ascent() + metrics.descent(), size);

    auto* field = new CanvasTextField(this);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, m_host->color());
    field->setPalette(palette);
    field->setBacking(QColor(255, 255, 255, qRound(255 * 0.75)));
    field->setPlaceholderText(localized("입력 후 Enter", "Type, then Enter"));
    field->onDone = [this] { commitText(); };
    m_editor = field;
    placeTextField();
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    m_host->editingText(true);
}

void CanvasView::placeTextField()
{
    if (!m_editor || !m_host)
        return;
    // A widget font has a whole pixel size: the field shows the nearest one,
    // the committed item keeps the exact size.
    m_editor->setFont(MemoStyles::makeFont(m_host->fontName(), m_editorFontSize * m_magnification));
    m_editor->setGeometry(pageTransform().mapRect(m_editorFrame).toAlignedRect());
}

// m_editor must not be null here. The field is deleted later because its own key handler may be
// the caller, through onDone and commitText.
void CanvasView::closeTextField()
{
    CanvasTextField* field = m_editor;
    m_editor = nullptr;
    field->hide();
    field->deleteLater();
    if (m_host)
        m_host->editingText(false);
}

void CanvasView::commitText()
{
    if (!m_editor || !m_host)
        return;
    // Text still being composed is included, so a click elsewhere does not lose it. Text and
    // colour are read before closeTextField, which clears m_editor.
    const QString text = m_editor->shownText();
    const QColor color = m_editor->palette().color(QPalette::Text);
    const double fontSize = m_editorFontSize;
    closeTextField();
    // An empty field just closes: no item, no report to the host, and the redo list is kept.
    if (!text.isEmpty()) {
        MemoItem item;
        item.text = text;
        item.fontName = m_host->fontName();
        item.fontSize = fontSize;
        item.color = color;
        // Comes last because the height depends on the text and font set above: a text 22 high in
        // a field 30 high starts 4 points in from the frame's edge.
        item.origin = canvasRules::committedTextOrigin(m_editorFrame, item.attributed().size().height());
        appendItem(std::move(item));
        m_host->changed();
    }
    setFocus(Qt::OtherFocusReason);
    update();
}

// --- undo, redo, clear -----------------------------------------------------

void CanvasView::moveLast(std::vector<MemoItem>& from, std::vector<MemoItem>& to)
{
    if (from.empty())
        return;
    to.push_back(std::move(from.back()));
    from.pop_back();
    m_moving.reset();
    itemsChanged();
    if (m_host)
        m_host->changed();
}

void CanvasView::undo()
{
    // With nothing left to undo, the host may bring back what a clear removed; if it declines,
    // moveLast finds an empty list and does nothing.
    if (m_items.empty() && m_host && m_host->undoClear())
        return;
    moveLast(m_items, m_redoItems);
}

void CanvasView::redo()
{
    moveLast(m_redoItems, m_items);
}

void CanvasView::clear()
{
    // Closed without a commit, so text typed so far is dropped with the rest. The host gets no
    // changed() call from here.
    if (m_editor)
        closeTextField();
    m_items.clear();
    m_redoItems.clear();
    m_current.reset();
    m_moving.reset();
    clearStrokeLayer();
    itemsChanged();
}

bool CanvasView::hasStrokes() const
{
    // An open field counts once it shows text, composed syllables included, although no item
    // exists for it yet.
    return !m_items.empty() || m_current.has_value() || (m_editor && !m_editor->shownText().isEmpty());
}
