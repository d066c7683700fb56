// SPDX-License-Identifier: GPL-3.0-or-later
// Floating windows without an X server (offscreen Qt): the Qt side still applies, nothing fails.

#include "platform/FloatingWindow.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// Starts with no native window, so flags, attributes and the mouse setting have to be kept on the
// Qt side.
TEST(FloatingWindowOffscreen, PreparesAndTracksWindowsWithoutX)
{
    QWidget toast;
    QWidget overlay;
    FloatingWindow::prepare(&toast, WindowLevel::toast, false);
    FloatingWindow::prepare(&overlay, WindowLevel::overlay, true);
    EXPECT_TRUE(toast.windowFlags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                              Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus));
    // The last argument of prepare decides this flag: true lets the overlay take the keyboard,
    // false keeps the toast from it.
    EXPECT_FALSE(overlay.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(toast.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(toast.testAttribute(Qt::WA_TranslucentBackground));

    // Zero means that the widget has no native window yet; the mouse setting below is accepted all
    // the same.
    EXPECT_EQ(FloatingWindow::windowNumber(&toast), 0u);
    FloatingWindow::setIgnoresMouse(&toast, true);
    EXPECT_TRUE(FloatingWindow::ignoresMouse(&toast));
    EXPECT_FALSE(FloatingWindow::ignoresMouse(&overlay));

    FloatingWindow::orderFront(&overlay);
    FloatingWindow::orderFront(&toast);
    FloatingWindow::takeKeyboardFocus(&overlay);
    EXPECT_TRUE(toast.isVisible());
    // The list holds the given level and those above it: overlay and toast make two, while asking
    // for toast leaves one.
    EXPECT_EQ(FloatingWindow::visibleWindowNumbers(WindowLevel::overlay).size(), 2u);
    EXPECT_EQ(FloatingWindow::visibleWindowNumbers(WindowLevel::toast),
              std::vector<quint32>{FloatingWindow::windowNumber(&toast)});
}

TEST(FloatingWindowOffscreen, ForgetsDestroyedWindows)
{
    {
        // Leaves the scope while still visible, so its destruction alone has to take it off the
        // list.
        QWidget hint;
        FloatingWindow::prepare(&hint, WindowLevel::hint, false);
        FloatingWindow::orderFront(&hint);
        EXPECT_EQ(FloatingWindow::visibleWindowNumbers(WindowLevel::hint).size(), 1u);
    }
    EXPECT_TRUE(FloatingWindow::visibleWindowNumbers(WindowLevel::hint).empty());
}
