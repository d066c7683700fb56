// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GrabPlan.h"

#include <algorithm>
#include <cmath>

namespace GrabPlan {

QSize fullPixelSize(QSizeF points, double scale)
{
    return {static_cast<int>(std::trunc(points.width() * scale)),
            static_cast<int>(std::trunc(points.height() * scale))};
}

std::optional<QSize> targetSize(std::optional<QSizeF> size, QSizeF points, double scale)
{
    QSize pixels = fullPixelSize(points, scale);
    if (size) {
        // Guard the conversion: NaN or a huge size would overflow int.
        const auto truncated = [](double v) {
            // 0 stands for an unusable side and makes the check below answer nothing; 0.5 ends
            // that way too.
            return std::isfinite(v) && v >= 1 && v < 1 << 16 ? static_cast<int>(v) : 0;
        };
        pixels = QSize(truncated(size->width()), truncated(size->height()));
    }
    if (pixels.width() < 1 || pixels.height() < 1)
        return std::nullopt;
    return pixels;
}

std::vector<TopWindow> windowsToDraw(const std::vector<TopWindow>& stack,
                                     const std::set<quint32>& excludedTopLevels,
                                     const QRect& display)
{
    std::vector<TopWindow> drawn;
    for (const TopWindow& window : stack) {
        if (window.viewable && window.inputOutput && window.rect.intersects(display)
            && !excludedTopLevels.contains(window.id))
            drawn.push_back(window);
    }
    return drawn;
}

std::vector<QSize> scaleSteps(QSize from, QSize to)
{
    std::vector<QSize> steps;
    QSize current = from;
    while (current.width() > 2 * to.width() || current.height() > 2 * to.height()) {
        // Rounding up keeps a step from more than halving a side, and max holds a side that has
        // reached its target. From 1000x1000 to 200x200 the steps are 500, 250 and 200. Both sides
        // of `to` must be at least 1, as targetSize ensures: a side of 1 halves to 1 again, so the
        // loop would not end for 0.
        current = QSize(std::max(to.width(), (current.width() + 1) / 2),
                        std::max(to.height(), (current.height() + 1) / 2));
        steps.push_back(current);
    }
    if (current != to)
        steps.push_back(to);
    return steps;
}

QSize canvasSize(QSize display, QSize target)
{
    const std::vector<QSize> steps = scaleSteps(display, target);
    // A target wider but much lower than the display can make the first step wider than the
    // display: 100x1000 to 200x100 starts with width 200.
    if (steps.size() < 2 || steps.front().width() > display.width() || steps.front().height() > display.height())
        return display;
    return steps.front();
}

QRect coveredPixels(const QRect& area, QSizeF factor)
{
    const int left = static_cast<int>(std::floor(area.x() / factor.width()));
    const int top = static_cast<int>(std::floor(area.y() / factor.height()));
    const int right = static_cast<int>(std::ceil((area.x() + area.width()) / factor.width()));
    const int bottom = static_cast<int>(std::ceil((area.y() + area.height()) / factor.height()));
    // QRect's corner constructor includes both corners, hence the - 1. An area from x 3 to 7 at
    // factor 2 covers 1.5 to 3.5, so pixels 1 to 3.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace GrabPlan
