// SPDX-License-Identifier: GPL-3.0-or-later
// The header kit on a real X server: the looks as they reach the screen, the
// hover ring and press feedback under XTest's mouse, and a first click taken
// while another application's window is active.

#include "library/HeaderButton.h"
#include "library/HeaderDesign.h"

#include "support/X11Harness.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

class HeaderKitX11 : public testing::Test {
protected:
    void SetUp() override
    {
        x11().moveMouse(1000, 800);
        window.setWindowTitle("Header kit");
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(8);
        ordinary = new HeaderButton("Pencil", "pencil");
        selected = new HeaderButton("Marker", "highlighter");
        selected->setSelected(true);
        primary = new HeaderButton("Save", "square.and.arrow.down");
        primary->setPrimary(true);
        plain = new HeaderButton("", "chevron.right");
        plain->setPlain(true);
        for (HeaderButton* button : { ordinary, selected, primary })
            row->addWidget(button);
        row->addWidget(headerGroup({ new HeaderButton("", "chevron.left"), plain }));
        row->addStretch();
        for (HeaderButton* button : { ordinary, selected, primary, plain })
            button->onClick = [this](HeaderButton* clicked) { clicks.push_back(clicked); };
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, windowColour);
        window.setPalette(palette);
        window.setGeometry(100, 100, 500, 60);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(300);
    }

    QRect onScreen(const QWidget* widget) const { return { widget->mapToGlobal(QPoint(0, 0)), widget->size() }; }
    // Background: a point inside the right end, clear of label and corners.
    QColor background(const QWidget* button) const
    {
        const QRect r = onScreen(button);
        return x11().screenshot().pixelColor(r.right() - 4, r.center().y());
    }
    // Border: the right-most column, halfway down.
    QColor border(const QWidget* button) const
    {
        const QRect r = onScreen(button);
        return x11().screenshot().pixelColor(r.right(), r.center().y());
    }
    bool showsBorder(const QWidget* button, const QColor& colour) const
    {
        return X11Session::waitFor([&] { return border(button).rgb() == colour.rgb(); }, 3000);
    }

    const QColor windowColour { 200, 60, 60 };
    QWidget window;
    HeaderButton* ordinary = nullptr;
    HeaderButton* selected = nullptr;
    HeaderButton* primary = nullptr;
    HeaderButton* plain = nullptr;
    std::vector<HeaderButton*> clicks;
};

TEST_F(HeaderKitX11, looksReachTheScreen)
{
    x11().saveArtifact(x11().screenshot(onScreen(&window)), "header-kit-looks");
    EXPECT_EQ(background(ordinary).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(border(ordinary).rgb(), HeaderDesign::border.rgb());
    EXPECT_EQ(background(selected).rgb(), HeaderDesign::accent.rgb());
    EXPECT_EQ(border(selected).rgb(), HeaderDesign::primary.rgb());
    EXPECT_EQ(background(primary).rgb(), HeaderDesign::primary.rgb());
    EXPECT_EQ(border(primary).rgb(), HeaderDesign::primary.rgb());
    // The plain button inside the group shows the group's white, and no ring of its own.
    EXPECT_EQ(background(plain).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(border(plain).rgb(), HeaderDesign::border.rgb()); // the group's ring at its right end
    // The selected label is drawn in the primary colour: some of its pixels are teal.
    const QImage label
        = x11().screenshot(QRect(selected->label()->mapToGlobal(QPoint(0, 0)), selected->label()->size()));
    bool teal = false;
    for (int y = 0; y < label.height() && !teal; ++y)
        for (int x = 0; x < label.width() && !teal; ++x)
            teal = label.pixelColor(x, y).rgb() == HeaderDesign::primary.rgb();
    EXPECT_TRUE(teal);
}

TEST_F(HeaderKitX11, hoverRingAndPressFeedback)
{
    const QPoint over = onScreen(ordinary).center();
    x11().moveMouse(over.x(), over.y());
    EXPECT_TRUE(showsBorder(ordinary, HeaderDesign::hover));
    x11().saveArtifact(x11().screenshot(onScreen(&window)), "header-kit-hover");

    const QPoint overPrimary = onScreen(primary).center();
    x11().moveMouse(overPrimary.x(), overPrimary.y());
    EXPECT_TRUE(showsBorder(ordinary, HeaderDesign::border));
    QTest::qWait(200);
    EXPECT_EQ(border(primary).rgb(), HeaderDesign::primary.rgb());

    // Pressed: drawn at 0.7 opacity over the window, so the teal mixes with red.
    x11().pressButton();
    ASSERT_TRUE(X11Session::waitFor([&] { return background(primary).rgb() != HeaderDesign::primary.rgb(); }, 3000));
    const QColor pressed = background(primary);
    EXPECT_NEAR(pressed.red(), int(0.7 * 15 + 0.3 * windowColour.red()), 3);
    EXPECT_NEAR(pressed.green(), int(0.7 * 118 + 0.3 * windowColour.green()), 3);
    // Dragged off and released: no click, full opacity again.
    x11().moveMouse(over.x(), over.y() + 200);
    x11().releaseButton();
    ASSERT_TRUE(X11Session::waitFor([&] { return background(primary).rgb() == HeaderDesign::primary.rgb(); }, 3000));
    EXPECT_TRUE(clicks.empty());

    // Hovering the plain button rings it; leaving clears the ring again.
    const QPoint overPlain = onScreen(plain).center();
    x11().moveMouse(overPlain.x(), overPlain.y());
    ASSERT_TRUE(X11Session::waitFor([&] { return plain->hover(); }, 3000));
    const QRect p = onScreen(plain);
    EXPECT_TRUE(X11Session::waitFor(
        [&] { return x11().screenshot().pixelColor(p.left(), p.center().y()).rgb() == HeaderDesign::hover.rgb(); },
        3000));
    x11().moveMouse(over.x(), over.y() + 200);
    EXPECT_TRUE(X11Session::waitFor(
        [&] { return x11().screenshot().pixelColor(p.left(), p.center().y()).rgb() == QColor(Qt::white).rgb(); },
        3000));
}

TEST_F(HeaderKitX11, firstClickInAnInactiveWindowCounts)
{
    X11TestClient other = x11().startClient({ 700, 500, 300, 200 }, Qt::blue, true);
    QTest::qWait(300);
    ASSERT_FALSE(window.isActiveWindow());
    const QPoint centre = onScreen(selected).center();
    x11().moveMouse(centre.x(), centre.y());
    QTest::qWait(50);
    x11().click(centre.x(), centre.y());
    ASSERT_TRUE(X11Session::waitFor([&] { return !clicks.empty(); }, 3000));
    EXPECT_EQ(clicks, std::vector<HeaderButton*> { selected });
}

} // namespace
