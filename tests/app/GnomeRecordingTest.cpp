// SPDX-License-Identifier: GPL-3.0-or-later
// Recording on GNOME (headless gnome-shell): the program as a user starts it records through the
// ScreenCast portal (this test's own, support/ScreenCastPortal.h, which shares mutter's monitor
// without GNOME's dialog) and reads the shared monitor from PipeWire, so the MP4 shows a native
// Wayland window; a pause keeps the session for the resume; a stream that gives no picture
// stops the recording with a message and leaves no file. Once screen sharing was allowed, scene
// detection watches the same monitor's stream: a native window that changes its colour under the
// notes makes a page of the screen as it was, with the notes as items; a still screen makes none.

#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "recording/RecordingController.h"
#include "support/MediaProbe.h"
#include "support/ScreenCastPortal.h"
#include "support/WaylandRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
        && std::abs(a.blue() - b.blue()) < 24;
}

QStringList pages()
{
    QStringList all;
    for (const MemoBundle& bundle : PageStore::bundles())
        all += PageStore::pages(bundle.url);
    return all;
}

QStringList recordings()
{
    return QDir(RecordingController::folder()).entryList({ "*.mp4" }, QDir::Files);
}

class GnomeRecording : public testing::Test {
protected:
    void SetUp() override
    {
        shell = MutterSession::current();
        if (!shell)
            GTEST_SKIP() << MutterSession::unavailableReason(MutterSession::Desktop::gnomeShell).toStdString();
        portal = std::make_unique<ScreenCastPortal>(shell->monitor());
        ASSERT_TRUE(portal->registerOnSessionBus());
        Defaults::set("permissions.dontShow", true); // the guide's window would cover the screen
        Defaults::remove("recording.screenCastToken");
        QDir(RecordingController::folder()).removeRecursively();
        QDir(PageStore::root()).removeRecursively();
    }

    void TearDown() override
    {
        if (program) {
            command("quit");
            EXPECT_EQ(program->wait(20000), 0) << log();
        }
        portal.reset();
    }

    QStringList environment() const
    {
        return QStringList { "-u", "QT_QPA_PLATFORM", "LANGUAGE=en" } + shell->sessionEnvironment();
    }

    // The program as a user starts it, ready once it answers a command.
    void start()
    {
        program = std::make_unique<ChildProcess>(
            QStringList { "env" } + environment() + QStringList { QUILLMERE_EXECUTABLE }, logs.filePath("program.log"));
        ASSERT_TRUE(X11Session::waitFor([&] { return command("pause-recording") == 0; }, 60000)) << log();
    }

    // `quillmere ACTION`, with this process's event loop running meanwhile (the portal is ours).
    int command(const QString& action)
    {
        QProcess process;
        process.start("env", environment() + QStringList { QUILLMERE_EXECUTABLE, action });
        if (!X11Session::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitCode();
    }

    [[nodiscard]] std::string log() const { return readText(logs.filePath("program.log")).toStdString(); }

    MutterSession* shell = nullptr;
    std::unique_ptr<ScreenCastPortal> portal;
    QTemporaryDir logs;
    std::unique_ptr<ChildProcess> program;
};

TEST_F(GnomeRecording, FourSecondsOfANativeWindowThroughTheScreenCastPortal)
{
    const QColor nativeColor("#30a050");
    WaylandTestClient below = shell->startNativeClient(nativeColor);
    start();
    ASSERT_EQ(command("record"), 0);
    ASSERT_TRUE(X11Session::waitFor([&] { return portal->sessionsStarted == 1; }, 20000)) << log();
    QTest::qWait(4000);
    ASSERT_EQ(command("stop-recording"), 0);
    QStringList files;
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            files = recordings();
            return files.size() == 1 && !files.front().contains(".part");
        },
        30000))
        << log() << files.join(", ").toStdString();
    const QString file = QDir(RecordingController::folder()).filePath(files.front());
    EXPECT_EQ(MediaProbe::videoSize(file), shell->monitor());
    EXPECT_GT(MediaProbe::duration(file), 3.0);
    EXPECT_TRUE(MediaProbe::decodeErrors(file).isEmpty()) << MediaProbe::decodeErrors(file).toStdString();
    const QImage picture = MediaProbe::frameAt(file, 2.0);
    ASSERT_FALSE(picture.isNull());
    picture.save(QDir(X11Session::artifactsFolder()).filePath("gnome-recording.png"));
    // Away from our toolbar in its corner the picture is the native window, not black.
    EXPECT_TRUE(near(picture.pixelColor(400, 300), nativeColor)) << picture.pixelColor(400, 300).name().toStdString();
    EXPECT_TRUE(near(picture.pixelColor(900, 500), nativeColor)) << picture.pixelColor(900, 500).name().toStdString();
    // The toolbar is in the picture, so it keeps to its folded start button for the recording.
    EXPECT_TRUE(near(picture.pixelColor(1100, 690), nativeColor)) << picture.pixelColor(1100, 690).name().toStdString();

    // The monitor chosen once is kept: the next session names the token the last one gave.
    ASSERT_EQ(command("record"), 0);
    ASSERT_TRUE(X11Session::waitFor([&] { return portal->sessionsStarted == 2; }, 20000)) << log();
    EXPECT_EQ(portal->restoreTokensSeen.value(1), "token-1");
    QTest::qWait(1000);
    ASSERT_EQ(command("stop-recording"), 0);
    EXPECT_TRUE(X11Session::waitFor([&] { return recordings().size() == 2; }, 30000)) << log();
}

TEST_F(GnomeRecording, AResumeGoesOnWithTheSharingThePauseKeptAtOnce)
{
    const QColor nativeColor("#3050a0");
    WaylandTestClient below = shell->startNativeClient(nativeColor);
    start();
    ASSERT_EQ(command("record"), 0);
    ASSERT_TRUE(X11Session::waitFor([&] { return portal->sessionsStarted == 1; }, 20000)) << log();
    QTest::qWait(1500);
    // Each command ends once the part is closed, or the next one runs.
    ASSERT_EQ(command("pause-recording"), 0);
    QTest::qWait(1000);
    QElapsedTimer resumed;
    resumed.start();
    ASSERT_EQ(command("resume-recording"), 0) << log();
    const qint64 resumeMs = resumed.elapsed();
    QElapsedTimer idle;
    idle.start();
    EXPECT_EQ(command("pause-recording"), 0); // a command's own cost, as a yardstick
    const qint64 commandMs = idle.elapsed();
    EXPECT_EQ(command("resume-recording"), 0) << log();
    EXPECT_EQ(portal->sessionsStarted, 1) << "the pauses kept the first session";
    EXPECT_LT(resumeMs, commandMs + 600) << "a new session takes about a second";
    QTest::qWait(2000);
    ASSERT_EQ(command("stop-recording"), 0);
    QStringList files;
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            files = recordings();
            return files.size() == 1 && !files.front().contains(".part");
        },
        30000))
        << log();
    const QString file = QDir(RecordingController::folder()).filePath(files.front());
    EXPECT_TRUE(MediaProbe::decodeErrors(file).isEmpty()) << MediaProbe::decodeErrors(file).toStdString();
    const double length = MediaProbe::duration(file);
    EXPECT_GT(length, 3.0);
    EXPECT_LT(length, 6.0) << "the pauses are not in the file";
    // The last part, after two resumes on the kept stream, shows the native window.
    const QImage picture = MediaProbe::frameAt(file, length - 0.5);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(near(picture.pixelColor(400, 300), nativeColor)) << picture.pixelColor(400, 300).name().toStdString();

    // The recording is over, so is its sharing: the next one asks for a session of its own.
    ASSERT_EQ(command("record"), 0);
    EXPECT_TRUE(X11Session::waitFor([&] { return portal->sessionsStarted == 2; }, 20000)) << log();
    ASSERT_EQ(command("stop-recording"), 0);
}

TEST_F(GnomeRecording, AStreamWithoutPicturesStopsWithAMessageAndNoFile)
{
    SilentVideoSource source;
    ASSERT_TRUE(source.node());
    portal->silent = &source;
    start();
    QElapsedTimer waited;
    waited.start();
    // The command ends once the recording failed to start.
    EXPECT_EQ(command("record"), 1);
    ASSERT_TRUE(X11Session::waitFor([&] { return portal->sessionsStarted == 1; }, 20000)) << log();
    EXPECT_TRUE(X11Session::waitFor(
        [&] { return readText(logs.filePath("program.log")).contains("sent no picture within 2 seconds"); }, 20000))
        << log();
    EXPECT_GE(waited.elapsed(), 1900) << "the stream was given its two seconds";
    QTest::qWait(1000);
    EXPECT_TRUE(recordings().isEmpty()) << recordings().join(", ").toStdString();
    EXPECT_TRUE(QDir(RecordingController::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(RecordingController::folder()).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
}

TEST_F(GnomeRecording, SceneDetectionWatchesTheSharedMonitorOnceSharingWasAllowed)
{
    Defaults::set("recording.screenCastToken", "token-0"); // a recording was allowed to share it before
    const QColor slide("#3050c0");
    const QColor nextSlide("#e0c020");
    WaylandTestClient below = shell->startNativeClient(slide);
    start();
    ASSERT_EQ(command("toggle"), 0);
    // Its own stream, without the pointer, restored without asking.
    ASSERT_TRUE(X11Session::waitFor([&] { return portal->sessionsWithoutPointer == 1; }, 20000)) << log();
    EXPECT_EQ(portal->restoreTokensSeen.value(0), "token-0");
    QTest::qWait(3000); // the overlay mapped again with its input region
    shell->drag({ 300, 300 }, { 700, 420 });
    QTest::qWait(500);
    ASSERT_TRUE(below.presses().isEmpty()) << "the overlay takes the stroke";

    // Notes over a still screen: no page, however long.
    QTest::qWait(7000);
    EXPECT_TRUE(pages().isEmpty()) << pages().join(", ").toStdString();

    below.setColor(nextSlide);
    ASSERT_TRUE(X11Session::waitFor([&] { return below.painted(nextSlide); }, 5000));
    QStringList saved;
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            saved = pages();
            return !saved.isEmpty();
        },
        15000))
        << log();
    ASSERT_EQ(saved.size(), 1) << saved.join(", ").toStdString();
    const std::optional<LoadedPage> page = PageStore::load(saved.front());
    ASSERT_TRUE(page);
    page->base.save(QDir(X11Session::artifactsFolder()).filePath("gnome-scene-base.png"));
    EXPECT_EQ(page->items.size(), 1U) << "the notes are items of the page";
    // The base is the screen the notes were written on, without them and without our toolbar.
    for (const QPoint at : { QPoint(500, 360), QPoint(900, 600), QPoint(100, 650) })
        EXPECT_TRUE(near(page->base.pixelColor(at), slide))
            << at.x() << "," << at.y() << " " << page->base.pixelColor(at).name().toStdString();

    // The new slide is the scene now; it stays still, and there are no notes: nothing more.
    QTest::qWait(4000);
    EXPECT_EQ(pages().size(), 1) << pages().join(", ").toStdString();
}

} // namespace
