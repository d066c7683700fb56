// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas's input: the mouse, the wheel, keys and the text field.

#include "memo/CanvasView.h"

#include "memo/CanvasRules.h"
#include "memo/CanvasTextField.h"
#include "memo/OverlayWindow.h"
#include "model/CanvasHost.h"
#include "model/MemoStyles.h"
#include "model/PenInput.h"
#include "platform/KeyCodes.h"
#include "platform/StrokePointer.h"
#include "shell/Language.h"

#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

constexpr double highlighterAlpha = 0.35;

// The server's history and Qt's events may stamp one motion several
// milliseconds apart (seen up to 6 under load).
constexpr int historySkewMs = 20;

// The server's clock is 32 bits of milliseconds and wraps after 49 days.
bool serverTimeBefore(unsigned long a, unsigned long b)
{
    return std::int32_t(std::uint32_t(a) - std::uint32_t(b)) < 0;
}

bool shiftHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers & Qt::ShiftModifier;
}

MemoItem strokeItem(QPointF point, int pointCount, const CanvasHost& host, double alpha)
{
    MemoItem item;
    item.points.assign(size_t(pointCount), point);
    item.color = host.color();
    item.width = host.penWidth();
    item.alpha = alpha;
    return item;
}

} // namespace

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
    const bool wasTyping = m_editor != nullptr;
    commitText();
    m_erasing = false; // each press of the eraser is an undo step of its own
    switch (m_host->tool()) {
    case Tool::pen:
        clearStrokeLayer();
        m_current = strokeItem(point, 1, *m_host, 1.0);
        if (comesFromPen(*event) && m_penPressure)
            m_current->widths.assign(1, nextPointWidth());
        m_strokeInLayer = true;
        m_pointTimes.assign(1, event->timestamp());
        showStrokeTail();
        m_strokeShown.invalidate(); // the dot begins no frame: the first segment shows at once too
        // A grab of Qt's own (the overlay holding the pointer) stays as it is,
        // and tablets and touch screens keep Qt's handling of their devices.
        m_motionsPastRelease = m_strokePointer && !QWidget::mouseGrabber()
            && event->device()->type() == QInputDevice::DeviceType::Mouse
            && m_strokePointer->take(this, event->timestamp(), event->position(),
                   [this](QPointF at, unsigned long time) { extendStroke(at, time); })
                == StrokePointer::Taken::over;
        break;
    case Tool::highlighter:
        clearStrokeLayer();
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
    case Tool::line:
    case Tool::arrow:
    case Tool::rectangle:
    case Tool::ellipse:
        clearStrokeLayer();
        m_current = strokeItem(point, 2, *m_host, 1.0);
        m_current->shape = shapeOf(m_host->tool());
        m_shapeShown = m_current;
        m_shapeShownArea = {};
        m_shapePointer = point;
        break;
    case Tool::laser:
        m_laser.moveTo(point);
        break;
    case Tool::move:
        m_moving.reset();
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
    const QPointF point = localPoint(event->position());
    if (pointsLaser()) {
        m_laser.moveTo(point);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const std::optional<Tool> tool = m_host ? std::optional(m_host->tool()) : std::nullopt;
    if (tool == Tool::highlighter) {
        if (m_current && m_current->points.size() == 2) {
            const QPointF start = m_current->points[0];
            const QRectF before = canvasRules::segmentBounds(start, m_current->points[1], m_current->width);
            m_current->points[1] = canvasRules::highlighterEnd(start, point);
            updateLocal(before.united(canvasRules::segmentBounds(start, m_current->points[1], m_current->width)));
        }
    } else if (tool == Tool::move) {
        if (m_moving && *m_moving < m_items.size()) {
            MemoItem& item = m_items[*m_moving];
            const QRectF before = item.bounds();
            const QPointF delta = point - m_lastPoint;
            item.offset(delta.x(), delta.y());
            m_lastPoint = point;
            updateLocal(before.united(item.bounds()).adjusted(-2, -2, 2, 2));
        }
    } else if (tool == Tool::eraser) {
        eraseAt(point);
    } else if (m_current && m_current->isShape()) {
        m_shapePointer = point;
        reshape(shiftHeld(event->modifiers()));
    } else if (m_current && !m_motionsPastRelease) { // else the server's history had each motion
        extendStroke(event->position(), event->timestamp());
    }
}

void CanvasView::reshape(bool constrained)
{
    const QPointF start = m_current->points[0];
    m_current->points[1]
        = constrained ? ShapeDrawing::constrainedEnd(*m_current->shape, start, m_shapePointer) : m_shapePointer;
    scheduleStrokeShowing();
}

void CanvasView::extendStroke(QPointF widgetPoint, unsigned long time)
{
    if (!m_current)
        return;
    const QPointF point = localPoint(widgetPoint);
    if (serverTimeBefore(time, m_pointTimes.back())) {
        // A late arrival: at a stroke's start Qt may hand over a motion its
        // reader held while the server's history, which ends a moment before
        // the grab, left it out. It goes in its place by time, unless it is
        // one of the motions taken already.
        size_t at = m_pointTimes.size();
        while (at > 1 && serverTimeBefore(time, m_pointTimes[at - 1]))
            --at;
        const auto near = [&](size_t i) {
            return std::abs(std::int32_t(std::uint32_t(m_pointTimes[i]) - std::uint32_t(time))) <= historySkewMs;
        };
        for (size_t i = at; i-- > 0 && near(i);)
            if (m_current->points[i] == point)
                return;
        for (size_t i = at; i < m_pointTimes.size() && near(i); ++i)
            if (m_current->points[i] == point)
                return;
        if (m_current->hasPressure())
            m_current->widths.insert(m_current->widths.begin() + std::ptrdiff_t(at), nextPointWidth());
        m_current->points.insert(m_current->points.begin() + std::ptrdiff_t(at), point);
        m_pointTimes.insert(m_pointTimes.begin() + std::ptrdiff_t(at), time);
        if (m_strokeInLayer)
            redrawStrokeLayer();
        else
            updateLocal(m_current->bounds());
        return;
    }
    const QPointF previous = m_current->points.back();
    // The server reports no motion without a move; Qt makes one up where a
    // release lands away from its last known position.
    if (point == previous)
        return;
    if (m_current->hasPressure())
        m_current->widths.push_back(nextPointWidth());
    m_current->points.push_back(point);
    m_pointTimes.push_back(time);
    if (!m_strokeInLayer)
        updateLocal(canvasRules::segmentBounds(previous, point, m_current->width));
    else
        scheduleStrokeShowing();
}

// A drag over before the pointer could be taken has the server's history
// passed in full, which runs on past the release, into the hovering after it.
// The stroke ends at its last point at the release's place, and no later
// than the release's time.
void CanvasView::dropMotionsAfter(QPointF releasePoint, unsigned long releaseTime)
{
    if (!releaseTime || !m_strokeInLayer || m_pointTimes.size() != m_current->points.size())
        return; // a release made up by the program, or a stroke not timed
    const unsigned long latest = releaseTime + historySkewMs;
    size_t kept = m_pointTimes.size();
    while (kept > 1 && serverTimeBefore(latest, m_pointTimes[kept - 1]))
        --kept;
    for (size_t i = kept; i-- > 0;) {
        if (QLineF(m_current->points[i], releasePoint).length() < 1) {
            kept = i + 1;
            break;
        }
    }
    if (kept == m_pointTimes.size())
        return;
    if (m_current->hasPressure())
        m_current->widths.resize(kept);
    m_current->points.resize(kept);
    m_pointTimes.resize(kept);
    redrawStrokeLayer();
}

double CanvasView::nextPointWidth() const
{
    return PressureStroke::widthAt(m_current->width, m_penPressure.value_or(1.0));
}

void CanvasView::tabletEvent(QTabletEvent* event)
{
    // Left to Qt, which hands it on as a mouse event (see PenInput).
    m_penPressure = event->pressure();
    event->ignore();
}

void CanvasView::scheduleStrokeShowing()
{
    if (m_strokeFrame.isActive())
        return;
    // After a quiet frame the motion is shown as soon as the motions already
    // read are taken in (a zero timer runs after them); otherwise at the end
    // of the frame the last showing began.
    const qint64 since = m_strokeShown.isValid() ? m_strokeShown.elapsed() : strokeFrameMilliseconds;
    m_strokeFrame.start(int(std::max<qint64>(0, strokeFrameMilliseconds - since)));
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept(); // no context menu
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_erasing = false;
    if (m_current && m_current->isShape()) {
        finishShape();
        return;
    }
    if (m_current) {
        if (std::exchange(m_motionsPastRelease, false))
            dropMotionsAfter(localPoint(event->position()), event->timestamp());
        const std::optional<QRectF> unshown = bakeStrokeLayer();
        MemoItem finished = std::move(*m_current);
        m_current.reset();
        m_moving.reset();
        clearStrokeLayer();
        if (unshown) {
            m_items.push_back(std::move(finished));
            recordAdded();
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
    itemsChanged();
    if (m_host)
        m_host->changed();
}

void CanvasView::finishShape()
{
    MemoItem finished = std::move(*m_current);
    m_current.reset();
    m_strokeFrame.stop();
    m_shapeShown.reset();
    update(std::exchange(m_shapeShownArea, {}));
    // A click without a drag draws no shape.
    if (QLineF(finished.points[0], finished.points[1]).length() < 1)
        return;
    appendItem(std::move(finished));
    if (m_host)
        m_host->changed();
}

void CanvasView::eraseAt(QPointF point)
{
    std::vector<size_t> hits;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].hit(point))
            hits.push_back(i);
    }
    if (hits.empty())
        return;
    if (!m_erasing) {
        m_undo.push_back({ .erased = true });
        m_redo.clear();
        m_erasing = true;
    }
    // A drag adds to one step; its places count the items it took before.
    Edit& edit = m_undo.back();
    for (size_t h = hits.size(); h-- > 0;) {
        size_t place = hits[h];
        for (const size_t taken : edit.places) {
            if (taken <= place)
                ++place;
        }
        const auto at = std::lower_bound(edit.places.begin(), edit.places.end(), place);
        const auto offset = at - edit.places.begin();
        edit.places.insert(at, place);
        edit.items.insert(edit.items.begin() + offset, std::move(m_items[hits[h]]));
        m_items.erase(m_items.begin() + std::ptrdiff_t(hits[h]));
    }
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
    // Shift pressed or let go during a shape's drag turns it at once.
    if (event->key() == Qt::Key_Shift && m_current && m_current->isShape()) {
        event->accept();
        reshape(true);
        return;
    }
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

void CanvasView::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift && m_current && m_current->isShape()) {
        event->accept();
        reshape(false);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void CanvasView::hideEvent(QHideEvent* event)
{
    // The drag's release would go to a window that no longer shows.
    if (m_strokePointer)
        m_strokePointer->giveBack();
    m_laser.hide();
    QWidget::hideEvent(event);
}

// --- text field ------------------------------------------------------------

void CanvasView::openTextField(QPointF point)
{
    const double size = m_host->textSize();
    const StyledText line { {}, MemoStyles::makeFont(m_host->fontName(), size), {}, size };
    m_editorFontSize = size;
    m_editorFrame = canvasRules::textFieldFrame(point, line.lineSpacing(), size);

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
    const double shownSize = m_editorFontSize * m_magnification;
    m_editor->setFont(MemoStyles::makeFont(m_host->fontName(), shownSize));
    const QRect shown = pageTransform().mapRect(m_editorFrame).toAlignedRect();
    // Where the committed text will sit: 2 points in from the frame's left.
    m_editor->setExactSize(shownSize, (m_editorFrame.left() + 2) * m_magnification - shown.left());
    m_editor->setGeometry(shown);
}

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
    const QString text = m_editor->shownText();
    const QColor color = m_editor->palette().color(QPalette::Text);
    const double fontSize = m_editorFontSize;
    closeTextField();
    if (!text.isEmpty()) {
        MemoItem item;
        item.text = text;
        item.fontName = m_host->fontName();
        item.fontSize = fontSize;
        item.color = color;
        item.origin = canvasRules::committedTextOrigin(m_editorFrame, item.attributed().size().height());
        appendItem(std::move(item));
        m_host->changed();
    }
    setFocus(Qt::OtherFocusReason);
    update();
}
