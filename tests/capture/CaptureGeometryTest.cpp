// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of area capture over plain values.

#include "capture/CaptureGeometry.h"

#include <gtest/gtest.h>

using namespace CaptureGeometry;

TEST(CaptureGeometry, CropRectScalesFlipsAndRoundsHalvesAwayFromZero)
{
    // First case: the scale is 2880 / 1440 = 2, and y is measured from the other edge, (900 - 100
    // - 50) * 2 = 1500. In the last case 688.5 must give 689, where rounding halves to even would
    // give 688.
    const struct {
        QSizeF screen;
        QSize image;
        QRectF area;
        QRect crop;
    } cases[] = {
        { { 1440, 900 }, { 2880, 1800 }, { 100, 100, 200, 50 }, { 200, 1500, 400, 100 } },
        { { 1440, 900 }, { 1440, 900 }, { 0, 0, 1440, 900 }, { 0, 0, 1440, 900 } },
        { { 1440, 900 }, { 2160, 1350 }, { 0.5, 0.5, 41, 41 }, { 1, 1288, 62, 62 } }, // 0.75, 1287.75, 61.5
        { { 1000, 500 }, { 1500, 750 }, { 1, 1, 40, 40 }, { 2, 689, 60, 60 } }, // 1.5 -> 2, 688.5 -> 689
    };
    for (const auto& c : cases)
        EXPECT_EQ(cropRect(c.screen, c.image, c.area), c.crop) << c.area.x() << "," << c.area.y();
}

TEST(CaptureGeometry, CropOutsideTheImageFails)
{
    // 10 points fall off on the left and at the top, leaving 40 by 40. A crop wholly outside, or
    // an image without pixels, gives no rectangle at all.
    EXPECT_EQ(clippedCrop({ -10, -10, 50, 50 }, { 100, 100 }), QRect(0, 0, 40, 40));
    EXPECT_FALSE(clippedCrop({ 200, 0, 50, 50 }, { 100, 100 }));
    EXPECT_FALSE(clippedCrop({ 0, 0, 50, 50 }, { 0, 0 }));
}

TEST(CaptureGeometry, SizeLabelTruncates)
{
    EXPECT_EQ(sizeLabel({ 250.7, 80.2 }), QString::fromUtf8("250 \u00D7 80"));
    EXPECT_EQ(sizeLabel({ 40, 40.999 }), QString::fromUtf8("40 \u00D7 40"));
}

TEST(CaptureGeometry, BoxesAndAreasBelowTheLimits)
{
    // The corners may come in either order: x runs from 100 to 300 and y from 50 to 250.
    EXPECT_EQ(box({ 300, 50 }, { 100, 250 }), QRectF(100, 50, 200, 200));
    // A box needs 40 on both sides to be accepted, while an area passes from 8. Both limits are
    // inclusive.
    EXPECT_FALSE(acceptedBox({ 0, 0, 39, 200 }));
    EXPECT_TRUE(acceptedBox({ 0, 0, 40, 40 }));
    EXPECT_FALSE(capturedArea({ 0, 0, 7.9, 100 }));
    EXPECT_TRUE(capturedArea({ 0, 0, 8, 8 }));
}

TEST(CaptureGeometry, FrameOfAnAreaOnASecondDisplayIsGlobalAndGrown)
{
    const ScreenInfo second { "DUMMY1", { 1440, 0, 1920, 1080 }, { 1440, 0, 1920, 1050 }, 1 };
    // The area is relative to its display: 1440 + 100 - 3 = 1537 and 200 - 3 = 197, with 3 points
    // more on all four sides.
    EXPECT_EQ(frameWindowRect({ 100, 200, 300, 150 }, second), QRectF(1537, 197, 306, 156));
}

TEST(CaptureGeometry, ChoiceScreenIsTheFirstIntersectingElseThePrimary)
{
    const ScreenList screens { { "A", { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 }, 2 },
        { "B", { 1440, 0, 1920, 1080 }, {}, 1 } };
    EXPECT_EQ(choiceScreen(screens, { 1500, 100, 50, 50 })->id, "B");
    // This area touches neither screen, so the first entry is taken. An empty list gives no
    // screen.
    EXPECT_EQ(choiceScreen(screens, { 5000, 5000, 50, 50 })->id, "A");
    EXPECT_FALSE(choiceScreen({}, { 0, 0, 1, 1 }));
}

TEST(CaptureGeometry, ChoicePlacement)
{
    // Visible y runs from 70 to 875. Centred below, the first case gives x 500 - 120 = 380 and y
    // 400 - 10 - 40 = 350. In the second, y would be 40, under the dock, so the pop-up moves to
    // 190 + 10 = 200. In the last, neither side has room, which leaves 875 - 4 - 40 = 831.
    const QRectF visible(0, 70, 1440, 805); // a dock of 70 points at the bottom, a bar at the top
    const QSizeF popup(240, 40);
    const struct {
        const char* name;
        QRectF area;
        QPointF origin;
    } cases[] = {
        { "centred 10 points below", { 400, 400, 200, 100 }, { 380, 350 } },
        { "20 points above the dock: above the area", { 400, 90, 200, 100 }, { 380, 200 } },
        { "near the right edge: 4 points inside", { 1300, 400, 130, 100 }, { 1196, 350 } },
        { "near the left edge", { 0, 400, 60, 100 }, { 4, 350 } },
        { "no room above or below: 4 points under the top", { 400, 72, 200, 790 }, { 380, 831 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(choiceOrigin(c.area, popup, visible), c.origin) << c.name;
}

TEST(CaptureGeometry, FileNameHasTheLocalTime)
{
    EXPECT_EQ(captureFileName(QDateTime(QDate(2024, 3, 15), QTime(14, 25, 1))), "Quillmere-20240315-142501.png");
}
