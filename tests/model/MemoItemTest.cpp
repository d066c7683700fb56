// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/MemoItem.h"
#include "model/MemoStyles.h"
#include "platform/Defaults.h"
#include "platform/FontLookup.h"
#include "platform/Geometry.h"

#include <QFontInfo>
#include <QSet>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Leaves text and alpha at their defaults, which makes an opaque pen stroke; tests that need a
// highlighter lower alpha afterwards.
MemoItem stroke(std::vector<QPointF> points, double width)
{
    MemoItem item;
    item.points = std::move(points);
    item.width = width;
    item.color = QColor(220, 38, 38);
    return item;
}

// No font name is set, so the text is measured and drawn in the default face.
MemoItem textItem(const QString& text, QPointF origin)
{
    MemoItem item;
    item.text = text;
    item.origin = origin;
    item.fontSize = 20;
    return item;
}

// A stroke of two points is hit along its whole length, and the limit itself is a miss. Beyond an
// end the distance runs to the end point: (109, 5) is about 10.3 from (100, 0), within 14.
TEST(MemoItemHit, HighlighterSegmentUsesDistanceToTheClampedSegment)
{
    const MemoItem line = stroke({{0, 0}, {100, 0}}, 16);  // tolerance max(8 + 6, 10) = 14
    EXPECT_TRUE(line.hit({50, 13.9}));
    EXPECT_FALSE(line.hit({50, 14}));
    EXPECT_TRUE(line.hit({-9, 0}));
    EXPECT_FALSE(line.hit({-14, 0}));
    EXPECT_TRUE(line.hit({109, 5}));
}

// With both points equal the segment has no length to project onto, so the distance is taken to
// the point. The tolerance is max(1 + 6, 10) = 10: 9 away is a hit, 10.1 is not.
TEST(MemoItemHit, DegenerateSegmentMeasuresToItsPoint)
{
    const MemoItem dot = stroke({{5, 5}, {5, 5}}, 2);
    EXPECT_TRUE(dot.hit({14, 5}));
    EXPECT_FALSE(dot.hit({15.1, 5}));
}

// From three points on, only the distance to the points counts. With a tolerance of max(2 + 6, 10)
// = 10, the spot (50, 0) lies on the line but 50 from its nearest points, a miss. A single point
// is treated the same way, and a stroke without points is never hit.
TEST(MemoItemHit, LongerStrokesAreHitNearTheirPointsOnly)
{
    const MemoItem s = stroke({{0, 0}, {100, 0}, {200, 0}}, 4);
    EXPECT_TRUE(s.hit({100, 9.9}));
    EXPECT_FALSE(s.hit({50, 0}));  // middle of a segment
    const MemoItem dot = stroke({{20, 20}}, 8);
    EXPECT_TRUE(dot.hit({29.9, 20}));
    EXPECT_FALSE(dot.hit({30, 20}));
    EXPECT_FALSE(stroke({}, 8).hit({0, 0}));
}

TEST(MemoItemHit, TextHasASixPointMargin)
{
    const MemoItem t = textItem("Hello", {100, 100});
    // The limits are derived from the measured size, so they hold for whichever face is installed.
    // The check on the width makes sure that there is real text to hit.
    const QSizeF size = t.attributed().size();
    ASSERT_GT(size.width(), 10);
    EXPECT_TRUE(t.hit({100 - 5.9, 100}));
    EXPECT_FALSE(t.hit({100 - 6.1, 100}));
    EXPECT_TRUE(t.hit({100 + size.width() + 5.9, 100 + size.height() + 5.9}));
    EXPECT_FALSE(t.hit({100 + size.width() + 6.1, 100}));
}

TEST(MemoItem, OffsetMovesPointsAndOriginOnly)
{
    MemoItem item = stroke({{1, 2}, {3, 4}}, 4);
    item.origin = {7, 8};
    // The copy is taken before the move and changed by hand in two fields, so the comparison also
    // catches offset() touching any other field.
    MemoItem expected = item;
    item.offset(10, -5);
    expected.points = {{11, -3}, {13, -1}};
    expected.origin = {17, 3};
    EXPECT_EQ(item, expected);
}

TEST(MemoItemDraw, OnePointStrokeIsARoundDot)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.setTransform(geometry::flipped(40));
        stroke({{20, 10}}, 8).draw(painter);  // y-up: 10 points above the bottom
    }
    // Image rows are y-down: the dot's centre is at row 30.
    EXPECT_EQ(qAlpha(image.pixel(20, 30)), 255);
    // The dot has a radius of 4 around (20, 30), so 2 away is inside and 6 away is clear. The
    // nearest corner of pixel (23, 33) is about 4.2 from the centre, outside the circle but inside
    // a square of the same width.
    EXPECT_GT(qAlpha(image.pixel(22, 30)), 200);
    EXPECT_GT(qAlpha(image.pixel(20, 32)), 200);
    EXPECT_EQ(qAlpha(image.pixel(26, 30)), 0);
    EXPECT_EQ(qAlpha(image.pixel(23, 33)), 0);  // round, not square
}

TEST(MemoItemDraw, HighlighterDoesNotDarkenWhereItCrossesItself)
{
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The two diagonals cross at (30, 30). One layer of ink gives 0.35 * 255 = 89; painting the
    // segments one over the other would give about 147 at the crossing.
    MemoItem s = stroke({{10, 10}, {50, 50}, {50, 10}, {10, 50}}, 6);
    s.alpha = 0.35;
    {
        QPainter painter(&image);
        painter.setTransform(geometry::flipped(60));
        s.draw(painter);
    }
    const int crossing = qAlpha(image.pixel(30, 30));
    const int single = qAlpha(image.pixel(20, 40));
    EXPECT_NEAR(crossing, 89, 2);
    EXPECT_NEAR(single, 89, 2);
}

// A scribble too long to stroke as one path in reasonable time is drawn in
// pieces; at twice the screen's scale it must look like the path, pen and
// highlighter alike, within antialiasing.
TEST(MemoItemDraw, AVeryLongStrokeLooksLikeOnePath)
{
    MemoItem item;
    // The fixed seed repeats the same scribble on each run. Steps stay below about 3 per axis, and
    // the clamping keeps the 8 wide line inside the 400 x 300 picture, so no ink is cut off at the
    // edges.
    QRandomGenerator random(5);
    QPointF at(200, 150);
    for (int i = 0; i < 6000; ++i) {
        at = QPointF(std::clamp(at.x() + random.bounded(6.0) - 3, 20.0, 380.0),
            std::clamp(at.y() + random.bounded(6.0) - 3, 20.0, 280.0));
        item.points.push_back(at);
    }
    item.color = QColor(220, 38, 38);
    item.width = 8;
    for (double alpha : { 1.0, 0.35 }) {
        SCOPED_TRACE(alpha);
        item.alpha = alpha;
        const auto render = [&](const std::function<void(QPainter&)>& draw) {
            QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
            // The image is 800 x 600 pixels for 400 x 300 points, so the flip uses the height in
            // points, 300.
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setTransform(geometry::flipped(300));
            draw(painter);
            return image;
        };
        const QImage drawn = render([&](QPainter& painter) { item.draw(painter); });
        // The reference is the whole stroke as a single path, with round caps and joins, which
        // covers each pixel once however often the line crosses itself.
        const QImage path = render([&](QPainter& painter) {
            QPainterPath stroke(item.points.front());
            for (QPointF p : item.points)
                stroke.lineTo(p);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor ink = item.color;
            ink.setAlphaF(float(alpha));
            painter.setPen(QPen(ink, item.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(stroke);
        });
        const int full = qRound(255 * alpha);
        // Inside the path's body: full ink at a pixel and its four neighbours.
        const auto inside = [&](int x, int y) {
            return qAlpha(path.pixel(x, y)) >= full - 1 && qAlpha(path.pixel(x - 1, y)) >= full - 1
                && qAlpha(path.pixel(x + 1, y)) >= full - 1 && qAlpha(path.pixel(x, y - 1)) >= full - 1
                && qAlpha(path.pixel(x, y + 1)) >= full - 1;
        };
        qint64 inkDrawn = 0, inkPath = 0;
        int inked = 0, differing = 0, gaps = 0, darker = 0;
        for (int y = 1; y < 599; ++y) {
            for (int x = 1; x < 799; ++x) {
                const int a = qAlpha(drawn.pixel(x, y)), b = qAlpha(path.pixel(x, y));
                inkDrawn += a;
                inkPath += b;
                inked += b > 0;
                differing += std::abs(a - b) > 24;
                // The limit is 191 of 255 for the pen and 66 of 89 for the highlighter.
                gaps += a < full * 3 / 4 && inside(x, y); // seams of partial edges may stay a little lighter
                // An alpha cannot exceed 255, so this can count only in the highlighter pass,
                // where it means more than 91.
                darker += a > full + 2;
            }
        }
        // Enough ink must be there first: the ratio divides by it, and the limits below are shares
        // of it (a twentieth and one in 2000).
        EXPECT_GT(inked, 50000);
        EXPECT_NEAR(double(inkDrawn) / double(inkPath), 1.0, 0.03);
        EXPECT_LT(differing, inked / 20);
        EXPECT_LT(gaps, inked / 2000) << "no holes: a few seam pixels of the disc stamps at most";
        EXPECT_EQ(darker, 0) << "no darker overlaps inside one stroke";
    }
}

// QFont holds what was asked for, QFontInfo the face that was found, so the last two checks depend
// on the fonts installed.
TEST(MakeFont, FallsBackToTheDefaultFace)
{
    const QFont unknown = MemoStyles::makeFont(QString("NoSuchFont-Regular"), 20);
    const QFont byDefault = MemoStyles::makeFont(std::nullopt, 20);
    EXPECT_EQ(unknown.family(), byDefault.family());
    EXPECT_EQ(byDefault.pixelSize(), 20);
    EXPECT_TRUE(QStringList({"Noto Sans CJK KR", "NanumGothic"}).contains(QFontInfo(byDefault).family()))
        << QFontInfo(byDefault).family().toStdString();
    EXPECT_TRUE(QFontInfo(byDefault).bold());
}

TEST(MakeFont, ResolvesTheListedNamesToInstalledFaces)
{
    // Several families are accepted per name because the face that answers depends on what the
    // machine has.
    const struct {
        const char* name;
        QStringList families;
    } cases[] = {
        {"NanumGothicBold", {"NanumGothic"}},
        {"NanumPen", {"Nanum Pen Script"}},
        {"Arial-BoldMT", {"Liberation Sans", "Arimo"}},
        {"Helvetica-Bold", {"TeX Gyre Heros", "Liberation Sans", "Arimo"}},
        {"AppleMyungjo", {"Noto Serif CJK KR", "NanumMyeongjo"}},
    };
    for (const auto& c : cases) {
        const QFontInfo info(MemoStyles::makeFont(QString(c.name), 16));
        EXPECT_TRUE(c.families.contains(info.family())) << c.name << " -> " << info.family().toStdString();
    }
}

TEST(MemoStyles, FontLabelsFollowTheLanguage)
{
    Defaults::set("app.lang", "ko");
    const auto korean = MemoStyles::fonts();
    Defaults::set("app.lang", "en");
    const auto english = MemoStyles::fonts();
    Defaults::remove("app.lang");
    ASSERT_EQ(korean.size(), english.size());
    EXPECT_TRUE(korean[0].label.startsWith("기본 (")) << korean[0].label.toStdString();
    EXPECT_EQ(english[0].label, "Default");
    // Faces missing here are named by the face that stands in and draws the text.
    for (const FontChoice& choice : english) {
        if (choice.name && !FontLookup::byPostScriptName(*choice.name))
            EXPECT_EQ(choice.label, QFontInfo(MemoStyles::makeFont(choice.name, 16)).family());
    }
    EXPECT_EQ(korean.back().label, "나눔펜");
    EXPECT_EQ(english.back().label, "Nanum Pen");
    for (size_t i = 0; i < korean.size(); ++i)
        EXPECT_EQ(korean[i].name, english[i].name);
}

// Arial and Helvetica both stand in as Liberation Sans Bold here: the menu
// lists that face once, and no entry draws like another.
TEST(MemoStyles, FontsListEachDrawnFaceOnce)
{
    const auto fonts = MemoStyles::fonts();
    QStringList labels;
    QStringList drawn;
    for (const FontChoice& choice : fonts) {
        labels << choice.label;
        const QFontInfo info(MemoStyles::makeFont(choice.name, 16));
        drawn << info.family() + " " + info.styleName();
    }
    EXPECT_EQ(labels.count("Liberation Sans"), 1) << labels.join(", ").toStdString();
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size()) << labels.join(", ").toStdString();
    EXPECT_EQ(QSet<QString>(drawn.begin(), drawn.end()).size(), drawn.size()) << drawn.join(", ").toStdString();
    if (!FontLookup::byPostScriptName("Helvetica-Bold") && !FontLookup::byPostScriptName("TeXGyreHeros-Bold")) {
        EXPECT_EQ(MemoStyles::drawnFace(QString("Helvetica-Bold")), MemoStyles::drawnFace(QString("Arial-BoldMT")));
        EXPECT_TRUE(std::none_of(fonts.begin(), fonts.end(),
            [](const FontChoice& choice) { return choice.name == QString("Helvetica-Bold"); }));
    }
}

} // namespace

// Columns of `image` that hold any ink.
static int inkWidth(const QImage& image)
{
    // Measures from the first inked column to the last, gaps between letters included. A blank
    // image gives a negative width, -400 for one 400 wide, so it cannot pass as narrow text.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right - left + 1;
}

TEST(MemoItemDraw, TextKeepsASizeBetweenWholePixels)
{
    // The line is long so that half a pixel of font size adds up to more than the two columns of
    // margin asked for below.
    const QString line = "Hello world, hello world";
    std::map<double, double> measured;
    std::map<double, int> drawn;
    for (const double size : { 13.0, 13.5, 14.0 }) {
        MemoItem item = textItem(line, { 10, 10 });
        item.fontSize = size;
        measured[size] = item.attributed().size().width();
        QImage image(400, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setTransform(QTransform(1, 0, 0, -1, 0, 60));
        item.draw(painter);
        painter.end();
        drawn[size] = inkWidth(image);
    }
    // 13.5 sits between 13 and 14, measured and drawn alike, not at 14.
    EXPECT_NEAR(measured[13.5], (measured[13] + measured[14]) / 2, 1.5);
    // Rounding the size to whole pixels would make 13.5 draw exactly like 13 or 14 and fail one of
    // these two checks.
    EXPECT_GT(drawn[13.5], drawn[13] + 2);
    EXPECT_LT(drawn[13.5], drawn[14] - 2);
    EXPECT_NEAR(drawn[13.5], measured[13.5], 3);
}
