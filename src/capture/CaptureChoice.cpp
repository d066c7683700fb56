// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureChoice.h"

#include "capture/CaptureGeometry.h"
#include "capture/RegionFrame.h"
#include "platform/FloatingWindow.h"
#include "platform/Geometry.h"
#include "platform/KeyCodes.h"
#include "platform/PlatformLoader.h"
#include "platform/Screens.h"
#include "platform/SymbolIcons.h"
#include "shell/Language.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>

#include <memory>

namespace {

// The panel deletes itself on closing; a QPointer then reads as null instead of dangling.
QPointer<CaptureChoicePanel> openPanel;
QPointer<RegionFrameView> openFrame;

constexpr double fontPixels = 13;
constexpr int fadeInMs = 140;

QFont semibold()
{
    QFont font;
    font.setPixelSize(int(fontPixels));
    font.setWeight(QFont::DemiBold);
    return font;
}

// The rounded dark background holding the rows.
class ChoiceBackground : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill(32, 40, 48);
        fill.setAlphaF(0.97F);
        QColor border(110, 170, 175);
        border.setAlphaF(0.8F);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the border whole:
        // in a width of 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// A plain QWidget paints its palette's Window colour only with autoFillBackground on. It has no
// parent here; the layout it is added to gives it one.
QWidget* divider()
{
    auto* line = new QWidget;
    line->setFixedSize(1, 20);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255, 64));
    line->setPalette(palette);
    return line;
}

} // namespace

ChoiceButton::ChoiceButton(
    const QString& symbol, const QString& title, const QColor& tint, std::function<void()> action)
    : m_action(std::move(action))
    , m_title(title)
{
    auto* row = new QHBoxLayout(this);
    row->setSpacing(7);
    row->setContentsMargins(13, 7, 15, 7);
    auto* icon = new QLabel;
    icon->setPixmap(SymbolIcons::pixmap(symbol, fontPixels, tint, devicePixelRatioF()));
    icon->setAccessibleName(title);
    auto* label = new QLabel(title);
    label->setFont(semibold());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    row->addWidget(icon);
    row->addWidget(label);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
}

// An invalid colour, as made by {}, means no background: paintEvent() then draws nothing.
void ChoiceButton::setBackground(const QColor& color)
{
    m_background = color;
    update();
}

void ChoiceButton::paintEvent(QPaintEvent*)
{
    if (!m_background.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

void ChoiceButton::enterEvent(QEnterEvent*)
{
    setBackground(QColor::fromRgbF(0.20F, 0.28F, 0.35F));
}

void ChoiceButton::leaveEvent(QEvent*)
{
    setBackground({});
}

void ChoiceButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setBackground(QColor::fromRgbF(0.25F, 0.35F, 0.44F));
}

void ChoiceButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setBackground({});
    // Releasing outside the button does nothing, so a press can be taken back by dragging away.
    // The action runs last because it closes the panel this button belongs to.
    if (rect().contains(event->position().toPoint()) && m_action)
        m_action();
}

CaptureChoicePanel::CaptureChoicePanel()
{
    setAttribute(Qt::WA_DeleteOnClose);
    FloatingWindow::prepare(this, WindowLevel::capturePopup, true);
    setFocusPolicy(Qt::StrongFocus);
    // Only a starting size; show() resizes the panel once its content is known.
    resize(10, 10);
}

void CaptureChoicePanel::keyPressEvent(QKeyEvent* event)
{
    // Escape is used up here even without a handler; other keys go on to QWidget.
    if (KeyCodes::positionOf(*event) == KeyPosition::escape) {
        if (onCancel)
            onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CaptureChoicePanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Losing the keyboard (a click elsewhere) cancels. Where the compositor alone gives out the
    // keyboard, it takes back at once the focus the panel took, and no click elsewhere says so.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && onCancel
        && !PlatformLoader::keyboardOnlyFromCompositor())
        onCancel();
}

namespace CaptureChoice {

void show(const QRectF& area, std::function<void(bool copy, bool save)> done, std::function<void()> closed)
{
    if (openPanel) {
        // Closing takes activation away, which would run the old cancel. With the handler cleared,
        // a replaced panel calls neither its `done` nor its `closed`.
        openPanel->onCancel = nullptr;
        openPanel->close();
    }
    if (openFrame)
        openFrame->close();
    openFrame = RegionFrameView::outline(area.adjusted(-CaptureGeometry::frameMargin, -CaptureGeometry::frameMargin,
                                             CaptureGeometry::frameMargin, CaptureGeometry::frameMargin),
        WindowLevel::picker);

    auto* panel = new CaptureChoicePanel;
    QPointer<CaptureChoicePanel> self(panel);
    QPointer<RegionFrameView> frame(openFrame);
    // `finish` is copied into three buttons and onCancel. A plain bool would be copied with it,
    // while the shared one is seen by all four.
    auto used = std::make_shared<bool>(false);
    auto finish = [self, frame, used, done = std::move(done), closed = std::move(closed)](bool copy, bool save) {
        if (*used)
            return;
        *used = true;
        // `onCancel` may be what runs this; it stays, and answers nothing once used.
        if (self) {
            // Done while the panel still exists, since the call needs its window.
            FloatingWindow::releaseKeyboardFocus(self);
            self->close();
        }
        // The comparison matters if a newer pair has been opened meanwhile: a late finish must not
        // clear the pointers to it.
        if (openPanel == self)
            openPanel = nullptr;
        if (frame)
            frame->close();
        if (openFrame == frame)
            openFrame = nullptr;
        // The callbacks come after the windows are closed and the pointers cleared, so they find
        // no choice still open.
        if ((copy || save) && done)
            done(copy, save);
        if (closed)
            closed();
    };
    panel->onCancel = [finish] { finish(false, false); };

    auto* background = new ChoiceBackground;
    auto* stack = new QHBoxLayout(background);
    stack->setSpacing(2);
    stack->setContentsMargins(5, 5, 5, 5);
    stack->addWidget(new ChoiceButton("doc.on.doc", localized("복사", "Copy"), QColor(125, 211, 252),
                         [finish] { finish(true, false); }),
        0, Qt::AlignVCenter);
    stack->addWidget(divider(), 0, Qt::AlignVCenter);
    stack->addWidget(new ChoiceButton("square.and.arrow.down", localized("저장", "Save"), QColor(110, 231, 183),
                         [finish] { finish(false, true); }),
        0, Qt::AlignVCenter);
    stack->addWidget(divider(), 0, Qt::AlignVCenter);
    stack->addWidget(new ChoiceButton("xmark", localized("취소", "Cancel"), QColor(203, 213, 225),
                         [finish] { finish(false, false); }),
        0, Qt::AlignVCenter);
    auto* content = new QHBoxLayout(panel);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(background);
    // Measured after all rows are in the layout; earlier the hint would be too small.
    const QSizeF size = background->sizeHint();
    panel->resize(size.toSize());

    const ScreenList screens = Screens::all();
    const std::optional<ScreenInfo> screen = CaptureGeometry::choiceScreen(screens, area);
    // Without a matching screen the area itself serves as the bounds for placing the panel.
    const QRectF visible = screen ? screen->visibleFrame : area;
    const QPointF origin = CaptureGeometry::choiceOrigin(area, size, visible);
    // The origin is in the same coordinates as `area`, so it is converted to Qt's before the move.
    panel->move(geometry::toQt(QRectF(origin, size), Screens::primaryBottom()).topLeft().toPoint());

    openPanel = panel;
    // Made transparent before it is brought up, so it does not flash at full strength ahead of the
    // fade.
    panel->setWindowOpacity(0);
    FloatingWindow::orderFront(panel);
    // Focus first, so the window that had the keys is remembered, then Qt's activation.
    FloatingWindow::takeKeyboardFocus(panel);
    panel->activateWindow();
    // The animation is a child of the panel, so closing in mid-fade deletes it too; otherwise it
    // deletes itself when it stops.
    auto* fade = new QPropertyAnimation(panel, "windowOpacity", panel);
    fade->setDuration(fadeInMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Null when no choice is open.
CaptureChoicePanel* panel()
{
    return openPanel;
}

QWidget* areaFrame()
{
    return openFrame;
}

} // namespace CaptureChoice
