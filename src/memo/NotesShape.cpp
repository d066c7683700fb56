// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/NotesShape.h"

#include "platform/Geometry.h"

#include <QImage>
#include <QPainter>

namespace {

// The runs of a growing stroke near `area` (y-up points): only the segments that reach into
// it, so a motion costs the same however long the stroke already is.
std::vector<MemoItem> nearParts(const MemoItem& stroke, const QRectF& area)
{
    if (stroke.points.size() < 3)
        return { stroke };
    const double reach = stroke.width / 2 + 2;
    const QRectF near = area.adjusted(-reach, -reach, reach, reach);
    const bool pressure = stroke.hasPressure();
    std::vector<MemoItem> parts;
    bool inRun = false;
    for (size_t i = 1; i < stroke.points.size(); ++i) {
        const QRectF segment = QRectF(stroke.points[i - 1], stroke.points[i]).normalized();
        if (!segment.adjusted(-0.5, -0.5, 0.5, 0.5).intersects(near)) {
            inRun = false;
            continue;
        }
        if (!inRun) {
            MemoItem part = stroke;
            part.points = { stroke.points[i - 1] };
            part.widths.clear();
            if (pressure)
                part.widths = { stroke.widths[i - 1] };
            parts.push_back(std::move(part));
            inRun = true;
        }
        parts.back().points.push_back(stroke.points[i]);
        if (pressure)
            parts.back().widths.push_back(stroke.widths[i]);
    }
    return parts;
}

} // namespace

namespace NotesShape {

QRegion covered(const std::vector<MemoItem>& items, const std::optional<MemoItem>& current, QSizeF pointSize,
    double ratio, const QRect& area)
{
    if (area.isEmpty())
        return {};
    QImage mask(area.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.translate(-area.topLeft());
        painter.scale(ratio, ratio);
        painter.setTransform(geometry::flipped(pointSize.height()), true);
        const QRectF visible = QRectF(QPointF(area.topLeft()) / ratio, QSizeF(area.size()) / ratio);
        const QRectF visibleUp = geometry::localRectToQt(visible, pointSize.height()); // the flip is its own inverse
        // Translucent strokes count as covering: the shaped window draws them opaque.
        const auto draw
            = [&](const MemoItem& item) { item.alpha < 1 ? item.opaque().draw(painter) : item.draw(painter); };
        for (const MemoItem& item : items) {
            if (item.bounds().adjusted(-2, -2, 2, 2).intersects(visibleUp))
                draw(item);
        }
        if (current) {
            for (const MemoItem& part : nearParts(*current, visibleUp))
                draw(part);
        }
    }
    // One band a row: the runs of covered pixels.
    std::vector<QRect> runs;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < mask.width();) {
            if (row[x] < 128) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < mask.width() && row[x] >= 128)
                ++x;
            runs.emplace_back(area.left() + start, area.top() + y, x - start, 1);
        }
    }
    QRegion region;
    region.setRects(runs.data(), int(runs.size()));
    return region;
}

} // namespace NotesShape
