// SPDX-License-Identifier: GPL-3.0-or-later
// How soon ink shows, against Gromit-MPX: the real `quillmere` and
// `gromit-mpx` in turn on the same private 1920 x 1080 Xvfb with xcompmgr,
// over a white window. Each motion of a held-button drag is one XTest motion;
// from the moment the server has it, the composited screen's pixel on the
// new segment is read until it changes. Slow strokes (a motion every 30 ms,
// each after a quiet moment) and a fast drag (a motion every 2 ms, the ink
// read at every 8th motion while the drag goes on, so it shows how far
// behind the screen is while motions keep coming). Medians and 90th
// percentiles over all rounds, with the ratio to Gromit-MPX.

#include "ProcessCpu.h"
#include "support/TestEnvironment.h"
#include "PressChord.h"
#include "support/X11Harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr QSize screenSize(1920, 1080);
constexpr int rounds = 3;
constexpr int slowMotions = 120;
constexpr int slowGapMs = 30;
constexpr int fastMotions = 150;
constexpr int fastGapUs = 2000;
constexpr int fastEvery = 8;
constexpr int giveUpMs = 200;
const QColor background(Qt::white);

bool inked(X11Session& x11, QPoint at)
{
    const QColor seen = x11.screenshot({ at, QSize(1, 1) }).pixelColor(0, 0);
    return std::abs(seen.red() - background.red()) + std::abs(seen.green() - background.green())
        + std::abs(seen.blue() - background.blue())
        > 60;
}

// Milliseconds from `since` until the pixel at `at` shows ink; giveUpMs when never.
double untilInked(X11Session& x11, QPoint at, const QElapsedTimer& since)
{
    while (!inked(x11, at)) {
        if (since.elapsed() > giveUpMs)
            return giveUpMs;
    }
    return double(since.nsecsElapsed()) / 1e6;
}

// Rows of strokes down the screen, 12 pixels to the right a motion: 3 pixels
// back from a new point lies past the round end of the segment before.
QPoint slowPoint(int row, int i)
{
    return { 200 + 12 * i, 150 + 60 * row };
}
QPoint fastPoint(int row, int i)
{
    return { 100 + 4 * i, 150 + 60 * row };
}

struct Latencies {
    std::vector<double> slow, fast;
};

struct Tool {
    const char* name;
    QStringList command;
    std::function<void(X11Session&)> activate;
};

double percentile(std::vector<double> values, double at)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(at * double(values.size() - 1))];
}

bool measureRound(X11Session& x11, const Tool& tool, const QString& logs, int round, Latencies& into)
{
    ChildProcess process(tool.command, logs + "/" + tool.name + ".log");
    QThread::msleep(1500); // started and its windows mapped
    tool.activate(x11);
    QThread::msleep(700);
    // Slow: every motion after a quiet moment; the segment's far half is new ink.
    const int slowRow = 2 * round, fastRow = 2 * round + 1;
    x11.moveMouse(slowPoint(slowRow, 0).x(), slowPoint(slowRow, 0).y());
    x11.pressButton();
    QThread::msleep(slowGapMs);
    std::vector<double> slow;
    for (int i = 1; i <= slowMotions; ++i) {
        const QPoint at = slowPoint(slowRow, i);
        QElapsedTimer since;
        x11.moveMouse(at.x(), at.y()); // returns once the server has it
        since.start();
        slow.push_back(untilInked(x11, at - QPoint(3, 0), since));
        QThread::msleep(slowGapMs);
    }
    x11.releaseButton();
    if (percentile(slow, 0.5) >= giveUpMs) {
        std::printf("%s: no ink on screen after a drag; not measured\n", tool.name);
        x11.saveArtifact(x11.screenshot(), QString("bench-ink-latency-%1-failed").arg(tool.name));
        return false;
    }
    into.slow.insert(into.slow.end(), slow.begin(), slow.end());
    QThread::msleep(300);
    // Fast: a motion every 2 ms; at every 8th the drag waits for its ink.
    x11.moveMouse(fastPoint(fastRow, 0).x(), fastPoint(fastRow, 0).y());
    x11.pressButton();
    for (int i = 1; i <= fastMotions; ++i) {
        const QPoint at = fastPoint(fastRow, i);
        QElapsedTimer since;
        x11.moveMouse(at.x(), at.y());
        since.start();
        if (i % fastEvery == 0)
            into.fast.push_back(untilInked(x11, at - QPoint(3, 0), since));
        else
            QThread::usleep(fastGapUs);
    }
    x11.releaseButton();
    x11.saveArtifact(x11.screenshot(), QString("bench-ink-latency-%1").arg(tool.name));
    process.stop();
    return true;
}


} // namespace

int main(int argc, char** argv)
{
    TestEnvironment environment;
    X11Session x11({ .size = screenSize, .compositor = true });
    x11.exportEnvironment();
    QGuiApplication app(argc, argv);
    X11TestClient page = x11.startClient(QRect(QPoint(0, 0), screenSize), background);

    QDir().mkpath(environment.home() + "/.config");
    const auto writeConfig = [&](const QString& name, const QByteArray& text) {
        QFile config(environment.home() + "/.config/" + name);
        if (config.open(QIODevice::WriteOnly))
            config.write(text);
    };
    writeConfig("gromit-mpx.ini", "[General]\nShowIntroOnStartup=false\n");
    writeConfig("Quillmere.ini", "[General]\npermissions.dontShow=true\n");
    const QString logs = environment.home();

    const Tool quillmere { "quillmere", { QUILLMERE_EXECUTABLE }, [](X11Session& x) {
                              pressChord(x, { XK_Control_L, XK_Alt_L });
                          } };
    const Tool gromit { "gromit-mpx", { "gromit-mpx" }, [&](X11Session&) {
                           ChildProcess toggle({ "gromit-mpx", "--toggle" }, logs + "/gromit-toggle.log");
                           toggle.wait(5000);
                       } };
    // The tools take turns, so that a change in the machine's load falls on both.
    Latencies ours, peer;
    for (int round = 0; round < rounds; ++round) {
        if (!measureRound(x11, quillmere, logs, round, ours) || !measureRound(x11, gromit, logs, round, peer))
            break;
    }

    std::printf("\nInk latency at %dx%d (Xvfb + xcompmgr, white window): ms from the XTest motion to the "
                "composited pixel on the new segment, %d rounds, the tools in turn\n",
        screenSize.width(), screenSize.height(), rounds);
    std::printf(
        "%-32s | %-19s | %-19s | %s\n", "drag", "quillmere med / p90", "gromit-mpx med / p90", "ratio med, p90");
    const auto row = [](const char* name, const std::vector<double>& a, const std::vector<double>& b) {
        const double am = percentile(a, 0.5), ap = percentile(a, 0.9);
        const double bm = percentile(b, 0.5), bp = percentile(b, 0.9);
        std::printf("%-32s | %8.2f %8.2f  | %8.2f %8.2f   | %6.2fx %6.2fx\n", name, am, ap, bm, bp,
            bench::ratio(am, bm), bench::ratio(ap, bp));
    };
    row("slow: a motion every 30 ms", ours.slow, peer.slow);
    row("fast: a motion every 2 ms", ours.fast, peer.fast);
    return 0;
}
