// SPDX-License-Identifier: GPL-3.0-or-later
// Screen grab figures for a 2880 x 1800 display: the full-size grab, the
// 40 x 30 sample, the whole save of a page with notes and, as the reference,
// the same full-size read by `xwd -root`.
// Each runs repeatedly; the median is the figure to quote.

#include "GrabNow.h"
#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "platform/Permissions.h"
#include "platform/Screens.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

std::vector<quint32> excluded;

QImage grab(std::optional<QSizeF> size)
{
    return bench::grabNow(excluded, size);
}

void FullSizeGrab(benchmark::State& state)
{
    for (auto _ : state) {
        const QImage image = grab(std::nullopt);
        if (image.size() != QSize(2880, 1800))
            state.SkipWithError("wrong size");
    }
}

void SampleGrab40x30(benchmark::State& state)
{
    for (auto _ : state) {
        if (grab(QSizeF(40, 30)).size() != QSize(40, 30))
            state.SkipWithError("wrong size");
    }
}

void XwdRootReference(benchmark::State& state)
{
    for (auto _ : state) {
        if (QProcess::execute("xwd", {"-root", "-silent", "-out", "/dev/null"}) != 0)
            state.SkipWithError("xwd failed");
    }
}

struct Granted : Permissions {
    bool granted(Permission) override { return true; }
    bool request(Permission) override { return true; }
    bool openSettings(Permission) override { return false; }
};

struct Quiet : MemoMessages {
    void showToast(const QString&) override {}
    int showAlert(const QString&, const QString&, const QStringList&, QWidget*) override { return 1; }
};

// Grab, compose, PNG encode and write of a page with twenty strokes.
void WholeSave(benchmark::State& state)
{
    Granted permissions;
    Quiet messages;
    MemoController memo(permissions, messages);
    memo.rebuildOverlays();
    std::vector<MemoItem> notes;
    for (int i = 0; i < 20; ++i) {
        MemoItem stroke;
        for (int x = 0; x < 100; ++x)
            stroke.points.emplace_back(200 + 20 * x, 100 + 80 * i + 30 * std::sin(x / 5.0));
        stroke.color = QColor(220, 30, 30);
        stroke.width = 4;
        notes.push_back(stroke);
    }
    for (auto _ : state) {
        memo.overlays().front()->canvas()->setItems(notes);
        memo.changed();
        QEventLoop loop;
        memo.save(nullptr, true, false, [&](const MemoController::SaveResult&) { loop.quit(); });
        loop.exec();
        if (memo.dirty())
            state.SkipWithError("not saved");
    }
}

constexpr int repetitions = 9;
BENCHMARK(FullSizeGrab)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(SampleGrab40x30)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(WholeSave)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(XwdRootReference)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    X11Session x11({.size = {2880, 1800}});
    x11.exportEnvironment();
    QApplication app(argc, argv);
    // A desktop with a few other windows and one full-screen window of ours
    // that the grab leaves out, as while writing over the screen.
    X11TestClient background = x11.startClient({0, 0, 2880, 1800}, QColor(0x33, 0x66, 0xcc));
    X11TestClient editor = x11.startClient({200, 150, 1600, 1000}, QColor(0xee, 0xee, 0xee));
    X11TestClient terminal = x11.startClient({1400, 700, 1200, 900}, QColor(0x20, 0x20, 0x20));
    QWidget overlay;
    overlay.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    overlay.setAttribute(Qt::WA_TranslucentBackground);
    overlay.setGeometry(0, 0, 2880, 1800);
    overlay.show();
    if (!QTest::qWaitForWindowExposed(&overlay))
        return 1;
    excluded = {static_cast<quint32>(overlay.winId())};

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
