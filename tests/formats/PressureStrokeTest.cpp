// SPDX-License-Identifier: GPL-3.0-or-later
// A pen stroke drawn with pressure: the width rule and the drawing's pixels.

#include "formats/PressureStroke.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// How many pixels of column `x` hold ink (alpha over half).
int inkedRows(const QImage& image, int x)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        rows += qAlpha(image.pixel(x, y)) > 127;
    return rows;
}

QImage drawn(const std::vector<QPointF>& points, const std::vector<double>& widths, const QColor& color)
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PressureStroke::paint(painter, points, widths, color);
    return image;
}

} // namespace

TEST(PressureStroke, WidthFollowsPressureFromAQuarterToTheWholeWidth)
{
    const struct {
        double pressure;
        double width;
    } cases[] = { { 0, 2 }, { 1, 8 }, { 0.5, 5 }, { -1, 2 }, { 3, 8 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(PressureStroke::widthAt(8, c.pressure), c.width) << c.pressure;
    EXPECT_TRUE(PressureStroke::fits({ 1, 2 }, 2));
    EXPECT_FALSE(PressureStroke::fits({ 1, 2 }, 3));
    EXPECT_FALSE(PressureStroke::fits({}, 0));
}

TEST(PressureStroke, EachSegmentIsAsWideAsItsEndsOnAverage)
{
    // Light at the left, hard at the right: 4 pixels wide, then 20.
    std::vector<QPointF> points;
    std::vector<double> widths;
    for (int x = 20; x <= 180; x += 10) {
        points.emplace_back(x, 50);
        widths.push_back(x < 100 ? 4 : 20);
    }
    EXPECT_DOUBLE_EQ(PressureStroke::segmentWidth(widths, 8), 12) << "the segment from light to hard";
    const QImage image = drawn(points, widths, Qt::red);
    EXPECT_NEAR(inkedRows(image, 45), 4, 1);
    EXPECT_NEAR(inkedRows(image, 155), 20, 1);
    // Nothing outside its bounds.
    const QRect bounds = PressureStroke::bounds(points, widths).toAlignedRect();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                ASSERT_TRUE(bounds.contains(x, y)) << x << "," << y;
        }
    }
}

TEST(PressureStroke, ADotIsItsPointsWidthAndTranslucentInkDoesNotDarkenWhereItCrossesItself)
{
    const QImage dot = drawn({ QPointF(100, 50) }, { 10 }, Qt::blue);
    EXPECT_NEAR(inkedRows(dot, 100), 10, 1);

    // Back and forth over the same line at half opacity: one coat of ink.
    QColor ink(Qt::blue);
    ink.setAlphaF(0.5);
    const QImage twice = drawn({ QPointF(20, 50), QPointF(180, 50), QPointF(20, 50) }, { 6, 6, 6 }, ink);
    EXPECT_NEAR(qAlpha(twice.pixel(100, 50)), 128, 2);
}
