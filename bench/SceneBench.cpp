// SPDX-License-Identifier: GPL-3.0-or-later
// Scene detection figures on a 2880 x 1800 display: one tick (the 40 x 30
// sample through the screen grab plus the comparison), the comparison alone,
// and the share of one core it takes with notes on the page, counting our
// process, the X server and the compositor, with and without the watcher, on
// a still screen and with a window that changes; the difference is printed
// last as the detection's cost.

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
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

namespace {

struct Quiet : MemoMessages {
    void showToast(const QString&) override {}
    int showAlert(const QString&, const QString&, const QStringList&, QWidget*) override { return 1; }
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

// A window of another program that draws new content twice a second, as a
// clock or a progress bar does (drawn by this process, so its cost shows
// with and without the watcher alike).
class Ticking : public QWidget {
public:
    Ticking()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(2400, 100, 200, 60);
        m_timer.setInterval(500);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_count;
            update();
        });
    }
    void run(bool on)
    {
        setVisible(on);
        on ? m_timer.start() : m_timer.stop();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromHsv(m_count * 47 % 360, 160, 230));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_count));
    }

private:
    QTimer m_timer;
    int m_count = 0;
};
Ticking* ticking = nullptr;

// Whole-cost share of a core (our process, the X server, the compositor) by
// the watcher's state and whether another window changes.
std::map<std::pair<bool, bool>, double> wholeShare;

// CPU share over 20 s with notes on the page, with the watcher running or
// not, on a still screen or one where a window changes: our process, and
// the whole cost with the X server and the compositor, which draw and scale
// each sample.
void CoreShare(benchmark::State& state)
{
    const bool watching = state.range(0) != 0;
    const bool changing = state.range(1) != 0;
    bench::CpuMeter others({X11Session::current()->serverPid(), X11Session::current()->compositorPid()});
    for (auto _ : state) {
        SceneWatcher watcher(systemPermissions());
        watcher.setMemo(memo);
        ticking->run(changing);
        QTest::qWait(500); // shown
        if (watching)
            watcher.start();
        const double cpuBefore = processSeconds();
        others.begin();
        QElapsedTimer wall;
        wall.start();
        // An event loop that sleeps between events, unlike a test's polling wait.
        QEventLoop loop;
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = double(wall.elapsed()) / 1000;
        const std::vector<bench::ProcessTimes> spent = others.end();
        const double own = processSeconds() - cpuBefore;
        ticking->run(false);
        const double whole = 100.0 * (own + spent[0].cpuSeconds + spent[1].cpuSeconds) / seconds;
        state.counters["own_core_percent"] = 100.0 * own / seconds;
        state.counters["x_core_percent"] = 100.0 * spent[0].cpuSeconds / seconds;
        state.counters["compositor_core_percent"] = 100.0 * spent[1].cpuSeconds / seconds;
        state.counters["whole_core_percent"] = whole;
        wholeShare[{watching, changing}] = whole;
    }
}

BENCHMARK(OneTick)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(AccessCheck)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(SampleGrab)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(Comparison)->Unit(benchmark::kMicrosecond);
BENCHMARK(CoreShare)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"watching", "changing"})->Iterations(1)->Unit(benchmark::kSecond);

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
    Ticking clock;
    ticking = &clock;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (wholeShare.size() == 4) {
        std::printf("\nScene detection at 2880x1800 (Xvfb + xcompmgr), whole cost = our process + X server + "
                    "compositor, %% of a core over 20 s\n");
        std::printf("%-36s | %10s | %10s | %s\n", "", "no watcher", "watcher", "detection's cost");
        for (const bool changing : {false, true}) {
            const double off = wholeShare[{false, changing}], on = wholeShare[{true, changing}];
            std::printf("%-36s | %8.2f %% | %8.2f %% | %.2f %%\n",
                        changing ? "a window redrawn twice a second" : "still screen", off, on, on - off);
        }
    }
    return 0;
}
