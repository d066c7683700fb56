#pragma once
// The movie's picture: the frames a player sends to its video sink, painted
// by this widget, scaled to fit with black bars. Painting them ourselves keeps
// the picture through hiding, showing and full screen, where Qt 6.4's video
// widget can stay black.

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVideoSink* m_sink = nullptr;
    QVideoFrame m_frame;
    int m_frames = 0;
};
