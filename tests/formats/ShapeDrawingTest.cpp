// SPDX-License-Identifier: GPL-3.0-or-later
// The one geometry of shape notes: the Shift rule, what the outline is near,
// and the small areas that repaint a shape in progress.

#include "formats/ShapeDrawing.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr ShapeKind allKinds[] = { ShapeKind::line, ShapeKind::arrow, ShapeKind::rectangle, ShapeKind::ellipse };

void expectNear(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

} // namespace

TEST(ShapeDrawing, ShiftTurnsLinesTo45DegreeStepsAndBoxesToSquares)
{
    const QPointF start(100, 100);
    const double r = std::hypot(40.0, 10.0);
    const struct {
        ShapeKind kind;
        QPointF end;
        QPointF expected;
    } cases[] = {
        { ShapeKind::line, { 140, 110 }, { 100 + r, 100 } }, // 14° to level, the length kept
        { ShapeKind::arrow, { 60, 90 }, { 100 - r, 100 } },
        { ShapeKind::line, { 130, 135 }, start + QPointF(1, 1) * (std::hypot(30.0, 35.0) / std::sqrt(2.0)) },
        { ShapeKind::arrow, { 102, 60 }, { 100, 100 - std::hypot(2.0, 40.0) } }, // straight down
        { ShapeKind::rectangle, { 140, 110 }, { 140, 140 } },
        { ShapeKind::ellipse, { 90, 60 }, { 60, 60 } }, // the larger side, each sign kept
        { ShapeKind::rectangle, { 70, 120 }, { 70, 130 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        expectNear(ShapeDrawing::constrainedEnd(c.kind, start, c.end), c.expected);
    }
}

TEST(ShapeDrawing, TheOutlineIsNearAndTheInsideOfABoxIsNot)
{
    const QPointF a(100, 100), b(300, 200);
    // The middle of a box is far from its outline; its edges are on it.
    for (const ShapeKind kind : { ShapeKind::rectangle, ShapeKind::ellipse }) {
        EXPECT_GT(ShapeDrawing::distance(kind, a, b, 4, { 200, 150 }), 40);
        EXPECT_NEAR(ShapeDrawing::distance(kind, a, b, 4, { 200, 200 }), 0, 0.5);
        EXPECT_NEAR(ShapeDrawing::distance(kind, a, b, 4, { 100, 150 }), 0, 0.5);
    }
    EXPECT_GT(ShapeDrawing::distance(ShapeKind::ellipse, a, b, 4, { 102, 102 }), 20) << "the box's corner";
    EXPECT_NEAR(ShapeDrawing::distance(ShapeKind::rectangle, a, b, 4, { 102, 102 }), 2, 1e-9);
    EXPECT_NEAR(ShapeDrawing::distance(ShapeKind::line, a, b, 4, { 200, 150 }), 0, 1e-9);
    EXPECT_NEAR(ShapeDrawing::distance(ShapeKind::line, a, b, 4, { 320, 200 }), 20, 1e-9) << "past the end";

    // An arrow's head is filled: every point inside it is on the arrow.
    const ShapeDrawing::ArrowHead head = ShapeDrawing::arrowHead(a, b, 4);
    expectNear(head.tip, b);
    const QPointF inside = (head.tip + head.left + head.right) / 3;
    EXPECT_EQ(ShapeDrawing::distance(ShapeKind::arrow, a, b, 4, inside), 0);
    EXPECT_LT(QLineF(head.base, b).length(), QLineF(a, b).length());
    EXPECT_NEAR(QLineF(head.left, head.right).length(), QLineF(head.base, head.tip).length(), 1e-9);
}

// Every pixel the shape paints lies in its covered areas, which for a large
// shape are a small part of its box: repainting them shows the shape's change.
TEST(ShapeDrawing, CoveredAreasHoldEveryPaintedPixelAndLittleElse)
{
    const QPointF a(40, 60), b(760, 540);
    for (const ShapeKind kind : allKinds) {
        SCOPED_TRACE(int(kind));
        QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            ShapeDrawing::paint(painter, kind, a, b, Qt::red, 6);
        }
        QRegion covered;
        for (const QRectF& area : ShapeDrawing::coveredAreas(kind, a, b, 6, 0))
            covered += area.toAlignedRect();
        int painted = 0, outside = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 0)
                    continue;
                ++painted;
                outside += covered.contains(QPoint(x, y)) ? 0 : 1;
            }
        }
        EXPECT_GT(painted, 1500);
        EXPECT_EQ(outside, 0);
        double area = 0;
        for (const QRect& r : covered)
            area += double(r.width()) * r.height();
        const QRectF box = ShapeDrawing::bounds(kind, a, b, 6);
        EXPECT_TRUE(box.contains(covered.boundingRect().adjusted(2, 2, -2, -2)));
        EXPECT_LT(area, 0.25 * box.width() * box.height()) << "a repaint of the outline, not of the box";
    }
}

TEST(ShapeDrawing, TheEllipseCurvesPassThroughTheBoxsEdgeMiddles)
{
    const QRectF box(10, 20, 200, 100);
    const std::vector<QPointF> curves = ShapeDrawing::ellipseCurves(box);
    ASSERT_EQ(curves.size(), 13u);
    for (const size_t i : { 0u, 3u, 6u, 9u, 12u }) {
        const QPointF p = curves[i];
        const bool onEdge = std::abs(p.x() - box.left()) < 1e-9 || std::abs(p.x() - box.right()) < 1e-9
            || std::abs(p.y() - box.top()) < 1e-9 || std::abs(p.y() - box.bottom()) < 1e-9;
        EXPECT_TRUE(onEdge) << i;
    }
    expectNear(curves.front(), curves.back());
}
