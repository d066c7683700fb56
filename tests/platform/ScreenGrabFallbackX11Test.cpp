// SPDX-License-Identifier: GPL-3.0-or-later
// The screen grab on a server without the Composite extension: our listed
// windows are taken off the screen while it is read and come back afterwards,
// stacked as they were.

#include "GrabTestWindows.h"
#include "platform/x11/X11Grab.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QColor clientColor(0x33, 0x66, 0xcc);
const QColor lowerColor(0xff, 0x00, 0xff);
const QColor upperColor(0x00, 0xcc, 0x66);
const QColor keptColor(0xff, 0xcc, 0x00);

QColor screenPixel(int x, int y)
{
    // This reads what the server shows at the moment, apart from the grab under test.
    return x11().screenshot({x, y, 1, 1}).pixelColor(0, 0);
}

// Position of the window in the root's stacking order, bottom first.
qsizetype stackIndex(quint32 id)
{
    const std::vector<quint32> stack = x11().stackingOrder();
    // An id that is not in the list gives the length of the list, one past the topmost window.
    return std::find(stack.begin(), stack.end(), id) - stack.begin();
}

} // namespace

TEST(ScreenGrabWithoutComposite, HidesOurListedWindowsWhileTheScreenIsRead)
{
    X11TestClient client = x11().startClient({100, 100, 400, 300}, clientColor);
    OwnWindow lower({50, 50, 300, 300}, lowerColor);
    // The two windows overlap above the client. At (120, 120) only the lower one covers it, while
    // at (300, 300) both do, so the client's colour at both points shows that both were taken
    // away.
    OwnWindow upper({200, 200, 300, 300}, upperColor);
    OwnWindow kept({900, 100, 200, 200}, keptColor);
    OwnWindow alreadyHidden({600, 500, 200, 200}, upperColor);
    alreadyHidden.hide();
    // The point (700, 600) lies inside the window just hidden; the wait makes sure it has left the
    // screen before the grab.
    ASSERT_TRUE(X11Session::waitFor([] { return screenPixel(700, 600) != upperColor; }));
    ASSERT_EQ(screenPixel(120, 120), lowerColor);
    ASSERT_EQ(screenPixel(300, 300), upperColor);
    ASSERT_LT(stackIndex(lower.id()), stackIndex(upper.id()));

    // With Composite present the test would not exercise the way of grabbing it is about.
    ASSERT_FALSE(X11Grab::canComposite());

    // Besides the two shown windows, the list holds one that is already hidden and an id meant to
    // match no window; neither may disturb the grab.
    const QImage image = grab(primary(), {lower.id(), upper.id(), alreadyHidden.id(), 0x7fffff01u});

    ASSERT_EQ(image.size(), QSize(1440, 900));
    // The raw word is read because pixelColor reports an RGB32 pixel as opaque whatever its top
    // byte holds.
    EXPECT_EQ(reinterpret_cast<const quint32*>(image.constScanLine(120))[120], 0xff3366ccu)
        << "RGB32 pixels carry 0xff in their unused byte";
    x11().saveArtifact(image, "grab-without-composite");
    EXPECT_EQ(image.pixelColor(120, 120), clientColor);
    EXPECT_EQ(image.pixelColor(300, 300), clientColor);
    EXPECT_EQ(image.pixelColor(1000, 200), keptColor) << "a window not in the list stays in the picture";

    EXPECT_TRUE(lower.isVisible());
    EXPECT_TRUE(upper.isVisible());
    EXPECT_FALSE(alreadyHidden.isVisible()) << "a window hidden before stays hidden";
    // Visibility in Qt does not prove that the window is painted again, so the screen itself is
    // polled until the upper colour is back.
    ASSERT_TRUE(X11Session::waitFor([] { return screenPixel(300, 300) == upperColor; }));
    EXPECT_EQ(screenPixel(120, 120), lowerColor);
    EXPECT_LT(stackIndex(lower.id()), stackIndex(upper.id())) << "stacked as before";
}

TEST(ScreenGrabWithoutComposite, SmallSampleHasTheAskedPixels)
{
    X11TestClient whole = x11().startClient({0, 0, 1440, 900}, clientColor);
    OwnWindow own({0, 0, 1440, 900}, lowerColor);

    // Fractional sizes are cut, not rounded: 40.9 x 30.9 gives 40 x 30. Our window covers the
    // whole client, so the client's colour in the sample shows that the window was left out.
    const QImage sample = grab(primary(), {own.id()}, QSizeF(40.9, 30.9));
    ASSERT_EQ(sample.size(), QSize(40, 30));
    EXPECT_EQ(sample.pixelColor(20, 15), clientColor);
    EXPECT_TRUE(own.isVisible());
}
