// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/LaserTrail.h"

#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// Motions closer than this to the last trail point only move the dot, so a
// slow hand or a fine-grained device leaves no more segments to draw.
constexpr double pointSpacing = 2;
// At most this many trail points (800 points of path); beyond, the oldest
// go before they have faded.
constexpr size_t mostPoints = 400;
// The trail is repainted as a chain of boxes along its path, each at most
// this large, made of pieces of segments at most `pieceLength` long.
constexpr double largestSide = 40;
constexpr double pieceLength = 16;
// A motion longer than this is no sweep of the hand (the pointer went out and
// came back in elsewhere): the trail is not drawn across it.
constexpr double longestLeap = 200;
// The trail is drawn in this many steps of fading, one batch of lines each.
constexpr int fadeSteps = 16;

const QColor laserRed(255, 32, 48);

// How much of the trail is left at `age` milliseconds, from 1 down to 0.
double remaining(qint64 age)
{
    return std::clamp(1.0 - double(age) / LaserTrail::fadeMilliseconds, 0.0, 1.0);
}

QRectF around(QPointF point, double reach)
{
    return { point.x() - reach, point.y() - reach, 2 * reach, 2 * reach };
}

} // namespace

LaserTrail::LaserTrail(std::function<void(const std::vector<QRectF>&)> repaint, QObject* parent)
    : QObject(parent)
    , m_repaint(std::move(repaint))
{
    m_clock.start();
    clock = [this] { return m_clock.elapsed(); };
    m_frame.setSingleShot(true);
    m_frame.setTimerType(Qt::PreciseTimer);
    connect(&m_frame, &QTimer::timeout, this, &LaserTrail::showFrame);
}

void LaserTrail::moveTo(QPointF point)
{
    if (m_dot == point)
        return;
    // The trail is the dot's earlier places, each stamped when the dot left it.
    if (m_dot && (m_points.empty() || QLineF(m_points.back().at, *m_dot).length() >= pointSpacing)) {
        m_points.push_back({ *m_dot, clock(), ++m_added, QLineF(*m_dot, point).length() > longestLeap });
        if (m_points.size() > mostPoints)
            m_points.pop_front();
    }
    m_dot = point;
    if (m_frame.isActive())
        return;
    // After a quiet frame at once; else at the end of the frame the last one began.
    const qint64 since = m_sinceShown.isValid() ? m_sinceShown.elapsed() : frameMilliseconds;
    if (since >= frameMilliseconds)
        showFrame();
    else
        m_frame.start(int(frameMilliseconds - since));
}

void LaserTrail::hide()
{
    m_frame.stop();
    m_points.clear();
    const bool wasShown = m_dot.has_value();
    m_dot.reset();
    m_shownDot.reset();
    const std::vector<QRectF> shown = std::exchange(m_shownAreas, {});
    if (wasShown || !shown.empty())
        m_repaint(shown);
}

void LaserTrail::showFrame()
{
    m_shownAt = clock();
    while (!m_points.empty() && m_shownAt - m_points.front().time >= fadeMilliseconds)
        m_points.pop_front();
    m_shownDot = m_dot;
    m_shownPoints = m_added;
    std::vector<QRectF> damage = coveredAreas();
    std::swap(damage, m_shownAreas);
    damage.insert(damage.end(), m_shownAreas.begin(), m_shownAreas.end());
    m_sinceShown.start();
    // Only a trail still fading needs another frame; a resting dot needs none.
    if (!m_points.empty())
        m_frame.start(frameMilliseconds);
    m_repaint(damage);
}

std::vector<QRectF> LaserTrail::coveredAreas() const
{
    std::vector<QRectF> areas;
    if (!m_shownDot)
        return areas;
    // Boxes along the path, none larger than `largestSide` a side: a long or
    // diagonal segment (a fast flick) is covered piece by piece, not by the
    // box of its two ends.
    const double reach = trailWidth / 2 + 1;
    QRectF box;
    const auto cover = [&](QPointF from, QPointF to) {
        const QRectF piece = QRectF(from, to).normalized().adjusted(-reach, -reach, reach, reach);
        const QRectF grown = box.isNull() ? piece : box | piece;
        if (!box.isNull() && (grown.width() > largestSide || grown.height() > largestSide)) {
            areas.push_back(box);
            box = piece;
        } else {
            box = grown;
        }
    };
    for (size_t i = 0; i < m_points.size(); ++i) {
        const QPointF from = m_points[i].at;
        const QPointF to = m_points[i].jumpedOff ? from : i + 1 < m_points.size() ? m_points[i + 1].at : *m_shownDot;
        const int pieces = std::max(1, int(std::ceil(QLineF(from, to).length() / pieceLength)));
        for (int k = 0; k < pieces; ++k)
            cover(from + (to - from) * k / pieces, from + (to - from) * (k + 1) / pieces);
    }
    if (!box.isNull())
        areas.push_back(box);
    areas.push_back(around(*m_shownDot, 2 * dotRadius + 1));
    return areas;
}

void LaserTrail::draw(QPainter& painter) const
{
    if (!m_shownDot)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // As the last frame showed it, so that it stays inside the areas repainted
    // then: points added since wait for the next frame. The segments are
    // sorted into steps of fading and each step drawn as one batch; flat
    // ends, so the segments meet without darker joints.
    const auto shown = [this](size_t i) { return i < m_points.size() && m_points[i].number <= m_shownPoints; };
    std::array<std::vector<QLineF>, fadeSteps> steps;
    for (size_t i = 0; shown(i); ++i) {
        const double left = remaining(m_shownAt - m_points[i].time);
        if (left <= 0 || m_points[i].jumpedOff)
            continue;
        const QPointF to = shown(i + 1) ? m_points[i + 1].at : *m_shownDot;
        steps[size_t(std::clamp(int(std::ceil(left * fadeSteps)) - 1, 0, fadeSteps - 1))].emplace_back(
            m_points[i].at, to);
    }
    QColor color = laserRed;
    for (int step = 0; step < fadeSteps; ++step) {
        if (steps[size_t(step)].empty())
            continue;
        const double left = double(step + 1) / fadeSteps;
        color.setAlphaF(float(left * 0.85));
        painter.setPen(QPen(color, std::max(1.0, trailWidth * left), Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.drawLines(steps[size_t(step)].data(), int(steps[size_t(step)].size()));
    }
    painter.setPen(Qt::NoPen);
    color.setAlphaF(0.3f);
    painter.setBrush(color);
    painter.drawEllipse(*m_shownDot, 2 * dotRadius, 2 * dotRadius);
    painter.setBrush(laserRed);
    painter.drawEllipse(*m_shownDot, dotRadius, dotRadius);
    painter.setBrush(QColor(255, 210, 210));
    painter.drawEllipse(*m_shownDot, dotRadius * 0.4, dotRadius * 0.4);
    painter.restore();
}
