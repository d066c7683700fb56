// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/HeaderButton.h"
#include "library/HeaderDesign.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using HeaderDesign::Look;

const QColor clear = Qt::transparent;
const QColor white = Qt::white;

TEST(HeaderDesign, lookFollowsTheFlagsInOrderOfPrecedence)
{
    struct Case {
        bool primary, selected, plain, hover;
        Look expected;
    };
    using namespace HeaderDesign;
    // In these rows primary, hover, accent, ink and border are the colours of HeaderDesign, not
    // the flags of Case. A row holds the four flags, then text colour, bold, background and
    // border.
    const Case cases[] = {
        { false, false, false, false, { ink, false, white, border } },
        { false, false, false, true, { ink, false, white, hover } },
        { false, false, true, false, { ink, false, clear, clear } },
        { false, false, true, true, { ink, false, clear, hover } },
        { false, true, false, false, { primary, true, accent, primary } },
        { false, true, false, true, { primary, true, accent, hover } },
        { false, true, true, false, { primary, true, clear, clear } },
        { true, false, false, false, { white, true, primary, primary } },
        // Hovering never changes a primary button's border; primary wins over selected.
        { true, true, false, true, { white, true, primary, primary } },
        // plain drops background and border even of a primary button.
        { true, false, true, true, { white, true, clear, clear } },
    };
    for (const Case& c : cases) {
        // The qualified name is needed, because the new variable look already hides the function
        // inside its own initialiser.
        const Look look = HeaderDesign::look(c.primary, c.selected, c.plain, c.hover);
        SCOPED_TRACE(testing::Message() << c.primary << c.selected << c.plain << c.hover);
        EXPECT_EQ(look.text, c.expected.text);
        EXPECT_EQ(look.bold, c.expected.bold);
        // rgba() compares the 8-bit channels with alpha. QColor's own comparison would also tell
        // apart equal colours stored in different forms.
        EXPECT_EQ(look.background.rgba(), c.expected.background.rgba());
        EXPECT_EQ(look.border.rgba(), c.expected.border.rgba());
    }
}

// Columns of row `y` that the chip covers at all.
std::pair<int, int> coveredColumns(const QImage& image, int y)
{
    // A row without any covered pixel keeps -1 for both ends. Partly transparent edge pixels count
    // as covered.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) > 0) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return { first, last };
}

TEST(HeaderDesign, swatchIsACircleCentredInItsBox)
{
    // A circle of 20 asked for in a box of 16.
    const QIcon big = swatch(Qt::red, 20, 16);
    // value(0) yields an invalid size for an empty list, so a missing size fails the check instead
    // of stopping the run.
    EXPECT_EQ(big.availableSizes().value(0), QSize(16, 16));
    const QImage bigImage = big.pixmap(QSize(16, 16), 1.0).toImage();
    EXPECT_EQ(bigImage.size(), QSize(16, 16));
    // Limited to the box: the circle spans the whole width, not 20.
    EXPECT_EQ(coveredColumns(bigImage, 8), std::make_pair(0, 15));
    EXPECT_EQ(bigImage.pixelColor(8, 8), QColor(Qt::red));
    // The ring is the grey of white level 0.55.
    EXPECT_NEAR(qRed(bigImage.pixel(8, 0)), 140, 40);
    EXPECT_EQ(qAlpha(bigImage.pixel(0, 0)), 0);

    const QImage dot = swatch(Qt::blue, 4, 18).pixmap(QSize(18, 18), 1.0).toImage();
    EXPECT_EQ(dot.size(), QSize(18, 18));
    // (18 - 4) / 2 = 7 free columns on the left, so the dot covers columns 7 to 10. Row 0 lies
    // above it and stays empty.
    EXPECT_EQ(coveredColumns(dot, 8), std::make_pair(7, 10));
    EXPECT_EQ(coveredColumns(dot, 0), std::make_pair(-1, -1));
    // Sharp at ratio 2 as well.
    EXPECT_EQ(swatch(Qt::blue, 4, 18).pixmap(QSize(18, 18), 2.0).size(), QSize(36, 36));
}

// A button alone in a window.
struct ButtonWindow {
    QWidget window;
    // Not owned through this pointer: the window becomes the parent and deletes the button with
    // itself.
    HeaderButton* button;
    int clicks = 0;

    explicit ButtonWindow(HeaderButton* made)
        : button(made)
    {
        button->setParent(&window);
        // The callback keeps the address of this object, so a ButtonWindow must not be copied or
        // moved once it is built.
        button->onClick = [this](HeaderButton*) { ++clicks; };
        // Away from the pointer, which the offscreen platform keeps at the origin.
        window.setGeometry(300, 300, 400, 60);
        window.show();
        button->adjustSize();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void send(QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        // Sent to the button itself, without Qt looking for the widget under the point. That is
        // how a release outside still reaches it.
        QMouseEvent event(type, QPointF(at), QPointF(button->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }
    void enter()
    {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(button->mapToGlobal(QPoint(5, 5))));
        QApplication::sendEvent(button, &event);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(button, &event);
    }
    // The colour of the button's left border, halfway down.
    QColor borderPixel() const { return button->grab().toImage().pixelColor(0, 18); }
};

TEST(HeaderButton, layoutOfIconAndLabel)
{
    ButtonWindow w(new HeaderButton("Save", "square.and.arrow.down"));
    HeaderButton& b = *w.button;
    EXPECT_EQ(b.height(), 36);
    EXPECT_TRUE(b.label()->isVisible());
    EXPECT_TRUE(b.icon()->isVisible());
    // 10 is the left margin, and (36 - 14) / 2 = 11 centres the icon vertically.
    EXPECT_EQ(b.icon()->geometry().topLeft(), QPoint(10, 11));
    EXPECT_EQ(b.icon()->size(), QSize(14, 14));
    EXPECT_EQ(b.label()->x(), 10 + 14 + 6);
    // QRect::right() is the last column inside the label, so 1 is added to reach its edge before
    // the margin of 10.
    EXPECT_EQ(b.width(), b.label()->geometry().right() + 1 + 10);
    // Bold while selected, medium otherwise: the label widens and so does the button.
    EXPECT_EQ(b.label()->font().weight(), QFont::Medium);
    b.setSelected(true);
    EXPECT_EQ(b.label()->font().weight(), QFont::Bold);

    // An empty title leaves the icon alone between the two 10-point margins.
    ButtonWindow iconOnly(new HeaderButton("", "chevron.left"));
    EXPECT_FALSE(iconOnly.button->label()->isVisible());
    // 10 + 14 + 10 = 34, with no gap counted for the missing label.
    EXPECT_EQ(iconOnly.button->size(), QSize(34, 36));
    EXPECT_EQ(iconOnly.button->icon()->accessibleName(), QString());

    // Neither an image nor a known symbol: the label alone.
    ButtonWindow textOnly(new HeaderButton("Page 1"));
    EXPECT_FALSE(textOnly.button->icon()->isVisible());
    EXPECT_EQ(textOnly.button->label()->x(), 10);
}

TEST(HeaderButton, anImageIsTintedOnlyWhenASymbolIsNamed)
{
    const QIcon chip = swatch(Qt::red, 14, 16);
    ButtonWindow chipOnly(new HeaderButton("Red", {}, chip));
    // Ordinary, primary and selected in turn. The text colour differs between them, but the chip
    // must stay red in all three.
    for (const auto& [primary, selected] : { std::pair(false, false), { true, false }, { false, true } }) {
        chipOnly.button->setPrimary(primary);
        chipOnly.button->setSelected(selected);
        const QImage icon = chipOnly.button->icon()->pixmap().toImage();
        EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(Qt::red));
    }
    EXPECT_EQ(chipOnly.button->icon()->size(), QSize(16, 16));

    ButtonWindow withSymbol(new HeaderButton("Red", "pencil", chip));
    // With a symbol named, the image serves as a shape filled with the text colour, which is
    // primary for a selected button.
    withSymbol.button->setSelected(true);
    const QImage icon = withSymbol.button->icon()->pixmap().toImage();
    EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2).rgb(), HeaderDesign::primary.rgb());
    EXPECT_EQ(icon.size(), QSize(16, 16)); // the image's shape, not the symbol's
}

TEST(HeaderButton, hoverRingsPlainAndOrdinaryButtonsButNotPrimary)
{
    ButtonWindow plain(new HeaderButton("Next", "chevron.right"));
    plain.button->setPlain(true);
    // A plain button at rest has a transparent border, so this pixel shows what lies behind it. It
    // is recorded here because that colour comes from the window.
    const QColor behind = plain.borderPixel();
    EXPECT_NE(behind.rgb(), HeaderDesign::hover.rgb());
    plain.enter();
    EXPECT_TRUE(plain.button->hover());
    EXPECT_EQ(plain.borderPixel().rgb(), HeaderDesign::hover.rgb());
    plain.leave();
    EXPECT_EQ(plain.borderPixel(), behind);

    ButtonWindow primary(new HeaderButton("Save", "square.and.arrow.down"));
    primary.button->setPrimary(true);
    primary.enter();
    EXPECT_EQ(primary.borderPixel().rgb(), HeaderDesign::primary.rgb());
}

TEST(HeaderButton, clickFiresOnlyOnReleaseInside)
{
    ButtonWindow w(new HeaderButton("Print", "printer"));
    w.send(QEvent::MouseButtonPress, { 8, 8 }, Qt::LeftButton);
    // The press dims the button to 0.7 as feedback and counts nothing yet.
    EXPECT_DOUBLE_EQ(w.button->opacity(), 0.7);
    EXPECT_EQ(w.clicks, 0);
    w.send(QEvent::MouseButtonRelease, { 9, 9 }, Qt::NoButton);
    EXPECT_EQ(w.clicks, 1);
    EXPECT_DOUBLE_EQ(w.button->opacity(), 1.0);

    // Dragged off before release: cancelled.
    w.send(QEvent::MouseButtonPress, { 8, 8 }, Qt::LeftButton);
    // The test needs the button to be narrower than 200, so that this point is outside.
    w.send(QEvent::MouseMove, { 200, 8 }, Qt::LeftButton);
    w.send(QEvent::MouseButtonRelease, { 200, 8 }, Qt::NoButton);
    EXPECT_EQ(w.clicks, 1);
    EXPECT_DOUBLE_EQ(w.button->opacity(), 1.0);

    // A release without a press on the button does nothing.
    w.send(QEvent::MouseButtonRelease, { 9, 9 }, Qt::NoButton);
    EXPECT_EQ(w.clicks, 1);
}

TEST(HeaderButton, groupJoinsViewsEdgeToEdge)
{
    auto* left = new HeaderButton("", "chevron.left");
    auto* right = new HeaderButton("", "chevron.right");
    // Plain buttons at rest draw neither background nor border, so the colours checked at the end
    // come from the group itself.
    left->setPlain(true);
    right->setPlain(true);
    QWidget window;
    QWidget* group = headerGroup({ left, right }, &window);
    group->adjustSize();
    window.move(300, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(group->height(), 36);
    EXPECT_EQ(left->x(), 0);
    // Positions are relative to the group: the second button starts where the first one ends, with
    // no gap or overlap.
    EXPECT_EQ(right->x(), left->width());
    EXPECT_EQ(group->width(), left->width() + right->width());
    const QImage look = group->grab().toImage();
    EXPECT_EQ(look.pixelColor(0, 18).rgb(), HeaderDesign::border.rgb());
    // The middle of the group is where the two buttons meet. Near the top it shows the group's
    // white background.
    EXPECT_EQ(look.pixelColor(group->width() / 2, 2).rgb(), QColor(Qt::white).rgb());
}

} // namespace
