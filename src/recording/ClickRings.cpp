// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/ClickRings.h"

#include <QPainter>

#include <algorithm>

void ClickRings::add(QPoint at, qint64 ms)
{
    m_rings.push_back({ at, ms });
}

bool ClickRings::showing(qint64 ms) const
{
    return m_drawn
        || std::any_of(m_rings.begin(), m_rings.end(), [ms](const Ring& ring) { return ms - ring.since < lifeMs; });
}

void ClickRings::drawOnto(QImage& picture, qint64 ms)
{
    std::erase_if(m_rings, [ms](const Ring& ring) { return ms - ring.since >= lifeMs; });
    m_drawn = !m_rings.empty() && !picture.isNull();
    if (!m_drawn)
        return;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const Ring& ring : m_rings) {
        const double t = double(std::max<qint64>(0, ms - ring.since)) / lifeMs;
        const double radius = 12 + 24 * t;
        const int alpha = int(230 * (1 - t));
        // A dark rim under the yellow, so the ring shows on light and dark screens alike.
        painter.setPen(QPen(QColor(0, 0, 0, alpha / 2), 7));
        painter.drawEllipse(QPointF(ring.at), radius, radius);
        painter.setPen(QPen(QColor(255, 196, 0, alpha), 4));
        painter.drawEllipse(QPointF(ring.at), radius, radius);
    }
}
