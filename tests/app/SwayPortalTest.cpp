// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures and recordings on sway. A page's picture is the compositor's own frame of the output
// (wlr-screencopy), so it shows a native Wayland window under the notes, and none of our
// floating windows, which are shown again afterwards; no screenshot service is asked. A recording
// made by the program as a user starts it goes through the ScreenCast portal (the wlroots backend
// sharing the output without asking) and PipeWire, and shows the native window.

#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "platform/Permissions.h"
#include "recording/RecordingController.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/FakeToolbar.h"
#include "support/MediaProbe.h"
#include "support/WaylandRig.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QColor nativeColor(0x30, 0x60, 0xc0);
const QColor inkColor(220, 30, 30);

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
        && std::abs(a.blue() - b.blue()) < 12;
}

std::string describe(const QColor& color)
{
    return color.name().toStdString();
}

TEST(SwayPictures, TheScreenIsReadFromTheCompositorItself)
{
    if (!SwaySession::current())
        GTEST_SKIP() << SwaySession::unavailableReason().toStdString();
    EXPECT_EQ(systemPermissions().state(Permission::screenCapture),
        (PermissionState { true, PermissionProblem::throughCompositor }));
}

TEST(SwayPictures, ASavedPageShowsTheNativeWindowAndNotTheToolbar)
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
    stroke.points = { QPointF(300, 300), QPointF(700, 300) };
    stroke.color = inkColor;
    stroke.width = 12;
    overlay.canvas()->setItems({ stroke });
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

TEST(SwayPortal, FourSecondsRecordedShowTheNativeWindow)
{
    SwaySession* sway = SwaySession::current();
    if (!sway)
        GTEST_SKIP() << SwaySession::unavailableReason().toStdString();
    Defaults::set("permissions.dontShow", true); // the guide's window would cover the screen
    QDir(RecordingController::folder()).removeRecursively();
    const QColor recordedColor("#30a050");
    WaylandTestClient below = sway->startNativeClient(recordedColor);
    QTemporaryDir logs;
    const QString log = logs.filePath("program.log");
    const auto logText = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    const QStringList desktop = QStringList { "-u", "QT_QPA_PLATFORM", "LANGUAGE=en" } + sway->sessionEnvironment();
    ChildProcess program(QStringList { "env" } + desktop + QStringList { QUILLMERE_EXECUTABLE }, log);
    const auto command = [&](const char* action) {
        return QProcess::execute("env", desktop + QStringList { QUILLMERE_EXECUTABLE, action });
    };
    ASSERT_TRUE(X11Session::waitFor([&] { return command("pause-recording") == 0; }, 60000)) << logText();
    const auto recordings = [] { return QDir(RecordingController::folder()).entryList({ "*.mp4" }, QDir::Files); };

    // The command ends once the first part is written, or with why it is not.
    const int recorded = command("record");
    // The first part's file shows once the stream gave its first picture.
    const bool started = X11Session::waitFor(
        [&] {
            return !QDir(RecordingController::folder()).isEmpty()
                || QString::fromStdString(logText()).contains("The recording did not start");
        },
        20000);
    ASSERT_TRUE(started) << logText() << sway->logText("portal-wlr").toStdString();
    if (sway->logText("portal-wlr").contains("unable to receive a valid format")) {
        // The backend's screencopy wants a GPU's buffers, and a machine without a render node has
        // none: the recording says so, and writes no black file.
        EXPECT_TRUE(QString::fromStdString(logText()).contains("The desktop could not start screen sharing"))
            << logText();
        EXPECT_TRUE(QDir(RecordingController::folder()).isEmpty());
        EXPECT_EQ(recorded, 1);
        ASSERT_EQ(command("quit"), 0);
        EXPECT_EQ(program.wait(20000), 0) << logText();
        GTEST_SKIP() << "xdg-desktop-portal-wlr shares no output here (no frame format from sway's screencopy "
                        "without a render node in /dev/dri)";
    }
    ASSERT_EQ(recorded, 0) << logText();
    ASSERT_FALSE(QDir(RecordingController::folder()).isEmpty()) << logText();
    QTest::qWait(4000);
    ASSERT_EQ(command("stop-recording"), 0);
    QStringList files;
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            files = recordings();
            return files.size() == 1 && !files.front().contains(".part");
        },
        30000))
        << logText();
    const QString file = QDir(RecordingController::folder()).filePath(files.front());
    EXPECT_EQ(MediaProbe::videoSize(file), sway->monitor());
    EXPECT_GT(MediaProbe::duration(file), 3.0);
    const QImage picture = MediaProbe::frameAt(file, 2.0);
    ASSERT_FALSE(picture.isNull());
    picture.save(QDir(X11Session::artifactsFolder()).filePath("sway-recording.png"));
    const auto nearRecorded = [&](const QColor& seen) {
        return std::abs(seen.red() - recordedColor.red()) < 24 && std::abs(seen.green() - recordedColor.green()) < 24
            && std::abs(seen.blue() - recordedColor.blue()) < 24;
    };
    EXPECT_TRUE(nearRecorded(picture.pixelColor(400, 300))) << describe(picture.pixelColor(400, 300));
    EXPECT_TRUE(nearRecorded(picture.pixelColor(900, 500))) << describe(picture.pixelColor(900, 500));

    ASSERT_EQ(command("quit"), 0);
    EXPECT_EQ(program.wait(20000), 0) << logText();
}

} // namespace
