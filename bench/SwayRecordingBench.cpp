// SPDX-License-Identifier: GPL-3.0-or-later
// Screen recording on a wlroots desktop (headless sway at 1280 x 720, the tests' sway rig) against
// wf-recorder, both reading sway's frames through wlr-screencopy into shared memory and encoding
// H.264 with libx264 at the same settings (veryfast, CRF 23):
//
//     wf-recorder -c libx264 -p preset=veryfast -p crf=23 -f FILE
//
// while a window on XWayland repaints the whole output 30 times a second. Whole cost per
// recorded second: the recorder's process (the real executable as a user starts it, or
// wf-recorder) plus sway and XWayland, from /proc; and the pictures in each file against the
// ones the window painted.
//
//     bench_sway_recording [--seconds N]

#include "ProcessCpu.h"
#include "platform/Defaults.h"
#include "recording/RecordingController.h"
#include "support/MediaProbe.h"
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr int paintedPerSecond = 30;

// A whole-output window whose every pixel changes with each frame it paints.
class Repainter : public QWidget {
public:
    Repainter()
    {
        setWindowFlag(Qt::FramelessWindowHint);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++painted;
            update();
        });
    }
    void begin()
    {
        painted = 0;
        m_timer.start(1000 / paintedPerSecond);
    }
    void end() { m_timer.stop(); }
    int painted = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromHsv((painted * 7) % 360, 160, 200));
        painter.fillRect(QRect((painted * 23) % width(), 0, 80, height()), Qt::white);
    }

private:
    QTimer m_timer;
};

// sway starts XWayland through a child that goes away, so it is found by the display it serves.
int xwaylandServing(const QString& display)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "cmdline");
        std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<std::string> arguments;
        std::istringstream words(line);
        for (std::string word; std::getline(words, word, '\0');)
            arguments.push_back(word);
        if (arguments.size() > 1 && arguments[0].find("Xwayland") != std::string::npos
            && arguments[1] == display.toStdString())
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

struct Run {
    double processCpu = 0; // the recorder's own process
    double servicesCpu = 0; // sway and XWayland
    int painted = 0;
    int frames = -1;
    double seconds = 0;
    [[nodiscard]] double perSecond() const { return (processCpu + servicesCpu) / seconds; }
};

void print(const char* name, const Run& run)
{
    std::printf("%-12s CPU %.3f s per recorded second (process %.3f, sway+Xwayland %.3f), %d of %d painted "
                "pictures in the file\n",
        name, run.perSecond(), run.processCpu / run.seconds, run.servicesCpu / run.seconds, run.frames, run.painted);
}

QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Measures `seconds` of repainting while the recorder `pid` runs.
void measure(Run& run, int pid, const std::vector<int>& services, Repainter& window, int seconds)
{
    bench::CpuMeter meter(std::vector<int> { pid });
    bench::CpuMeter shared(services);
    window.begin();
    meter.begin();
    shared.begin();
    QTest::qWait(seconds * 1000);
    run.processCpu = meter.end()[0].cpuSeconds;
    for (const bench::ProcessTimes& spent : shared.end())
        run.servicesCpu += spent.cpuSeconds;
    window.end();
    run.painted = window.painted;
    run.seconds = seconds;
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
    std::unique_ptr<SwaySession> sway = SwaySession::startForTests();
    if (!sway) {
        std::fprintf(stderr, "no headless sway: %s\n", qPrintable(SwaySession::unavailableReason()));
        return 1;
    }
    sway->exportEnvironment();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    Repainter window;
    window.setGeometry(QRect(QPoint(), sway->monitor()));
    window.show();
    QTest::qWait(2000);
    const std::vector<int> services { sway->compositorPid(), xwaylandServing(sway->x11Display()) };
    QTemporaryDir folder;
    Defaults::set("permissions.dontShow", true); // the guide's window would cover the output
    const QStringList desktop = QStringList { "-u", "QT_QPA_PLATFORM", "LANGUAGE=en" } + sway->sessionEnvironment();

    // Ours: the program as a user starts it, recording the output.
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
        if (command("record") != 0) {
            std::fprintf(stderr, "the recording did not start:\n%s\n", readText(folder.filePath("program.log")).data());
            return 1;
        }
        QTest::qWait(1000); // past the first pictures
        measure(ours, program.pid(), services, window, seconds);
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
        if (files.size() != 1)
            std::fprintf(
                stderr, "the program made no recording:\n%s\n", readText(folder.filePath("program.log")).data());
        else
            ours.frames = MediaProbe::videoFrames(QDir(RecordingController::folder()).filePath(files.front()));
    }

    // wf-recorder on the same output.
    Run peer;
    {
        const QString file = folder.filePath("wf-recorder.mp4");
        ChildProcess recorder(QStringList { "env" } + desktop
                + QStringList { "wf-recorder", "-c", "libx264", "-p", "preset=veryfast", "-p", "crf=23", "-f", file },
            folder.filePath("wf-recorder.log"));
        QTest::qWait(2000);
        measure(peer, recorder.pid(), services, window, seconds);
        kill(recorder.pid(), SIGINT);
        recorder.wait(30000);
        peer.frames = MediaProbe::videoFrames(file);
        if (peer.frames < 0)
            std::fprintf(
                stderr, "wf-recorder wrote no file:\n%s\n", readText(folder.filePath("wf-recorder.log")).data());
    }

    std::printf("\nRecording on headless sway %dx%d while a window repaints the output %d times a second, %d s\n",
        sway->monitor().width(), sway->monitor().height(), paintedPerSecond, seconds);
    print("Quillmere", ours);
    print("wf-recorder", peer);
    std::printf("ratio (whole cost, ours / wf-recorder): %.2fx\n", bench::ratio(ours.perSecond(), peer.perSecond()));
    return 0;
}
