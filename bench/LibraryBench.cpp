// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the images window on a bundle of 1,000 pages of 2880 x 1800: time
// to the first thumbnail drawn and to every thumbnail in view drawn, the
// longest stall of the main thread, CPU, and the memory the window adds with
// the top in view, after showing 60 views spread over the whole bundle (which
// follows the view, not the bundle: compare --pages 1000 and 10000) and once
// the window is hidden.
// The anchor is the plain way, every full page image loaded on the main
// thread and scaled when drawn, measured in the same run on the first 100
// pages of the same bundle (1,000 full pages would need about 20 GB) and
// scaled linearly to 1,000. Each way runs in a process of its own, so peak
// memory is its own.
//
//   library_bench [--pages N] [--anchor-pages M] [--fixture DIR]

#include "library/ImagesWindowController.h"
#include "library/ThumbnailGrid.h"
#include "library/ThumbnailLoader.h"
#include "pages/PageStore.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Runs as a parent and two children of the same executable. The parent fills a folder with page
// images, then starts itself once per way with --child, pointing the child's home and pictures
// folders at that fixture. Each child measures itself and prints one line of key=value fields,
// which parse() turns into numbers for main to scale and compare. The names printed by runOurs and
// runAnchor must therefore match those main looks up.
constexpr QSize pageSize(2880, 1800);

// Something like a screen: a window with a title bar, text lines and a picture.
QImage screenLike(int seed)
{
    QImage image(pageSize, QImage::Format_RGB32);
    // A fixed seed for each picture gives the same random choices on every run, so a fixture made
    // again has comparable content.
    QRandomGenerator random(quint32(seed + 1));
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, pageSize.height());
    sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 60, 240));
    sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 90, 120));
    painter.fillRect(image.rect(), sky);
    const QRect window(200, 160, 2400, 1480);
    painter.fillRect(window, Qt::white);
    painter.fillRect(window.x(), window.y(), window.width(), 70, QColor(230, 232, 236));
    QFont font = painter.font();
    font.setPixelSize(34);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 40));
    for (int line = 0; line < 28; ++line) {
        QString text;
        for (int word = 0; word < 14; ++word)
            text += QString(int(random.bounded(3, 11)), QChar('a' + random.bounded(26))) + ' ';
        painter.drawText(280, 300 + line * 46, text);
    }
    for (int i = 0; i < 400; ++i)
        painter.fillRect(1700 + random.bounded(800), 300 + random.bounded(1200), 24, 24,
            QColor::fromHsv(random.bounded(360), 180, 220));
    return image;
}

qint64 statusKilobytes(const QByteArray& key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').front().toLongLong();
    }
    return 0;
}

double peakMegabytes()
{
    return statusKilobytes("VmHWM:") / 1024.0;
}

double residentMegabytes()
{
    return statusKilobytes("VmRSS:") / 1024.0;
}

// User plus system time of the whole process, so work on decoding threads counts too. The kernel
// reports clock ticks, which the division turns into seconds: 250 ticks at 100 a second are 2.5 s.
// Callers subtract an earlier reading to leave out start-up.
double cpuSeconds()
{
    QFile stat("/proc/self/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The process name stands in parentheses and may itself hold spaces or a parenthesis, so
    // counting starts after the last one. Index 0 is then field 3 of the line, which puts field 14
    // at index 11.
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The bundle: `count` pages named by time, the same 24 pictures over and over
// (decoding is per file, so repetition changes nothing; the repeats are hard
// links, so 10,000 pages take the disk space of 24), made once and kept.
QString makeFixture(const QString& root, int count)
{
    const QString bundle = root + "/Quillmere/" + QDate::currentDate().toString("yyyy-MM-dd");
    QDir().mkpath(bundle);
    const auto fileOf = [&](int i) { return bundle + "/" + QTime(0, 0).addSecs(i * 7).toString("HH-mm-ss") + ".png"; };
    constexpr int pictures = 24;
    for (int i = 0; i < count; ++i) {
        const QString file = fileOf(i);
        if (QFile::exists(file))
            continue;
        if (i < pictures) {
            if (i == 0)
                std::fprintf(stderr, "making the fixture in %s\n", qPrintable(bundle));
            screenLike(i).save(file, "png");
        } else if (::link(QFile::encodeName(fileOf(i % pictures)).constData(), QFile::encodeName(file).constData())
            != 0) {
            std::fprintf(stderr, "cannot link %s\n", qPrintable(file));
        }
    }
    // Every page of today: the window selects the bundle by itself.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& name : QDir(bundle).entryList({ "*.png" }))
        QFile(bundle + "/" + name).setFileTime(now, QFileDevice::FileModificationTime);
    return bundle;
}

// The longest gap between ticks of a 2 ms timer on the main thread.
class StallWatch : public QObject {
public:
    // The timer can tick only while the event loop runs. If a slot blocks for 80 ms, the next tick
    // comes late and records a gap of about 80 ms; with nothing blocking, the result stays near
    // the 2 ms interval. A stall counts only once a later tick has fired.
    StallWatch()
    {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_last = m_clock.nsecsElapsed();
        m_timer.start(2);
    }
    // Forgets the gaps seen during set-up, so the result covers only what follows.
    void restart()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    [[nodiscard]] double longestMs() const { return m_longest / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Ours: the real images window.
int runOurs(int pages)
{
    const double beforeMb = residentMegabytes();
    ImagesWindowController controller;
    QWidget* window = controller.window();
    window->resize(1060, 720);
    window->show();
    QApplication::processEvents();
    StallWatch stalls;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    double firstMs = -1, viewMs = -1, refreshMs = 0;
    ThumbnailGrid& grid = *controller.grid();
    grid.onPainted = [&](int, int withPicture) {
        if (withPicture > 0 && firstMs < 0)
            firstMs = clock.nsecsElapsed() / 1e6;
    };
    // Every thumbnail in view has its picture.
    const auto viewComplete = [&] {
        const QRectF view(QPointF(0, -grid.y()), QSizeF(controller.scroll()->viewport()->size()));
        for (size_t i = 0; i < grid.grid().frames.size(); ++i) {
            if (grid.grid().frames[i].intersects(view)
                && !controller.thumbnails().thumbnail(grid.thumbs()[i].page, grid.pictureSize()))
                return false;
        }
        return !grid.grid().frames.empty();
    };
    const auto shown = controller.thumbnails().onLoaded;
    controller.thumbnails().onLoaded = [&](const QString& page) {
        shown(page);
        if (viewMs < 0 && viewComplete())
            viewMs = clock.nsecsElapsed() / 1e6;
    };
    clock.start();
    stalls.restart();
    controller.refresh();
    refreshMs = clock.nsecsElapsed() / 1e6;
    while (viewMs < 0 && clock.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double viewCpu = cpuSeconds() - cpuBefore;
    const double topMb = residentMegabytes() - beforeMb;
    // Down the whole bundle in evenly spaced views, each drawn whole before the next.
    QElapsedTimer scrolling;
    scrolling.start();
    QScrollBar* bar = controller.scroll()->verticalScrollBar();
    constexpr int views = 60;
    for (int view = 0; view < views; ++view) {
        bar->setValue(int(qint64(bar->maximum()) * view / (views - 1)));
        QApplication::processEvents();
        while (!viewComplete() && clock.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const double perViewMs = scrolling.nsecsElapsed() / 1e6 / views;
    const double scrolledMb = residentMegabytes() - beforeMb;
    const int kept = controller.thumbnails().kept();
    window->hide();
    QApplication::processEvents();
    std::printf("ours pages=%d refresh_ms=%.1f first_ms=%.1f view_ms=%.1f stall_ms=%.1f cpu_s=%.2f top_mb=%.1f "
                "scrolled_mb=%.1f views=%d per_view_ms=%.1f kept=%d hidden_mb=%.1f peak_mb=%.1f\n",
        int(controller.shownPages().size()), refreshMs, firstMs, viewMs, stalls.longestMs(), viewCpu, topMb,
        scrolledMb, views, perViewMs, kept, residentMegabytes() - beforeMb, peakMegabytes());
    return 0;
}

// The plain way: every full image loaded on the main thread, scaled when drawn.
class FullImagesGrid : public QWidget {
public:
    std::vector<QImage> images;
    imagesLayout::Grid grid;
    std::function<void()> onPainted;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Only frames that meet the visible part are drawn, though all the images stay in memory.
        // Without this test each paint would scale every page.
        const QRectF view = visibleRegion().boundingRect();
        for (size_t i = 0; i < images.size() && i < grid.frames.size(); ++i) {
            if (!grid.frames[i].intersects(view))
                continue;
            const QRectF box = imagesLayout::pictureBox(grid.thumbSize).translated(grid.frames[i].topLeft());
            // Fits the picture inside the box without distortion, then centres it. In a box of 220
            // x 150, a page of 2880 x 1800 becomes 220 x 137.5, with 6.25 left free above and
            // below.
            const QSizeF size = QSizeF(images[i].size()).scaled(box.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(box.center() - QPointF(size.width(), size.height()) / 2, size), images[i]);
        }
        if (onPainted)
            onPainted();
    }
};

int runAnchor(int pages)
{
    QScrollArea scroll;
    auto* grid = new FullImagesGrid;
    scroll.setWidget(grid);
    scroll.resize(1060, 672);
    scroll.show();
    QApplication::processEvents();
    StallWatch stalls;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    double firstMs = -1;
    grid->onPainted = [&] {
        if (firstMs < 0 && !grid->images.empty())
            firstMs = clock.nsecsElapsed() / 1e6;
    };
    clock.start();
    stalls.restart();
    QStringList files = PageStore::pages(PageStore::bundles().front().url).mid(0, pages);
    for (const QString& file : files)
        grid->images.emplace_back(file);
    const double loadMs = clock.nsecsElapsed() / 1e6;
    grid->grid = imagesLayout::grid(220, QSizeF(scroll.viewport()->size()), int(files.size()));
    grid->resize(grid->grid.size.toSize());
    grid->update();
    while (firstMs < 0 && clock.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QApplication::processEvents();
    std::printf("anchor pages=%d load_ms=%.1f first_ms=%.1f stall_ms=%.1f cpu_s=%.2f peak_mb=%.1f\n", int(files.size()),
        loadMs, firstMs, stalls.longestMs(), cpuSeconds() - cpuBefore, peakMegabytes());
    return 0;
}

// Splits at spaces and keeps the fields with an equals sign: "ours pages=1000 first_ms=12.5" gives
// pages 1000 and first_ms 12.5, and the leading word is dropped. Values must hold no spaces. A
// field that is absent later reads as 0.
QMap<QString, double> parse(const QString& line)
{
    QMap<QString, double> values;
    for (const QString& field : line.split(' ')) {
        if (field.contains('='))
            values[field.section('=', 0, 0)] = field.section('=', 1).toDouble();
    }
    return values;
}

// Runs one measurement to its end and returns its output line, also echoing it. The pictures
// folder set here must be the one main gave to makeFixture, or the child would not find the
// bundle. The configuration folder lies inside the fixture as well, apart from the user's own
// settings.
QString runChild(const QString& mode, int pages, const QString& home)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_PICTURES_DIR", home + "/Pictures");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    child.setProcessEnvironment(environment);
    // Errors go straight to the terminal, which keeps them out of the standard output that is
    // parsed.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { "--child", mode, "--pages", QString::number(pages) });
    // Waits without a limit, as a measurement may outlast the default of 30 seconds.
    child.waitForFinished(-1);
    const QString output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    std::printf("%s\n", qPrintable(output));
    return output;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
    };
    const int pages = option("--pages", "1000").toInt();
    if (arguments.contains("--child"))
        return option("--child", "") == "ours" ? runOurs(pages) : runAnchor(pages);

    const int anchorPages = option("--anchor-pages", "100").toInt();
    const QString home = option("--fixture", QDir::tempPath() + "/quillmere-library-bench-" + QString::number(pages));
    QDir().mkpath(home + "/Pictures");
    makeFixture(home + "/Pictures", pages);
    std::printf("platform=%s pages=%d of %dx%d\n", qPrintable(QGuiApplication::platformName()), pages, pageSize.width(),
        pageSize.height());
    const QMap<QString, double> ours = parse(runChild("ours", pages, home));
    const QMap<QString, double> anchor = parse(runChild("anchor", anchorPages, home));
    const double scale = double(pages) / std::max(1.0, anchor.value("pages"));
    const double anchorFirst = anchor.value("first_ms") * scale;
    const double anchorPeak = anchor.value("peak_mb") * scale;
    std::printf("anchor scaled to %d pages: first_ms=%.0f peak_mb=%.0f stall_ms=%.0f\n", pages, anchorFirst, anchorPeak,
        anchor.value("stall_ms") * scale);
    std::printf("ratio first thumbnail (anchor / ours): %.0fx; peak memory (anchor / ours): %.0fx; longest stall "
                "(anchor / ours): %.0fx\n",
        anchorFirst / std::max(0.1, ours.value("first_ms")), anchorPeak / std::max(1.0, ours.value("peak_mb")),
        anchor.value("stall_ms") * scale / std::max(0.1, ours.value("stall_ms")));
    return 0;
}
