// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/RegionFrame.h"

#include "capture/CaptureGeometry.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <QPainter>
#include <QPen>
#include <QPointer>

namespace {

QPointer<RegionFrameView> shownFrame;

constexpr double lineWidth = 3;

} // namespace

RegionFrameView::RegionFrameView()
{
    setAttribute(Qt::WA_DeleteOnClose);
}

RegionFrameView* RegionFrameView::outline(const QRectF& globalRect, WindowLevel level)
{
    auto* view = new RegionFrameView;
    FloatingWindow::prepare(view, level, false);
    FloatingWindow::setIgnoresMouse(view, true);
    view->setGeometry(geometry::toQt(globalRect, Screens::primaryBottom()).toRect());
    FloatingWindow::orderFront(view);
    return view;
}

void RegionFrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(220, 38, 38), lineWidth);
    // Qt's dash lengths are in line widths: 8 on, 5 off.
    pen.setDashPattern({ 8 / lineWidth, 5 / lineWidth });
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    // A stroke is centred on its path, so insetting by half the 3-point pen keeps the whole line
    // inside the widget. Together with the 3-point frame margin, the line ends where the area
    // begins.
    painter.drawRect(QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2));
}

namespace RegionFrame {

quint32 show(const QRectF& rect, const ScreenInfo& screen)
{
    hide();
    shownFrame = RegionFrameView::outline(CaptureGeometry::frameWindowRect(rect, screen), WindowLevel::regionFrame);
    return FloatingWindow::windowNumber(shownFrame);
}

void hide()
{
    // Closing also deletes the view, because of WA_DeleteOnClose; callers must not keep the
    // pointer.
    if (shownFrame)
        shownFrame->close();
    shownFrame = nullptr;
}

QWidget* window()
{
    return shownFrame;
}

} // namespace RegionFrame
