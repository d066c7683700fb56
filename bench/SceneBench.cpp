// Scene detection figures on a 2880 x 1800 display: one tick (the 40 x 30
// sample through the screen grab plus the comparison), the comparison alone,
// and the share of one core the running watcher takes while the user writes
// (process CPU time over wall time, with and without the watcher).

#include "ProcessCpu.h"
#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "memo/SceneWatcher.h"
#include "platform/Permissions.h"
#include "platform/ScreenGrab.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QEventLoop>
#include <QTest>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

struct Quiet : MemoMessages {
    void showToast(const QString&) override {}
    int showAlert(const QString&, const QString&, const QStringList&) override { return 1; }
};

MemoController* memo = nullptr;

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void OneTick(benchmark::State& state)
{
    SceneWatcher watcher(systemPermissions());
    watcher.setMemo(memo);
    QEventLoop loop;
    watcher.grab = [&loop](const ScreenInfo& screen, const std::vector<quint32>& excluding, std::optional<QSizeF> size,
                           std::function<void(const QImage&)> onDone) {
        ScreenGrab::image(screen, excluding, size, [&loop, onDone](const QImage& image) {
            onDone(image);
            loop.quit();
        });
    };
    for (auto _ : state) {
        watcher.tick();
        // A tick may go on with the full-size picture (every 2 s): that is part of its cost.
        while (watcher.busy())
            loop.exec();
        if (!watcher.baseline())
            state.SkipWithError("no sample");
    }
}

// The screen access check each tick makes.
void AccessCheck(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(systemPermissions().granted(Permission::screenCapture));
}

// The 40 x 30 sample alone, as the tick asks for it.
void SampleGrab(benchmark::State& state)
{
    const ScreenInfo screen = memo->overlays().front()->screenRef();
    const std::vector<quint32> excluded = MemoController::floatingWindowNumbers();
    for (auto _ : state) {
        QEventLoop loop;
        ScreenGrab::image(screen, excluded, QSizeF(40, 30), [&loop](const QImage&) { loop.quit(); });
        loop.exec();
    }
}

void Comparison(benchmark::State& state)
{
    const SceneWatcher::Signature a(SceneWatcher::signatureLength, 40);
    SceneWatcher::Signature b = a;
    for (size_t i = 0; i < b.size(); i += 7)
        b[i] = 250;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SceneWatcher::broadChange(a, b));
        benchmark::DoNotOptimize(SceneWatcher::difference(a, b));
    }
}

// CPU share over 20 s of writing, with the watcher running or not: our
// process, and the whole cost with the X server and the compositor, which do
// the drawing and scaling of each sample.
void CoreShareWhileWriting(benchmark::State& state)
{
    const bool watching = state.range(0) != 0;
    bench::CpuMeter others({X11Session::current()->serverPid(), X11Session::current()->compositorPid()});
    for (auto _ : state) {
        SceneWatcher watcher(systemPermissions());
        watcher.setMemo(memo);
        if (watching)
            watcher.start();
        const double cpuBefore = processSeconds();
        others.begin();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(20000);
        const double seconds = double(wall.elapsed()) / 1000;
        const std::vector<bench::ProcessTimes> spent = others.end();
        const double own = processSeconds() - cpuBefore;
        state.counters["own_core_percent"] = 100.0 * own / seconds;
        state.counters["x_core_percent"] = 100.0 * spent[0].cpuSeconds / seconds;
        state.counters["compositor_core_percent"] = 100.0 * spent[1].cpuSeconds / seconds;
        state.counters["whole_core_percent"] = 100.0 * (own + spent[0].cpuSeconds + spent[1].cpuSeconds) / seconds;
    }
}

BENCHMARK(OneTick)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(AccessCheck)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(SampleGrab)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(Comparison)->Unit(benchmark::kMicrosecond);
BENCHMARK(CoreShareWhileWriting)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    X11Session x11({.size = {2880, 1800}, .compositor = true});
    x11.exportEnvironment();
    QApplication app(argc, argv);
    X11TestClient slide = x11.startClient({0, 0, 2880, 1800}, QColor(0x33, 0x66, 0xcc));
    X11TestClient window = x11.startClient({400, 300, 1600, 1000}, QColor(0xee, 0xee, 0xee));

    Quiet messages;
    MemoController controller(systemPermissions(), messages);
    controller.rebuildOverlays();
    controller.setActive(true);
    MemoItem stroke;
    stroke.points = {QPointF(300, 900), QPointF(2000, 900)};
    stroke.color = QColor(220, 30, 30);
    stroke.width = 6;
    controller.overlays().front()->canvas()->setItems({stroke});
    if (!QTest::qWaitForWindowExposed(controller.overlays().front().get()))
        return 1;
    memo = &controller;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
