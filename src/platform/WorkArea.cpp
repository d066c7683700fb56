// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WorkArea.h"

#include <algorithm>

Strut Strut::alongWholeEdges(int left, int right, int top, int bottom, QSize root)
{
    // Band ends are inclusive: on a root 1920 wide the top band runs from 0 to 1919.
    return Strut { left, right, top, bottom, 0, root.height() - 1, 0, root.height() - 1, 0, root.width() - 1, 0,
        root.width() - 1 };
}

namespace WorkArea {

QRect visibleArea(const QRect& display, QSize root, const std::vector<Strut>& struts)
{
    // Edges as half-open bounds, so the bands' sizes subtract directly.
    int left = display.left(), right = display.left() + display.width();
    int top = display.top(), bottom = display.top() + display.height();
    const int displayRight = right, displayBottom = bottom;
    // An inclusive band against a half-open range: a band ending at 1919 misses a display starting
    // at 1920.
    const auto spans = [](int start, int end, int from, int to) { return start < to && end >= from; };
    for (const Strut& strut : struts) {
        if (strut.top > 0 && spans(strut.topStartX, strut.topEndX, display.left(), displayRight))
            top = std::max(top, strut.top);
        // Struts count from the root's edges, not the display's. With a root 1080 high and a strut
        // of 40, bottom becomes 1040, while a display ending at 900 keeps its edge.
        if (strut.bottom > 0 && spans(strut.bottomStartX, strut.bottomEndX, display.left(), displayRight))
            bottom = std::min(bottom, root.height() - strut.bottom);
        if (strut.left > 0 && spans(strut.leftStartY, strut.leftEndY, display.top(), displayBottom))
            left = std::max(left, strut.left);
        if (strut.right > 0 && spans(strut.rightStartY, strut.rightEndY, display.top(), displayBottom))
            right = std::min(right, root.width() - strut.right);
    }
    if (right <= left || bottom <= top)
        return display; // a reservation that leaves nothing is no panel
    return QRect(left, top, right - left, bottom - top);
}

} // namespace WorkArea
