// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings on a private PipeWire server (pipewire-pulse and wireplumber on a
// D-Bus session of their own) and a private X server: the computer sound holds
// the other programs' playback and not what this process plays itself.

#include "memo/MemoController.h"
#include "platform/Screens.h"
#include "recording/RecordingController.h"
#include "shell/Language.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/FakeWorkspace.h"
#include "support/MediaProbe.h"
#include "support/PrivateSound.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QAudioOutput>
#include <QDir>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class RecordingPipeWireTest : public testing::Test {
protected:
    static void SetUpTestSuite() { sound = std::make_unique<PrivateSound>(PrivateSound::Server::pipeWire); }
    static void TearDownTestSuite() { sound.reset(); }

    void SetUp() override
    {
        setKorean(false);
        QDir(RecordingController::folder()).removeRecursively();
        memo = std::make_unique<MemoController>(permissions, messages);
        recording = std::make_unique<RecordingController>(*memo, permissions, messages, workspace);
    }

    void TearDown() override
    {
        recording.reset();
        memo.reset();
        QApplication::processEvents();
    }

    // The streams playing into the server.
    static int playing()
    {
        return int(sound->pactl({ "list", "short", "sink-inputs" }).split('\n', Qt::SkipEmptyParts).size());
    }

    QString recordFor(int milliseconds, const std::function<void()>& meanwhile)
    {
        recording->start(Screens::all().front(), false, {}, std::nullopt);
        EXPECT_TRUE(X11Session::waitFor([&] { return recording->isRecording() && !recording->isPaused(); }, 15000));
        meanwhile();
        QTest::qWait(milliseconds);
        recording->stop();
        EXPECT_TRUE(X11Session::waitFor([&] { return !recording->finalFile() && !recording->finishing(); }, 30000));
        const QStringList left = QDir(RecordingController::folder()).entryList(QDir::Files, QDir::Name);
        return left.size() == 1 ? QDir(RecordingController::folder()).filePath(left.front()) : QString();
    }

    static inline std::unique_ptr<PrivateSound> sound;
    FakePermissions permissions;
    FakeMessages messages;
    FakeWorkspace workspace;
    std::unique_ptr<MemoController> memo;
    std::unique_ptr<RecordingController> recording;
};

TEST_F(RecordingPipeWireTest, AnotherProgramsToneIsRecordedAndOurPlayersIsNot)
{
    QTemporaryDir folder;
    const QString ours = folder.filePath("ours.wav");
    ASSERT_EQ(
        QProcess::execute("sox", { "-n", "-r", "48000", "-c", "2", ours, "synth", "60", "sine", "1000", "gain", "-6" }),
        0);
    // Our own player: Qt Multimedia on GStreamer, in this process.
    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);
    player.setSource(QUrl::fromLocalFile(ours));
    player.play();
    ASSERT_TRUE(X11Session::waitFor([&] { return playing() == 1; }, 15000))
        << sound->pactl({ "list", "sink-inputs" }).toStdString();

    // The other program starts once the recording runs: its stream is followed as it comes.
    std::unique_ptr<ChildProcess> whole;
    const QString monitor = folder.filePath("monitor.wav");
    const QString file = recordFor(4000, [&] {
        sound->playTone(440, 60);
        ASSERT_TRUE(X11Session::waitFor([&] { return playing() == 2; }, 10000));
        // The sink's whole output, as another program hears it: both tones are played.
        whole = std::make_unique<ChildProcess>(QStringList { "parecord", "--server", sound->server(),
                                                   "--device=auto_null.monitor", "--file-format=wav", monitor },
            folder.filePath("parecord.log"));
    });
    whole->stop(1000);
    sound->stopTone();
    player.stop();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_GT(MediaProbe::toneVolume(monitor, 1000, 0.5, 2), -30);
    EXPECT_GT(MediaProbe::toneVolume(monitor, 440, 0.5, 2), -30);

    EXPECT_EQ(MediaProbe::codecs(file), QStringList({ "h264", "aac" }));
    const double length = MediaProbe::duration(file);
    EXPECT_GT(MediaProbe::toneVolume(file, 440, length - 3, 2.5), -30);
    EXPECT_LT(MediaProbe::toneVolume(file, 1000, 0.2, length - 0.4), -50);
}

TEST_F(RecordingPipeWireTest, WithNothingPlayingTheSoundIsSilenceAsLongAsThePicture)
{
    ASSERT_EQ(playing(), 0);
    const QString file = recordFor(2500, [] {});
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(MediaProbe::codecs(file), QStringList({ "h264", "aac" }));
    EXPECT_LT(MediaProbe::meanVolume(file, 0, 2), -80);
    EXPECT_LT(MediaProbe::longestSoundGap(file), 0.1);
    EXPECT_TRUE(messages.toasts.filter("sound").isEmpty()) << messages.toasts.join(" | ").toStdString();
}

} // namespace
