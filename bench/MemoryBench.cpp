// SPDX-License-Identifier: GPL-3.0-or-later
// Memory against Gromit-MPX: the real `quillmere` and `gromit-mpx` on the same
// private Xvfb with xcompmgr and a tray host, each started as a daily user has
// it (past its first-start windows), read from /proc/PID/smaps_rollup once idle
// at rest (our toolbar shown, not writing) and again after writing a stroke of
// 500 motions over the screen. Each figure is the median of the rounds, the
// tools taking turns, at 1920 x 1080 and 2880 x 1800, printed with Gromit-MPX's
// and the ratio. The X server's growth while the tool ran is printed beside it:
// Gromit-MPX keeps its drawing in X pixmaps, which the server holds.

#include "PressChord.h"
#include "ProcessCpu.h"
#include "support/TestEnvironment.h"
#include "support/X11Harness.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int rounds = 3;
constexpr int strokeMotions = 500;
const QColor slideColour(0xf4, 0xf4, 0xf0);

// Kilobytes of the smaps_rollup fields, 0 for those missing.
struct Memory {
    double rss = 0, pss = 0, anon = 0, file = 0, shmem = 0;
};

Memory memoryOf(int pid)
{
    QFile rollup(QString("/proc/%1/smaps_rollup").arg(pid));
    Memory memory;
    if (!rollup.open(QIODevice::ReadOnly))
        return memory;
    const std::map<QByteArray, double*> fields { { "Rss:", &memory.rss }, { "Pss:", &memory.pss },
        { "Pss_Anon:", &memory.anon }, { "Pss_File:", &memory.file }, { "Pss_Shmem:", &memory.shmem } };
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && fields.count(words[0]))
            *fields.at(words[0]) = words[1].toDouble();
    }
    return memory;
}

// Waits until `pid` has used no CPU for 300 ms.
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

QPoint along(QSize screen, int i)
{
    const double t = i * 0.0015;
    return { int(screen.width() * (0.5 + 0.38 * std::sin(3 * t))),
        int(screen.height() * (0.5 + 0.38 * std::sin(4 * t + 0.5))) };
}

void stroke(X11Session& x11, int motions)
{
    const QSize screen = x11.options().size;
    x11.moveMouse(along(screen, 0).x(), along(screen, 0).y());
    x11.pressButton();
    for (int i = 1; i <= motions; ++i) {
        const QPoint at = along(screen, i);
        x11.moveMouse(at.x(), at.y());
        QThread::usleep(2000);
    }
    x11.releaseButton();
}

bool inkAt(X11Session& x11, QPoint at)
{
    const QColor seen = x11.screenshot({ at, QSize(1, 1) }).pixelColor(0, 0);
    return std::abs(seen.red() - slideColour.red()) + std::abs(seen.green() - slideColour.green())
        + std::abs(seen.blue() - slideColour.blue())
        > 60;
}

struct Tool {
    const char* name;
    QStringList command;
    std::function<void(X11Session&)> activate;
};

struct Readings {
    std::vector<Memory> rest, writing;
    std::vector<double> serverRest, serverWriting; // the X server's growth, kB
};

// One round: the tool started and left idle, then writing a stroke. False when it draws nothing.
bool measureRound(X11Session& x11, const Tool& tool, const QString& logs, Readings& readings)
{
    const double serverBefore = memoryOf(x11.serverPid()).rss;
    ChildProcess process(tool.command, logs + "/" + tool.name + ".log");
    QThread::msleep(3000); // started, its windows mapped and drawn
    waitIdle(process.pid());
    readings.rest.push_back(memoryOf(process.pid()));
    readings.serverRest.push_back(memoryOf(x11.serverPid()).rss - serverBefore);

    const QPoint middle = along(x11.options().size, strokeMotions / 2);
    bool drawing = false;
    for (int attempt = 0; attempt < 5 && !drawing; ++attempt) {
        tool.activate(x11);
        QThread::msleep(500);
        stroke(x11, strokeMotions);
        waitIdle(process.pid());
        drawing = inkAt(x11, middle);
    }
    if (!drawing) {
        std::printf("%s: no ink on screen after a drag; not measured\n", tool.name);
        x11.saveArtifact(x11.screenshot(), QString("bench-memory-%1-failed").arg(tool.name));
        return false;
    }
    readings.writing.push_back(memoryOf(process.pid()));
    readings.serverWriting.push_back(memoryOf(x11.serverPid()).rss - serverBefore);
    process.stop();
    return true;
}

Memory medianOf(const std::vector<Memory>& all)
{
    const auto field = [&](double Memory::*member) {
        std::vector<double> values;
        for (const Memory& memory : all)
            values.push_back(memory.*member);
        return bench::median(values) / 1024;
    };
    return { field(&Memory::rss), field(&Memory::pss), field(&Memory::anon), field(&Memory::file),
        field(&Memory::shmem) };
}

void printRow(const char* state, const Readings& ours, const Readings& peer, bool writing)
{
    const Memory a = medianOf(writing ? ours.writing : ours.rest);
    const Memory b = medianOf(writing ? peer.writing : peer.rest);
    const double serverA = bench::median(writing ? ours.serverWriting : ours.serverRest) / 1024;
    const double serverB = bench::median(writing ? peer.serverWriting : peer.serverRest) / 1024;
    std::printf("%-8s | %7.1f %7.1f %6.1f %6.1f %6.1f | %7.1f %7.1f %6.1f %6.1f %6.1f | %6.2fx %6.2fx | %7.1f %7.1f\n",
        state, a.rss, a.pss, a.anon, a.file, a.shmem, b.rss, b.pss, b.anon, b.file, b.shmem, bench::ratio(a.rss, b.rss),
        bench::ratio(a.pss, b.pss), serverA, serverB);
}

void measureAt(QSize size, const QString& logs, const Tool& ours, const Tool& gromit)
{
    X11Session x11({ .size = size, .compositor = true, .trayHost = true });
    x11.exportEnvironment();
    X11TestClient slide = x11.startClient(QRect(QPoint(0, 0), size), slideColour);
    Readings mine, peer;
    for (int round = 0; round < rounds; ++round) {
        if (!measureRound(x11, ours, logs, mine) || !measureRound(x11, gromit, logs, peer))
            return;
    }
    std::printf("\nMemory at %dx%d (Xvfb + xcompmgr + tint2), MB, median of %d rounds (the tools in turn)\n",
        size.width(), size.height(), rounds);
    std::printf("%-8s | %-38s | %-38s | %-15s | %s\n", "", "quillmere: RSS PSS (anon file shmem)",
        "gromit-mpx: RSS PSS (anon file shmem)", "ratio RSS PSS", "X server growth: ours, gromit");
    printRow("at rest", mine, peer, false);
    printRow("writing", mine, peer, true);
}

} // namespace

int main()
{
    TestEnvironment environment;
    const QString config = environment.home() + "/.config";
    QDir().mkpath(config + "/Quillmere");
    const auto writeConfig = [&](const QString& name, const QByteArray& text) {
        QFile file(config + "/" + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    };
    writeConfig("gromit-mpx.ini", "[General]\nShowIntroOnStartup=false\n");
    writeConfig("Quillmere/Quillmere.ini", "[General]\npermissions.dontShow=true\n");
    const QString logs = environment.home();

    const Tool ours { "quillmere", { QUILLMERE_EXECUTABLE }, [](X11Session& x) {
                         pressChord(x, { XK_Control_L, XK_Alt_L });
                     } };
    const Tool gromit { "gromit-mpx", { "gromit-mpx" }, [&](X11Session&) {
                           ChildProcess toggle({ "gromit-mpx", "--toggle" }, logs + "/gromit-toggle.log");
                           toggle.wait(5000);
                       } };
    for (const QSize size : { QSize(1920, 1080), QSize(2880, 1800) })
        measureAt(size, logs, ours, gromit);
    return 0;
}
