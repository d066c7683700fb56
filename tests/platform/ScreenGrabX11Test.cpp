// SPDX-License-Identifier: GPL-3.0-or-later
// The screen grab on a real X server: other programs' windows appear, the
// windows we leave out never do, and small samples are scaled on the server.

#include "GrabTestWindows.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

void expectNear(QColor actual, QColor expected, int tolerance = 3)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString();
}

QColor average(const QImage& image)
{
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    }
    const double n = image.width() * image.height();
    return QColor(qRound(r / n), qRound(g / n), qRound(b / n));
}

const QColor clientColor(0x33, 0x66, 0xcc);
const QColor ownColor(0xff, 0x00, 0xff);

} // namespace

TEST(ScreenGrabX11, LeavesOutOurExcludedWindowAndShowsTheClientBelow)
{
    X11TestClient client = x11().startClient({100, 100, 400, 300}, clientColor);
    OwnWindow own({50, 50, 600, 500}, ownColor);
    ASSERT_EQ(x11().screenshot(QRect(300, 250, 1, 1)).pixelColor(0, 0), ownColor) << "our window is on screen";

    const QImage excluded = grab(primary(), {own.id()});
    ASSERT_EQ(excluded.size(), QSize(1440, 900));
    EXPECT_EQ(excluded.pixelColor(300, 250), clientColor);
    EXPECT_NE(excluded.pixelColor(60, 60), ownColor);
    x11().saveArtifact(excluded, "grab-excluding-own-window");

    const QImage included = grab(primary(), {});
    EXPECT_EQ(included.pixelColor(300, 250), ownColor);
    // Ids that belong to no window change nothing.
    EXPECT_EQ(grab(primary(), {0x7fffff01u, 0}), included);
}

TEST(ScreenGrabX11, BlendsTranslucentWindowsByTheirAlpha)
{
    X11TestClient client = x11().startClient({700, 100, 300, 300}, QColor(255, 0, 0));
    OwnWindow glass({750, 150, 200, 200}, QColor(0, 0, 255, 128));

    const QImage image = grab(primary(), {});
    expectNear(image.pixelColor(850, 250), QColor(127, 0, 128));
    EXPECT_EQ(image.pixelColor(720, 120), QColor(255, 0, 0));
    EXPECT_EQ(grab(primary(), {glass.id()}).pixelColor(850, 250), QColor(255, 0, 0));
}

TEST(ScreenGrabX11, SmallSampleIsScaledToTheAskedPixels)
{
    const QColor left(0xff, 0xcc, 0x00);
    X11TestClient whole = x11().startClient({0, 0, 1440, 900}, clientColor);
    X11TestClient half = x11().startClient({0, 0, 720, 900}, left);
    OwnWindow own({0, 0, 1440, 900}, ownColor);

    const QImage sample = grab(primary(), {own.id()}, QSizeF(40.9, 30.9));
    ASSERT_EQ(sample.size(), QSize(40, 30));
    expectNear(sample.pixelColor(5, 15), left);
    expectNear(sample.pixelColor(35, 15), clientColor);
    expectNear(average(sample), QColor((left.red() + clientColor.red()) / 2, (left.green() + clientColor.green()) / 2,
                                       (left.blue() + clientColor.blue()) / 2));
}

TEST(ScreenGrabX11, NoIdentifierOrAVanishedDisplayGivesNothing)
{
    ASSERT_TRUE(ScreenGrab::displayID(primary()).has_value());

    ScreenInfo gone = primary();
    gone.id = "DP-9";
    EXPECT_FALSE(ScreenGrab::displayID(gone).has_value());
    EXPECT_TRUE(grab(gone, {}).isNull());

    ScreenInfo unnamed = primary();
    unnamed.id.clear();
    EXPECT_FALSE(ScreenGrab::displayID(unnamed).has_value());
    EXPECT_TRUE(grab(unnamed, {}, QSizeF(40, 30)).isNull());
}

// Grabs reuse their buffers, but never one a caller still holds: a kept
// picture stays as it was while later grabs show the screen as it is now.
TEST(ScreenGrabX11, KeptPicturesStayWhileLaterGrabsReuseTheirBuffers)
{
    X11TestClient first = x11().startClient({200, 200, 300, 300}, clientColor);
    const QImage kept = grab(primary(), {});
    ASSERT_EQ(kept.pixelColor(300, 300), clientColor);
    const uchar* keptPixels = kept.constBits();

    const QColor green(0x22, 0xaa, 0x44);
    X11TestClient second = x11().startClient({200, 200, 300, 300}, green);
    const uchar* released = nullptr;
    {
        const QImage later = grab(primary(), {});
        EXPECT_NE(later.constBits(), keptPixels);
        EXPECT_EQ(later.pixelColor(300, 300), green);
        released = later.constBits();
    }
    EXPECT_EQ(kept.pixelColor(300, 300), clientColor);

    // A small sample in between, then the full size again into the free buffer.
    const QImage sample = grab(primary(), {}, QSizeF(40, 30));
    EXPECT_EQ(sample.size(), QSize(40, 30));
    second.stop();
    ASSERT_TRUE(X11Session::waitFor([&] { return grab(primary(), {}).pixelColor(300, 300) == clientColor; }));
    const QImage again = grab(primary(), {});
    EXPECT_EQ(again.constBits(), released);
    EXPECT_EQ(again.pixelColor(300, 300), clientColor);
    EXPECT_EQ(kept.pixelColor(300, 300), clientColor);
}

// While none of the windows a picture shows is drawn into, a grab answers the
// picture it made last without drawing it again; our own windows left out
// may change meanwhile, and any change of the others, even small, is seen.
TEST(ScreenGrabX11, AnUnchangedScreenIsNotDrawnAgainAndAnyChangeIs)
{
    X11TestClient backdrop = x11().startClient({0, 0, 1440, 900}, clientColor);
    OwnWindow own({100, 100, 200, 200}, ownColor);
    const auto sample = [&] { return grab(primary(), {own.id()}, QSizeF(40, 30)); };
    const QImage first = sample();
    ASSERT_TRUE(X11Session::waitFor([&] { return sample().constBits() == sample().constBits(); }));
    const QImage settled = sample();
    own.setColor(Qt::green);
    QTest::qWait(100);
    EXPECT_EQ(sample().constBits(), settled.constBits());
    // A full-size picture between samples, as the scene watcher takes one:
    // both stay answered.
    const QImage full = grab(primary(), {own.id()});
    EXPECT_EQ(sample().constBits(), settled.constBits());
    EXPECT_EQ(grab(primary(), {own.id()}).constBits(), full.constBits());

    // A small window appearing changes a few sample pixels.
    const QColor yellow(0xff, 0xcc, 0x00);
    X11TestClient small = x11().startClient({700, 420, 80, 80}, yellow);
    const QImage changed = sample();
    EXPECT_NE(changed.constBits(), settled.constBits());
    EXPECT_NE(changed, settled);
    expectNear(changed.pixelColor(20, 15), yellow, 40);

    // Another size or other windows left out are drawn for themselves.
    EXPECT_EQ(grab(primary(), {own.id()}).pixelColor(740, 460), yellow);
    EXPECT_EQ(grab(primary(), {own.id(), small.windowId()}).pixelColor(740, 460), clientColor);
    EXPECT_EQ(grab(primary(), {}).pixelColor(150, 150), QColor(Qt::green));

    small.stop();
    ASSERT_TRUE(X11Session::waitFor([&] { return grab(primary(), {own.id()}).pixelColor(740, 460) == clientColor; }));
    EXPECT_EQ(sample(), first);

    // A window shown in the picture drawing new content, in place.
    OwnWindow shown({600, 300, 300, 300}, Qt::white);
    const QImage white = sample();
    expectNear(white.pixelColor(20, 15), Qt::white, 40);
    shown.setColor(Qt::black);
    ASSERT_TRUE(X11Session::waitFor([&] { return sample().pixelColor(20, 15) != white.pixelColor(20, 15); }));
    expectNear(sample().pixelColor(20, 15), Qt::black, 40);
}

// A sample after a window drew new content is drawn again only around that
// window: it equals a sample drawn afresh (leaving out a window hidden under
// another changes the windows drawn, so everything is drawn again).
TEST(ScreenGrabX11, ASampleDrawnAgainWhereAWindowChangedEqualsOneDrawnAfresh)
{
    X11TestClient backdrop = x11().startClient({0, 0, 1440, 900}, clientColor);
    OwnWindow hidden({650, 350, 20, 20}, Qt::red);
    // Odd places and sizes: its edges fall inside sample pixels at every step.
    OwnWindow changing({613, 317, 301, 203}, Qt::white);
    const auto sample = [&](const std::vector<quint32>& excluded) { return grab(primary(), excluded, QSizeF(40, 30)); };
    for (const QColor color : {QColor(Qt::black), QColor(0x80, 0x20, 0xe0), QColor(Qt::yellow)}) {
        SCOPED_TRACE(color.name().toStdString());
        const QImage before = sample({});
        changing.setColor(color);
        ASSERT_TRUE(X11Session::waitFor([&] { return sample({}) != before; }));
        const QImage again = sample({});
        EXPECT_EQ(again, sample({hidden.id()}));
    }
}

// With no wallpaper published (no _XROOTPMAP_ID), the desktop is what the
// root window itself shows, as xwd and scrot read it: here a colour set as
// the root's background, beside a client window and under one of ours.
TEST(ScreenGrabX11, WithoutAWallpaperTheRootsOwnPixelsShow)
{
    xcb_connection_t* c = x11().connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const QColor desktop(0x5a, 0x7d, 0x3c);
    const uint32_t pixel = desktop.rgb() & 0xffffff;
    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    xcb_flush(c);
    ASSERT_TRUE(X11Session::waitFor([&] { return x11().screenshot(QRect(20, 20, 1, 1)).pixelColor(0, 0) == desktop; }));

    X11TestClient client = x11().startClient({100, 100, 300, 200}, clientColor);
    OwnWindow own({600, 300, 300, 300}, ownColor);
    const QImage picture = grab(primary(), {own.id()});
    x11().saveArtifact(picture, "grab-root-background");
    EXPECT_EQ(picture.pixelColor(20, 20), desktop);
    EXPECT_EQ(picture.pixelColor(1300, 850), desktop);
    EXPECT_EQ(picture.pixelColor(200, 200), clientColor);
    EXPECT_EQ(picture.pixelColor(750, 450), desktop) << "under our window left out";
    const QImage sample = grab(primary(), {own.id()}, QSizeF(144, 90));
    expectNear(sample.pixelColor(2, 2), desktop);
    expectNear(sample.pixelColor(75, 45), desktop);
}
