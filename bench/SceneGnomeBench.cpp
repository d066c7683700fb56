// SPDX-License-Identifier: GPL-3.0-or-later
// Scene detection in a GNOME session (headless gnome-shell at 1280 x 720, the tests' GNOME rig
// and its ScreenCast portal support/ScreenCastPortal.h): the program as a user starts it, writing
// with a note over a native window that stays still, once with scene detection off and once on
// (screen sharing allowed before, so it watches the shared monitor's stream). CPU per still-screen
// second of the program and of gnome-shell, PipeWire and WirePlumber, from /proc; the difference
// is the detection's cost, which bench_scene measures on X11.
//
//     bench_scene_gnome [--seconds N]

#include "ProcessCpu.h"
#include "platform/Defaults.h"
#include "support/ScreenCastPortal.h"
#include "support/TestEnvironment.h"
#include "support/WaylandRig.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

struct Run {
    double processCpu = 0;
    double servicesCpu = 0;
    std::vector<double> eachService; // in the order of `services`
    double seconds = 1;
    int sessions = 0; // screen casts the program started
    [[nodiscard]] double percent(double cpu) const { return 100.0 * cpu / seconds; }
};

} // namespace

int main(int argc, char** argv)
{
    int seconds = 20;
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
    Defaults::set("recording.screenCastToken", "token-0");
    WaylandTestClient below = shell->startNativeClient(QColor("#3050c0"));
    const std::vector<int> services = bench::ourServices({ "gnome-shell", "pipewire", "wireplumber" });
    QTemporaryDir folder;
    const QStringList desktop = QStringList { "-u", "QT_QPA_PLATFORM", "LANGUAGE=en" } + shell->sessionEnvironment();
    const auto command = [&](const QString& action) {
        QProcess process;
        process.start("env", desktop + QStringList { QUILLMERE_EXECUTABLE, action });
        X11Session::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000);
        return process.exitCode();
    };

    const auto measure = [&](bool detecting) {
        Defaults::set("scene.detect", detecting);
        const int sessionsBefore = portal.sessionsStarted;
        ChildProcess program(QStringList { "env" } + desktop + QStringList { QUILLMERE_EXECUTABLE },
            folder.filePath(detecting ? "detecting.log" : "off.log"));
        X11Session::waitFor([&] { return command("pause-recording") == 0; }, 60000);
        command("toggle");
        shell->drag({ 300, 300 }, { 700, 420 });
        // Past the stream's start and the picture under the note.
        QTest::qWait(8000);
        Run run;
        const double processStart = bench::processTimes(program.pid()).cpuSeconds;
        std::vector<double> each;
        for (int pid : services)
            each.push_back(bench::processTimes(pid).cpuSeconds);
        QTest::qWait(seconds * 1000);
        run.processCpu = bench::processTimes(program.pid()).cpuSeconds - processStart;
        for (size_t i = 0; i < services.size(); ++i) {
            run.eachService.push_back(bench::processTimes(services[i]).cpuSeconds - each[i]);
            run.servicesCpu += run.eachService.back();
        }
        run.seconds = seconds;
        run.sessions = portal.sessionsStarted - sessionsBefore;
        command("quit");
        program.wait(20000);
        return run;
    };
    const Run off = measure(false);
    const Run on = measure(true);
    if (on.sessions != 1)
        std::fprintf(stderr, "the watcher started %d screen casts instead of one\n", on.sessions);

    std::printf("\nScene detection on headless gnome-shell 1280x720, writing over a still native window, "
                "%% of a core over %d s\n",
        seconds);
    std::printf("%-22s | %10s | %10s\n", "", "off", "on");
    std::printf("%-22s | %8.3f %% | %8.3f %%\n", "Quillmere", off.percent(off.processCpu), on.percent(on.processCpu));
    std::printf("%-22s | %8.3f %% | %8.3f %%\n", "gnome-shell+pipewire", off.percent(off.servicesCpu),
        on.percent(on.servicesCpu));
    for (size_t i = 0; i < services.size(); ++i)
        std::printf("  %-20s | %8.3f %% | %8.3f %%\n", bench::commOf(services[i]).c_str(),
            off.percent(off.eachService[i]), on.percent(on.eachService[i]));
    std::printf("detection's cost: %.3f %% of a core (%.4f s of CPU per still-screen second)\n",
        on.percent(on.processCpu + on.servicesCpu) - off.percent(off.processCpu + off.servicesCpu),
        (on.processCpu + on.servicesCpu - off.processCpu - off.servicesCpu) / seconds);
    return 0;
}
