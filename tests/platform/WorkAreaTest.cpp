// SPDX-License-Identifier: GPL-3.0-or-later
// The visible part of a display under the panels' struts, over values.

#include "platform/WorkArea.h"

#include <gtest/gtest.h>

namespace {

TEST(WorkArea, PanelsTakeTheirBandsOnlyFromTheDisplaysTheyReach)
{
    const QSize root(3360, 1080); // 1440 x 900 at the origin, 1920 x 1080 to its right
    const QRect left(0, 0, 1440, 900), right(1440, 0, 1920, 1080);
    // tint2 at the bottom of the left display: 32 px from the root's bottom edge would be
    // 1048..1079, which lies below that display, so the panel reserves 180 + 32.
    Strut leftBottom;
    leftBottom.bottom = 180 + 32;
    leftBottom.bottomStartX = 0;
    leftBottom.bottomEndX = 1439;
    Strut topBar;
    topBar.top = 24;
    topBar.topStartX = 1440;
    topBar.topEndX = 3359;
    const Strut dockLeft = Strut::alongWholeEdges(48, 0, 0, 0, root);
    struct Case {
        const char* name;
        QRect display;
        std::vector<Strut> struts;
        QRect visible;
    };
    const std::vector<Case> cases = {
        { "no panels", left, {}, left },
        { "bottom panel on its display", left, { leftBottom }, QRect(0, 0, 1440, 868) },
        { "the same panel leaves the other display", right, { leftBottom }, right },
        { "top bar on the right display only", right, { topBar }, QRect(1440, 24, 1920, 1056) },
        { "old-style strut along the whole left edge", left, { dockLeft }, QRect(48, 0, 1392, 900) },
        { "a strut at the left edge of the root does not reach the right display", right, { dockLeft }, right },
        { "several panels", left, { leftBottom, dockLeft, topBar }, QRect(48, 0, 1392, 868) },
        { "a reservation that leaves nothing is ignored", left, { Strut::alongWholeEdges(0, 0, 0, 1080, root) }, left },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkArea::visibleArea(c.display, root, c.struts), c.visible) << c.name;
}

} // namespace
