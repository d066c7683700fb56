// SPDX-License-Identifier: GPL-3.0-or-later
// Memory of the real program playing a movie: the peak resident size (VmHWM)
// of a `quillmere MOVIE` process on a private Xvfb, for an 8000x8000 movie
// against a 320x240 one, both made by ffmpeg. The player keeps each frame
// only at the size it shows it, so the large movie costs what its decoder
// needs, not a full-size picture per frame on top.

#include "support/TestEnvironment.h"
#include "support/TestMovies.h"
#include "support/X11Harness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace {

std::unique_ptr<X11Session> session;
std::unique_ptr<QTemporaryDir> movies;
std::map<std::string, double> peaks; // MiB by movie

// A field of /proc/PID/status in kB; -1 when it cannot be read.
qint64 statusKilobytes(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The share of saturated pixels on the screen: the test pattern shows in the player.
double patternShare()
{
    const QImage screen = session->screenshot();
    int coloured = 0;
    int samples = 0;
    for (int y = 2; y < screen.height(); y += 8) {
        for (int x = 2; x < screen.width(); x += 8) {
            const QColor pixel = screen.pixelColor(x, y);
            ++samples;
            const int high = std::max({ pixel.red(), pixel.green(), pixel.blue() });
            const int low = std::min({ pixel.red(), pixel.green(), pixel.blue() });
            coloured += high > 150 && high - low > 120;
        }
    }
    return samples ? double(coloured) / samples : 0;
}

void PlayerPeakMemory(benchmark::State& state, const std::string& name)
{
    const QString movie = movies->filePath(QString::fromStdString(name) + ".mp4");
    for (auto _ : state) {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto start = std::chrono::steady_clock::now();
        program.start(QUILLMERE_EXECUTABLE, { movie });
        if (!program.waitForStarted(10000)) {
            state.SkipWithError("quillmere did not start");
            break;
        }
        // Until the picture is on screen, then a few seconds of playing.
        bool shown = false;
        while (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(90)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            shown = patternShare() > 0.05;
        }
        const std::chrono::duration<double> untilShown = std::chrono::steady_clock::now() - start;
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const qint64 peak = statusKilobytes(program.processId(), "VmHWM:");
        program.terminate();
        program.waitForFinished(15000);
        if (!shown || peak < 0) {
            state.SkipWithError("the movie did not show within 90 s");
            break;
        }
        state.SetIterationTime(untilShown.count());
        state.counters["peak_rss_MiB"] = double(peak) / 1024;
        peaks[name] = double(peak) / 1024;
    }
}
BENCHMARK_CAPTURE(PlayerPeakMemory, movie_320x240, std::string("small"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(PlayerPeakMemory, movie_8000x8000, std::string("large"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TestEnvironment environment;
    session = std::make_unique<X11Session>(X11Options {});
    session->exportEnvironment();
    // The permission guide would cover the picture (the bench has no sound server).
    QDir().mkpath(environment.home() + "/.config/Quillmere");
    QFile settings(environment.home() + "/.config/Quillmere/Quillmere.ini");
    if (!settings.open(QIODevice::WriteOnly) || settings.write("[General]\npermissions.dontShow=true\n") < 0) {
        std::fprintf(stderr, "cannot write the settings\n");
        return 1;
    }
    settings.close();
    movies = std::make_unique<QTemporaryDir>();
    // A few seconds of each: the 8000x8000 one at 5 frames a second, which the decoder keeps up with.
    if (!makeTestMovie(movies->filePath("small.mp4"), 8, { 320, 240 }, 25)
        || !makeTestMovie(movies->filePath("large.mp4"), 8, { 8000, 8000 }, 5)) {
        std::fprintf(stderr, "ffmpeg could not make the movies\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (peaks.count("small") && peaks.count("large"))
        std::printf("peak RSS playing 8000x8000: %.0f MiB, 320x240: %.0f MiB (%.0f MiB more, x%.2f)\n", peaks["large"],
            peaks["small"], peaks["large"] - peaks["small"], peaks["large"] / peaks["small"]);
    movies.reset();
    session.reset();
    return 0;
}
