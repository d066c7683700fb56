#include "app/AppDelegate.h"

#include "platform/Defaults.h"
#include "shell/Toast.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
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
};

TEST_F(AppDelegateTest, MenuIsRebuiltNotAppendedAndFollowsTheLanguage)
{
    AppDelegate delegate;
    Defaults::set("app.lang", "en");
    const MenuRead first = open(delegate);
    EXPECT_EQ(first.titles, open(delegate).titles);
    EXPECT_EQ(first.titles.size(), 11);
    EXPECT_EQ(first.titles.front(), "Show toolbar");
    // Nothing but the rows that work on their own is enabled until the session is wired.
    EXPECT_EQ(first.enabled, (QStringList { "Scene detection", "Quit Quillmere" }));

    Defaults::set("app.lang", "ko");
    const MenuRead korean = open(delegate);
    EXPECT_EQ(korean.titles, open(delegate).titles);
    EXPECT_EQ(korean.titles.front(), "툴바 보이기");
    EXPECT_EQ(korean.titles.back(), "Quillmere 종료");
    EXPECT_EQ(korean.titles.size(), first.titles.size());
}

TEST_F(AppDelegateTest, WiredActionsAreEnabledAndRun)
{
    AppDelegate delegate;
    QStringList calls;
    bool active = false;
    delegate.actions.startUsing = [&] { calls.push_back("start"); };
    delegate.actions.toggleMemo = [&] { calls.push_back("toggle"); };
    delegate.actions.memoActive = [&] { return active; };
    delegate.actions.showImages = [&] { calls.push_back("images"); };

    EXPECT_EQ(open(delegate).enabled,
        (QStringList { "Show toolbar", "Start memo", "Images", "Scene detection", "Quit Quillmere" }));
    find(delegate, MenuAction::toggleMemo)->trigger();
    find(delegate, MenuAction::images)->trigger();
    EXPECT_EQ(calls, (QStringList { "start", "toggle", "images" }));
    active = true;
    EXPECT_EQ(find(delegate, MenuAction::toggleMemo)->text(), "Pause memo");
}

TEST_F(AppDelegateTest, SceneDetectionToggleStoresAndTellsTheNewState)
{
    AppDelegate delegate;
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

TEST_F(AppDelegateTest, QuitEndsAtOnceWithoutARecording)
{
    AppDelegate delegate;
    int terminations = 0;
    delegate.onTerminate = [&] { ++terminations; };
    delegate.actions.isRecording = [] { return false; };
    find(delegate, MenuAction::quit)->trigger();
    EXPECT_EQ(terminations, 1);
}

TEST_F(AppDelegateTest, QuitWhileRecordingStopsAndEndsFiveSecondsLater)
{
    AppDelegate delegate;
    bool recording = true;
    int stops = 0;
    int terminations = 0;
    delegate.onTerminate = [&] { ++terminations; };
    delegate.actions.isRecording = [&] { return recording; };
    delegate.actions.stopRecording = [&] { ++stops; };

    QElapsedTimer clock;
    clock.start();
    find(delegate, MenuAction::quit)->trigger();
    delegate.quit(); // a second request neither stops again nor shortens the wait
    EXPECT_EQ(stops, 1);
    QTest::qWait(4500);
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminations > 0; }, 2000));
    EXPECT_GE(clock.elapsed(), 5000);
    EXPECT_EQ(terminations, 1);
}

} // namespace
