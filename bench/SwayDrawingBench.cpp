// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing on a wlroots desktop against Gromit-MPX: the real `quillmere` (its overlay a layer of
// the desktop) and `gromit-mpx` (an X window on XWayland) in turn on the same headless 1920 x 1080
// sway, over a native window, each driven by the same virtual-pointer drag (a motion every 2 ms
// along a curve over the output), strokes of 500 and 2000 motions. Counts the CPU time of the
// tool, of sway and of XWayland from /proc, until the tool is idle again, per motion; each
// figure is the median of three strokes, printed with Gromit-MPX's and the ratio.
//
// Then the switch between paused and writing: right after each `quillmere toggle` returns, one
// click at a new place; while writing the native window must not get it, while paused it must.
// Prints how many of the clicks went the right way and how soon after the switch they came (the
// virtual pointer's own start is most of that time).

#include "ProcessCpu.h"
#include "support/TestEnvironment.h"
#include "support/WaylandRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr QSize outputSize(1920, 1080);
constexpr int motionGapMs = 2;
const std::vector<int> strokeLengths { 500, 2000 };
constexpr int rounds = 3;
constexpr int switches = 20;
const QColor background(0xf4, 0xf4, 0xf0);

QPoint along(int i)
{
    const double t = i * 0.0015;
    return { int(960 + 700 * std::sin(3 * t)), int(540 + 420 * std::sin(4 * t + 0.5)) };
}

QList<QPoint> path(int motions, int offset)
{
    QList<QPoint> points;
    for (int i = 0; i <= motions; ++i)
        points << along(offset + i);
    return points;
}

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

// Waits until `pid` has used no CPU for 300 ms (its backlog of events drawn).
void waitIdle(int pid)
{
    double last = bench::processTimes(pid).cpuSeconds;
    for (int quiet = 0, turns = 0; quiet < 3 && turns < 100; ++turns) {
        QThread::msleep(100);
        const double now = bench::processTimes(pid).cpuSeconds;
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
}

bool inkAt(SwaySession& sway, QPoint at)
{
    const QColor seen = sway.screenshot().pixelColor(at);
    return std::abs(seen.red() - background.red()) + std::abs(seen.green() - background.green())
        + std::abs(seen.blue() - background.blue())
        > 60;
}

struct Tool {
    const char* name;
    QStringList command;
    QStringList toggle;
};

struct Spent {
    std::map<int, std::vector<double>> tool, compositor, xwayland; // ms a motion, one per stroke
};

int run(const QStringList& command)
{
    return QProcess::execute(command.front(), command.mid(1));
}

bool measureRound(SwaySession& sway, const Tool& tool, const QString& logs, Spent& spent)
{
    ChildProcess process(tool.command, logs + "/" + tool.name + ".log");
    QThread::msleep(1500); // started and its windows shown
    bool drawing = false;
    for (int attempt = 0; attempt < 5 && !drawing; ++attempt) {
        run(tool.toggle);
        QThread::msleep(500);
        sway.dragAlong(path(60, 0), motionGapMs);
        waitIdle(process.pid());
        drawing = inkAt(sway, along(30));
    }
    if (!drawing) {
        QFile log(logs + "/" + tool.name + ".log");
        log.open(QIODevice::ReadOnly);
        std::printf("%s: no ink on the output after a drag; not measured. Its output:\n%s\n", tool.name,
            log.readAll().right(2000).constData());
        return false;
    }
    const int xwayland = xwaylandServing(sway.x11Display());
    bench::CpuMeter meter({ process.pid(), sway.compositorPid(), xwayland });
    for (int motions : strokeLengths) {
        meter.begin();
        sway.dragAlong(path(motions, 0), motionGapMs);
        waitIdle(process.pid());
        const std::vector<bench::ProcessTimes> used = meter.end();
        spent.tool[motions].push_back(1000 * used[0].cpuSeconds / motions);
        spent.compositor[motions].push_back(1000 * used[1].cpuSeconds / motions);
        spent.xwayland[motions].push_back(1000 * used[2].cpuSeconds / motions);
    }
    process.stop();
    return true;
}

double medianAt(const std::map<int, std::vector<double>>& values, int motions)
{
    return values.count(motions) ? bench::median(values.at(motions)) : 0;
}

// One click at a new place right after each switch; answers how many went the right way and
// the median milliseconds from the switch's answer to the click's release at the compositor.
std::pair<int, double> measureSwitches(SwaySession& sway, const QStringList& desktop, const QString& logs)
{
    WaylandTestClient below = sway.startNativeClient(background);
    ChildProcess process(QStringList { "env" } + desktop + QStringList { QUILLMERE_EXECUTABLE }, logs + "/switch.log");
    QThread::msleep(1500);
    const QStringList toggle = QStringList { "env" } + desktop + QStringList { QUILLMERE_EXECUTABLE, "toggle" };
    int right = 0;
    bool writing = false;
    std::vector<double> delays;
    for (int i = 0; i < switches; ++i) {
        run(toggle);
        QElapsedTimer since;
        since.start();
        writing = !writing;
        const qsizetype before = below.presses().size();
        sway.click({ 200 + 70 * i, 200 + 30 * (i % 10) });
        delays.push_back(double(since.nsecsElapsed()) / 1e6);
        QThread::msleep(300);
        const bool reached = below.presses().size() > before;
        if (reached != writing)
            ++right;
    }
    process.stop();
    return { right, bench::median(delays) };
}

} // namespace

int main(int argc, char** argv)
{
    TestEnvironment environment;
    // This process only drives the session; the tools are started on it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    SwaySession sway(outputSize);
    // The window drawn over; it goes before the switches' own, which logs the clicks.
    auto slide = std::make_unique<WaylandTestClient>(sway.startNativeClient(background));

    // Both tools as a daily user has them: past their first-start windows.
    QDir().mkpath(environment.home() + "/.config");
    const auto writeConfig = [&](const QString& name, const QByteArray& text) {
        QFile config(environment.home() + "/.config/" + name);
        if (config.open(QIODevice::WriteOnly))
            config.write(text);
    };
    writeConfig("gromit-mpx.ini", "[General]\nShowIntroOnStartup=false\n");
    writeConfig("Quillmere.ini", "[General]\npermissions.dontShow=true\n");
    const QString logs = environment.home();

    const QStringList desktop = QStringList { "-u", "QT_QPA_PLATFORM" } + sway.sessionEnvironment();
    const auto inSession = [&](const QStringList& command) { return QStringList { "env" } + desktop + command; };
    const Tool quillmere { "quillmere", inSession({ QUILLMERE_EXECUTABLE }),
        inSession({ QUILLMERE_EXECUTABLE, "toggle" }) };
    // Gromit-MPX has no Wayland overlay: it runs on XWayland there.
    const Tool gromit { "gromit-mpx", inSession({ "GDK_BACKEND=x11", "gromit-mpx" }),
        inSession({ "GDK_BACKEND=x11", "gromit-mpx", "--toggle" }) };
    Spent ours, peer;
    for (int round = 0; round < rounds; ++round) {
        if (!measureRound(sway, quillmere, logs, ours) || !measureRound(sway, gromit, logs, peer))
            break;
    }

    std::printf("\nDrawing on headless sway %dx%d (our layer, Gromit-MPX on XWayland), CPU ms per motion, median of "
                "%d strokes (the tools in turn)\n",
        outputSize.width(), outputSize.height(), rounds);
    std::printf("%8s | %-32s | %-32s | %s\n", "motions", "quillmere: own / sway / Xwayland",
        "gromit-mpx: own / sway / Xwayland", "ratio own (aim <= 1.0), sway+Xwayland (aim <= 1.2)");
    for (int motions : strokeLengths) {
        const double a[] = { medianAt(ours.tool, motions), medianAt(ours.compositor, motions),
            medianAt(ours.xwayland, motions) };
        const double b[] = { medianAt(peer.tool, motions), medianAt(peer.compositor, motions),
            medianAt(peer.xwayland, motions) };
        std::printf("%8d | %10.3f %10.3f %10.3f | %10.3f %10.3f %10.3f | %7.2fx %7.2fx\n", motions, a[0], a[1], a[2],
            b[0], b[1], b[2], bench::ratio(a[0], b[0]), bench::ratio(a[1] + a[2], b[1] + b[2]));
    }

    slide.reset();
    const auto [right, delay] = measureSwitches(sway, desktop, logs);
    std::printf("\nSwitch between paused and writing: %d of %d clicks right after `quillmere toggle` went the right "
                "way (the click %.1f ms after the switch, median)\n",
        right, switches, delay);
    return 0;
}
