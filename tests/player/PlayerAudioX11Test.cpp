// SPDX-License-Identifier: GPL-3.0-or-later
// The player's sound reaching a real sound server: a private PulseAudio with a
// null sink, started before anything of Qt Multimedia is used in this process.

#include "player/PlayerView.h"
#include "player/PlayerWindowController.h"

#include "support/TestMovies.h"
#include "support/X11Harness.h"

#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start("pactl", arguments);
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The sink inputs (playing streams) of this process, as pactl lists them.
QString ourStreams()
{
    const QString pid = QString::number(getpid());
    QStringList ours;
    for (const QString& stream : pactl({ "list", "sink-inputs" }).split("Sink Input #", Qt::SkipEmptyParts)) {
        if (stream.contains("application.process.id = \"" + pid + "\""))
            ours.push_back(stream);
    }
    return ours.join("\n");
}

TEST(PlayerAudioX11, PlaysItsSoundIntoTheDefaultSink)
{
    // XDG_RUNTIME_DIR is the test's own folder, so this server is the default one for this process.
    QTemporaryDir logs;
    ChildProcess server(
        { "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-L", "module-native-protocol-unix", "-L",
            "module-null-sink sink_name=test", "-L", "module-always-sink" },
        logs.filePath("pulseaudio.log"));
    ASSERT_TRUE(X11Session::waitFor([] { return !pactl({ "info" }).isEmpty(); }, 10000));

    QTemporaryDir folder;
    const QString movie = folder.filePath("tone.mp4");
    ASSERT_TRUE(makeTestMovie(movie, 6));
    PlayerWindowController::show(movie);
    PlayerView* view = PlayerWindowController::shared()->playerView();
    ASSERT_TRUE(X11Session::waitFor([&] { return view->playing() && view->player()->position() > 300; }, 30000));
    EXPECT_TRUE(X11Session::waitFor([] { return ourStreams().contains("Corked: no"); }, 10000))
        << pactl({ "list", "sink-inputs" }).toStdString();

    // Paused by closing the window: the stream is corked or gone.
    PlayerWindowController::shared()->window()->close();
    EXPECT_TRUE(X11Session::waitFor([] { return !ourStreams().contains("Corked: no"); }, 10000));
    server.stop();
}

} // namespace
