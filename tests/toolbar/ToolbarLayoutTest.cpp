// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbar/ToolbarLayout.h"

#include <gtest/gtest.h>

using namespace ToolbarLayout;

namespace {

ScreenInfo screen(QRectF frame, QRectF visible)
{
    return ScreenInfo { .id = "s", .frame = frame, .visibleFrame = visible, .scale = 1 };
}

// A 1440 x 900 laptop screen with a 25-point panel at the top.
const ScreenList laptop = { screen({ 0, 0, 1440, 900 }, { 0, 25, 1440, 875 }) };
const QSizeF folded { 54, 47 };

} // namespace

TEST(ToolbarLayout, firstStartSitsAtLowerRightAndGrowsLeftwards)
{
    const QPointF anchor = defaultAnchor(laptop, folded);
    EXPECT_EQ(anchor, QPointF(1374, 35));
    EXPECT_TRUE(startAtEnd(anchor, false, laptop));

    const BarShape foldedShape { .vertical = false, .builtAtEnd = true, .wide = false, .folded = folded };
    EXPECT_EQ(panelFrame(anchor, folded, foldedShape, laptop), QRectF(1374, 35, 54, 47));

    BarShape wide = foldedShape;
    wide.wide = true;
    const QRectF expanded = panelFrame(anchor, QSizeF(900, 47), wide, laptop);
    EXPECT_EQ(expanded.right(), 1428);
    EXPECT_EQ(expanded.top(), 35);
    // Reading the anchor back from the expanded frame gives the same anchor.
    EXPECT_EQ(anchorFromFrame(expanded, wide), anchor);
}

TEST(ToolbarLayout, noScreenUsesTheFallbackFrameAndDoesNotClamp)
{
    EXPECT_EQ(defaultAnchor({}, QSizeF(64, 46)), QPointF(1364, 10));
    const BarShape shape { .vertical = false, .builtAtEnd = true, .wide = true, .folded = QSizeF(64, 46) };
    EXPECT_EQ(panelFrame({ 10, 10 }, QSizeF(900, 47), shape, {}), QRectF(-826, 10, 900, 47));
    EXPECT_TRUE(anchorOnRight(QPointF(10, 10), {}));
    EXPECT_TRUE(anchorOnBottom(std::nullopt, laptop));
}

TEST(ToolbarLayout, sideRuleCountsTheExactMiddleAsLeftAndTop)
{
    struct Case {
        QPointF anchor;
        bool right;
        bool bottom;
    };
    // Middle of the laptop frame: (720, 450); the rule looks at anchor + (30, 20).
    const Case cases[] = {
        { { 690, 430 }, false, false }, // exactly at the middle both ways
        { { 691, 429 }, true, true },
        { { 689, 431 }, false, false },
        { { 1374, 35 }, true, true },
        { { 10, 800 }, false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(anchorOnRight(c.anchor, laptop), c.right) << c.anchor.x();
        EXPECT_EQ(anchorOnBottom(c.anchor, laptop), c.bottom) << c.anchor.y();
        EXPECT_EQ(startAtEnd(c.anchor, false, laptop), c.right);
        EXPECT_EQ(startAtEnd(c.anchor, true, laptop), c.bottom);
    }
}

TEST(ToolbarLayout, sideIsJudgedOnTheScreenUnderTheAnchor)
{
    // A second screen to the right: an anchor on its left half is on the left.
    const ScreenList two = { laptop.front(), screen({ 1440, 0, 1920, 1080 }, { 1440, 0, 1920, 1080 }) };
    EXPECT_FALSE(anchorOnRight(QPointF(1500, 100), two));
    EXPECT_TRUE(anchorOnRight(QPointF(3000, 100), two));
    // Off every screen, the primary screen decides.
    EXPECT_TRUE(anchorOnRight(QPointF(5000, 100), two));
}

TEST(ToolbarLayout, expandedBarIsClampedIntoTheVisibleFrameWithoutMovingTheAnchor)
{
    // Anchored on the right half's rule but near the left edge: growing leftwards
    // would leave the screen, so the frame is pushed back in.
    const BarShape shape { .vertical = false, .builtAtEnd = true, .wide = true, .folded = folded };
    const QPointF anchor(100, 35);
    const QRectF frame = panelFrame(anchor, QSizeF(900, 47), shape, laptop);
    EXPECT_EQ(frame, QRectF(0, 35, 900, 47));
    EXPECT_EQ(anchor, QPointF(100, 35));

    // Too high and too far right: held below the top panel and inside the right edge.
    const BarShape column { .vertical = true, .builtAtEnd = false, .wide = false, .folded = folded };
    EXPECT_EQ(panelFrame({ 1430, 880 }, folded, column, laptop), QRectF(1386, 853, 54, 47));
}

TEST(ToolbarLayout, columnsKeepTheStartButtonInPlace)
{
    const QSizeF column(54, 700);
    // Start button on top: the top edge stays.
    const BarShape topStart { .vertical = true, .builtAtEnd = false, .wide = true, .folded = folded };
    const QRectF down = panelFrame({ 100, 800 }, column, topStart, laptop);
    EXPECT_EQ(down, QRectF(100, 147, 54, 700));
    EXPECT_EQ(anchorFromFrame(down, topStart), QPointF(100, 800));
    // Start button at the bottom: grows upwards from the anchor.
    const BarShape bottomStart { .vertical = true, .builtAtEnd = true, .wide = true, .folded = folded };
    const QRectF up = panelFrame({ 100, 40 }, column, bottomStart, laptop);
    EXPECT_EQ(up, QRectF(100, 40, 54, 700));
    EXPECT_EQ(anchorFromFrame(up, bottomStart), QPointF(100, 40));
    // A row with the start button on the left grows rightwards.
    const BarShape leftStart { .vertical = false, .builtAtEnd = false, .wide = true, .folded = folded };
    EXPECT_EQ(panelFrame({ 100, 40 }, QSizeF(900, 47), leftStart, laptop), QRectF(100, 40, 900, 47));
}

TEST(ToolbarLayout, stackFormsOfRowAndColumn)
{
    EXPECT_EQ(stackForm(false).spacing, 3);
    EXPECT_EQ(stackForm(false).insets, QMarginsF(6, 4, 6, 4));
    EXPECT_EQ(stackForm(true).spacing, 6);
    EXPECT_EQ(stackForm(true).insets, QMarginsF(6, 6, 6, 6));
}

TEST(ToolbarLayout, foldsOnlyWhenUnpinnedTheMouseIsOutsideAndNoButtonIsHeld)
{
    const QRectF frame(1374, 35, 900, 47);
    EXPECT_EQ(foldStep(true, frame, { 0, 0 }, false), FoldStep::stopTrying);
    EXPECT_EQ(foldStep(false, frame, { 1400, 50 }, false), FoldStep::tryLater);
    EXPECT_EQ(foldStep(false, frame, { 0, 0 }, true), FoldStep::tryLater);
    EXPECT_EQ(foldStep(false, frame, { 0, 0 }, false), FoldStep::fold);
}

TEST(ToolbarLayout, sizeIconDotAndMenuSwatchDiameters)
{
    EXPECT_DOUBLE_EQ(sizeDotDiameter(1), 3); // 2.45 raised to 3
    EXPECT_DOUBLE_EQ(sizeDotDiameter(32), 12); // 16.4 cut to 12
    EXPECT_DOUBLE_EQ(sizeDotDiameter(8.9), 5.6); // truncated to 8 first
    EXPECT_DOUBLE_EQ(sizeSwatchDiameter(1), 3);
    EXPECT_DOUBLE_EQ(sizeSwatchDiameter(8), 7.6);
    EXPECT_DOUBLE_EQ(sizeSwatchDiameter(32), 18);
}

TEST(ToolbarLayout, hintBubblePlacement)
{
    // Centred 6 points under the button.
    EXPECT_EQ(hintOrigin(QRectF(500, 100, 42, 39), QSizeF(120, 23), laptop), QPointF(461, 71));
    // 30 points from the right edge: pushed in to 2 points from it.
    EXPECT_EQ(hintOrigin(QRectF(1368, 100, 42, 39), QSizeF(120, 23), laptop), QPointF(1318, 71));
    // At the left edge: 2 points in.
    EXPECT_EQ(hintOrigin(QRectF(0, 100, 42, 39), QSizeF(120, 23), laptop), QPointF(2, 71));
    // Wider than the screen: the left margin wins.
    EXPECT_EQ(hintOrigin(QRectF(700, 100, 42, 39), QSizeF(1500, 23), laptop).x(), 2);
    // Bottom 10 points above the visible bottom: the bubble goes 6 points above.
    EXPECT_EQ(hintOrigin(QRectF(500, 35, 42, 39), QSizeF(120, 23), laptop), QPointF(461, 80));
    // A button on a second screen uses that screen's edges.
    const ScreenList two = { laptop.front(), screen({ 1440, 0, 1920, 1080 }, { 1440, 0, 1920, 1080 }) };
    EXPECT_EQ(hintOrigin(QRectF(3340, 100, 20, 39), QSizeF(120, 23), two).x(), 3238);
}

TEST(ToolbarLayout, dragThreshold)
{
    EXPECT_FALSE(dragMoves({ 10, 10 }, { 13, 10 }, false));
    EXPECT_FALSE(dragMoves({ 10, 10 }, { 12.8, 12.8 }, false)); // 3.96 points
    EXPECT_TRUE(dragMoves({ 10, 10 }, { 14, 10 }, false));
    EXPECT_TRUE(dragMoves({ 10, 10 }, { 15, 10 }, false));
    EXPECT_TRUE(dragMoves({ 10, 10 }, { 10, 10 }, true)); // once dragging, every move counts
}

// A 1440 x 900 primary beside a taller 1920 x 1200 display: above the
// primary's top edge lies no display, and a bar straddling the edge between
// them can have its centre there.
TEST(ToolbarLayout, recordingScreenIsTheBarsElseTheMousesElseTheFirst)
{
    const ScreenInfo primary = screen({ 0, 0, 1440, 900 }, { 0, 0, 1440, 900 });
    const ScreenInfo tall { .id = "tall", .frame = { 1440, 0, 1920, 1200 }, .visibleFrame = { 1440, 0, 1920, 1200 } };
    const ScreenList both = { primary, tall };
    const struct {
        QPointF centre, mouse;
        QString recorded;
    } cases[] = {
        { { 700, 400 }, { 2000, 400 }, "s" }, // the bar's display wins over the mouse's
        { { 1500, 400 }, { 700, 400 }, "tall" },
        { { 1430, 950 }, { 1450, 950 }, "tall" }, // centre above the primary: where the click was
        { { 1430, 950 }, { 1430, 950 }, "s" }, // neither on a display: the first
    };
    for (const auto& c : cases) {
        const std::optional<ScreenInfo> recorded = recordingScreen(both, c.centre, c.mouse);
        ASSERT_TRUE(recorded.has_value());
        EXPECT_EQ(recorded->id, c.recorded) << c.centre.x() << "," << c.centre.y();
    }
    EXPECT_EQ(recordingScreen({}, { 0, 0 }, { 0, 0 }), std::nullopt);
}
