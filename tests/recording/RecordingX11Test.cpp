// SPDX-License-Identifier: GPL-3.0-or-later
// Real recordings on a private X server with a compositor and a private sound
// server playing a tone: the files are read back with ffprobe and ffmpeg.

#include "formats/VideoFile.h"
#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "platform/Defaults.h"
#include "platform/FloatingWindow.h"
#include "platform/Screens.h"
#include "recording/RecordingController.h"
#include "recording/RecordingPlan.h"
#include "shell/Language.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/FakeToolbar.h"
#include "support/FakeWorkspace.h"
#include "support/MediaProbe.h"
#include "support/PrivateSound.h"
#include "support/SmallDisk.h"
#include "support/X11Harness.h"
#include "toolbar/ToolbarRecording.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Records a real screen through the controller and its system services, then reads the finished
// MP4 back to check its pictures, sound, size and length. Permissions, messages and workspace stay
// fakes, so toasts, alerts and revealed files can be read from their lists. A test starts a
// recording, waits with waitRunning(), lets real time pass, stops, and waits with waitIdle()
// before it opens the file. The sound server is shared by the suite, while the memo, the
// controller and the recordings folder start afresh for each test. One test leaves the controller
// out and kills a separate recording process instead.
X11Session& x11()
{
    return *X11Session::current();
}

// Compares channel by channel, because lossy video coding and the conversion to YUV shift colours
// a little. With the default tolerance 255 still matches 215 but not 214.
bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of the picture are close to `color`.
int countNear(const QImage& image, const QColor& color, int tolerance = 40)
{
    int count = 0;
    // Looks at every second pixel of every second row, about a quarter of the picture, which keeps
    // the slow pixelColor() calls down. A 1440x900 frame gives at most 720 * 450 = 324000.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            count += near(image.pixelColor(x, y), color, tolerance) ? 1 : 0;
    }
    return count;
}

// A floating window of one colour at a level above the overlays, like a toast or a hint.
class ColouredFloating : public QWidget {
public:
    ColouredFloating(const QColor& color, const QRect& geometry, WindowLevel level)
        : m_color(color)
    {
        FloatingWindow::prepare(this, level, false);
        setGeometry(geometry);
    }

protected:
    // The temporary painter lives until the end of the statement, so painting has ended when the
    // event returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

class RecordingX11Test : public testing::Test {
protected:
    static void SetUpTestSuite() { sound = std::make_unique<PrivateSound>(); }
    // Ends the server with the suite instead of leaving it to the destruction of statics at exit.
    static void TearDownTestSuite() { sound.reset(); }

    void SetUp() override
    {
        setKorean(false);
        QDir(RecordingController::folder()).removeRecursively();
        // Set for each test and not once for the suite, because one test points the variable at a
        // server that does not exist.
        qputenv("PULSE_SERVER", sound->server().toLocal8Bit());
        memo = std::make_unique<MemoController>(permissions, messages);
        RecordingController::Services services = RecordingController::systemServices();
        // The system's join, measuring the parts it is given first.
        services.join = [this](const std::vector<QString>& parts, const QString& to) {
            // Measured before the join, because the controller deletes the parts after a
            // successful one. A recording of one part is renamed without a join and leaves
            // partSeconds empty.
            for (const QString& part : parts)
                partSeconds.push_back(VideoFile::duration(part));
            return VideoFile::join(parts, to);
        };
        recording = std::make_unique<RecordingController>(*memo, permissions, messages, workspace, services);
    }

    void TearDown() override
    {
        // The controller was built on the memo, so it goes first. The events that closing them has
        // queued are then handled before the next test begins.
        recording.reset();
        memo.reset();
        QApplication::processEvents();
    }

    bool waitRunning() const
    {
        // isRecording() alone is not enough: it is true from start() on, while the recording
        // counts as paused until its first part runs.
        return X11Session::waitFor([&] { return recording->isRecording() && !recording->isPaused(); }, 15000);
    }
    bool waitIdle() const
    {
        return X11Session::waitFor([&] { return !recording->finalFile() && !recording->finishing(); }, 30000);
    }
    // The recordings in the folder, hidden ones included.
    static QStringList files()
    {
        // Parts have names that start with a dot, so without QDir::Hidden a part left behind would
        // go unnoticed.
        return QDir(RecordingController::folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    static inline std::unique_ptr<PrivateSound> sound;
    FakePermissions permissions;
    FakeMessages messages;
    FakeWorkspace workspace;
    std::unique_ptr<MemoController> memo;
    std::unique_ptr<RecordingController> recording;
    std::vector<double> partSeconds;
};

TEST_F(RecordingX11Test, APausedRecordingIsOneFileWithTheToneAndTheNotesButNotOurWindows)
{
    X11TestClient client = x11().startClient({ 0, 0, 1440, 900 }, Qt::white);
    memo->rebuildOverlays();
    ASSERT_TRUE(
        X11Session::waitFor([&] { return !memo->overlays().empty() && memo->overlays().front()->isVisible(); }));
    const PaletteColor& red = MemoController::palette[3];
    memo->setPenWidth(12);
    memo->choose(red.color, red.korean);
    memo->setActive(true);
    // A level stroke at y = 400, 12 wide, from x = 200 to 700. The frames are later checked at
    // (450, 400) on the stroke and at (450, 300) on the white beside it.
    x11().drag({ 200, 400 }, { 700, 400 });
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays().front()->canvas()->items().size() == 1; }));
    memo->pause(); // the overlay lets clicks through; the notes stay on screen

    FakeToolbar toolbar({ 900, 600, 300, 80 });
    // Hidden when the recording starts, shown during its second half, like a toast.
    ColouredFloating later(QColor(0, 200, 255), { 900, 100, 300, 80 }, WindowLevel::toast);
    sound->playTone(440, 60);

    // The list of windows to exclude is empty, yet neither the toolbar nor the later window may
    // appear in the video.
    recording->start(Screens::all().front(), false, {}, std::nullopt);
    ASSERT_TRUE(waitRunning());
    QTest::qWait(3000);
    recording->pause();
    // The recorder goes away when its part has ended. A resume() before that would do nothing, and
    // waitRunning() would then time out.
    ASSERT_TRUE(X11Session::waitFor([&] { return !recording->recorder(); }, 10000));
    EXPECT_TRUE(recording->isPaused());
    later.show();
    FloatingWindow::orderFront(&later);
    recording->resume();
    ASSERT_TRUE(waitRunning());
    QTest::qWait(3000);
    // If the window were not on screen, finding none of its colour in the video would prove
    // nothing.
    ASSERT_TRUE(later.isVisible());
    recording->stop();
    ASSERT_TRUE(waitIdle());

    const QStringList left = files();
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    EXPECT_FALSE(left.front().startsWith('.'));
    const QString file = QDir(RecordingController::folder()).filePath(left.front());
    EXPECT_TRUE(messages.toasts.contains("Video saved")) << messages.toasts.join(" | ").toStdString();
    EXPECT_EQ(workspace.revealedFiles, QStringList { file });

    EXPECT_EQ(MediaProbe::codecs(file), QStringList({ "h264", "aac" }));
    ASSERT_EQ(partSeconds.size(), 2u);
    EXPECT_GT(partSeconds[0], 2.5);
    EXPECT_GT(partSeconds[1], 2.5);
    // The time spent paused must not be in the file: its length is that of the two parts together,
    // give or take 0.2 s.
    EXPECT_NEAR(MediaProbe::duration(file), partSeconds[0] + partSeconds[1], 0.2);
    EXPECT_GT(MediaProbe::meanVolume(file, 0.5, 2), -30);
    // Starts half a second into the second part, so the tone must have survived the join as well.
    EXPECT_GT(MediaProbe::meanVolume(file, partSeconds[0] + 0.5, 2), -30);

    // One frame from each part: with a first part of 3 s these are at 1.5 s and 4.5 s.
    for (const double at : { 1.5, partSeconds[0] + 1.5 }) {
        const QImage frame = MediaProbe::frameAt(file, at);
        ASSERT_FALSE(frame.isNull()) << at;
        x11().saveArtifact(frame, QString("recording-frame-%1").arg(int(at)));
        EXPECT_EQ(frame.size(), QSize(1440, 900));
        EXPECT_TRUE(near(frame.pixelColor(450, 400), red.color)) << frame.pixelColor(450, 400).name().toStdString();
        EXPECT_TRUE(near(frame.pixelColor(450, 300), Qt::white));
        EXPECT_EQ(countNear(frame, FakeToolbar::color), 0) << at;
        EXPECT_EQ(countNear(frame, QColor(0, 200, 255)), 0) << at;
    }
}

// The dark square of the countdown in the middle of the screen.
int countdownShare(const QImage& screen)
{
    const QRect middle(screen.width() / 2 - 60, screen.height() / 2 - 60, 120, 120);
    return countNear(screen.copy(middle), QColor(26, 26, 26), 30);
}

TEST_F(RecordingX11Test, ACountdownOnScreenComesFirstIsNotRecordedAndEscapeCancelsIt)
{
    Defaults::set(recordingCountdownKey, true);
    const auto restore = qScopeGuard([] { Defaults::set(recordingCountdownKey, false); });
    X11TestClient client = x11().startClient({ 0, 0, 1440, 900 }, Qt::white);
    const ScreenInfo screen = Screens::all().front();

    // Escape while it counts: nothing is recorded and nothing is left.
    recording->start(screen, false, {}, std::nullopt);
    ASSERT_TRUE(X11Session::waitFor([&] { return countdownShare(x11().screenshot()) > 1000; }))
        << "the countdown is on screen";
    x11().saveArtifact(x11().screenshot(), "countdown");
    x11().tapKey(x11().keycodeOf(0xff1b));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(X11Session::waitFor([&] { return countdownShare(x11().screenshot()) < 100; }));
    EXPECT_FALSE(recording->recorder());
    EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();

    // Left to run out: the part starts about three seconds later, without the countdown in it.
    QElapsedTimer clock;
    clock.start();
    recording->start(screen, false, {}, std::nullopt);
    ASSERT_TRUE(waitRunning());
    EXPECT_GE(clock.elapsed(), 2800);
    x11().saveArtifact(x11().screenshot(), "countdown-gone");
    QTest::qWait(1500);
    recording->stop();
    ASSERT_TRUE(waitIdle());
    const QStringList left = files();
    ASSERT_EQ(left.size(), 1);
    const QImage first = MediaProbe::frameAt(QDir(RecordingController::folder()).filePath(left.front()), 0);
    ASSERT_FALSE(first.isNull());
    x11().saveArtifact(first, "countdown-first-frame");
    EXPECT_LT(countdownShare(first), 100) << "at most the pointer, which the recording draws";
}

TEST_F(RecordingX11Test, WithClicksShownAPressIsARingInTheRecordingThatFades)
{
    Defaults::set(recordingClicksKey, true);
    const auto restore = qScopeGuard([] { Defaults::remove(recordingClicksKey); });
    X11TestClient client = x11().startClient({ 0, 0, 1440, 900 }, Qt::white);
    recording->start(Screens::all().front(), false, {}, std::nullopt);
    ASSERT_TRUE(waitRunning());
    QTest::qWait(1000);
    x11().click(700, 450);
    QTest::qWait(1500);
    recording->stop();
    ASSERT_TRUE(waitIdle());
    const QStringList left = files();
    ASSERT_EQ(left.size(), 1);
    const QString file = QDir(RecordingController::folder()).filePath(left.front());

    // The ring's yellow round the place of the click, in every frame of the file in order:
    // none before it, then in the frames that follow it, and none in a frame after those
    // (it fades within half a second).
    QTemporaryDir frames;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
        { "-v", "error", "-i", file, "-vf", "crop=120:120:640:390", "-fps_mode", "passthrough",
            frames.filePath("%04d.png") });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    std::vector<int> seen;
    for (const QString& name : QDir(frames.path()).entryList({ "*.png" }, QDir::Files, QDir::Name))
        seen.push_back(countNear(QImage(frames.filePath(name)), QColor(255, 196, 0), 50));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0) << "before the click";
    const auto shown = std::find_if(seen.begin(), seen.end(), [](int count) { return count > 20; });
    ASSERT_NE(shown, seen.end()) << "a ring round the click";
    EXPECT_NE(std::find(shown, seen.end(), 0), seen.end()) << "a frame without it after the ring";
}

// The laser pointer is drawn on the overlay, which recordings hold: its trail
// is in the frames while the mouse sweeps, and gone from the last ones, where
// only the dot is left at the resting pointer.
TEST_F(RecordingX11Test, TheLaserPointerIsRecordedAndItsTrailFadesFromTheFrames)
{
    X11TestClient client = x11().startClient({ 0, 0, 1440, 900 }, Qt::white);
    memo->rebuildOverlays();
    ASSERT_TRUE(
        X11Session::waitFor([&] { return !memo->overlays().empty() && memo->overlays().front()->isVisible(); }));
    x11().moveMouse(300, 450);
    memo->choose(Tool::laser);
    ASSERT_TRUE(memo->active());
    recording->start(Screens::all().front(), false, {}, std::nullopt);
    ASSERT_TRUE(waitRunning());
    QTest::qWait(1000);
    for (int x = 300; x <= 900; x += 10) {
        x11().moveMouse(x, 450);
        QTest::qWait(8);
    }
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays().front()->canvas()->laser().isShown(); }));
    QTest::qWait(2500);
    recording->stop();
    ASSERT_TRUE(waitIdle());
    const QStringList left = files();
    ASSERT_EQ(left.size(), 1);
    const QString file = QDir(RecordingController::folder()).filePath(left.front());

    // The strip the mouse swept, frame by frame: the trail's red over the
    // middle of the sweep, and the dot's where the pointer rests.
    QTemporaryDir frames;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
        { "-v", "error", "-i", file, "-vf", "crop=700:40:250:430", "-fps_mode", "passthrough",
            frames.filePath("%04d.png") });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    const auto laserRed = [](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() > 200 && c.green() < 150 && c.blue() < 150 ? 1 : 0;
            }
        }
        return count;
    };
    const QRect trail(200, 0, 250, 40); // the screen's x 450 to 700
    const QRect dot(630, 0, 40, 40); // round x 900
    int framesWithTrail = 0;
    QImage last;
    for (const QString& name : QDir(frames.path()).entryList({ "*.png" }, QDir::Files, QDir::Name)) {
        last = QImage(frames.filePath(name));
        if (laserRed(last, trail) > 50) {
            if (++framesWithTrail == 1)
                x11().saveArtifact(last, "recording-laser-trail");
        }
    }
    ASSERT_FALSE(last.isNull());
    x11().saveArtifact(last, "recording-laser-rested");
    EXPECT_GT(framesWithTrail, 0) << "the trail in the recording";
    EXPECT_EQ(laserRed(last, trail), 0) << "faded from the last frame";
    EXPECT_GT(laserRed(last, dot), 30) << "the dot where the pointer rests";
}

TEST_F(RecordingX11Test, AnOddSizedAreaIsRecordedWholeAndItsFrameIsLeftOut)
{
    X11TestClient client = x11().startClient({ 0, 0, 1440, 900 }, Qt::white);
    const ScreenInfo screen = Screens::all().front();
    // y-up points: 301 x 201 points at scale 1 record 301 x 201 pixels, no column or row lost.
    recording->start(screen, false, {}, QRectF(100.5, 300, 301, 201));
    ASSERT_TRUE(waitRunning());
    ASSERT_EQ(recording->excluded().size(), 1u); // the region frame
    EXPECT_EQ(recording->sourceRect(), QRectF(100.5, 900 - 501, 301, 201));
    QTest::qWait(1500);
    recording->stop();
    ASSERT_TRUE(waitIdle());
    const QStringList left = files();
    ASSERT_EQ(left.size(), 1);
    const QString file = QDir(RecordingController::folder()).filePath(left.front());
    EXPECT_EQ(MediaProbe::videoSize(file), QSize(301, 201));
    const QImage frame = MediaProbe::frameAt(file, 0.5);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(countNear(frame, QColor(255, 0, 0), 60), 0); // no dashed red outline
}

TEST_F(RecordingX11Test, WithoutASoundServerTheVideoIsRecordedAndTheUserToldOnce)
{
    qputenv("PULSE_SERVER", "unix:/nonexistent/quillmere-test");
    recording->start(Screens::all().front(), false, {}, std::nullopt);
    ASSERT_TRUE(waitRunning());
    QTest::qWait(1500);
    recording->pause();
    ASSERT_TRUE(X11Session::waitFor([&] { return !recording->recorder(); }, 10000));
    recording->resume();
    ASSERT_TRUE(waitRunning());
    QTest::qWait(1500);
    recording->stop();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(messages.toasts.count("No sound server found: recording without sound"), 1);
    const QStringList left = files();
    ASSERT_EQ(left.size(), 1);
    const QString file = QDir(RecordingController::folder()).filePath(left.front());
    EXPECT_EQ(MediaProbe::codecs(file), QStringList { "h264" });
    // A still screen sends a picture a second: each part still lasts until it was paused or
    // stopped, and the video as long as its parts together (within a frame).
    ASSERT_EQ(partSeconds.size(), 2u);
    EXPECT_GE(partSeconds[0], 1.4);
    EXPECT_GE(partSeconds[1], 1.4);
    EXPECT_NEAR(MediaProbe::duration(file), partSeconds[0] + partSeconds[1], 1.0 / 30);
}

TEST_F(RecordingX11Test, ASoundServerThatDiesLeavesThePictureGoingAndTheNextPartHasSoundAgain)
{
    sound->playTone(440, 60);
    QTest::qWait(1000); // the null sink's first burst is over
    recording->start(Screens::all().front(), false, {}, std::nullopt);
    ASSERT_TRUE(waitRunning());
    QTest::qWait(2000);
    sound->killServer();
    ASSERT_TRUE(X11Session::waitFor(
        [&] { return messages.toasts.contains("The computer sound stopped: the rest has no computer sound"); }, 10000))
        << messages.toasts.join(" | ").toStdString();
    // The part goes on: the recording runs and its file keeps growing.
    const QString part = recording->segments().back();
    const qint64 before = QFileInfo(part).size();
    QTest::qWait(2500);
    EXPECT_GT(QFileInfo(part).size(), before + 1000);
    EXPECT_TRUE(recording->isRecording() && !recording->isPaused());
    EXPECT_TRUE(messages.alertTitles.isEmpty()) << messages.alertTitles.join(" | ").toStdString();

    sound->startServer();
    sound->playTone(440, 60);
    recording->pause();
    ASSERT_TRUE(X11Session::waitFor([&] { return !recording->recorder(); }, 10000));
    recording->resume();
    ASSERT_TRUE(waitRunning());
    QTest::qWait(2500);
    recording->stop();
    ASSERT_TRUE(waitIdle());

    const QStringList left = files();
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    const QString file = QDir(RecordingController::folder()).filePath(left.front());
    ASSERT_EQ(partSeconds.size(), 2u);
    EXPECT_GT(partSeconds[0], 4.0); // the picture went on after the sound stopped
    EXPECT_EQ(MediaProbe::codecs(file), QStringList({ "h264", "aac" }));
    EXPECT_GT(MediaProbe::toneVolume(file, 440, 0.5, 1), -30);
    EXPECT_LT(MediaProbe::meanVolume(file, partSeconds[0] - 1.5, 1), -60); // silence after the server died
    EXPECT_GT(MediaProbe::toneVolume(file, 440, partSeconds[0] + 0.5, 1.5), -30);
}

TEST_F(RecordingX11Test, AnUnpluggedMicrophoneLeavesTheComputerSoundAndTheUserIsTold)
{
    sound->plugMicrophone(660);
    sound->playTone(440, 60);
    QTest::qWait(1000);
    recording->start(Screens::all().front(), true, {}, std::nullopt);
    ASSERT_TRUE(waitRunning());
    QTest::qWait(2500);
    sound->unplugMicrophone();
    ASSERT_TRUE(X11Session::waitFor(
        [&] { return messages.toasts.contains("The microphone stopped: the rest has no voice"); }, 10000))
        << messages.toasts.join(" | ").toStdString();
    QTest::qWait(2500);
    EXPECT_TRUE(recording->isRecording() && !recording->isPaused());
    recording->stop();
    ASSERT_TRUE(waitIdle());
    sound->pactl({ "set-default-source", "test.monitor" });

    const QStringList left = files();
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    const QString file = QDir(RecordingController::folder()).filePath(left.front());
    const double length = MediaProbe::duration(file);
    EXPECT_GT(length, 4.5);
    EXPECT_GT(MediaProbe::toneVolume(file, 660, 0.5, 1.5), -30); // the voice while it was there
    EXPECT_GT(MediaProbe::toneVolume(file, 440, 0.5, 1.5), -30);
    // After the unplugging: the computer's sound, and no voice.
    EXPECT_LT(MediaProbe::toneVolume(file, 660, length - 1.8, 1.5), -50);
    EXPECT_GT(MediaProbe::toneVolume(file, 440, length - 1.8, 1.5), -30);
    EXPECT_TRUE(messages.alertTitles.isEmpty()) << messages.alertTitles.join(" | ").toStdString();
}

TEST_F(RecordingX11Test, APartWhoseProcessIsKilledStillReads)
{
    // Something that changes all the time, so pictures come at the full rate.
    QWidget moving;
    moving.setGeometry(100, 100, 400, 300);
    QTimer repaint;
    int shade = 0;
    QObject::connect(&repaint, &QTimer::timeout, &moving, [&] {
        // Runs 0, 16, up to 240 and back to 0, so two repaints in a row never have the same
        // colour.
        shade = (shade + 16) % 256;
        moving.setStyleSheet(QString("background: rgb(%1, 80, 80)").arg(shade));
    });
    moving.show();
    repaint.start(40);
    QTemporaryDir folder;
    const QString file = folder.filePath("killed.mp4");
    ChildProcess writer({ QUILLMERE_PART_RECORDER, file }, folder.filePath("part-recorder.log"));
    // The process needs time to start, so the three seconds count from the moment its file exists.
    ASSERT_TRUE(X11Session::waitFor([&] { return QFile::exists(file); }, 10000));
    QTest::qWait(3000);
    // SIGKILL cannot be caught, so the recorder gets no chance to close the file. What is read
    // below is what it had written by then.
    kill(writer.pid(), SIGKILL);
    writer.wait(5000);
    // Less than the 3 s waited, which leaves room for a last stretch that had not reached the
    // file.
    EXPECT_GE(MediaProbe::duration(file), 2.0);
    EXPECT_TRUE(MediaProbe::codecs(file).contains("h264"));
    EXPECT_FALSE(MediaProbe::frameAt(file, 1.5).isNull());
}

TEST_F(RecordingX11Test, APartOfAStillScreenWhoseProcessIsKilledStillReadsToAboutItsLastSecond)
{
    // Nothing changes: the encoder, which holds pictures back, gets the last one again and again.
    QWidget still;
    still.setGeometry(100, 100, 400, 300);
    still.setStyleSheet("background: rgb(200, 80, 80)");
    still.show();
    QTemporaryDir folder;
    const QString file = folder.filePath("killed.mp4");
    ChildProcess writer({ QUILLMERE_PART_RECORDER, file }, folder.filePath("part-recorder.log"));
    ASSERT_TRUE(X11Session::waitFor([&] { return QFile::exists(file); }, 10000));
    QTest::qWait(4000);
    kill(writer.pid(), SIGKILL);
    writer.wait(5000);
    EXPECT_GE(MediaProbe::duration(file), 2.5);
    EXPECT_FALSE(MediaProbe::frameAt(file, 2).isNull());
}

TEST_F(RecordingX11Test, AnAreaOffTheDisplayIsRefusedAndNothingIsLeft)
{
    // The region lies far outside the 1440x900 screen, so no pixels are left to record.
    recording->start(Screens::all().front(), false, {}, QRectF(5000, 5000, 100, 100));
    ASSERT_TRUE(X11Session::waitFor([&] { return !messages.alertTitles.isEmpty(); }, 10000));
    EXPECT_EQ(messages.alertTitles, QStringList { "Could not start recording" });
    EXPECT_EQ(messages.alertTexts, QStringList { "No display found." });
    EXPECT_FALSE(recording->isRecording());
    EXPECT_FALSE(recording->finalFile());
    // The list includes hidden files, so this also rules out a part left by the refused start.
    EXPECT_TRUE(files().isEmpty());
}

// A patch of noise drawn anew every 40 ms: pictures that do not compress,
// so a part grows by about half a megabyte a second.
class Noise : public QWidget {
public:
    explicit Noise(const QRect& geometry)
    {
        setGeometry(geometry);
        connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
        m_timer.start(40);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage noise(size(), QImage::Format_RGB32);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.bits()), noise.sizeInBytes() / 4);
        QPainter(this).drawImage(0, 0, noise);
    }

private:
    QTimer m_timer;
};

TEST_F(RecordingX11Test, AFullDiskStopsTheRecordingAndKeepsWhatPlays)
{
    struct Case {
        const char* name;
        qint64 free;
        bool saved;
    };
    const Case cases[] = {
        { "room for a few fragments", 1500 * 1024, true },
        { "room for the header only", 12 * 1024, false },
    };
    X11TestClient client = x11().startClient({ 0, 0, 1440, 900 }, Qt::white);
    Noise noise({ 100, 100, 160, 120 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages = FakeMessages();
        SmallDisk disk(RecordingController::folder(), 16 * 1024 * 1024);
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason().toStdString();
        ASSERT_TRUE(disk.leaveFree(c.free));
        recording->start(Screens::all().front(), false, {}, std::nullopt);
        // The recording stops by itself and the user is told, never "Video saved".
        ASSERT_TRUE(X11Session::waitFor([&] { return !messages.alertTitles.isEmpty(); }, 30000));
        EXPECT_FALSE(recording->isRecording());
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(messages.alertTitles, QStringList { "Recording stopped" });
        EXPECT_FALSE(messages.toasts.contains("Video saved"));
        QStringList kept = files().filter(QRegularExpression("^[^.].*\\.mp4$"));
        const QString text = messages.alertTexts.value(0);
        EXPECT_TRUE(text.startsWith("The disk is full. The recording stopped at ")) << text.toStdString();
        if (c.saved) {
            ASSERT_EQ(kept.size(), 1) << files().join(", ").toStdString();
            EXPECT_TRUE(text.endsWith("and was saved as " + kept.front() + ".")) << text.toStdString();
            const QString file = QDir(RecordingController::folder()).filePath(kept.front());
            EXPECT_EQ(MediaProbe::decodeErrors(file), QString());
            EXPECT_GE(MediaProbe::duration(file), 0.9);
        } else {
            EXPECT_TRUE(kept.isEmpty()) << kept.join(", ").toStdString();
            EXPECT_TRUE(text.endsWith("and could not be saved.")) << text.toStdString();
        }
    }
}

TEST_F(RecordingX11Test, LinksPlantedAtTheRecordingsNamesAreLeftAlone)
{
    X11TestClient client = x11().startClient({ 0, 0, 1440, 900 }, Qt::white);
    QTemporaryDir outside;
    QDir().mkpath(RecordingController::folder());
    // The names a recording started now would take: its first part and the video itself.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList planted;
    for (int second = 0; second < 3; ++second) {
        const QString finalName = RecordingPlan::finalName(now.addSecs(second));
        planted << finalName << RecordingPlan::partName(finalName, 1);
    }
    for (const QString& name : planted)
        ASSERT_TRUE(QFile::link(outside.filePath(name), QDir(RecordingController::folder()).filePath(name)));
    recording->start(Screens::all().front(), false, {}, std::nullopt);
    ASSERT_TRUE(waitRunning());
    QTest::qWait(1500);
    recording->stop();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(messages.toasts.contains("Video saved"));
    ASSERT_EQ(workspace.revealedFiles.size(), 1);
    const QFileInfo saved(workspace.revealedFiles.front());
    EXPECT_TRUE(saved.fileName().endsWith("-2.mp4")) << saved.fileName().toStdString();
    EXPECT_FALSE(saved.isSymLink());
    EXPECT_EQ(MediaProbe::decodeErrors(saved.filePath()), QString());
    EXPECT_TRUE(QDir(outside.path()).isEmpty()) << "nothing made outside the folder";
    for (const QString& name : planted)
        EXPECT_TRUE(QFileInfo(QDir(RecordingController::folder()).filePath(name)).isSymLink()) << name.toStdString();
}

} // namespace
