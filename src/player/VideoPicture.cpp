/*
 * Keeps the newest frame of the current sink and paints it. Renewing the sink restarts the count
 * but leaves the last frame on show until another arrives or clear() is called.
 */
#include "player/VideoPicture.h"

#include <QPainter>
#include <QVideoSink>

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
        // The old sink lives on until deleteLater() takes effect, and may still deliver frames.
        if (sink != m_sink)
            return;
        m_frame = frame;
        ++m_frames;
        update();
    });
    return m_sink;
}

void VideoPicture::clear()
{
    m_frame = {};
    update();
}

void VideoPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_frame.isValid()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    QVideoFrame::PaintOptions options;
    options.backgroundColor = Qt::black;
    options.aspectRatioMode = Qt::KeepAspectRatio;
    m_frame.paint(&painter, rect(), options);
}
