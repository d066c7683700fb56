#include "app/AppDelegate.h"

#include "memo/CanvasView.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "memo/RightClickResume.h"
#include "pdf/PDFWindowController.h"
#include "platform/Defaults.h"
#include "shell/Toast.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/PdfTestFiles.h"
#include "toolbar/ToolbarPanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct MenuRead {
    QStringList titles;
    QStringList enabled;
    std::optional<bool> sceneChecked;
};

// Opens the menu the way the tray does (aboutToShow) and reads its actions.
MenuRead open(AppDelegate& delegate)
{
    emit delegate.menu()->aboutToShow();
    MenuRead read;
    for (QAction* action : delegate.menu()->actions()) {
        read.titles.push_back(action->isSeparator() ? "---" : action->text());
        if (action->isEnabled() && !action->isSeparator())
            read.enabled.push_back(action->text());
        if (action->data().toInt() == int(MenuAction::sceneDetection))
            read.sceneChecked = action->isChecked();
    }
    return read;
}

QAction* find(AppDelegate& delegate, MenuAction wanted)
{
    emit delegate.menu()->aboutToShow();
    for (QAction* action : delegate.menu()->actions()) {
        if (!action->isSeparator() && action->data().toInt() == int(wanted))
            return action;
    }
    return nullptr;
}

class AppDelegateTest : public testing::Test {
protected:
    void SetUp() override
    {
        Defaults::remove("app.lang");
        Defaults::remove("scene.detect");
    }
    void TearDown() override { SetUp(); }

    FakePermissions permissions;
    FakeMessages messages;
};

TEST_F(AppDelegateTest, MenuIsRebuiltNotAppendedAndFollowsTheLanguage)
{
    AppDelegate delegate(permissions, messages);
    Defaults::set("app.lang", "en");
    const MenuRead first = open(delegate);
    EXPECT_EQ(first.titles, open(delegate).titles);
    EXPECT_EQ(first.titles.size(), 11);
    EXPECT_EQ(first.titles.front(), "Show toolbar");
    // Rows of windows this build does not have yet are shown but disabled.
    EXPECT_EQ(first.enabled,
        (QStringList { "Show toolbar", "Start memo", "Save", "Open PDF", "Scene detection", "Quit Quillmere" }));

    Defaults::set("app.lang", "ko");
    const MenuRead korean = open(delegate);
    EXPECT_EQ(korean.titles, open(delegate).titles);
    EXPECT_EQ(korean.titles.front(), "툴바 보이기");
    EXPECT_EQ(korean.titles.back(), "Quillmere 종료");
    EXPECT_EQ(korean.titles.size(), first.titles.size());
}

TEST_F(AppDelegateTest, OpenPdfEndsWritingAndOpensTheChosenFiles)
{
    Defaults::set("app.lang", "en");
    QTemporaryDir folder;
    const QString pdf = PdfTestFiles::make(folder.path(), PdfTestFiles::Variant::classic);
    const auto dialogs = PDFWindowController::dialogs;
    PDFWindowController::dialogs.openPaths = [pdf] { return QStringList { pdf }; };
    AppDelegate delegate(permissions, messages);
    find(delegate, MenuAction::toggleMemo)->trigger();
    ASSERT_TRUE(delegate.memo().active());
    find(delegate, MenuAction::openPDF)->trigger();
    EXPECT_FALSE(delegate.memo().active());
    ASSERT_EQ(PDFWindowController::openWindows().size(), 1u);
    EXPECT_EQ(PDFWindowController::openWindows().front()->url(), pdf);
    EXPECT_TRUE(delegate.memo().pdfWindowInFront) << "the memo controller can ask for the front PDF window";
    EXPECT_TRUE(delegate.memo().handStyleToPdf);
    delete PDFWindowController::openWindows().front();
    PDFWindowController::dialogs = dialogs;
}

TEST_F(AppDelegateTest, StartMemoStartsTheSessionAndTheRowFollowsIt)
{
    Defaults::set("app.lang", "en");
    AppDelegate delegate(permissions, messages);
    EXPECT_EQ(delegate.toolbar(), nullptr);

    find(delegate, MenuAction::toggleMemo)->trigger();
    ASSERT_NE(delegate.toolbar(), nullptr);
    EXPECT_FALSE(delegate.memo().overlays().empty());
    EXPECT_TRUE(delegate.memo().active());
    EXPECT_EQ(find(delegate, MenuAction::toggleMemo)->text(), "Pause memo");

    find(delegate, MenuAction::toggleMemo)->trigger();
    EXPECT_FALSE(delegate.memo().active());
    EXPECT_EQ(find(delegate, MenuAction::toggleMemo)->text(), "Start memo");
}

TEST_F(AppDelegateTest, OnlyTheFirstStartBuildsTheOverlays)
{
    AppDelegate delegate(permissions, messages);
    delegate.startUsing();
    const OverlayWindow* overlay = delegate.memo().overlays().front().get();
    delegate.toolbar()->hide();
    delegate.startUsing();
    EXPECT_EQ(delegate.memo().overlays().front().get(), overlay);
    EXPECT_TRUE(delegate.toolbar()->isVisible());
}

TEST_F(AppDelegateTest, ARightClickResumesOnlyAPausedSession)
{
    AppDelegate delegate(permissions, messages);
    delegate.startUsing();
    ASSERT_TRUE(delegate.memo().rightClick().onResume);

    delegate.memo().rightClick().onResume();
    EXPECT_FALSE(delegate.memo().active()); // never started: stays inactive

    delegate.memo().setActive(true);
    MemoItem note;
    note.points = { { 10, 10 }, { 20, 20 } };
    note.width = 4;
    delegate.memo().overlays().front()->canvas()->setItems({ note });
    delegate.memo().pause();
    ASSERT_TRUE(delegate.memo().pausedSession());
    delegate.memo().rightClick().onResume();
    EXPECT_TRUE(delegate.memo().active());
}

TEST_F(AppDelegateTest, SceneDetectionToggleStoresAndTellsTheNewState)
{
    AppDelegate delegate(permissions, messages);
    Defaults::set("app.lang", "en");
    EXPECT_EQ(open(delegate).sceneChecked, true); // missing means on

    find(delegate, MenuAction::sceneDetection)->trigger();
    EXPECT_EQ(Defaults::boolean("scene.detect"), false);
    EXPECT_EQ(open(delegate).sceneChecked, false);
    ASSERT_NE(Toast::window(), nullptr);
    EXPECT_TRUE(Toast::window()->isVisible());
    const int shown = Toast::shownCount();

    find(delegate, MenuAction::sceneDetection)->trigger();
    EXPECT_EQ(Defaults::boolean("scene.detect"), true);
    EXPECT_EQ(Toast::shownCount(), shown + 1);

    // A value that is not a Boolean counts as on, so the toggle turns it off.
    Defaults::set("scene.detect", "maybe");
    EXPECT_EQ(open(delegate).sceneChecked, true);
    delegate.toggleSceneDetection();
    EXPECT_EQ(Defaults::boolean("scene.detect"), false);
}

TEST_F(AppDelegateTest, QuitEndsAtOnce)
{
    AppDelegate delegate(permissions, messages);
    int terminations = 0;
    delegate.onTerminate = [&] { ++terminations; };
    find(delegate, MenuAction::quit)->trigger();
    EXPECT_EQ(terminations, 1);
}

} // namespace
