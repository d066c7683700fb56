// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/VideoPicture.h"

#include "player/FrameScaling.h"

#include <QPainter>
#include <QVideoSink>

#include <cmath>

VideoPicture::VideoPicture(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent() covers the whole widget, bars included, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    renewSink();
}

QVideoSink* VideoPicture::renewSink()
{
    if (m_sink)
        m_sink->deleteLater();
    m_sink = new QVideoSink(this);
    m_frames = 0;
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this, sink = m_sink](const QVideoFrame& frame) {
        if (sink != m_sink)
            return;
        // While hidden the picture of the frame before stays (its size may be zero meanwhile).
        const QImage picture = FrameScaling::picture(frame, deviceSize());
        if (!picture.isNull() || !frame.isValid())
            m_picture = picture;
        ++m_frames;
        update();
    });
    return m_sink;
}

QSize VideoPicture::deviceSize() const
{
    const qreal ratio = devicePixelRatioF();
    return { int(std::lround(width() * ratio)), int(std::lround(height() * ratio)) };
}

QSize VideoPicture::shownSize(QSize frame) const
{
    return FrameScaling::shownSize(frame, deviceSize());
}

void VideoPicture::clear()
{
    m_picture = {};
    update();
}

void VideoPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull())
        return;
    // Centred and fitted: drawn at the size kept, or enlarged for a movie smaller than the view.
    const QSizeF fitted = QSizeF(m_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
}
