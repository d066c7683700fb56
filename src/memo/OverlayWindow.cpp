#include "memo/OverlayWindow.h"

#include "memo/CanvasTextField.h"
#include "memo/CanvasView.h"
#include "platform/FloatingWindow.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <QScreen>

OverlayWindow::OverlayWindow(const ScreenInfo& screen, CanvasHost* host)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_screen(screen)
    , m_canvas(new CanvasView(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_canvas->setHost(host);
    placeOnScreen();
    FloatingWindow::prepare(this, WindowLevel::overlay, true);
    FloatingWindow::setIgnoresMouse(this, true);
}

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
    if (m_ignoresMouse) {
        FloatingWindow::setIgnoresMouse(this, true);
        return;
    }
    const double bottom = Screens::primaryBottom();
    const QRect frame = geometry::toQt(m_screen.frame, bottom).toAlignedRect();
    const QRect visible = geometry::toQt(m_screen.visibleFrame, bottom).toAlignedRect();
    FloatingWindow::setMouseArea(this, visible.translated(-frame.topLeft()));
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
    if (ignores)
        FloatingWindow::releaseKeyboardFocus(this);
}

void OverlayWindow::takeKeys()
{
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
