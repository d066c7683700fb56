// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"
#include "library/ImagesWindowController.h"

#include "memo/CanvasView.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "memo/RightClickResume.h"
#include "pdf/PDFWindowController.h"
#include "permissions/PermissionGuide.h"
#include "platform/Autostart.h"
#include "platform/Defaults.h"
#include "player/OpenVideo.h"
#include "shell/Toast.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/FakeRecorder.h"
#include "support/PdfTestFiles.h"
#include "support/TestMovies.h"
#include "toolbar/BarButton.h"
#include "toolbar/ToolbarPanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// An empty optional means that the row was not found, so comparing with true or false also fails
// for a missing row. Separators are in titles as --- and not in enabled.
struct MenuRead {
    QStringList titles;
    QStringList enabled;
    std::optional<bool> sceneChecked;
    std::optional<bool> loginChecked;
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
        if (action->data().toInt() == int(MenuAction::startAtLogin))
            read.loginChecked = action->isChecked();
    }
    return read;
}

// Announces the menu before searching, so the result reflects the state at the call; the tests use
// it at once and call find() again for the next look. Null when no row carries the action.
QAction* find(AppDelegate& delegate, MenuAction wanted)
{
    emit delegate.menu()->aboutToShow();
    for (QAction* action : delegate.menu()->actions()) {
        // A separator without data reads as 0 and could be taken for an action numbered 0.
        if (!action->isSeparator() && action->data().toInt() == int(wanted))
            return action;
    }
    return nullptr;
}

class AppDelegateTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* key : { "app.lang", "scene.detect", "permissions.dontShow", "asked.screen" })
            Defaults::remove(key);
        QFile::remove(Autostart::entryPath());
    }
    // The guide is shared by the process, and one left open would fail the next test that expects
    // none. Deleting null does nothing. The second SetUp() leaves no changed settings behind for
    // tests outside this fixture.
    void TearDown() override
    {
        delete PermissionGuide::shared();
        SetUp();
    }

    FakePermissions permissions;
    FakeMessages messages;
};

TEST_F(AppDelegateTest, MenuIsRebuiltNotAppendedAndFollowsTheLanguage)
{
    AppDelegate delegate(permissions, messages);
    // Set after the delegate was made: the titles have to come from the language at opening time.
    Defaults::set("app.lang", "en");
    const MenuRead first = open(delegate);
    // Opening twice is the point: a menu that appended its rows would list 24 titles the second
    // time.
    EXPECT_EQ(first.titles, open(delegate).titles);
    EXPECT_EQ(first.titles.size(), 12);
    EXPECT_EQ(first.titles.front(), "Show toolbar");
    // Rows of windows this build does not have yet are shown but disabled.
    EXPECT_EQ(first.enabled,
        (QStringList { "Show toolbar", "Start memo", "Save", "Open PDF", "Images", "Open video", "Scene detection",
            "Permissions…", "Start at login", "Quit Quillmere" }));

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
    // The dialogs are static and shared with other tests, so they are kept here and put back at
    // the end.
    const auto dialogs = PDFWindowController::dialogs;
    PDFWindowController::dialogs.openPaths = [pdf] { return QStringList { pdf }; };
    AppDelegate delegate(permissions, messages);
    // Writing has to be on first, or the session being inactive after openPDF would prove nothing.
    find(delegate, MenuAction::toggleMemo)->trigger();
    ASSERT_TRUE(delegate.memo().active());
    find(delegate, MenuAction::openPDF)->trigger();
    EXPECT_FALSE(delegate.memo().active());
    ASSERT_EQ(PDFWindowController::openWindows().size(), 1u);
    EXPECT_EQ(PDFWindowController::openWindows().front()->url(), pdf);
    EXPECT_TRUE(delegate.memo().pdfWindowInFront) << "the memo controller can ask for the front PDF window";
    EXPECT_TRUE(delegate.memo().handStyleToPdf);
    // openWindows() is shared too; a window left in it would spoil later counts.
    delete PDFWindowController::openWindows().front();
    PDFWindowController::dialogs = dialogs;
}

TEST_F(AppDelegateTest, ImagesRowAndToolbarButtonEndWritingAndShowTheImagesWindow)
{
    Defaults::set("app.lang", "en");
    AppDelegate delegate(permissions, messages);
    find(delegate, MenuAction::toggleMemo)->trigger();
    ASSERT_TRUE(delegate.memo().active());
    find(delegate, MenuAction::images)->trigger();
    EXPECT_FALSE(delegate.memo().active());
    ASSERT_NE(ImagesWindowController::shared(), nullptr);
    QWidget* window = ImagesWindowController::shared()->window();
    EXPECT_TRUE(window->isVisible());
    // Hidden so that the next check can pass just if the toolbar's callback shows it again.
    window->hide();
    ASSERT_TRUE(delegate.toolbar()->onOpenImages);
    delegate.toolbar()->onOpenImages();
    EXPECT_TRUE(window->isVisible());
    window->hide();
}

TEST_F(AppDelegateTest, OpenVideoRowAndToolbarButtonAskForAMovieInTheRecordingsFolder)
{
    Defaults::set("app.lang", "en");
    AppDelegate delegate(permissions, messages);
    QString startFolder;
    const auto noteFolder = [&](QFileDialog& dialog) { startFolder = dialog.directory().absolutePath(); };
    answerMovieDialog({}, noteFolder);
    find(delegate, MenuAction::openVideo)->trigger();
    EXPECT_EQ(startFolder, recordingsFolder());
    EXPECT_TRUE(QDir(recordingsFolder()).exists());

    delegate.startUsing();
    // buttons() leaves the separators out, so Exit, Pin, Language and Open video have positions 0
    // to 3. That holds for a bar with the start button at its end; a mirrored one would begin with
    // Start.
    BarButton* video = delegate.toolbar()->buttons()[3];
    EXPECT_EQ(video->title(), "Open video");
    ASSERT_TRUE(video->isEnabled());
    // Emptied, so that the second comparison cannot pass on the folder noted for the menu row.
    startFolder.clear();
    answerMovieDialog({}, noteFolder);
    video->onClick(video);
    EXPECT_EQ(startFolder, recordingsFolder());
}

TEST_F(AppDelegateTest, StartMemoStartsTheSessionAndTheRowFollowsIt)
{
    Defaults::set("app.lang", "en");
    AppDelegate delegate(permissions, messages);
    // The delegate begins without a toolbar, so the checks after the toggle show that starting the
    // memo also makes the toolbar and the overlays.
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
    // The overlay's address stands for its identity: finding the same one after the second start
    // means that it was not built again. Hiding the toolbar in between makes the second start show
    // it.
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
    // Pausing with a note on the canvas gives the paused session that the next resume needs; the
    // assertion stops the test if it does not.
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

TEST_F(AppDelegateTest, TheStartOffersTheGuideOnceWhenSomethingIsMissing)
{
    permissions.states[Permission::microphone] = false;
    AppDelegate delegate(permissions, messages);
    delegate.startUsing();
    EXPECT_EQ(PermissionGuide::shared(), nullptr) << "offered only after a moment";
    ASSERT_TRUE(QTest::qWaitFor([] { return PermissionGuide::shared() != nullptr; }, 5000));
    EXPECT_TRUE(PermissionGuide::shared()->window()->isVisible());
    PermissionGuide::shared()->finish();

    delegate.startUsing();
    // Three times the delay, so a second offer would have come up by now.
    QTest::qWait(3 * AppDelegate::permissionGuideDelayMs);
    EXPECT_EQ(PermissionGuide::shared(), nullptr) << "not offered twice in one run";
}

TEST_F(AppDelegateTest, TheMenuRowAndTheScreenAlertOpenTheGuide)
{
    Defaults::set("app.lang", "en");
    Defaults::set("permissions.dontShow", true);
    AppDelegate delegate(permissions, messages);
    find(delegate, MenuAction::permissions)->trigger();
    ASSERT_NE(PermissionGuide::shared(), nullptr) << "the menu shows it with everything on and the box ticked";
    PermissionGuide::shared()->finish();
    // With the first guide gone, the one found further down must come from the alert.
    ASSERT_EQ(PermissionGuide::shared(), nullptr);

    // The screen alert's "Open Settings", while writing: the overlays stop taking the mouse.
    delegate.startUsing();
    delegate.memo().setActive(true);
    permissions.states[Permission::screenCapture] = false;
    Defaults::set("asked.screen", true);
    // The fake gives this answer to the alert, which then leads to the guide; openedSettings
    // staying empty shows that the system's settings were not opened as well.
    messages.answer = 0;
    EXPECT_FALSE(delegate.memo().ensureScreenPermission());
    ASSERT_NE(PermissionGuide::shared(), nullptr);
    EXPECT_EQ(PermissionGuide::shared()->rows()[0].status->text(), "Off");
    EXPECT_TRUE(permissions.openedSettings.empty());
    EXPECT_FALSE(delegate.memo().active());
}

TEST_F(AppDelegateTest, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    Defaults::set("app.lang", "en");
    AppDelegate delegate(permissions, messages);
    EXPECT_EQ(open(delegate).loginChecked, false);

    find(delegate, MenuAction::startAtLogin)->trigger();
    QFile entry(Autostart::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
    entry.close();
    // Whole lines are compared, so the entry must name this program and nothing after it.
    EXPECT_TRUE(lines.contains("Exec=" + QCoreApplication::applicationFilePath())) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("Type=Application"));
    EXPECT_EQ(open(delegate).loginChecked, true);

    find(delegate, MenuAction::startAtLogin)->trigger();
    EXPECT_FALSE(QFile::exists(Autostart::entryPath()));
    EXPECT_EQ(open(delegate).loginChecked, false);

    // A file where the autostart folder should be: the row stays off and says so.
    const QString folder = QFileInfo(Autostart::entryPath()).absolutePath();
    // Removing the folder frees its name for the file. Nothing can be written below a plain file,
    // which makes the switch fail.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const int toasts = Toast::shownCount();
    find(delegate, MenuAction::startAtLogin)->trigger();
    EXPECT_EQ(Toast::shownCount(), toasts + 1);
    EXPECT_EQ(open(delegate).loginChecked, false);
    // SetUp() removes just the entry, so the blocker has to go here or the folder could not be
    // made in later tests.
    QFile::remove(folder);
}

TEST_F(AppDelegateTest, QuitEndsAtOnce)
{
    AppDelegate delegate(permissions, messages);
    int terminations = 0;
    // Takes the place of ending the application, which would stop the test run; the counter also
    // catches a second call.
    delegate.onTerminate = [&] { ++terminations; };
    find(delegate, MenuAction::quit)->trigger();
    EXPECT_EQ(terminations, 1);
}

TEST_F(AppDelegateTest, QuittingWhileRecordingWaitsForTheJoinHoweverLongItTakes)
{
    // Two parts, whose join takes 6 s: longer than the 5 s a quit waits at least.
    // Quitting while the recording runs, and while a stopped one is still joining.
    for (const bool stoppedFirst : { false, true }) {
        SCOPED_TRACE(stoppedFirst ? "stopped first" : "running");
        messages = FakeMessages();
        std::vector<FakeRecorder*> recorders;
        RecordingController::Services services = RecordingController::systemServices();
        services.canRecord = [] { return true; };
        services.displayID = [](const ScreenInfo&) { return std::optional<quint32>(1); };
        services.makeRecorder = [&] {
            auto made = std::make_unique<FakeRecorder>();
            recorders.push_back(made.get());
            return made;
        };
        std::atomic<bool> joinEnded = false;
        services.join = [&](const std::vector<QString>&, const QString& to) {
            std::this_thread::sleep_for(std::chrono::seconds(6));
            QFile file(to);
            EXPECT_TRUE(file.open(QIODevice::NewOnly));
            joinEnded = true;
            return WriteOutcome::written;
        };
        AppDelegate delegate(permissions, messages, nullptr, services);
        RecordingController& recording = delegate.recording();
        const ScreenInfo screen { .id = "TEST", .frame = { 0, 0, 800, 600 }, .visibleFrame = { 0, 0, 800, 600 } };
        recording.start(screen, false, {}, std::nullopt);
        for (int part = 1; part <= 2; ++part) {
            if (part == 2)
                recording.resume();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return int(recorders.size()) == part && recorders.back()->pendingStart; }));
            recorders.back()->answer();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !recording.isPaused(); }));
            if (part == 1) {
                recording.pause();
                QTest::qWait(20);
                recorders.back()->finish();
                QTest::qWait(20);
            }
        }

        int terminations = 0;
        delegate.onTerminate = [&] { ++terminations; };
        QElapsedTimer clock;
        clock.start();
        if (stoppedFirst) {
            recording.stop();
            QTest::qWait(20);
            recorders.back()->finish(); // the last part ends, and the join starts
            QTest::qWait(500);
        }
        find(delegate, MenuAction::quit)->trigger();
        EXPECT_EQ(messages.toasts.back(), "Saving the recording…");
        if (!stoppedFirst) {
            QTest::qWait(20);
            recorders.back()->finish();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return terminations > 0; }, 15000));
        EXPECT_GE(clock.elapsed(), 6000);
        EXPECT_TRUE(joinEnded);
        EXPECT_EQ(messages.toasts.back(), "Video saved");
        EXPECT_FALSE(recording.finalFile());
        EXPECT_EQ(terminations, 1);
    }
}

} // namespace
