// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The movie's picture: the frames a player sends to its video sink, painted
// by this widget, scaled to fit with black bars. Painting them ourselves keeps
// the picture through hiding, showing and full screen, where Qt 6.4's video
// widget can stay black.
//
// Each frame is turned into a picture at the size it is shown in device
// pixels as it arrives, and only that picture is kept: a large movie's
// full-size frames are let go at once.

#include <QImage>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

class QVideoSink;

class VideoPicture : public QWidget {
    Q_OBJECT
public:
    explicit VideoPicture(QWidget* parent = nullptr);

    // The sink to hand to a player; a new one replaces the old, whose frames are then ignored.
    QVideoSink* renewSink();
    [[nodiscard]] QVideoSink* sink() const { return m_sink; }
    // Frames received since the sink was made.
    [[nodiscard]] int framesReceived() const { return m_frames; }
    // Forgets the frame shown, so the picture is black until the next one.
    void clear();
    // The picture of the last frame, as kept: at most the size it is shown at.
    [[nodiscard]] const QImage& shownPicture() const { return m_picture; }
    // The size in device pixels the picture of a frame of this size is kept at here now.
    [[nodiscard]] QSize shownSize(QSize frame) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QSize deviceSize() const;

    QVideoSink* m_sink = nullptr;
    QImage m_picture;
    int m_frames = 0;
};
