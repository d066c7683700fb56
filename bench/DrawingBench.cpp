// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing against Gromit-MPX: the real `quillmere` and `gromit-mpx` on the same
// private 2880 x 1800 Xvfb with xcompmgr, each driven by the same XTest drag
// (one motion every 2 ms along a curve over the whole screen), strokes of 500,
// 2000 and 4000 motions. Counts the CPU time of the tool, the X server and the
// compositor from /proc, until the tool is idle again, per motion; each figure
// is the median of five strokes, the tools taking turns, printed with
// Gromit-MPX's and the ratio.

#include "ProcessCpu.h"
#include "support/TestEnvironment.h"
#include "PressChord.h"
#include "support/X11Harness.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr QSize screenSize(2880, 1800);
constexpr int motionGapMicroseconds = 2000;
const std::vector<int> strokeLengths{500, 2000, 4000};
constexpr int rounds = 5;

QPoint along(int i)
{
    const double t = i * 0.0015;
    return {int(1440 + 1100 * std::sin(3 * t)), int(900 + 700 * std::sin(4 * t + 0.5))};
}

// Waits until `pid` has used no CPU for 300 ms (its backlog of events drawn).
void waitIdle(int pid)
{
    double last = bench::processTimes(pid).cpuSeconds;
    for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 100; ++rounds) {
        QThread::msleep(100);
        const double now = bench::processTimes(pid).cpuSeconds;
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
}

void stroke(X11Session& x11, int motions, int offset)
{
    x11.moveMouse(along(offset).x(), along(offset).y());
    x11.pressButton();
    for (int i = 1; i <= motions; ++i) {
        const QPoint at = along(offset + i);
        x11.moveMouse(at.x(), at.y());
        QThread::usleep(motionGapMicroseconds);
    }
    x11.releaseButton();
}

bool inkAt(X11Session& x11, QPoint at, QColor background)
{
    const QColor seen = x11.screenshot({at, QSize(1, 1)}).pixelColor(0, 0);
    return std::abs(seen.red() - background.red()) + std::abs(seen.green() - background.green())
        + std::abs(seen.blue() - background.blue()) > 60;
}

struct PerMotion {
    double tool = 0, server = 0, compositor = 0; // milliseconds a motion
    double toolWakeups = 0;                      // the tool's context switches a motion
    double toolBesidesReader = 0; // ms a motion, less Qt's thread that reads the X connection
};

struct Tool {
    const char* name;
    QStringList command;
    std::function<void(X11Session&)> activate;
};

// The CPU a tool, the X server and the compositor spend on each stroke length.
struct Spent {
    std::map<int, std::vector<double>> tool, server, compositor; // ms a motion, one per stroke
    std::map<int, std::vector<double>> toolWakeups, toolBesidesReader;
};

// Qt reads its X connection on a thread of its own, which wakes the main thread
// for each event; GTK reads it on the main thread.
const std::string qtReaderThread = "QXcbEventQueue";

// One round: the tool started, shown to draw, then one stroke of each
// length. False when it draws nothing.
bool measureRound(X11Session& x11, const Tool& tool, const QString& logs, Spent& spent)
{
    ChildProcess process(tool.command, logs + "/" + tool.name + ".log");
    QThread::msleep(1500); // started and its windows mapped
    const QColor background(0xf4, 0xf4, 0xf0);
    // A short stroke shows that the tool draws; the measured ones come after.
    bool drawing = false;
    for (int attempt = 0; attempt < 5 && !drawing; ++attempt) {
        tool.activate(x11);
        QThread::msleep(500);
        stroke(x11, 60, 0);
        waitIdle(process.pid());
        drawing = inkAt(x11, along(30), background);
    }
    if (!drawing) {
        QFile log(logs + "/" + tool.name + ".log");
        log.open(QIODevice::ReadOnly);
        std::printf("%s: no ink on screen after a drag; not measured. Its output:\n%s\n", tool.name,
                    log.readAll().right(2000).constData());
        x11.saveArtifact(x11.screenshot(), QString("bench-drawing-%1-failed").arg(tool.name));
        return false;
    }
    bench::CpuMeter meter({process.pid(), x11.serverPid(), x11.compositorPid()});
    for (int motions : strokeLengths) {
        meter.begin();
        const double readerBefore = bench::threadCpuSeconds(process.pid(), qtReaderThread);
        stroke(x11, motions, 0);
        waitIdle(process.pid());
        const std::vector<bench::ProcessTimes> used = meter.end();
        const double reader = bench::threadCpuSeconds(process.pid(), qtReaderThread) - readerBefore;
        spent.toolBesidesReader[motions].push_back(1000 * (used[0].cpuSeconds - reader) / motions);
        spent.tool[motions].push_back(1000 * used[0].cpuSeconds / motions);
        spent.server[motions].push_back(1000 * used[1].cpuSeconds / motions);
        spent.compositor[motions].push_back(1000 * used[2].cpuSeconds / motions);
        spent.toolWakeups[motions].push_back(double(used[0].contextSwitches) / motions);
    }
    x11.saveArtifact(x11.screenshot(), QString("bench-drawing-%1").arg(tool.name));
    process.stop();
    return true;
}

PerMotion medianOf(const Spent& spent, int motions)
{
    if (!spent.tool.count(motions))
        return {};
    return {bench::median(spent.tool.at(motions)), bench::median(spent.server.at(motions)),
            bench::median(spent.compositor.at(motions)), bench::median(spent.toolWakeups.at(motions)),
            bench::median(spent.toolBesidesReader.at(motions))};
}



} // namespace

int main(int argc, char** argv)
{
    TestEnvironment environment;
    X11Session x11({.size = screenSize, .compositor = true});
    x11.exportEnvironment();
    QGuiApplication app(argc, argv);
    X11TestClient slide = x11.startClient(QRect(QPoint(0, 0), screenSize), QColor(0xf4, 0xf4, 0xf0));

    // Both tools as a daily user has them: past their first-start windows
    // (Gromit-MPX's intro, our permission guide, which polls every second).
    QDir().mkpath(environment.home() + "/.config");
    const auto writeConfig = [&](const QString& name, const QByteArray& text) {
        QFile config(environment.home() + "/.config/" + name);
        if (config.open(QIODevice::WriteOnly))
            config.write(text);
    };
    writeConfig("gromit-mpx.ini", "[General]\nShowIntroOnStartup=false\n");
    writeConfig("Quillmere.ini", "[General]\npermissions.dontShow=true\n");
    const QString logs = environment.home();

    const Tool quillmere{"quillmere", {QUILLMERE_EXECUTABLE},
                         [](X11Session& x) { pressChord(x, {XK_Control_L, XK_Alt_L}); }};
    const Tool gromit{"gromit-mpx", {"gromit-mpx"}, [&](X11Session& x) {
                          ChildProcess toggle({"gromit-mpx", "--toggle"}, logs + "/gromit-toggle.log");
                          toggle.wait(5000);
                          (void)x;
                      }};
    // The tools take turns, so that a change in the machine's load meanwhile
    // falls on both.
    Spent ours, peer;
    for (int round = 0; round < rounds; ++round) {
        if (!measureRound(x11, quillmere, logs, ours) || !measureRound(x11, gromit, logs, peer))
            break;
    }

    std::printf("\nDrawing at %dx%d (Xvfb + xcompmgr), CPU ms per motion, median of %d strokes (the tools in turn)\n",
                screenSize.width(), screenSize.height(), rounds);
    std::printf("%8s | %-28s | %-28s | %-17s | %-30s | %s\n", "motions", "quillmere: own / X / comp",
                "gromit-mpx: own / X / comp", "ratio own, X+comp", "wakeups a motion: ours, gromit",
                "ours without Qt's X reader thread, ratio");
    for (int motions : strokeLengths) {
        const PerMotion a = medianOf(ours, motions);
        const PerMotion b = medianOf(peer, motions);
        std::printf("%8d | %8.3f %8.3f %8.3f | %8.3f %8.3f %8.3f | %7.2fx %7.2fx | %14.2f %15.2f | %8.3f %7.2fx\n",
                    motions, a.tool, a.server, a.compositor, b.tool, b.server, b.compositor,
                    bench::ratio(a.tool, b.tool), bench::ratio(a.server + a.compositor, b.server + b.compositor),
                    a.toolWakeups, b.toolWakeups, a.toolBesidesReader, bench::ratio(a.toolBesidesReader, b.tool));
    }
    return 0;
}
