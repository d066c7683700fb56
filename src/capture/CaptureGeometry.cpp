// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureGeometry.h"

#include <algorithm>
#include <cmath>

namespace CaptureGeometry {

QRectF box(QPointF start, QPointF current)
{
    return { std::min(start.x(), current.x()), std::min(start.y(), current.y()), std::abs(current.x() - start.x()),
        std::abs(current.y() - start.y()) };
}

bool acceptedBox(const QRectF& box)
{
    return box.width() >= minimumBox && box.height() >= minimumBox;
}

bool capturedArea(const QRectF& area)
{
    return area.width() >= minimumArea && area.height() >= minimumArea;
}

// A 1000 × 800 point screen with a 2000 × 1600 image scales by 2. The area at (100, 100) sized 200
// × 50 has its top edge at 150, so the crop starts 650 points down: (200, 1300), 400 × 100.
QRect cropRect(QSizeF screenPoints, QSize imagePixels, const QRectF& area)
{
    if (screenPoints.isEmpty())
        return {};
    const double sx = imagePixels.width() / screenPoints.width();
    const double sy = imagePixels.height() / screenPoints.height();
    // std::lround rounds halves away from zero.
    return { int(std::lround(area.x() * sx)),
        int(std::lround((screenPoints.height() - (area.y() + area.height())) * sy)),
        int(std::lround(area.width() * sx)), int(std::lround(area.height() * sy)) };
}

std::optional<QRect> clippedCrop(const QRect& crop, QSize imagePixels)
{
    const QRect inside = crop.intersected(QRect(QPoint(0, 0), imagePixels));
    if (inside.isEmpty())
        return std::nullopt;
    return inside;
}

QString sizeLabel(QSizeF size)
{
    return QStringLiteral("%1 \u00D7 %2").arg(qint64(std::trunc(size.width()))).arg(qint64(std::trunc(size.height())));
}

QRectF frameWindowRect(const QRectF& rect, const ScreenInfo& screen)
{
    return rect.translated(screen.frame.topLeft()).adjusted(-frameMargin, -frameMargin, frameMargin, frameMargin);
}

std::optional<ScreenInfo> choiceScreen(const ScreenList& screens, const QRectF& area)
{
    for (const ScreenInfo& screen : screens) {
        if (screen.frame.intersects(area))
            return screen;
    }
    if (screens.empty())
        return std::nullopt;
    return screens.front();
}

QPointF choiceOrigin(const QRectF& area, QSizeF popup, const QRectF& visible)
{
    constexpr double gap = 10;
    constexpr double inset = 4;
    // In y-up rectangles QRectF's top() is the smaller y, bottom() the larger.
    const double minY = area.top(), maxY = area.bottom();
    const double visibleMinY = visible.top(), visibleMaxY = visible.bottom();
    double x = area.center().x() - popup.width() / 2;
    // The left limit is applied after the right one, so it wins when the pop-up is wider than the
    // visible frame.
    x = std::min(x, visible.right() - popup.width() - inset);
    x = std::max(x, visible.left() + inset);
    double y = minY - popup.height() - gap;
    // With the area's lower edge at 50 and a pop-up 100 high, y would be -60, so the pop-up moves
    // above. If that is too high as well, it is pinned under the top edge and may cover the area.
    if (y < visibleMinY + inset) {
        y = maxY + gap;
        if (y + popup.height() > visibleMaxY - inset)
            y = visibleMaxY - popup.height() - inset;
    }
    return { x, y };
}

QString captureFileName(const QDateTime& time)
{
    return QStringLiteral("Quillmere-%1.png").arg(time.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

} // namespace CaptureGeometry
