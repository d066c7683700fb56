// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures and recordings on sway. A page's picture is the compositor's own frame of the output
// (wlr-screencopy), so it shows a native Wayland window under the notes, and none of our
// floating windows, which are shown again afterwards; no screenshot service is asked. A recording
// made by the program as a user starts it reads the compositor's frames the same way, with a pause
// in it, and shows the native window; the toolbar, which is in those frames, stays folded.

#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "platform/Permissions.h"
#include "platform/ScreenFrames.h"
#include "recording/RecordingController.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/FakeToolbar.h"
#include "support/MediaProbe.h"
#include "support/WaylandRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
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

// Saves the notes as a page, as Shift+S does; the new page's picture, null when none was made.
QImage savePage(MemoController& memo, const FakeMessages& messages)
{
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    bool done = false;
    memo.save(nullptr, true, false, [&](const MemoController::SaveResult&) { done = true; });
    if (!X11Session::waitFor([&] { return done; }, 20000) || messages.toasts.filter("Saved to bundle").isEmpty())
        return {};
    QStringList pages = PageStore::pages(PageStore::currentBundle());
    for (const QString& page : before)
        pages.removeAll(page);
    return pages.size() == 1 ? QImage(pages.front()) : QImage();
}

// A red stroke at X row `row` from x `from` to `to` on the overlay of a display `height` high.
void drawStroke(OverlayWindow& overlay, int row, int from, int to, int height)
{
    MemoItem stroke;
    stroke.points = { QPointF(from, height - row), QPointF(to, height - row) };
    stroke.color = inkColor;
    stroke.width = 12;
    overlay.canvas()->setItems({ stroke });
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

    drawStroke(overlay, 420, 300, 700, sway->monitor().height());
    memo.changed();

    const QImage page = savePage(memo, messages);
    ASSERT_FALSE(page.isNull()) << messages.toasts.join('\n').toStdString();
    page.save(QDir(X11Session::artifactsFolder()).filePath("sway-saved-page.png"));
    ASSERT_EQ(page.size(), sway->monitor());
    EXPECT_TRUE(near(page.pixelColor(200, 300), nativeColor)) << describe(page.pixelColor(200, 300));
    EXPECT_TRUE(near(page.pixelColor(toolbarFrame.center()), nativeColor))
        << "the toolbar is left out: " << describe(page.pixelColor(toolbarFrame.center()));
    EXPECT_TRUE(near(page.pixelColor(500, 420), inkColor)) << "the notes: " << describe(page.pixelColor(500, 420));

    EXPECT_TRUE(toolbar.isVisible()) << "our windows are shown again";
    EXPECT_TRUE(overlay.isVisible());
}

// sway turns the output a quarter: its frames come as the output's buffer holds them, and the
// page and the recording's pictures are turned back upright.
TEST(SwayPictures, OnATurnedOutputPagesAndRecordedPicturesAreUpright)
{
    SwaySession* sway = SwaySession::current();
    if (!sway)
        GTEST_SKIP() << SwaySession::unavailableReason().toStdString();
    Defaults::set("app.lang", "en");
    WaylandTestClient below = sway->startNativeClient(nativeColor);
    const QSize turned = sway->monitor().transposed();
    const auto screenIs = [](QSize size) {
        return X11Session::waitFor([&] { return QGuiApplication::primaryScreen()->geometry().size() == size; }, 10000);
    };
    ASSERT_TRUE(sway->swaymsg("output HEADLESS-1 transform 90"));
    // The tests after this one see the output as it was.
    const std::shared_ptr<void> turnBack(nullptr, [&](void*) {
        sway->swaymsg("output HEADLESS-1 transform normal");
        EXPECT_TRUE(screenIs(sway->monitor()));
    });
    ASSERT_TRUE(screenIs(turned)) << QGuiApplication::primaryScreen()->geometry().width();

    FakePermissions permissions;
    FakeMessages messages;
    MemoController memo(permissions, messages);
    memo.rebuildOverlays();
    ASSERT_FALSE(memo.overlays().empty());
    memo.setActive(true);
    OverlayWindow& overlay = *memo.overlays().front();
    // Near the top left corner of the turned output: any other turn puts it elsewhere.
    drawStroke(overlay, 150, 60, 260, turned.height());
    memo.changed();
    QTest::qWait(300); // the layer shows the stroke
    const QImage page = savePage(memo, messages);
    ASSERT_FALSE(page.isNull()) << messages.toasts.join('\n').toStdString();
    page.save(QDir(X11Session::artifactsFolder()).filePath("sway-turned-page.png"));
    ASSERT_EQ(page.size(), turned);
    EXPECT_TRUE(near(page.pixelColor(160, 150), inkColor)) << describe(page.pixelColor(160, 150));
    for (const QPoint elsewhere : { QPoint(turned.width() - 160, 150), QPoint(160, turned.height() - 150),
             QPoint(turned.width() - 160, turned.height() - 150) })
        EXPECT_TRUE(near(page.pixelColor(elsewhere), nativeColor)) << describe(page.pixelColor(elsewhere));

    // The recording's pictures, of the whole display and of an area around the stroke (the
    // saved notes were cleared: drawn again).
    drawStroke(overlay, 150, 60, 260, turned.height());
    QTest::qWait(300);
    const QRect display(QPoint(), turned);
    for (const QRect area : { display, QRect(40, 100, 300, 100) }) {
        ScreenFramesProblem problem = ScreenFramesProblem::none;
        std::unique_ptr<ScreenFrames> frames = ScreenRecording::open(area, display, {}, 3, &problem);
        ASSERT_TRUE(frames) << int(problem);
        const QImage picture = frames->picture();
        ASSERT_EQ(picture.size(), area.size());
        const QPoint ink = QPoint(160, 150) - area.topLeft();
        EXPECT_TRUE(near(picture.pixelColor(ink), inkColor)) << describe(picture.pixelColor(ink));
        const QPoint away = QPoint(area.width() - 10, area.height() - 10);
        EXPECT_TRUE(near(picture.pixelColor(away), nativeColor)) << describe(picture.pixelColor(away));
    }
}

TEST(SwayRecording, FourSecondsRecordedWithAPauseShowTheNativeWindow)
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

    // Each command ends once its step is done: the first part written, the part closed, the next
    // part running, the video joined. A part runs from some time in its start command to some
    // time in its end command; under load they take a while, so the bounds are timed.
    QElapsedTimer clock;
    clock.start();
    double longest = 0;
    double shortest = 0;
    const auto part = [&](const char* start, const char* end) {
        const qint64 sent = clock.elapsed();
        ASSERT_EQ(command(start), 0) << logText();
        const qint64 running = clock.elapsed();
        QTest::qWait(2000);
        const qint64 ending = clock.elapsed();
        ASSERT_EQ(command(end), 0) << logText();
        longest += (clock.elapsed() - sent) / 1000.0;
        shortest += (ending - running) / 1000.0;
    };
    ASSERT_NO_FATAL_FAILURE(part("record", "pause-recording"));
    QTest::qWait(1000);
    ASSERT_NO_FATAL_FAILURE(part("resume-recording", "stop-recording"));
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
    // Both parts, without the paused second.
    EXPECT_GT(MediaProbe::duration(file), shortest - 0.1);
    EXPECT_LT(MediaProbe::duration(file), longest + 0.1);
    EXPECT_TRUE(MediaProbe::decodeErrors(file).isEmpty()) << MediaProbe::decodeErrors(file).toStdString();
    const auto nearRecorded = [&](const QColor& seen) {
        return std::abs(seen.red() - recordedColor.red()) < 24 && std::abs(seen.green() - recordedColor.green()) < 24
            && std::abs(seen.blue() - recordedColor.blue()) < 24;
    };
    for (const double at : { 1.0, 3.0 }) {
        const QImage picture = MediaProbe::frameAt(file, at);
        ASSERT_FALSE(picture.isNull()) << at;
        picture.save(QDir(X11Session::artifactsFolder()).filePath(QString("sway-recording-%1s.png").arg(at)));
        EXPECT_TRUE(nearRecorded(picture.pixelColor(400, 300)))
            << at << " s: " << describe(picture.pixelColor(400, 300));
        EXPECT_TRUE(nearRecorded(picture.pixelColor(900, 500)))
            << at << " s: " << describe(picture.pixelColor(900, 500));
        // The toolbar is in the compositor's frames, so it keeps to its folded start button.
        EXPECT_TRUE(nearRecorded(picture.pixelColor(1100, 690)))
            << at << " s: " << describe(picture.pixelColor(1100, 690));
    }

    ASSERT_EQ(command("quit"), 0);
    EXPECT_EQ(program.wait(20000), 0) << logText();
}

} // namespace
