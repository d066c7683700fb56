// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The laser pointer: a bright dot where the pointer is and a trail behind it
// that fades out within `fadeMilliseconds`. It is never a note: nothing of it
// is kept in the items, so no page, editor save or PDF ever holds it.
//
// Points are in whatever coordinates the owner gives (the canvas's y-up page
// points, the PDF layer's widget points); areas to repaint come back in the
// same coordinates. A motion only appends its point; the drawing happens at
// most once a frame (the first motion after a quiet frame at once), and each
// frame repaints only the areas the trail covered then and covers now, so the
// cost of a motion does not grow with the trail or the screen. The frame
// timer runs only while something is still fading.

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

class LaserTrail : public QObject {
    Q_OBJECT
public:
    static constexpr int fadeMilliseconds = 900;
    static constexpr int frameMilliseconds = 16;
    static constexpr double dotRadius = 6; // points; the glow reaches twice as far
    static constexpr double trailWidth = 6; // at the dot; narrowing to nothing at the tail

    // `repaint` draws the given areas again at once (the owner's repaint of
    // them, mapped to its pixels).
    explicit LaserTrail(std::function<void(const std::vector<QRectF>&)> repaint, QObject* parent = nullptr);

    // The pointer is at `point` now: the dot goes there, the trail follows.
    void moveTo(QPointF point);
    // The dot and the trail go at once (the pointer left, the tool changed).
    void hide();

    [[nodiscard]] bool isShown() const { return m_dot.has_value(); }
    [[nodiscard]] bool isFading() const { return m_frame.isActive(); }
    [[nodiscard]] std::optional<QPointF> dot() const { return m_dot; }
    // The areas the dot and trail cover as last shown.
    [[nodiscard]] const std::vector<QRectF>& shownAreas() const { return m_shownAreas; }

    // Draws them as of the last frame; the painter maps the points' coordinates.
    void draw(QPainter& painter) const;

    // Milliseconds since an arbitrary start; a test may set its own clock.
    std::function<qint64()> clock;

private:
    struct TrailPoint {
        QPointF at;
        qint64 time = 0;
        quint64 number = 0; // counts up from the first point ever added
        bool jumpedOff = false; // the dot left it in one leap: no segment from here to the next
    };
    void showFrame();
    [[nodiscard]] std::vector<QRectF> coveredAreas() const;
    void repaintChanges();

    std::function<void(const std::vector<QRectF>&)> m_repaint;
    std::deque<TrailPoint> m_points; // oldest first; the last is at the dot
    std::optional<QPointF> m_dot;
    quint64 m_added = 0; // trail points added so far
    // The last frame: its time, the dot and the trail points it showed.
    qint64 m_shownAt = 0;
    std::optional<QPointF> m_shownDot;
    quint64 m_shownPoints = 0;
    std::vector<QRectF> m_shownAreas;
    QTimer m_frame;
    QElapsedTimer m_sinceShown;
    QElapsedTimer m_clock;
};
