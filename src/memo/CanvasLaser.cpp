// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas's laser pointer: the pointer's motions move it, and it goes
// when the pointer leaves, the tool changes or the canvas stops taking input.

#include "memo/CanvasView.h"

#include "model/CanvasHost.h"

#include <QRegion>

bool CanvasView::pointsLaser() const
{
    return m_host && m_host->tool() == Tool::laser;
}

void CanvasView::toolChanged()
{
    if (pointsLaser()) {
        // The dot stands for the pointer.
        setCursor(Qt::BlankCursor);
        return;
    }
    unsetCursor();
    m_laser.hide();
}

void CanvasView::repaintLaser(const std::vector<QRectF>& areas)
{
    QRegion region;
    const QTransform toWidget = pageTransform();
    for (const QRectF& area : areas)
        region += toWidget.mapRect(area).toAlignedRect();
    // Painted now, as the pen's frames are.
    repaint(region);
}

void CanvasView::leaveEvent(QEvent* event)
{
    m_laser.hide();
    QWidget::leaveEvent(event);
}
