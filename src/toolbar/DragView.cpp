// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbar/DragView.h"

#include <QMouseEvent>
#include <QPainter>

DragView::DragView(QWidget* parent)
    : QWidget(parent)
{
}

void DragView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double border = 1.2;
    painter.setPen(QPen(QColor(110, 170, 175), border));
    painter.setBrush(QColor(32, 40, 48));
    // The pen is centred on the outline, so half its width comes off each side and the radius;
    // otherwise the ring's outer half would be clipped.
    const double inset = border / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12 - inset, 12 - inset);
}

void DragView::enterEvent(QEnterEvent*)
{
    if (onEnter)
        onEnter();
}

void DragView::leaveEvent(QEvent*)
{
    if (onExit)
        onExit();
}

void DragView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = event->globalPosition().toPoint();
}

void DragView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const QPoint now = event->globalPosition().toPoint();
    // Global positions are needed because local ones shift as the window moves under the cursor.
    window()->move(window()->pos() + (now - *m_pressed));
    m_pressed = now;
}

void DragView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed.reset();
}
