// SPDX-License-Identifier: GPL-3.0-or-later
// The window shape of an overlay without a compositor: the pixels its notes cover.

#include "memo/NotesShape.h"

#include <gtest/gtest.h>

namespace {

// Covered pixels of column `x` of a 400 x 300 window.
int coveredRows(const QRegion& region, int x)
{
    int rows = 0;
    for (int y = 0; y < 300; ++y)
        rows += region.contains(QPoint(x, y));
    return rows;
}

} // namespace

// A pen stroke drawn with pressure covers what it draws, finished or still
// growing: thin where the pen was light, not the whole width chosen.
TEST(NotesShape, APressureStrokeCoversItsWidthAtEachPoint)
{
    MemoItem stroke;
    stroke.color = Qt::red;
    stroke.width = 20;
    for (int x = 20; x <= 380; x += 10) {
        stroke.points.emplace_back(x, 150);
        stroke.widths.push_back(x < 200 ? 4 : 20);
    }
    const QRect window(0, 0, 400, 300);
    for (const bool growing : { false, true }) {
        SCOPED_TRACE(growing);
        const QRegion region = growing ? NotesShape::covered({}, stroke, QSizeF(400, 300), 1, window)
                                       : NotesShape::covered({ stroke }, std::nullopt, QSizeF(400, 300), 1, window);
        EXPECT_NEAR(coveredRows(region, 100), 4, 1);
        EXPECT_NEAR(coveredRows(region, 300), 20, 1);
    }
}
