// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Toast.h"

#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <QFontMetricsF>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* name;
    ScreenList screens;
    QPointF mouse;
    double width;
    std::optional<QPointF> origin;
};

ScreenInfo screen(QRectF frame, QRectF visible)
{
    return ScreenInfo { .id = "", .frame = frame, .visibleFrame = visible, .scale = 1.0 };
}

// Primary 1440x900 with a 30-point panel at the bottom; a second display to its
// right, 1920x1080, whose bottom is 180 points lower and has no panel.
const ScreenList sideBySide {
    screen({ 0, 0, 1440, 900 }, { 0, 30, 1440, 870 }),
    screen({ 1440, -180, 1920, 1080 }, { 1440, -180, 1920, 1080 }),
};

class ToastPlacement : public testing::TestWithParam<PlacementCase> { };

TEST_P(ToastPlacement, CentresAboveTheVisibleBottom)
{
    const PlacementCase& c = GetParam();
    EXPECT_EQ(Toast::origin(c.screens, c.mouse, c.width), c.origin);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToastPlacement,
    testing::Values(PlacementCase { "mouseOnPrimary", sideBySide, { 100, 100 }, 200, QPointF(620, 90) },
        PlacementCase { "mouseOnSecond", sideBySide, { 2000, 0 }, 200, QPointF(2300, -120) },
        PlacementCase { "mouseOutsideEveryScreen", sideBySide, { -50, 5000 }, 100, QPointF(670, 90) },
        // The left edge belongs to a screen, its right edge to the next one.
        PlacementCase { "mouseOnSharedEdge", sideBySide, { 1440, 450 }, 200, QPointF(2300, -120) },
        PlacementCase { "wideTextOverflowsBothSides", sideBySide, { 10, 10 }, 2000, QPointF(-280, 90) },
        PlacementCase { "noScreens", {}, { 0, 0 }, 200, std::nullopt }),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(Toast, WidthIsTheTextWidthPlusForty)
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(15);
    const QString longText(300, QChar('W'));
    const double textWidth = QFontMetricsF(font).horizontalAdvance(longText);
    EXPECT_NEAR(Toast::widthFor(longText), textWidth + 40, 1.0);
    EXPECT_GT(Toast::widthFor(longText), 2 * Toast::widthFor(QString(140, QChar('W'))));
    EXPECT_EQ(Toast::widthFor(""), 40);
}

TEST(Toast, OneReusedWindowKeptUntilLateAfterTheNewestToast)
{
    EXPECT_EQ(Toast::window(), nullptr);
    Toast::show("first");
    QWidget* window = Toast::window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isActiveWindow());
    EXPECT_EQ(window->height(), 40);
    EXPECT_EQ(window->width(), int(Toast::widthFor("first")));

    // The bubble sits 60 points above the bottom of the primary's visible area.
    const ScreenInfo primary = Screens::all().front();
    const QRectF frame = geometry::fromQt(QRectF(window->geometry()), Screens::primaryBottom());
    EXPECT_NEAR(frame.center().x(), primary.visibleFrame.center().x(), 1.0);
    EXPECT_NEAR(frame.bottom() - frame.height(), primary.visibleFrame.top() + 60, 0.5);

    QTest::qWait(1000);
    Toast::show("a second, longer toast");
    EXPECT_EQ(Toast::window(), window);
    EXPECT_EQ(window->width(), int(Toast::widthFor("a second, longer toast")));
    EXPECT_EQ(Toast::shownCount(), 2);
    // The first toast's timer has run out by now, but the second keeps the bubble.
    QTest::qWait(1000);
    EXPECT_TRUE(window->isVisible());
    QTest::qWait(900);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
