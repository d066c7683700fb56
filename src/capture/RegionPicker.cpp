// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/RegionPicker.h"

#include "capture/CaptureGeometry.h"
#include "platform/FloatingWindow.h"
#include "platform/Geometry.h"
#include "platform/KeyCodes.h"
#include "platform/Screens.h"
#include "shell/Language.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

QPointer<RegionPickerView> openPicker;
// Answers the open picker's caller with no area.
std::function<void()> answerReplaced;

QFont boldFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

} // namespace

RegionPickerView::RegionPickerView(
    const ScreenInfo& screen, std::optional<QString> hint, std::function<void(std::optional<QRectF>)> onDone)
    : m_hintText(std::move(hint))
    , m_onDone(std::move(onDone))
{
    setAttribute(Qt::WA_DeleteOnClose);
    FloatingWindow::prepare(this, WindowLevel::picker, true);
    setGeometry(geometry::toQt(screen.frame, Screens::primaryBottom()).toRect());
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QString RegionPickerView::instruction() const
{
    return m_hintText.value_or(
        localized("녹화할 영역을 끌어서 선택하세요 · Esc 취소", "Drag to choose the area to record · Esc to cancel"));
}

QPointF RegionPickerView::localPoint(const QMouseEvent& event) const
{
    return geometry::localFromQt(event.position(), height());
}

void RegionPickerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Source mode writes the alpha instead of blending it: 0.35 × 255 + 0.5 is 89.75, cut to 89.
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255 + 0.5)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QString text = instruction();
    const QFont hintFont = boldFont(16);
    painter.setFont(hintFont);
    painter.setPen(Qt::white);
    painter.drawText(QPointF((width() - QFontMetricsF(hintFont).horizontalAdvance(text)) / 2, 90), text);

    if (!m_box)
        return;
    const QRectF box = geometry::localRectToQt(*m_box, height());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Blending a transparent colour would change nothing; Source mode replaces the dimming, so the
    // screen shows through the box undimmed.
    painter.fillRect(box, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPen dashed(QColor(220, 38, 38), 2);
    dashed.setDashPattern({ 3, 2 }); // in line widths: 6 on, 4 off
    dashed.setCapStyle(Qt::FlatCap);
    painter.setPen(dashed);
    painter.drawRect(box);

    // The label's lower-left corner sits 4 points right of and above the box's top-left corner.
    const QFont labelFont = boldFont(12);
    painter.setFont(labelFont);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(box.left() + 4, box.top() - 4 - QFontMetricsF(labelFont).descent()),
        CaptureGeometry::sizeLabel(m_box->size()));
}

void RegionPickerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_start = localPoint(*event);
    m_box.reset();
    update();
}

void RegionPickerView::mouseMoveEvent(QMouseEvent* event)
{
    // m_start is set only between a left press and its release, so other moves leave the box
    // alone.
    if (!m_start)
        return;
    m_box = CaptureGeometry::box(*m_start, localPoint(*event));
    update();
}

void RegionPickerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_start)
        return;
    m_box = CaptureGeometry::box(*m_start, localPoint(*event));
    m_start.reset();
    // A box of 39 × 200 is refused because both sides must reach 40. The picker then stays open
    // with the refused box drawn, and the next press starts over.
    if (CaptureGeometry::acceptedBox(*m_box) && m_onDone)
        m_onDone(m_box);
    else
        update();
}

void RegionPickerView::keyPressEvent(QKeyEvent* event)
{
    if (KeyCodes::positionOf(*event) == KeyPosition::escape && m_onDone) {
        m_onDone(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace RegionPicker {

void pick(const ScreenInfo& screen, const std::optional<QString>& hint, std::function<void(std::optional<QRectF>)> done)
{
    if (openPicker) {
        // The replaced picker still answers its caller: with no area, and
        // without handing the keyboard back, which the new picker takes.
        if (answerReplaced)
            answerReplaced();
        // This comes after answerReplaced(), since closing the view does not answer its caller by
        // itself.
        openPicker->close();
    }
    // Both callbacks share this flag, so a picker that has already answered is not answered again
    // when it is replaced. `self` is a shared holder because the callback has to exist before the
    // view it will close.
    auto answered = std::make_shared<bool>(false);
    auto self = std::make_shared<QPointer<RegionPickerView>>();
    // One answer, as a task on the main thread: a release and an Esc before it runs do not answer twice.
    auto onDone = [self, answered, done](std::optional<QRectF> area) {
        if (*answered)
            return;
        *answered = true;
        // The task runs after the mouse or key handler has returned. It holds copies of `done` and
        // `area`, so it still answers if the view is gone by then.
        QTimer::singleShot(0, qApp, [self, done, area] {
            if (*self) {
                FloatingWindow::releaseKeyboardFocus(*self);
                (*self)->close();
            }
            // Another pick() may have opened a new picker before this task runs; the comparison
            // keeps that one registered.
            if (openPicker == *self)
                openPicker = nullptr;
            if (done)
                done(area);
        });
    };
    answerReplaced = [answered, done] {
        if (*answered)
            return;
        *answered = true;
        QTimer::singleShot(0, qApp, [done] {
            if (done)
                done(std::nullopt);
        });
    };
    auto* view = new RegionPickerView(screen, hint, std::move(onDone));
    *self = view;
    openPicker = view;
    FloatingWindow::orderFront(view);
    // Focus first, so the window that had the keys is remembered, then Qt's activation.
    FloatingWindow::takeKeyboardFocus(view);
    view->activateWindow();
    view->setFocus();
}

RegionPickerView* window()
{
    return openPicker;
}

} // namespace RegionPicker
