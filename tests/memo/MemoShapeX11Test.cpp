// SPDX-License-Identifier: GPL-3.0-or-later
// Writing on an X server without a compositor (Xvfb alone, as under i3 or
// openbox): the overlay shows only its notes, everything else shows through,
// and it switches to plain translucency once a compositor starts.

#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "model/MemoStyles.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

bool near(const QColor& a, const QColor& b, int tolerance = 16)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor pixel(int x, int y)
{
    return x11().screenshot({ x, y, 1, 1 }).pixelColor(0, 0);
}

TEST(MemoShapeX11, WithoutACompositorOnlyTheNotesCoverTheScreen)
{
    Defaults::set("app.lang", "en");
    Defaults::remove("notice.noCompositor");
    FakePermissions permissions;
    FakeMessages messages;
    const QColor clientColor(0x33, 0x99, 0x55);
    X11TestClient client = x11().startClient({ 100, 100, 600, 400 }, clientColor);
    MemoController memo(permissions, messages);
    memo.rebuildOverlays();
    ASSERT_FALSE(memo.overlays().empty());
    OverlayWindow& overlay = *memo.overlays().front();
    ASSERT_TRUE(X11Session::waitFor([&] { return overlay.isVisible(); }));
    EXPECT_TRUE(overlay.shaped());
    EXPECT_EQ(
        messages.toasts, QStringList { "Writing works without a compositor · the highlighter is not see-through" });

    // Writing: the program below stays visible, the stroke shows on it.
    x11().moveMouse(400, 300);
    const PaletteColor& red = MemoController::palette[3];
    memo.choose(red.color, red.korean);
    ASSERT_TRUE(memo.active());
    QTest::qWait(200);
    EXPECT_TRUE(X11Session::waitFor([&] { return near(pixel(400, 200), clientColor); }))
        << pixel(400, 200).name().toStdString();
    x11().drag({ 200, 300 }, { 600, 300 });
    ASSERT_TRUE(X11Session::waitFor([&] { return overlay.canvas()->items().size() == 1; }));
    EXPECT_TRUE(X11Session::waitFor([&] { return near(pixel(400, 300), red.color); }))
        << pixel(400, 300).name().toStdString();
    EXPECT_TRUE(near(pixel(400, 200), clientColor)) << pixel(400, 200).name().toStdString();
    EXPECT_FALSE(client.events().join('\n').contains("ButtonPress")) << "the overlay took the pen";

    // The highlighter is opaque there, lightened: never the dark of a translucent pixel.
    memo.choose(Tool::highlighter);
    x11().drag({ 200, 400 }, { 600, 400 });
    ASSERT_TRUE(X11Session::waitFor([&] { return overlay.canvas()->items().size() == 2; }));
    const QColor yellow = overlay.canvas()->items().back().color;
    const QColor lightened = overlay.canvas()->items().back().opaque().color;
    EXPECT_TRUE(X11Session::waitFor([&] { return near(pixel(400, 400), lightened); }))
        << pixel(400, 400).name().toStdString() << " for " << yellow.name().toStdString();
    x11().saveArtifact(x11().screenshot(), "memo-without-compositor");

    // A page saved here is the page a compositor would give: the program under the notes, the
    // highlighter translucent as stored, not the opaque look of the screen.
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    bool saved = false;
    memo.save(nullptr, false, true, [&](const MemoController::SaveResult&) { saved = true; });
    ASSERT_TRUE(X11Session::waitFor([&] { return saved; }));
    const QStringList after = PageStore::pages(PageStore::currentBundle());
    ASSERT_EQ(after.size(), before.size() + 1);
    const QImage page(after.front());
    const QImage base(PageStore::baseFile(after.front()));
    x11().saveArtifact(page, "memo-without-compositor-page");
    EXPECT_TRUE(near(base.pixelColor(400, 300), clientColor)) << "the base shows the program, not the overlay";
    EXPECT_TRUE(near(page.pixelColor(400, 200), clientColor)) << page.pixelColor(400, 200).name().toStdString();
    EXPECT_TRUE(near(page.pixelColor(400, 300), red.color)) << page.pixelColor(400, 300).name().toStdString();
    const double a = overlay.canvas()->items().back().alpha;
    const QColor translucent = QColor::fromRgbF(float(yellow.redF() * a + clientColor.redF() * (1 - a)),
        float(yellow.greenF() * a + clientColor.greenF() * (1 - a)),
        float(yellow.blueF() * a + clientColor.blueF() * (1 - a)));
    EXPECT_TRUE(near(page.pixelColor(400, 400), translucent))
        << page.pixelColor(400, 400).name().toStdString() << " for " << translucent.name().toStdString();

    // Paused: clicks reach the program again; the notes stay on it.
    memo.pause();
    QApplication::processEvents();
    x11().click(400, 250);
    EXPECT_TRUE(X11Session::waitFor([&] { return client.events().join('\n').contains("ButtonPress 1"); }));
    EXPECT_TRUE(near(pixel(400, 300), red.color));

    // A compositor starts: the overlay is a plain translucent window again.
    x11().startCompositor();
    ASSERT_TRUE(X11Session::waitFor([&] { return !overlay.shaped(); }));
    QTest::qWait(300);
    EXPECT_TRUE(near(pixel(400, 200), clientColor)) << pixel(400, 200).name().toStdString();
    EXPECT_TRUE(near(pixel(400, 300), red.color)) << pixel(400, 300).name().toStdString();
    x11().saveArtifact(x11().screenshot(), "memo-compositor-started");
    EXPECT_EQ(messages.toasts.count("Writing works without a compositor · the highlighter is not see-through"), 1)
        << "the notice is shown once";
}

} // namespace
