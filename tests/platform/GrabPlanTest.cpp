// SPDX-License-Identifier: GPL-3.0-or-later
// Value rules of the screen grab: picture sizes, which windows are drawn and
// the steps of a server-side downscale.

#include "platform/GrabPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Without an asked size the expected picture is points times scale. An expected value of nullopt
// means the size is refused, not that it is empty.
struct SizeCase {
    std::optional<QSizeF> asked;
    QSizeF points;
    double scale;
    std::optional<QSize> expected;
};

} // namespace

// Fractions are cut, not rounded: 1440.7 gives 1440 and 40.9 gives 40. The cut also decides what
// is refused, since a width of 0.5 would leave 0 pixels. NaN and 1e12 have no int value, so they
// must be turned down before a conversion to QSize.
TEST(GrabPlan, TargetSizes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SizeCase cases[] = {
        {std::nullopt, {1440, 900}, 2.0, QSize(2880, 1800)},   // full size = points x scale
        {std::nullopt, {1440.7, 900.9}, 1.0, QSize(1440, 900)}, // truncated
        {std::nullopt, {1280, 800}, 1.5, QSize(1920, 1200)},
        {QSizeF(40, 30), {1440, 900}, 2.0, QSize(40, 30)},      // pixels, never scaled
        {QSizeF(40.9, 30.9), {1440, 900}, 1.0, QSize(40, 30)},
        {QSizeF(0.5, 30), {1440, 900}, 1.0, std::nullopt},
        {QSizeF(nan, 30), {1440, 900}, 1.0, std::nullopt},
        {QSizeF(1e12, 30), {1440, 900}, 1.0, std::nullopt},
        {std::nullopt, {0, 900}, 2.0, std::nullopt},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(GrabPlan::targetSize(c.asked, c.points, c.scale), c.expected)
            << c.points.width() << "x" << c.points.height() << " @" << c.scale;
}

TEST(GrabPlan, DrawsViewableOutputWindowsOnTheDisplayUnlessExcluded)
{
    const QRect display(1440, 0, 1920, 1080); // the second display, right of the first
    const TopWindow desktop{1, {1440, 0, 1920, 1080}, true, true};
    // Covers x 0 to 799 and so misses the display, which starts at 1440.
    const TopWindow onFirstDisplay{2, {0, 0, 800, 600}, true, true};
    // Covers x 1000 to 1799. The part from 1440 on is enough to have it drawn, although its origin
    // lies on the other display.
    const TopWindow straddling{3, {1000, 100, 800, 600}, true, true};
    const TopWindow unmapped{4, {1500, 100, 300, 300}, false, true};
    const TopWindow inputOnly{5, {1500, 100, 300, 300}, true, false};
    const TopWindow overlay{6, {1440, 0, 1920, 1080}, true, true};
    const TopWindow client{7, {1600, 200, 300, 300}, true, true};
    const std::vector<TopWindow> stack{desktop, onFirstDisplay, straddling, unmapped, inputOnly, overlay, client};

    // The result keeps the order of the stack, which the vector comparison checks too. Windows 4
    // and 5 each fail one of the two flags, and 6 goes by its id.
    EXPECT_EQ(GrabPlan::windowsToDraw(stack, {6}, display), (std::vector<TopWindow>{desktop, straddling, client}));
    // Ids of no window change nothing.
    EXPECT_EQ(GrabPlan::windowsToDraw(stack, {6, 999}, display), GrabPlan::windowsToDraw(stack, {6}, display));
    EXPECT_EQ(GrabPlan::windowsToDraw(stack, {}, display),
              (std::vector<TopWindow>{desktop, straddling, overlay, client}));
}

// A side may shrink to half at most per step, with odd sides rounded up: 225 must go to 113,
// because 2 x 112 = 224 would fall short.
TEST(GrabPlan, ScaleStepsNeverMoreThanHalveASide)
{
    const std::vector<QSize> steps = GrabPlan::scaleSteps({2880, 1800}, {40, 30});
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), QSize(40, 30));
    // Starts at the source size, so the first step is held to the same limit as the later ones.
    QSize previous(2880, 1800);
    for (const QSize step : steps) {
        EXPECT_GE(2 * step.width(), previous.width());
        EXPECT_GE(2 * step.height(), previous.height());
        EXPECT_GE(step.width(), 40);
        EXPECT_GE(step.height(), 30);
        previous = step;
    }
    EXPECT_TRUE(GrabPlan::scaleSteps({1440, 900}, {1440, 900}).empty());
    // Enlarging has no such limit and takes a single step.
    EXPECT_EQ(GrabPlan::scaleSteps({1920, 1080}, {2000, 1200}), (std::vector<QSize>{{2000, 1200}}));
    // The width needs one step and the height at least six (1000, 500, 250, 125, 63, 32, 30), yet
    // both sides must end exactly on the target.
    EXPECT_EQ(GrabPlan::scaleSteps({100, 1000}, {60, 30}).back(), QSize(60, 30));
}

TEST(GrabPlan, SmallTargetsAreDrawnOnTheFirstHalvingStep)
{
    EXPECT_EQ(GrabPlan::canvasSize({2880, 1800}, {40, 30}), QSize(1440, 900));
    // Odd sides round up here as well: 682.5 becomes 683 and 383.5 becomes 384.
    EXPECT_EQ(GrabPlan::canvasSize({1365, 767}, {40, 30}), QSize(683, 384));
    // Full size, one step or a larger picture: drawn at the display's size.
    EXPECT_EQ(GrabPlan::canvasSize({2880, 1800}, {2880, 1800}), QSize(2880, 1800));
    // Both sides are above half of the display's (1440 x 900), so one step reaches the target and
    // no smaller canvas is used.
    EXPECT_EQ(GrabPlan::canvasSize({2880, 1800}, {2000, 1000}), QSize(2880, 1800));
    EXPECT_EQ(GrabPlan::canvasSize({100, 1000}, {200, 30}), QSize(100, 1000));
    // The rest of the steps go on from that canvas.
    const std::vector<QSize> all = GrabPlan::scaleSteps({2880, 1800}, {40, 30});
    EXPECT_EQ(GrabPlan::scaleSteps(GrabPlan::canvasSize({2880, 1800}, {40, 30}), {40, 30}),
              std::vector<QSize>(all.begin() + 1, all.end()));
}

// Left and top edges are divided and rounded down, right and bottom edges rounded up.
TEST(GrabPlan, CoveredPixelsIncludePartlyCoveredOnes)
{
    EXPECT_EQ(GrabPlan::coveredPixels({100, 50, 200, 100}, {2, 2}), QRect(50, 25, 100, 50));
    // Left 101 / 2 = 50.5 goes down to 50 and right 301 / 2 = 150.5 up to 151, which makes the
    // width 101.
    EXPECT_EQ(GrabPlan::coveredPixels({101, 51, 200, 100}, {2, 2}), QRect(50, 25, 101, 51));
    // Rounding is towards minus infinity, not towards zero: -1.5 becomes -2.
    EXPECT_EQ(GrabPlan::coveredPixels({-3, 0, 4, 1}, {2, 2}), QRect(-2, 0, 3, 1));
    // The factors are not exact in floating point; the division must not spill into an extra
    // column or row.
    EXPECT_EQ(GrabPlan::coveredPixels({0, 0, 1365, 767}, {1365 / 683.0, 767 / 384.0}), QRect(0, 0, 683, 384));
}
