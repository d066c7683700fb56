// SPDX-License-Identifier: GPL-3.0-or-later
// Displays plugged and unplugged under the Xorg dummy server while the application runs,
// with a compositing manager and a system tray host beside it.

#include "support/X11Harness.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

X11Session& x11()
{
    // The pointer is used unchecked, so a session must exist before the first call.
    return *X11Session::current();
}

QList<QRect> screenGeometries()
{
    QList<QRect> geometries;
    for (const QScreen* screen : QGuiApplication::screens())
        geometries.append(screen->geometry());
    return geometries;
}

} // namespace

TEST(X11Displays, HelpersAreRunning)
{
    // The suffix S0 stands for X screen 0. A running compositing manager or tray host owns its
    // selection, and 0 means that nobody does.
    EXPECT_NE(x11().selectionOwner("_NET_WM_CM_S0"), 0u);
    EXPECT_NE(x11().selectionOwner("_NET_SYSTEM_TRAY_S0"), 0u);
    EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
}

TEST(X11Displays, PlugAndUnplugASecondDisplay)
{
    // The test relies on starting with a single display, and it unplugs the second one at the end
    // so that the next test finds the same state.
    ASSERT_EQ(screenGeometries(), QList<QRect>{QRect(0, 0, 1440, 900)});
    // The spies must be connected before the display is plugged, or they would miss the signal.
    QSignalSpy added(qApp, &QGuiApplication::screenAdded);
    QSignalSpy removed(qApp, &QGuiApplication::screenRemoved);

    QString error;
    ASSERT_TRUE(x11().plugSecondDisplay({1920, 1080}, &error)) << error.toStdString();
    // Qt learns of the change through events from the server, so the screen list is polled.
    ASSERT_TRUE(X11Session::waitFor([&] { return QGuiApplication::screens().size() == 2; }));
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(screenGeometries(), (QList<QRect>{QRect(0, 0, 1440, 900), QRect(1440, 0, 1920, 1080)}));
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1440, 900));
    // The root spans both displays: 1440 + 1920 = 3360 wide, and as high as the taller one, 1080.
    EXPECT_EQ(x11().screenshot().size(), QSize(3360, 1080));
    x11().saveArtifact(x11().screenshot(), "xorg-two-displays");

    // Index 1 is the second display; the first one stays at the origin.
    ASSERT_TRUE(x11().unplugDisplay(1, &error)) << error.toStdString();
    ASSERT_TRUE(X11Session::waitFor([&] { return QGuiApplication::screens().size() == 1; }));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(screenGeometries(), QList<QRect>{QRect(0, 0, 1440, 900)});
}

TEST(X11Displays, InputReachesTheSecondDisplay)
{
    ASSERT_TRUE(x11().plugSecondDisplay({1280, 720}));
    ASSERT_TRUE(X11Session::waitFor([&] { return QGuiApplication::screens().size() == 2; }));
    // x = 1500 lies past the first display's 1440 columns, so the window is wholly on the second
    // one.
    X11TestClient client = x11().startClient({1500, 100, 100, 100}, QColor(255, 255, 0));
    x11().click(1510, 110);
    // The client reports positions relative to its window: 1510 - 1500 and 110 - 100 give 10 and
    // 10, after the button number 1.
    EXPECT_TRUE(X11Session::waitFor([&] { return client.events().contains("ButtonPress 1 10 10"); }));
    // The client paints after it is mapped, in its own time.
    EXPECT_TRUE(X11Session::waitFor(
        [&] { return x11().screenshot({1500, 100, 1, 1}).pixelColor(0, 0) == QColor(255, 255, 0); }))
        << "the client's colour on the second display";
    // Leaves a single display, as the other test expects at its start.
    ASSERT_TRUE(x11().unplugDisplay(1));
    EXPECT_TRUE(X11Session::waitFor([&] { return QGuiApplication::screens().size() == 1; }));
}
