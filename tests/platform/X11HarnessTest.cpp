// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 test harness itself: another application's window shows on the screen and gets
// the clicks and keys sent through XTest.

#include "support/X11Harness.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

// Polls the client's event log until the exact line turns up, because input sent through XTest
// reaches the other process some time after the call returns.
bool contains(const X11TestClient& client, const QString& line)
{
    return X11Session::waitFor([&] { return client.events().contains(line); });
}

} // namespace

TEST(X11Harness, QtRunsOnThePrivateServer)
{
    // Must be an assertion: it ends the test before x11() dereferences a null session further
    // down.
    ASSERT_NE(X11Session::current(), nullptr);
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    EXPECT_EQ(qgetenv("DISPLAY"), x11().display().toLocal8Bit());
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1440, 900));
}

TEST(X11Harness, ScreenshotShowsAnotherApplicationsWindow)
{
    X11TestClient client = x11().startClient({100, 120, 200, 150}, QColor(255, 0, 0));
    const QImage shot = x11().screenshot();
    ASSERT_EQ(shot.size(), QSize(1440, 900));
    EXPECT_EQ(shot.pixelColor(150, 150), QColor(255, 0, 0));
    // The window starts at x = 100, so column 99 is just outside its left edge, while (150, 150)
    // lies well inside.
    EXPECT_NE(shot.pixelColor(99, 150), QColor(255, 0, 0));
    // Pixels of a partial screenshot count from its own corner: (0, 0) here is screen (100, 120),
    // the window's first pixel.
    EXPECT_EQ(x11().screenshot({100, 120, 10, 10}).pixelColor(0, 0), QColor(255, 0, 0));

    const QString path = x11().saveArtifact(shot, "harness-client-window");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QImage(path).size(), shot.size());
}

TEST(X11Harness, ClicksAndKeysReachAnotherApplication)
{
    X11TestClient client = x11().startClient({300, 300, 200, 100}, QColor(0, 0, 255), true);
    x11().click(310, 320, 1);
    // The client reports positions relative to its window: 310 - 300 = 10 and 320 - 300 = 20.
    ASSERT_TRUE(contains(client, "ButtonPress 1 10 20"));
    EXPECT_TRUE(contains(client, "ButtonRelease 1 10 20"));
    EXPECT_EQ(x11().pointer(), QPoint(310, 320));

    x11().click(350, 350, 3);
    EXPECT_TRUE(contains(client, "ButtonPress 3 50 50"));

    const int keyA = x11().keycodeOf('a');
    ASSERT_EQ(keyA, 38); // evdev + 8
    x11().type("aA");
    EXPECT_TRUE(contains(client, "KeyPress 38 0"));
    // Both letters come from key 38; the last number is the modifier state, 0 for "a" and 1 for
    // "A".
    EXPECT_TRUE(contains(client, "KeyPress 38 1")); // with Shift held
}

TEST(X11Harness, StoppedClientLeavesTheScreen)
{
    X11TestClient client = x11().startClient({600, 100, 50, 50}, QColor(0, 255, 0));
    // Kept before stop(), since the search below still needs the id once the client is gone.
    const quint32 window = client.windowId();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(x11().stackingOrder().back(), window);
    client.stop();
    // The stacking order is read afresh on each poll, so the window may take a moment to vanish.
    EXPECT_TRUE(X11Session::waitFor([&] {
        const auto order = x11().stackingOrder();
        return std::find(order.begin(), order.end(), window) == order.end();
    }));
}
