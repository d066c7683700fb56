// SPDX-License-Identifier: GPL-3.0-or-later
// A tablet pen on the screen's overlay: a real XInput2 device with a pressure
// valuator (the test Xorg's pen, support/TabletPen.h) draws strokes whose
// width follows the pressure, on the screen and in the saved page; the mouse
// draws as before.

#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "model/MemoStyles.h"
#include "pages/PageRecord.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

// Rows of column `x` within `rows` whose colour is near `ink`.
int inkedRows(const QImage& image, int x, int top, int bottom, const QColor& ink)
{
    int count = 0;
    for (int y = top; y <= bottom; ++y) {
        const QColor c = image.pixelColor(x, y);
        count += std::abs(c.red() - ink.red()) < 60 && std::abs(c.green() - ink.green()) < 60
            && std::abs(c.blue() - ink.blue()) < 60;
    }
    return count;
}

TEST(MemoPenX11, APensStrokeFollowsItsPressureOnTheScreenAndInThePage)
{
    Defaults::set("app.lang", "en");
    FakePermissions permissions;
    FakeMessages messages;
    MemoController memo(permissions, messages);
    memo.rebuildOverlays();
    ASSERT_FALSE(memo.overlays().empty());
    OverlayWindow& overlay = *memo.overlays().front();
    const PaletteColor& red = MemoController::palette[3];
    memo.choose(red.color, red.korean);
    memo.setPenWidth(24);
    ASSERT_TRUE(memo.active());
    ASSERT_TRUE(X11Session::waitFor([&] { return overlay.isVisible(); }));
    TabletPen* pen = x11().tabletPen();
    ASSERT_TRUE(pen) << "the test server's pen";

    // Light over the left half, hard over the right, along y = 300.
    const int y = 300;
    ASSERT_TRUE(pen->moveTo({ 200, y }, 0));
    ASSERT_TRUE(pen->press({ 200, y }, 0.1));
    for (int x = 210; x <= 700; x += 10) {
        ASSERT_TRUE(pen->moveTo({ x, y }, x < 450 ? 0.1 : 1.0));
        if (x % 100 == 0) {
            ASSERT_TRUE(pen->sync());
            QApplication::processEvents();
        }
    }
    ASSERT_TRUE(pen->release({ 700, y }));
    ASSERT_TRUE(pen->sync());
    ASSERT_TRUE(X11Session::waitFor([&] { return overlay.canvas()->items().size() == 1; }))
        << "the pen's stroke ends at its release";
    const MemoItem stroke = overlay.canvas()->items()[0];
    ASSERT_TRUE(stroke.hasPressure()) << "a stroke of " << stroke.points.size() << " points without widths";
    EXPECT_GE(stroke.points.size(), 40u) << "every motion of the pen is a point";
    const double light = PressureStroke::widthAt(24, 0.1);
    EXPECT_NEAR(stroke.widths[5], light, 0.5) << "the pressure as the server gave it";
    EXPECT_NEAR(stroke.widths.back(), 24, 0.5);

    // On the screen: thin on the left, the width chosen on the right.
    QImage screen;
    ASSERT_TRUE(X11Session::waitFor([&] {
        screen = x11().screenshot();
        return inkedRows(screen, 600, y - 30, y + 30, red.color) >= 22;
    })) << inkedRows(screen, 600, y - 30, y + 30, red.color);
    x11().saveArtifact(screen, "memo-pen-pressure");
    EXPECT_NEAR(inkedRows(screen, 300, y - 30, y + 30, red.color), light, 2);
    EXPECT_NEAR(inkedRows(screen, 600, y - 30, y + 30, red.color), 24, 2);

    // The mouse draws at the width chosen, as it always did.
    x11().drag({ 200, 500 }, { 700, 500 });
    ASSERT_TRUE(X11Session::waitFor([&] { return overlay.canvas()->items().size() == 2; }));
    EXPECT_TRUE(overlay.canvas()->items()[1].widths.empty());

    // The page keeps the widths in its record and shows them in its picture.
    std::optional<QString> page;
    bool saved = false;
    memo.save(nullptr, false, true, [&](const MemoController::SaveResult& result) {
        page = result.page;
        saved = true;
    });
    ASSERT_TRUE(X11Session::waitFor([&] { return saved; }, 10000));
    ASSERT_TRUE(page);
    QFile recordFile(PageStore::recordFile(*page));
    ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
    const std::optional<PageRecord> record = PageRecord::decode(recordFile.readAll());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->items.size(), 2u);
    EXPECT_EQ(record->items[0].item(), stroke);
    EXPECT_TRUE(record->items[1].widths.empty());
    const QImage picture(*page);
    ASSERT_FALSE(picture.isNull());
    x11().saveArtifact(picture, "memo-pen-pressure-page");
    EXPECT_NEAR(inkedRows(picture, 300, y - 30, y + 30, red.color), light, 2);
    EXPECT_NEAR(inkedRows(picture, 600, y - 30, y + 30, red.color), 24, 2);
    EXPECT_NEAR(inkedRows(picture, 300, 470, 530, red.color), 24, 2) << "the mouse's stroke";
}

} // namespace
