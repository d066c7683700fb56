// Saving in a Wayland session (headless sway with the screenshot portal): the page's picture
// comes from the desktop's screenshot service, so it shows a native Wayland window under the
// notes, and none of our floating windows, which are shown again afterwards.

#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/FakeToolbar.h"
#include "support/WaylandRig.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QColor nativeColor(0x30, 0x60, 0xc0);
const QColor inkColor(220, 30, 30);

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
}

std::string describe(const QColor& color)
{
    return color.name().toStdString();
}

TEST(SwayPortal, ASavedPageShowsTheNativeWindowAndNotTheToolbar)
{
    SwaySession* sway = SwaySession::current();
    if (!sway)
        GTEST_SKIP() << SwaySession::unavailableReason().toStdString();
    Defaults::set("app.lang", "en");
    WaylandTestClient below = sway->startNativeClient(nativeColor);

    FakePermissions permissions;
    FakeMessages messages;
    MemoController memo(permissions, messages);
    memo.rebuildOverlays();
    ASSERT_FALSE(memo.overlays().empty());
    memo.setActive(true);
    OverlayWindow& overlay = *memo.overlays().front();
    // sway offers layers: the overlay is one, never an X window that Qt sees exposed.
    EXPECT_TRUE(overlay.isLayer());
    const QRect toolbarFrame(1000, 560, 120, 60);
    FakeToolbar toolbar(toolbarFrame);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));

    // A stroke at X row 420 from x 300 to 700 (y-up points: 720 - 420).
    MemoItem stroke;
    stroke.points = {QPointF(300, 300), QPointF(700, 300)};
    stroke.color = inkColor;
    stroke.width = 12;
    overlay.canvas()->setItems({stroke});
    memo.changed();

    const QStringList before = PageStore::pages(PageStore::currentBundle());
    bool done = false;
    memo.save(nullptr, true, false, [&](const MemoController::SaveResult&) { done = true; });
    ASSERT_TRUE(X11Session::waitFor([&] { return done; }, 20000));
    ASSERT_TRUE(!messages.toasts.filter("Saved to bundle").isEmpty()) << messages.toasts.join('\n').toStdString();

    QStringList pages = PageStore::pages(PageStore::currentBundle());
    for (const QString& page : before)
        pages.removeAll(page);
    ASSERT_EQ(pages.size(), 1);
    const QImage page(pages.front());
    page.save(QDir(X11Session::artifactsFolder()).filePath("sway-saved-page.png"));
    ASSERT_EQ(page.size(), sway->monitor());
    EXPECT_TRUE(near(page.pixelColor(200, 300), nativeColor)) << describe(page.pixelColor(200, 300));
    EXPECT_TRUE(near(page.pixelColor(toolbarFrame.center()), nativeColor))
        << "the toolbar is left out: " << describe(page.pixelColor(toolbarFrame.center()));
    EXPECT_TRUE(near(page.pixelColor(500, 420), inkColor)) << "the notes: " << describe(page.pixelColor(500, 420));

    EXPECT_TRUE(toolbar.isVisible()) << "our windows are shown again";
    EXPECT_TRUE(overlay.isVisible());
}

} // namespace
