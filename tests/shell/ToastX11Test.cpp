// SPDX-License-Identifier: GPL-3.0-or-later
// The toast on a real X server with two displays side by side and a compositor.

#include "shell/Toast.h"

#include "support/X11Harness.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

// The bubble's near-black pixels (over the red client window) in a screenshot of `area`,
// as a rectangle in root coordinates; empty when there are none.
QRect bubbleIn(const QRect& area)
{
    const QImage shot = x11().screenshot(area);
    QRect found;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            if (pixel.red() < 90 && pixel.green() < 45 && pixel.blue() < 45)
                found |= QRect(area.x() + x, area.y() + y, 1, 1);
        }
    }
    return found;
}

TEST(ToastX11, ShownOnTheDisplayUnderTheMouseAndLetsClicksThrough)
{
    ASSERT_TRUE(x11().plugSecondDisplay({ 1920, 1080 }));
    const QRect second(1440, 0, 1920, 1080);
    // Qt learns of a new output in steps: wait until the second screen has its final frame.
    ASSERT_TRUE(X11Session::waitFor([&] {
        const auto screens = QGuiApplication::screens();
        return screens.size() == 2 && screens[1]->geometry() == second && screens[1]->availableGeometry() == second;
    }));
    // Another program's window where the toast will appear: bottom middle of the second display.
    // The bubble is looked for over it only: elsewhere the new display may still be black.
    const QRect clientArea(second.center().x() - 300, 900, 600, 180);
    X11TestClient below = x11().startClient(clientArea, Qt::red);
    x11().moveMouse(second.x() + 200, 300);

    const QString text = "화면 변화 감지 켜짐 — toast on the second display";
    Toast::show(text);
    QWidget* window = Toast::window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(X11Session::waitFor([&] { return !bubbleIn(clientArea).isEmpty(); }));
    QTest::qWait(200); // let the compositor settle
    const QRect bubble = bubbleIn(clientArea);
    x11().saveArtifact(x11().screenshot(), "toast-second-display");

    // Centred on the second display, its bottom 60 points above the display's bottom.
    EXPECT_NEAR(bubble.center().x(), second.center().x(), 2);
    EXPECT_NEAR(bubble.bottom() + 1, second.bottom() + 1 - 60, 1);
    EXPECT_NEAR(bubble.height(), 40, 1);
    EXPECT_NEAR(bubble.width(), Toast::widthFor(text), 1);
    EXPECT_FALSE(window->isActiveWindow());

    // A click on the bubble reaches the window beneath it.
    const QPoint inBubble = bubble.center();
    x11().click(inBubble.x(), inBubble.y());
    const QString expected
        = QString("ButtonPress 1 %1 %2").arg(inBubble.x() - clientArea.x()).arg(inBubble.y() - clientArea.y());
    EXPECT_TRUE(X11Session::waitFor([&] { return below.events().contains(expected); }))
        << below.events().join("; ").toStdString();

    ASSERT_TRUE(X11Session::waitFor([&] { return bubbleIn(clientArea).isEmpty(); }, 3000));
    ASSERT_TRUE(x11().unplugDisplay(1));
    ASSERT_TRUE(X11Session::waitFor([] { return QGuiApplication::screens().size() == 1; }));
}

TEST(ToastX11, ASecondToastKeepsTheBubbleUntilLateAfterIt)
{
    X11TestClient below = x11().startClient({ 420, 700, 600, 200 }, Qt::red);
    x11().moveMouse(700, 300);
    const QRect display(0, 0, 1440, 900);

    Toast::show("first");
    ASSERT_TRUE(X11Session::waitFor([&] { return !bubbleIn(display).isEmpty(); }));
    QTest::qWait(1000);
    Toast::show("second, one second later");
    QTest::qWait(900); // 1.9 s after the first: its timer has run out
    EXPECT_FALSE(bubbleIn(display).isEmpty());
    EXPECT_NEAR(bubbleIn(display).width(), Toast::widthFor("second, one second later"), 1);
    // Gone soon after 1.6 s from the second.
    EXPECT_TRUE(X11Session::waitFor([&] { return bubbleIn(display).isEmpty(); }, 1500));
}

} // namespace
