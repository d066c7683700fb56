// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one pen drag event on a 3840 x 2160 canvas holding 200 strokes of
// 500 points: the point appended plus the repaint it causes, against the same
// event followed by a repaint of the whole view; and the same drag drawing a
// shape's preview (a rectangle, an ellipse and an arrow growing to 750 x 1000
// points) and the laser pointer's fading trail, against the pen's. Costs are
// the process's CPU time (waiting for a busy machine's CPU is not counted),
// the median of several runs of ten strokes each.

#include "memo/CanvasView.h"
#include "model/CanvasHost.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace {

struct PenHost : CanvasHost {
    Tool drawing = Tool::pen;
    Tool tool() const override { return drawing; }
    QColor color() const override { return QColor(37, 99, 235); }
    double penWidth() const override { return 4; }
    double textSize() const override { return 12; }
    std::optional<QString> fontName() const override { return std::nullopt; }
    bool handlesWheel() const override { return true; }
    void changed() override { }
    void pause() override { }
    void wheel(QWidget*) override { }
    void saveShortcut(QWidget*) override { }
    bool shortcut(std::uint16_t) override { return false; }
    void editingText(bool) override { }
};

// Lays the strokes out in 20 columns and 10 rows inside the view. The last one, s = 199, starts at
// x = 19 * 190 = 3610 and ends at 3610 + 499 * 0.35 = 3784.65, with y between 1900 and 2080.
std::vector<MemoItem> manyStrokes()
{
    std::vector<MemoItem> items;
    for (int s = 0; s < 200; ++s) {
        MemoItem item;
        item.color = QColor(220, 38, 38);
        item.width = 4;
        const double left = (s % 20) * 190.0, bottom = (s / 20) * 210.0;
        for (int i = 0; i < 500; ++i)
            item.points.emplace_back(left + i * 0.35, bottom + 100 + 90 * std::sin(i * 0.07 + s));
        items.push_back(std::move(item));
    }
    return items;
}

// sendEvent runs the canvas's handling before it returns, so the cost counts wherever the caller
// stands, timed or paused. `held` is the buttons still down after the event, hence none for a
// release.
void send(CanvasView& canvas, QEvent::Type type, QPointF qtPoint, Qt::MouseButtons held)
{
    QMouseEvent event(type, qtPoint, qtPoint, Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

void dragEvents(benchmark::State& state, bool fullRepaint, Tool tool = Tool::pen)
{
    PenHost host;
    host.drawing = tool;
    CanvasView canvas;
    canvas.setHost(&host);
    canvas.resize(3840, 2160);
    canvas.setItems(manyStrokes());
    canvas.show();
    QApplication::processEvents();

    int step = 0;
    QPointF at(1000, 1000);
    send(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (auto _ : state) {
        // A stroke of 500 points, then a fresh one, as a user draws.
        if (++step % 500 == 0) {
            state.PauseTiming();
            send(canvas, QEvent::MouseButtonRelease, at, Qt::NoButton);
            canvas.undo();
            QApplication::processEvents();
            at = QPointF(1000, 1000);
            send(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton);
            QApplication::processEvents();
            state.ResumeTiming();
        }
        at += QPointF(1.5, std::sin(step * 0.05) * 2 - 2);
        send(canvas, QEvent::MouseMove, at, Qt::LeftButton);
        if (fullRepaint)
            canvas.update();
        // Paints the region marked dirty, as the event loop's next update does.
        QApplication::sendPostedEvents(&canvas, QEvent::UpdateRequest);
        QApplication::processEvents();
    }
}

void BM_DragDirtyArea(benchmark::State& state)
{
    dragEvents(state, false);
}
void BM_DragFullView(benchmark::State& state)
{
    dragEvents(state, true);
}
void BM_ShapePreviewRectangle(benchmark::State& state)
{
    dragEvents(state, false, Tool::rectangle);
}
void BM_ShapePreviewEllipse(benchmark::State& state)
{
    dragEvents(state, false, Tool::ellipse);
}
void BM_ShapePreviewArrow(benchmark::State& state)
{
    dragEvents(state, false, Tool::arrow);
}
void BM_LaserTrail(benchmark::State& state)
{
    dragEvents(state, false, Tool::laser);
}
// Fixed counts: with a minimum time, the untimed re-render every 500 events
// grows without bound once a timed drag event costs only microseconds.
constexpr int dirtyAreaEvents = 5000;
constexpr int fullViewEvents = 200;
constexpr int runs = 5;
void medianOfRuns(benchmark::internal::Benchmark* benchmark, int events)
{
    benchmark->Unit(benchmark::kMicrosecond)
        ->Iterations(events)
        ->MeasureProcessCPUTime()
        ->Repetitions(runs)
        ->ReportAggregatesOnly(true);
}
void dirtyAreaRuns(benchmark::internal::Benchmark* benchmark)
{
    medianOfRuns(benchmark, dirtyAreaEvents);
}
void fullViewRuns(benchmark::internal::Benchmark* benchmark)
{
    medianOfRuns(benchmark, fullViewEvents);
}
BENCHMARK(BM_DragDirtyArea)->Apply(dirtyAreaRuns);
BENCHMARK(BM_DragFullView)->Apply(fullViewRuns);
BENCHMARK(BM_ShapePreviewRectangle)->Apply(dirtyAreaRuns);
BENCHMARK(BM_ShapePreviewEllipse)->Apply(dirtyAreaRuns);
BENCHMARK(BM_ShapePreviewArrow)->Apply(dirtyAreaRuns);
BENCHMARK(BM_LaserTrail)->Apply(dirtyAreaRuns);

// Prints the usual table and then the costs side by side: the median CPU time of an event.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                perEventMs[run.run_name.function_name] = run.GetAdjustedCPUTime() / 1000.0;
        }
    }
    std::map<std::string, double> perEventMs;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double dirty = reporter.perEventMs["BM_DragDirtyArea"];
    const double full = reporter.perEventMs["BM_DragFullView"];
    if (dirty > 0 && full > 0)
        std::printf(
            "one drag event: %.3f ms (dirty area) vs %.3f ms (full view), %.1fx cheaper\n", dirty, full, full / dirty);
    for (const char* shape : { "Rectangle", "Ellipse", "Arrow" }) {
        const double preview = reporter.perEventMs[std::string("BM_ShapePreview") + shape];
        if (dirty > 0 && preview > 0)
            std::printf("one %s preview event: %.2f us vs the pen's %.2f us, %.2fx the pen's cost\n", shape,
                preview * 1000, dirty * 1000, preview / dirty);
    }
    const double laser = reporter.perEventMs["BM_LaserTrail"];
    if (dirty > 0 && laser > 0)
        std::printf("one laser pointer event (its trail fading): %.2f us vs the pen's %.2f us, %.2fx the pen's cost\n",
            laser * 1000, dirty * 1000, laser / dirty);
    benchmark::Shutdown();
    return 0;
}
