// SPDX-License-Identifier: GPL-3.0-or-later
// Compose and PNG encode of a 2880 x 1800 page (1440 x 900 points at scale 2)
// with 50 pen strokes over a screen-like base.

#include "pages/PageStore.h"

#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Flat panels, text-like rows and a gradient: compresses like a real screen.
QImage screenLikeBase()
{
    QImage image(2880, 1800, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 247));
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 2880, 0);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(120, 30, 90));
    painter.fillRect(0, 0, 2880, 120, gradient);
    // A fixed seed gives the same bars on every run, so the timings and the PNG size can be
    // compared between runs.
    QRandomGenerator random(1);
    // 44 rows, from y = 200 to y = 1748. Bars are 20 to 119 wide and start 40 to 159 apart, so
    // some overlap their neighbour; the last can end at 2818 at most, still inside the image.
    for (int row = 200; row < 1750; row += 36)
        for (int x = 80; x < 2700; x += 40 + int(random.bounded(120)))
            painter.fillRect(x, row, 20 + int(random.bounded(100)), 18, QColor(40, 40, 40));
    return image;
}

std::vector<MemoItem> fiftyStrokes()
{
    std::vector<MemoItem> items;
    QRandomGenerator random(2);
    for (int s = 0; s < 50; ++s) {
        MemoItem item;
        item.width = 4;
        item.color = QColor(220, 38, 38);
        const QPointF start(random.bounded(1300.0), random.bounded(850.0));
        // A stroke spans 118 points in x and swings 20 up and down. The start ranges of 1300 and
        // 850 therefore keep it short of the right and bottom edges of the 1440 x 900 page.
        for (int i = 0; i < 60; ++i)
            item.points.emplace_back(start.x() + i * 2, start.y() + 20 * std::sin(i * 0.2));
        items.push_back(item);
    }
    return items;
}

void BM_Compose(benchmark::State& state)
{
    // The base and the strokes are built before the loop, so the time covers the compose call
    // without its input.
    const QImage base = screenLikeBase();
    const std::vector<MemoItem> items = fiftyStrokes();
    for (auto _ : state) {
        std::optional<QImage> page = PageStore::compose(base, items, QSizeF(1440, 900));
        benchmark::DoNotOptimize(page);
    }
    state.SetLabel("2880x1800, 50 strokes");
}
BENCHMARK(BM_Compose)->Unit(benchmark::kMillisecond);

void BM_PngEncode(benchmark::State& state)
{
    // The page is composed once, outside the timing. value() throws when compose gives no page, so
    // the encoder is not timed on an empty one.
    const QImage page = PageStore::compose(screenLikeBase(), fiftyStrokes(), QSizeF(1440, 900)).value();
    size_t bytes = 0;
    for (auto _ : state) {
        std::optional<QByteArray> png = PageStore::pngData(page);
        // Holds the size of the last encode; a failed one shows as 0 in the counter.
        bytes = png ? size_t(png->size()) : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["bytes"] = double(bytes);
    state.SetLabel("2880x1800 composed page");
}
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond);

} // namespace
