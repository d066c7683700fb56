// SPDX-License-Identifier: GPL-3.0-or-later
// The program on GNOME as its users have it (headless gnome-shell with xdg-desktop-portal and its
// GNOME backend, the screenshot permission given once in the portal's permission store): pages
// and pictures of the screen come from GNOME's Screenshot portal and hold the native windows,
// without our own windows and without any dialog.

#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "platform/FloatingWindow.h"
#include "platform/Permissions.h"
#include "platform/ScreenGrab.h"
#include "platform/Screens.h"
#include "support/FakeMessages.h"
#include "support/WaylandRig.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QColor nativeColor("#3060c0");

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
        && std::abs(a.blue() - b.blue()) < 12;
}

class GnomeShellTest : public testing::Test {
protected:
    void SetUp() override
    {
        shell = MutterSession::current();
        if (!shell)
            GTEST_SKIP() << MutterSession::unavailableReason(MutterSession::Desktop::gnomeShell).toStdString();
        Defaults::set("app.lang", "en");
    }

    static bool dialogOpen()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
            [](QWidget* window) { return qobject_cast<QDialog*>(window) && window->isVisible(); });
    }

    MutterSession* shell = nullptr;
    FakeMessages messages;
};

TEST_F(GnomeShellTest, TheScreenIsReadThroughGnomesScreenshotService)
{
    EXPECT_EQ(systemPermissions().state(Permission::screenCapture),
        (PermissionState { true, PermissionProblem::throughPortal }));
}

TEST_F(GnomeShellTest, APageHoldsTheNativeWindowBelowTheNotes)
{
    WaylandTestClient below = shell->startNativeClient(nativeColor);
    MemoController memo(systemPermissions(), messages);
    memo.rebuildOverlays();
    ASSERT_FALSE(memo.overlays().empty());
    memo.setActive(true);
    MemoItem stroke;
    stroke.points = { QPointF(300, 300), QPointF(700, 300) };
    stroke.width = 12;
    memo.overlays().front()->canvas()->setItems({ stroke });
    memo.changed();

    std::optional<MemoController::SaveResult> result;
    memo.save(nullptr, true, false, [&](const MemoController::SaveResult& answer) { result = answer; });
    ASSERT_TRUE(X11Session::waitFor([&] { return result.has_value(); }, 30000));
    ASSERT_TRUE(result->page) << result->problem.toStdString() << " " << messages.toasts.join('\n').toStdString();
    EXPECT_TRUE(!messages.toasts.filter("Saved to bundle").isEmpty()) << messages.toasts.join('\n').toStdString();
    EXPECT_TRUE(messages.alertTitles.isEmpty()) << messages.alertTitles.join('\n').toStdString();
    EXPECT_FALSE(dialogOpen());

    const std::optional<LoadedPage> page = PageStore::load(*result->page);
    ASSERT_TRUE(page);
    ASSERT_FALSE(page->base.isNull());
    EXPECT_EQ(page->base.size(), shell->monitor());
    // Away from the notes the page shows the native window, not our overlay or a black picture.
    EXPECT_TRUE(near(page->base.pixelColor(200, 500), nativeColor))
        << page->base.pixelColor(200, 500).name().toStdString();
    EXPECT_EQ(page->items.size(), 1u);
    EXPECT_TRUE(memo.overlays().front()->canvas()->items().empty()) << "a save clears the notes";
}

TEST_F(GnomeShellTest, APictureOfTheScreenLeavesOutOurWindows)
{
    WaylandTestClient below = shell->startNativeClient(nativeColor);
    MemoController memo(systemPermissions(), messages);
    memo.rebuildOverlays();
    ASSERT_FALSE(memo.overlays().empty());
    memo.setActive(true);
    MemoItem stroke;
    stroke.points = { QPointF(100, 100), QPointF(1100, 600) };
    stroke.width = 40;
    memo.overlays().front()->canvas()->setItems({ stroke });
    QTest::qWait(300);

    // What an area capture does: the display, our floating windows left out.
    QImage picture;
    bool done = false;
    ScreenGrab::image(Screens::all().front(), FloatingWindow::visibleWindowNumbers(WindowLevel::overlay), std::nullopt,
        [&](const QImage& image) {
            picture = image;
            done = true;
        });
    ASSERT_TRUE(X11Session::waitFor([&] { return done; }, 30000));
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(near(picture.pixelColor(600, 350), nativeColor))
        << "the stroke is left out: " << picture.pixelColor(600, 350).name().toStdString();
    EXPECT_TRUE(memo.overlays().front()->isVisible()) << "our windows are shown again";
    EXPECT_FALSE(dialogOpen());
}

} // namespace
