// SPDX-License-Identifier: GPL-3.0-or-later
// The recording controller's rules with a fake part recorder, a fake join and
// a clock the test moves.

#include "recording/RecordingController.h"

#include "capture/RegionFrame.h"
#include "formats/TemporaryFiles.h"
#include "memo/MemoController.h"
#include "platform/Screens.h"
#include "shell/Language.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/FakeRecorder.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class RecordingControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        setKorean(false);
        QDir(RecordingController::folder()).removeRecursively();
        memo = std::make_unique<MemoController>(permissions, messages);
        RecordingController::Services services {
            .makeRecorder =
                [this] {
                    auto made = std::make_unique<FakeRecorder>();
                    recorders.push_back(made.get());
                    return made;
                },
            .canRecord = [this] { return canRecord; },
            .displayID = [](const ScreenInfo&) { return std::optional<quint32>(7); },
            .join =
                [this](const std::vector<QString>& parts, const QString& to) {
                    while (holdJoin)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    joins.push_back(parts);
                    if (joinOutcome == WriteOutcome::written) {
                        QFile file(to);
                        EXPECT_TRUE(file.open(QIODevice::NewOnly));
                    }
                    return joinOutcome.load();
                },
            .now = [] { return QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9)); },
            .seconds = [this] { return clock; },
        };
        recording = std::make_unique<RecordingController>(*memo, permissions, messages, workspace, services);
        recording->setOnTick([this](const std::optional<QString>& label) { ticks.push_back(label); });
        screen = ScreenInfo {
            .id = "TEST", .frame = { 0, 0, 1440, 900 }, .visibleFrame = { 0, 0, 1440, 900 }, .scale = 2
        };
    }

    void TearDown() override
    {
        // ticks, recorders and joins are declared after the controller and would be destroyed
        // before it. Dropping it here ends its callbacks into the fixture while those fields still
        // exist.
        recording.reset();
        RegionFrame::hide();
    }

    // Lets the queued tasks run.
    static void settle() { QTest::qWait(20); }

    // The recorder made last. At least one must exist, since back() on an empty vector is
    // undefined.
    FakeRecorder& current() { return *recorders.back(); }

    // A recording whose first part runs.
    void startRunning(bool microphone = false, const std::optional<QRectF>& region = std::nullopt)
    {
        recording->start(screen, microphone, { 11, 12 }, region);
        settle();
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_FALSE(recorders.empty());
        current().answer();
        settle();
        ASSERT_TRUE(recording->isRecording());
        ASSERT_FALSE(recording->isPaused());
    }

    // Pauses and lets the part end.
    void pauseAndEnd()
    {
        recording->pause();
        // The stop request is queued and has to reach the recorder before the part reports its
        // end.
        settle();
        current().finish();
        settle();
    }

    static QString inFolder(const QString& name) { return QDir(RecordingController::folder()).filePath(name); }

    FakePermissions permissions;
    FakeMessages messages;
    FakeWorkspace workspace;
    std::unique_ptr<MemoController> memo;
    std::unique_ptr<RecordingController> recording;
    std::vector<FakeRecorder*> recorders;
    std::vector<std::vector<QString>> joins;
    std::vector<std::optional<QString>> ticks;
    ScreenInfo screen;
    double clock = 100;
    bool canRecord = true;
    std::atomic<WriteOutcome> joinOutcome = WriteOutcome::written;
    std::atomic<bool> holdJoin = false;
};

const QString finalName = "Quillmere 2025-03-01 14-05-09.mp4";
// Numbers start at 1, and the leading dot hides a part from ordinary listings on Unix.
QString partName(int n)
{
    return QString(".Quillmere 2025-03-01 14-05-09-part%1.mp4").arg(n);
}

TEST_F(RecordingControllerTest, PartsAreNumberedBySuccessfulStarts)
{
    recording->start(screen, false, { 11 }, std::nullopt);
    EXPECT_TRUE(recording->isRecording());
    EXPECT_TRUE(recording->isPaused()); // waiting for the first part
    settle();
    // No part has answered yet, so there is no running time to show.
    EXPECT_FALSE(recording->timerRunning());
    ASSERT_EQ(recorders.size(), 1u);
    EXPECT_EQ(current().request.file, inFolder(partName(1)));
    EXPECT_EQ(current().request.displayID, 7u);
    EXPECT_EQ(current().request.scale, 2);
    EXPECT_EQ(current().request.excludedWindows, std::vector<quint32> { 11 });
    // A first part that cannot start abandons the recording.
    current().answer(QString("no display"));
    settle();
    EXPECT_FALSE(recording->isRecording());
    EXPECT_EQ(messages.alertTitles, QStringList { "Could not start recording" });

    startRunning();
    // The failed start used up no number, and the fixed time gives the same name, so this is part
    // 1 again.
    EXPECT_EQ(current().request.file, inFolder(partName(1)));
    EXPECT_TRUE(recording->timerRunning());
    pauseAndEnd();
    recording->resume();
    settle();
    EXPECT_EQ(current().request.file, inFolder(partName(2)));
    // A later part that cannot start leaves the recording paused with its parts,
    // and does not use up a number.
    current().answer(QString("busy"));
    settle();
    EXPECT_TRUE(recording->isPaused());
    EXPECT_EQ(recording->segments(), std::vector<QString> { inFolder(partName(1)) });
    recording->resume();
    settle();
    EXPECT_EQ(current().request.file, inFolder(partName(2)));
}

TEST_F(RecordingControllerTest, ResumeBeforeThePausedPartEndedDoesNothing)
{
    startRunning();
    recording->pause();
    settle();
    EXPECT_EQ(current().stops, 1);
    recording->resume(); // within the grace period
    settle();
    // No second recorder: the first part was told to stop but has not reported its end. The same
    // call works once finish() has run.
    EXPECT_EQ(recorders.size(), 1u);
    current().finish();
    settle();
    recording->resume();
    settle();
    EXPECT_EQ(recorders.size(), 2u);
}

TEST_F(RecordingControllerTest, StopWhileRunningWaitsForTheLastPartThenJoins)
{
    startRunning();
    pauseAndEnd();
    recording->resume();
    settle();
    current().answer();
    settle();
    // Drops the labels so far, so the single empty one expected below must come from stop()
    // itself.
    ticks.clear();
    recording->stop();
    EXPECT_FALSE(recording->isRecording());
    EXPECT_EQ(ticks, std::vector<std::optional<QString>> { std::nullopt });
    EXPECT_EQ(messages.toasts.back(), "Saving video…");
    settle();
    EXPECT_EQ(current().stops, 1);
    // The last part has been told to stop but its file is not complete, so joining now would be
    // too early.
    EXPECT_TRUE(joins.empty());
    current().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recording->finishing(); }, 5000));
    ASSERT_EQ(joins.size(), 1u);
    // The parts must arrive in the order they were recorded, and they are deleted once the join
    // has succeeded.
    EXPECT_EQ(joins.front(), std::vector<QString>({ inFolder(partName(1)), inFolder(partName(2)) }));
    EXPECT_FALSE(QFile::exists(inFolder(partName(1))));
    EXPECT_FALSE(QFile::exists(inFolder(partName(2))));
    EXPECT_EQ(messages.toasts.back(), "Video saved");
    EXPECT_EQ(workspace.revealedFiles, QStringList { inFolder(finalName) });
    EXPECT_FALSE(recording->finalFile());
    EXPECT_EQ(ticks.back(), std::nullopt);
}

TEST_F(RecordingControllerTest, StopWhilePausedJoinsAtOnceAndOnePartIsRenamed)
{
    startRunning();
    pauseAndEnd();
    recording->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recording->finishing(); }, 5000));
    // A single part already is the whole video, so it is renamed to the final name and the join
    // service is not called.
    EXPECT_TRUE(joins.empty());
    EXPECT_TRUE(QFile::exists(inFolder(finalName)));
    EXPECT_FALSE(QFile::exists(inFolder(partName(1))));
    EXPECT_EQ(messages.toasts.back(), "Video saved");
}

TEST_F(RecordingControllerTest, StopWhileThePartIsStartingStopsItOnceItRuns)
{
    recording->start(screen, false, {}, std::nullopt);
    settle();
    recording->stop();
    settle();
    // The start is still unanswered, so there is nothing to stop yet. The controller has to
    // remember the request and pass it on when the part runs.
    EXPECT_TRUE(recording->finishing());
    current().answer();
    settle();
    EXPECT_EQ(current().stops, 1);
    current().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recording->finishing(); }, 5000));
    EXPECT_FALSE(recording->finalFile());
    EXPECT_TRUE(QFile::exists(inFolder(finalName)));
}

TEST_F(RecordingControllerTest, ARunningPartThatFailsLeavesTheRecordingPaused)
{
    startRunning();
    // A failing finish() leaves the file that answer() wrote, so it is removed by hand to play a
    // part that left nothing behind.
    QFile::remove(current().request.file);
    current().finish(QString("display gone"));
    settle();
    EXPECT_TRUE(recording->isPaused());
    EXPECT_TRUE(recording->segments().empty()); // its file is gone
    EXPECT_EQ(messages.alertTitles, QStringList { "Recording stopped" });
    recording->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recording->finishing(); }, 5000));
    EXPECT_EQ(messages.toasts.back(), "Saving video…"); // nothing else: there is no file
    EXPECT_FALSE(QFile::exists(inFolder(finalName)));
}

TEST_F(RecordingControllerTest, AFailedJoinKeepsThePartsAndNamesTheirFolder)
{
    joinOutcome = WriteOutcome::failed;
    startRunning();
    pauseAndEnd();
    recording->resume();
    settle();
    current().answer();
    settle();
    recording->stop();
    settle();
    current().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recording->finishing(); }, 5000));
    EXPECT_EQ(messages.alertTitles, QStringList { "Could not join the video" });
    EXPECT_TRUE(QFile::exists(inFolder(partName(1))));
    EXPECT_TRUE(QFile::exists(inFolder(partName(2))));
    EXPECT_FALSE(recording->isRecording());
}

// The parts that recordings cut off by a crash left behind.
class UnfinishedRecordings : public RecordingControllerTest {
protected:
    static QString plant(const QString& name, const QByteArray& data = "part")
    {
        QDir().mkpath(RecordingController::folder());
        QFile file(inFolder(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(data);
        return inFolder(name);
    }
    static bool there(const QString& name)
    {
        return QFileInfo(inFolder(name)).exists() || QFileInfo(inFolder(name)).isSymLink();
    }
};

TEST_F(UnfinishedRecordings, AreJoinedInOrderUnderTheirFreeNameUnlessSomeoneHoldsTheirParts)
{
    const QString a = ".Quillmere 2027-01-02 10-00-00";
    const QString b = ".Quillmere 2027-01-02 11-00-00";
    const QString c = ".Quillmere 2027-01-02 12-00-00";
    const QStringList aParts = { plant(a + "-part2.mp4"), plant(a + "-part10.mp4"), plant(a + "-part1.mp4") };
    plant(a + "-joining.mp4", "cut short");
    plant(b + "-part1.mp4");
    plant("Quillmere 2027-01-02 11-00-00.mp4", "an earlier video of that name");
    // A recording still being written: its recorder holds its part.
    const FileLock recorder = FileLock::tryLock(plant(c + "-part1.mp4"));
    ASSERT_TRUE(recorder.held());
    plant(c + "-joining.mp4", "being joined");
    // A link at a part's name is nobody's part.
    QTemporaryDir outside;
    QFile victim(outside.filePath("victim.mp4"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("someone else's");
    victim.close();
    ASSERT_TRUE(QFile::link(victim.fileName(), inFolder(".Quillmere 2027-01-02 13-00-00-part1.mp4")));

    recording->recoverUnfinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.toasts.isEmpty(); }, 5000));
    EXPECT_EQ(messages.toasts, QStringList { "Recovered 2 interrupted recordings" });
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[0], (std::vector<QString> { aParts[2], aParts[0], aParts[1] }));
    EXPECT_EQ(joins[1], std::vector<QString> { inFolder(b + "-part1.mp4") });
    const QStringList left
        = QDir(RecordingController::folder())
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left,
        (QStringList { ".Quillmere 2027-01-02 12-00-00-joining.mp4", ".Quillmere 2027-01-02 12-00-00-part1.mp4",
            ".Quillmere 2027-01-02 13-00-00-part1.mp4", "Quillmere 2027-01-02 10-00-00.mp4",
            "Quillmere 2027-01-02 11-00-00-2.mp4", "Quillmere 2027-01-02 11-00-00.mp4" }));
    QFile earlier(inFolder("Quillmere 2027-01-02 11-00-00.mp4"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "an earlier video of that name");
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "someone else's");
}

TEST_F(UnfinishedRecordings, AFailedJoinKeepsThePartsAndSaysWhere)
{
    joinOutcome = WriteOutcome::failed;
    plant(".Quillmere 2027-01-02 10-00-00-part1.mp4");
    recording->recoverUnfinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.toasts.isEmpty(); }, 5000));
    EXPECT_TRUE(messages.toasts.front().startsWith(
        "The parts of a recording that could not be recovered are kept (hidden) in "))
        << messages.toasts.front().toStdString();
    EXPECT_TRUE(there(".Quillmere 2027-01-02 10-00-00-part1.mp4"));
    EXPECT_FALSE(there("Quillmere 2027-01-02 10-00-00.mp4"));
}

TEST_F(RecordingControllerTest, AJoinWaitsForAPartItsRecorderIsStillClosing)
{
    startRunning();
    pauseAndEnd();
    recording->resume();
    settle();
    current().answer();
    settle();
    // The last part's end was reported at the end of the grace period, but its file is still written.
    std::optional<FileLock> stillWriting = FileLock::tryLock(inFolder(partName(2)));
    ASSERT_TRUE(stillWriting->held());
    recording->stop();
    settle();
    current().finish();
    QTest::qWait(300);
    EXPECT_TRUE(joins.empty());
    stillWriting.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recording->finishing(); }, 5000));
    EXPECT_EQ(joins.size(), 1u);
    EXPECT_EQ(messages.toasts.back(), "Video saved");
}

TEST_F(RecordingControllerTest, TakenNamesMoveOnAndNoPlantedLinkIsFollowed)
{
    QTemporaryDir outside;
    QDir().mkpath(RecordingController::folder());
    const QStringList planted { partName(1), finalName, ".Quillmere 2025-03-01 14-05-09-joining.mp4" };
    for (const QString& name : planted)
        ASSERT_TRUE(QFile::link(outside.filePath(name), inFolder(name)));
    startRunning();
    EXPECT_EQ(current().request.file, inFolder(partName(2)));
    pauseAndEnd();
    recording->resume();
    settle();
    EXPECT_EQ(current().request.file, inFolder(partName(3)));
    current().answer();
    settle();
    recording->stop();
    settle();
    current().finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recording->finishing(); }, 5000));

    const QString saved = inFolder("Quillmere 2025-03-01 14-05-09-2.mp4");
    EXPECT_EQ(workspace.revealedFiles, QStringList { saved });
    EXPECT_TRUE(QFileInfo(saved).isFile() && !QFileInfo(saved).isSymLink());
    EXPECT_TRUE(QDir(outside.path()).isEmpty()) << "nothing is written through a link";
    for (const QString& name : planted)
        EXPECT_EQ(QFileInfo(inFolder(name)).symLinkTarget(), outside.filePath(name)) << name.toStdString();
}

TEST_F(RecordingControllerTest, AFullDiskStopsTheRecordingAndSaysWhatWasKept)
{
    struct Case {
        const char* name;
        bool secondPart; // the disk fills in a second part
        bool kept; // the failing part keeps whole fragments
        WriteOutcome join;
        QString says;
    };
    const Case cases[] = {
        { "one part kept", false, true, WriteOutcome::written,
            "The disk is full. The recording stopped at 00:05 and was saved as " + finalName + "." },
        { "nothing left", false, false, WriteOutcome::written,
            "The disk is full. The recording stopped at 00:05 and could not be saved." },
        { "parts not joined", true, true, WriteOutcome::diskFull,
            "The disk is full. The recording stopped at 00:05; its parts could not be joined and are kept (hidden) "
            "in " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        joinOutcome = c.join;
        messages = FakeMessages();
        startRunning();
        if (c.secondPart) {
            clock += 2;
            pauseAndEnd();
            recording->resume();
            settle();
            current().answer();
            settle();
            clock += 3;
        } else {
            clock += 5.2;
        }
        current().failWriting("The disk is full.", c.kept);
        EXPECT_FALSE(recording->isRecording()) << "the recording stops at once";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recording->finishing(); }, 5000));
        EXPECT_FALSE(recording->finalFile());
        EXPECT_FALSE(messages.toasts.contains("Video saved"));
        ASSERT_EQ(messages.alertTitles, QStringList { "Recording stopped" });
        EXPECT_TRUE(messages.alertTexts.front().startsWith(c.says)) << messages.alertTexts.front().toStdString();
        EXPECT_EQ(QFile::exists(inFolder(finalName)), c.kept && c.join == WriteOutcome::written);
        EXPECT_EQ(QFile::exists(inFolder(partName(1))), c.join != WriteOutcome::written);
        QDir(RecordingController::folder()).removeRecursively();
    }
}

TEST_F(RecordingControllerTest, WhenFinishedWaitsForTheJoinHowEverLongItTakes)
{
    bool told = false;
    recording->whenFinished([&] { told = true; });
    EXPECT_TRUE(told) << "nothing to finish: at once";

    holdJoin = true;
    startRunning();
    pauseAndEnd();
    recording->resume();
    settle();
    current().answer();
    settle();
    recording->stop();
    settle();
    current().finish();
    told = false;
    recording->whenFinished([&] {
        told = true;
        EXPECT_EQ(messages.toasts.back(), "Video saved") << "after the user was told";
        EXPECT_FALSE(recording->finishing());
    });
    // The join has no deadline of its own: however long it copies, the
    // waiting goes on (a stand-in for a long recording's join).
    QTest::qWait(600);
    EXPECT_FALSE(told);
    EXPECT_TRUE(recording->finishing());
    holdJoin = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return told; }, 5000));
    EXPECT_TRUE(QFile::exists(inFolder(finalName)));
}

TEST_F(RecordingControllerTest, RunningTimeTexts)
{
    startRunning();
    clock += 65.4;
    recording->tick();
    EXPECT_EQ(ticks.back(), QString("01:05"));
    pauseAndEnd();
    EXPECT_EQ(ticks.back(), QString("Paused 01:05"));
    // Time that passes during a pause must not count, neither in this label nor after the resume.
    clock += 30;
    recording->tick(); // frozen while paused
    EXPECT_EQ(ticks.back(), QString("Paused 01:05"));
    setKorean(true);
    recording->tick();
    EXPECT_EQ(ticks.back(), QString("정지 01:05"));
    setKorean(false);
    recording->resume();
    settle();
    current().answer();
    settle();
    // 6000 s on top of the 65.4 s before the pause make 6065.4 s, which is 101 minutes and 5
    // seconds: minutes do not turn into hours.
    clock += 100 * 60;
    recording->tick();
    EXPECT_EQ(ticks.back(), QString("101:05"));
}

TEST_F(RecordingControllerTest, MicrophoneRegionAndGuards)
{
    permissions.states[Permission::microphone] = false;
    startRunning(true, QRectF(100, 300, 200, 100));
    EXPECT_EQ(messages.toasts, QStringList { "No microphone permission: computer sound only" });
    EXPECT_FALSE(current().request.microphone);
    // The region comes in with y counted from the bottom of the 900-point screen and goes out
    // counted from the top: 900 - 300 - 100 = 500. It stays in points although the scale is 2.
    EXPECT_EQ(current().request.region, QRectF(100, 500, 200, 100));
    ASSERT_TRUE(RegionFrame::window());
    // A second start while recording does nothing.
    recording->start(screen, false, {}, std::nullopt);
    settle();
    EXPECT_EQ(recorders.size(), 1u);
    pauseAndEnd();
    recording->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recording->finishing(); }, 5000));
    // Either outcome will do: the frame's window is gone, or it exists but is hidden.
    EXPECT_FALSE(RegionFrame::window() && RegionFrame::window()->isVisible());
}

TEST_F(RecordingControllerTest, ADisplayThatCannotBeRecordedIsExplained)
{
    canRecord = false;
    recording->start(screen, false, {}, std::nullopt);
    settle();
    EXPECT_EQ(messages.alertTitles, QStringList { "Screen recording is not available" });
    EXPECT_FALSE(recording->isRecording());
    // The refusal must come before a recorder is made.
    EXPECT_TRUE(recorders.empty());
}

} // namespace
