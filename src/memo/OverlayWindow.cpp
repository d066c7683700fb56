// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/OverlayWindow.h"

#include "memo/CanvasTextField.h"
#include "memo/CanvasView.h"
#include "memo/NotesShape.h"
#include "platform/DesktopLayer.h"
#include "platform/FloatingWindow.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"
#include "platform/StrokePointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QTimer>

OverlayWindow::OverlayWindow(const ScreenInfo& screen, CanvasHost* host)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_screen(screen)
    , m_canvas(new CanvasView(this))
    , m_pointerWatch(new QTimer(this))
    , m_layerInputWatch(new QTimer(this))
{
    m_pointerWatch->setInterval(50);
    connect(m_pointerWatch, &QTimer::timeout, this, &OverlayWindow::followPointer);
    m_layerInputWatch->setInterval(50);
    connect(m_layerInputWatch, &QTimer::timeout, this, &OverlayWindow::applyMouseArea);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_canvas->setHost(host);
    m_canvas->toolChanged();
    const QScreen* qtScreen = Screens::qtScreen(screen.id);
    m_layer = DesktopLayer::createForDesktop(
        this, qtScreen ? qtScreen->name() : screen.id, qtScreen ? qtScreen->geometry().topLeft() : QPoint());
    // On a layer the X window is never mapped: the layer shows what Qt paints and brings its
    // pointer's every motion.
    if (m_layer)
        setAttribute(Qt::WA_DontShowOnScreen);
    // A child of the canvas, so that it outlives the hide that ends a drag.
    if (std::unique_ptr<StrokePointer> pointer = m_layer ? nullptr : StrokePointer::create()) {
        pointer->setParent(m_canvas);
        m_canvas->setStrokePointer(pointer.release());
    }
    m_canvas->installEventFilter(this);
    placeOnScreen();
    FloatingWindow::prepare(this, WindowLevel::overlay, true);
    FloatingWindow::setIgnoresMouse(this, true);
}

OverlayWindow::~OverlayWindow() = default;

void OverlayWindow::setScreen(const ScreenInfo& screen)
{
    if (screen == m_screen)
        return;
    m_screen = screen;
    placeOnScreen();
}

void OverlayWindow::placeOnScreen()
{
    if (QScreen* qt = Screens::qtScreen(m_screen.id))
        QWidget::setScreen(qt);
    const QRect frame = geometry::toQt(m_screen.frame, Screens::primaryBottom()).toAlignedRect();
    setGeometry(frame);
    m_canvas->setGeometry(0, 0, frame.width(), frame.height());
    applyMouseArea();
}

// While writing, the display's panels (outside its visible frame) keep their clicks, so the
// tray and the clock stay usable.
void OverlayWindow::applyMouseArea()
{
    const bool holdsPointer = m_shaped && !m_ignoresMouse;
    if (holdsPointer != m_pointerWatch->isActive()) {
        if (holdsPointer) {
            m_pointerWatch->start();
            followPointer();
        } else {
            m_pointerWatch->stop();
            m_canvas->releaseMouse();
        }
    }
    if (m_layer && m_layerInputWatch->isActive() == m_ignoresMouse) {
        if (m_ignoresMouse)
            m_layerInputWatch->stop();
        else
            m_layerInputWatch->start();
    }
    if (m_ignoresMouse) {
        FloatingWindow::setIgnoresMouse(this, true);
        if (m_layer)
            m_layer->setInputArea({});
        return;
    }

    const double bottom = Screens::primaryBottom();
    const QRect frame = geometry::toQt(m_screen.frame, bottom).toAlignedRect();
    const QRect visible = geometry::toQt(m_screen.visibleFrame, bottom).toAlignedRect();
    FloatingWindow::setMouseArea(this, visible.translated(-frame.topLeft()));
    // The layer lies over all our X windows: the toolbar and pop-ups keep their clicks.
    if (m_layer)
        m_layer->setInputArea(
            (QRegion(visible) - FloatingWindow::mouseAreasAbove(WindowLevel::overlay)).translated(-frame.topLeft()));
}

void OverlayWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_canvas->setGeometry(rect());
}

void OverlayWindow::setIgnoresMouse(bool ignores)
{
    if (ignores == m_ignoresMouse)
        return;
    m_ignoresMouse = ignores;
    applyMouseArea();
    // Writing stopped: the program below gets its keys back, so a key typed now never edits the notes.
    if (ignores) {
        FloatingWindow::releaseKeyboardFocus(this);
        if (m_layer)
            m_layer->setTakesKeyboard(false);
    }
}

void OverlayWindow::setShaped(bool shaped)
{
    // The Wayland compositor shows a layer translucent whatever runs on X.
    if (m_layer)
        shaped = false;
    if (shaped == m_shaped)
        return;
    m_shaped = shaped;
    m_canvas->setOpaqueTranslucency(shaped);
    if (shaped) {
        m_shape = {};
        m_shapeDirty = rect();
        updateShape();
    } else {
        FloatingWindow::setVisibleShape(this, nullptr);
    }
    applyMouseArea();
}

bool OverlayWindow::eventFilter(QObject* watched, QEvent* event)
{
    // What the canvas repaints is what may have changed: the shape follows once the turn is over.
    if (watched == m_canvas && event->type() == QEvent::Paint && m_shaped) {
        m_shapeDirty |= static_cast<QPaintEvent*>(event)->rect();
        if (!m_shapeQueued) {
            m_shapeQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_shapeQueued = false;
                updateShape();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayWindow::updateShape()
{
    if (!m_shaped || m_shapeDirty.isEmpty())
        return;
    const double ratio = devicePixelRatioF();
    const QRect pixels = QRectF(QPointF(m_shapeDirty.topLeft()) * ratio, QSizeF(m_shapeDirty.size()) * ratio)
                             .toAlignedRect()
                             .intersected(QRect(QPoint(0, 0), size() * ratio));
    m_shapeDirty = {};
    m_shape -= pixels;
    m_shape |= NotesShape::covered(m_canvas->items(), m_canvas->current(), QSizeF(size()), ratio, pixels);
    QRegion shown = m_shape;
    // The laser pointer's dot; its see-through trail could only show black here.
    if (const std::optional<QPointF> dot = m_canvas->laser().dot()) {
        MemoItem spot;
        spot.points = { *dot };
        spot.width = 2 * LaserTrail::dotRadius;
        const double reach = LaserTrail::dotRadius + 2;
        const QRectF around(dot->x() - reach, height() - dot->y() - reach, 2 * reach, 2 * reach);
        const QRect dotPixels = QRectF(around.topLeft() * ratio, around.size() * ratio).toAlignedRect();
        shown |= NotesShape::covered({ spot }, std::nullopt, QSizeF(size()), ratio, dotPixels);
    }
    if (const QWidget* field = m_canvas->textField(); field && field->isVisible()) {
        const QRect frame = field->geometry();
        shown |= QRectF(QPointF(frame.topLeft()) * ratio, QSizeF(frame.size()) * ratio).toAlignedRect();
    }
    FloatingWindow::setVisibleShape(this, &shown);
}

// A shaped window gets no click outside its notes: while writing, the overlay under the
// pointer holds it, except over a panel (outside the visible frame) or one of our windows
// above it (the toolbar), which keep their clicks. A held button keeps the hold, so a stroke
// may leave the frame.
void OverlayWindow::followPointer()
{
    const QPoint pointer = QCursor::pos();
    const QRect visible = geometry::toQt(m_screen.visibleFrame, Screens::primaryBottom()).toAlignedRect();
    const bool wanted
        = isVisible() && visible.contains(pointer) && !FloatingWindow::takesMouseAbove(WindowLevel::overlay, pointer);
    const bool holding = QWidget::mouseGrabber() == m_canvas;
    if (QGuiApplication::mouseButtons() != Qt::NoButton || wanted == holding)
        return;
    if (wanted)
        m_canvas->grabMouse();
    else
        m_canvas->releaseMouse();
}

void OverlayWindow::takeKeys()
{
    if (m_layer)
        m_layer->setTakesKeyboard(true);
    FloatingWindow::takeKeyboardFocus(this);
    m_canvas->setFocus(Qt::ActiveWindowFocusReason);
}

bool OverlayWindow::hasUnsavedNotes() const
{
    const CanvasView& canvas = *m_canvas;
    if (canvas.current() || (canvas.textField() && !canvas.textField()->shownText().isEmpty()))
        return true;
    return !canvas.items().empty() && canvas.items() != m_savedItems;
}
