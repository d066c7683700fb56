// SPDX-License-Identifier: GPL-3.0-or-later
// Screen recording in a GNOME session (headless gnome-shell at 1280 x 720, the tests' GNOME rig,
// its ScreenCast portal support/ScreenCastPortal.h) against GStreamer on the same kind of stream:
//
//     gst-launch-1.0 -e pipewiresrc path=NODE ! videoconvert ! x264enc speed-preset=veryfast
//         ! mp4mux ! filesink location=FILE
//
// while a window repaints the whole monitor 30 times a second. Whole cost per recorded second:
// the recording process (the real executable, or gst-launch) plus gnome-shell, PipeWire and
// WirePlumber, from /proc; and which of the numbered pictures the window painted each file holds
// (bench/FrameStamp.h).
//
//     bench_screencast [--seconds N]

#include "FrameStamp.h"
#include "ProcessCpu.h"
#include "platform/Defaults.h"
#include "recording/RecordingController.h"
#include "support/MediaProbe.h"
#include "support/ScreenCastPortal.h"
#include "support/TestEnvironment.h"
#include "support/WaylandRig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr int paintedPerSecond = 30;

// A whole-monitor window whose every pixel changes with each frame it paints.
class Repainter : public QWidget {
public:
    Repainter()
    {
        setWindowFlag(Qt::FramelessWindowHint);
        connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
    }
    void begin() { m_timer.start(1000 / paintedPerSecond); }
    void end() { m_timer.stop(); }
    int painted = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ++painted;
        painter.fillRect(rect(), QColor::fromHsv((painted * 7) % 360, 160, 200));
        painter.fillRect(QRect((painted * 23) % width(), 0, 80, height()), Qt::white);
        FrameStamp::paint(painter, painted);
    }

private:
    QTimer m_timer;
};

struct Run {
    double processCpu = 0; // the recorder's own process
    double servicesCpu = 0; // gnome-shell, PipeWire, WirePlumber
    int frames = -1; // in the file, repeated ones included
    FrameStamp::Kept kept; // of the numbered pictures painted while it recorded
    double seconds = 0;
    [[nodiscard]] double perSecond() const { return (processCpu + servicesCpu) / seconds; }
};

void print(const char* name, const Run& run)
{
    std::printf("%-10s CPU %.3f s per recorded second (process %.3f, gnome-shell+pipewire %.3f); %d frames in the "
                "file, painted pictures in it: %d of %d (%d missing)\n",
        name, run.perSecond(), run.processCpu / run.seconds, run.servicesCpu / run.seconds, run.frames, run.kept.kept,
        run.kept.painted(), run.kept.dropped());
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
    }
    TestEnvironment environment;
    std::unique_ptr<MutterSession> shell = MutterSession::startGnomeShellForTests();
    if (!shell) {
        std::fprintf(stderr, "no headless gnome-shell: %s\n",
            qPrintable(MutterSession::unavailableReason(MutterSession::Desktop::gnomeShell)));
        return 1;
    }
    shell->exportEnvironment();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    ScreenCastPortal portal(shell->monitor());
    if (!portal.registerOnSessionBus()) {
        std::fprintf(stderr, "the portal's name is taken\n");
        return 1;
    }
    Defaults::set("permissions.dontShow", true);
    Repainter window;
    window.setGeometry(QRect(QPoint(), shell->monitor()));
    window.show();
    QTest::qWait(2000);
    const std::vector<int> services = bench::ourServices({ "gnome-shell", "pipewire", "wireplumber" });
    QTemporaryDir folder;
    const QStringList desktop = QStringList { "-u", "QT_QPA_PLATFORM", "LANGUAGE=en" } + shell->sessionEnvironment();

    // Ours: the program as a user starts it, recording its monitor.
    Run ours;
    {
        ChildProcess program(
            QStringList { "env" } + desktop + QStringList { QUILLMERE_EXECUTABLE }, folder.filePath("program.log"));
        const auto command = [&](const QString& action) {
            QProcess process;
            process.start("env", desktop + QStringList { QUILLMERE_EXECUTABLE, action });
            X11Session::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000);
            return process.exitCode();
        };
        X11Session::waitFor([&] { return command("pause-recording") == 0; }, 60000);
        command("record");
        X11Session::waitFor([&] { return portal.sessionsStarted == 1; }, 20000);
        QTest::qWait(1000); // past the first pictures
        window.begin();
        const double processStart = bench::processTimes(program.pid()).cpuSeconds;
        const double servicesStart = bench::cpuOf(services);
        QTest::qWait(seconds * 1000);
        ours.processCpu = bench::processTimes(program.pid()).cpuSeconds - processStart;
        ours.servicesCpu = bench::cpuOf(services) - servicesStart;
        window.end();
        ours.seconds = seconds;
        command("stop-recording");
        QStringList files;
        X11Session::waitFor(
            [&] {
                files = QDir(RecordingController::folder()).entryList({ "*.mp4" }, QDir::Files);
                return files.size() == 1 && !files.front().contains(".part");
            },
            60000);
        command("quit");
        program.wait(20000);
        if (files.size() != 1) {
            QFile log(folder.filePath("program.log"));
            log.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "the program made no recording:\n%s\n", log.readAll().constData());
        } else {
            // The file holds the second before the window began and the moments after it ended.
            const QString file = QDir(RecordingController::folder()).filePath(files.front());
            ours.frames = MediaProbe::videoFrames(file);
            ours.kept = FrameStamp::keptIn(file);
        }
    }

    // GStreamer's pipeline on a stream of the same monitor from mutter.
    Run peer;
    {
        const std::optional<uint> node = portal.mutterStream();
        if (!node) {
            std::fprintf(stderr, "mutter gave no stream\n");
            return 1;
        }
        const QString file = folder.filePath("gst.mp4");
        ChildProcess gst(
            { "gst-launch-1.0", "-e", "pipewiresrc", "path=" + QString::number(*node), "!", "videoconvert", "!",
                "x264enc", "speed-preset=veryfast", "!", "mp4mux", "!", "filesink", "location=" + file },
            folder.filePath("gst.log"));
        QTest::qWait(3000);
        window.begin();
        const double processStart = bench::processTimes(gst.pid()).cpuSeconds;
        const double servicesStart = bench::cpuOf(services);
        QTest::qWait(seconds * 1000);
        peer.processCpu = bench::processTimes(gst.pid()).cpuSeconds - processStart;
        peer.servicesCpu = bench::cpuOf(services) - servicesStart;
        window.end();
        peer.seconds = seconds;
        QTest::qWait(500);
        kill(gst.pid(), SIGINT);
        gst.wait(30000);
        peer.frames = MediaProbe::videoFrames(file);
        peer.kept = FrameStamp::keptIn(file);
        if (peer.frames < 0) {
            QFile log(folder.filePath("gst.log"));
            log.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "gst-launch wrote no file:\n%s\n", log.readAll().constData());
        }
    }

    print("Quillmere", ours);
    print("GStreamer", peer);
    std::printf("ratio (whole cost, ours / GStreamer): %.2fx; load averages %s\n",
        bench::ratio(ours.perSecond(), peer.perSecond()), bench::loadAverages().c_str());
    return 0;
}
