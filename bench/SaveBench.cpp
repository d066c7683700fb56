// SPDX-License-Identifier: GPL-3.0-or-later
// Grab and save against scrot at 1280x800, 1920x1080, 2880x1800, 3840x2160 and
// 5120x2880: each size on its own private Xvfb with xcompmgr (this program runs
// itself once per size), showing a desktop-like picture (a gradient, windows
// of text, a patch of fine detail). Counts the CPU of this process, the X
// server and the compositor from /proc; scrot's own CPU comes from wait4.
// Before each run a corner of the screen changes, so that every grab draws
// the screen (a grab of an unchanged screen answers its last picture).
// Figures are medians of five runs; grab and save times are also given over
// the straight line through the three smaller sizes, so a cliff at large
// sizes shows as a ratio above 1.

#include "GrabNow.h"
#include "ProcessCpu.h"
#include "pages/PageStore.h"
#include "platform/Screens.h"
#include "support/TestEnvironment.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QWidget>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {

constexpr int runs = 5;
const std::vector<QSize> sizes{{1280, 800}, {1920, 1080}, {2880, 1800}, {3840, 2160}, {5120, 2880}};

double ownSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class Desktop : public QWidget {
public:
    // A corner square of a new colour each time, so that every grab draws the
    // screen again instead of answering the picture it made last.
    QColor changing() const { return QColor::fromHsv(m_change * 37 % 360, 200, 200).toRgb(); }
    void change(X11Session& x11)
    {
        ++m_change;
        repaint(changed);
        X11Session::waitFor([&] { return x11.screenshot(changed).pixel(2, 2) == changing().rgb(); }, 5000);
        X11Session::waitFor([] { return false; }, 30); // the damage reported to the grab's connection
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(30, 60, 120));
        gradient.setColorAt(1, QColor(200, 120, 60));
        painter.fillRect(rect(), gradient);
        for (int window = 0; window < 3; ++window) {
            const QRect frame(width() / 20 + window * width() / 5, height() / 16 + window * height() / 6,
                              width() * 2 / 5, height() / 2);
            painter.fillRect(frame, Qt::white);
            for (int line = 0; line * 19 + 40 < frame.height(); ++line)
                painter.drawText(frame.x() + 20, frame.y() + 30 + line * 19,
                                 QString("Line %1 of a document: the quick brown fox jumps over the lazy dog").arg(line));
        }
        for (int y = 0; y < height() / 5; y += 2) {
            for (int x = 0; x < width() / 4; x += 2)
                painter.fillRect(width() * 2 / 3 + x, height() * 3 / 4 + y, 2, 2,
                                 QColor((x * y / 7) % 256, (x * 3) % 256, (y * 5) % 256));
        }
        painter.fillRect(changed, changing());
    }

private:
    static constexpr QRect changed{0, 0, 16, 16};
    int m_change = 0;
};

QImage grab()
{
    return bench::grabNow();
}

struct Cost {
    double wallMs = 0, ownMs = 0, serverMs = 0, compositorMs = 0;
    double whole() const { return ownMs + serverMs + compositorMs; }
};

Cost median(const std::vector<Cost>& costs)
{
    std::vector<double> wall, own, server, compositor;
    for (const Cost& c : costs) {
        wall.push_back(c.wallMs);
        own.push_back(c.ownMs);
        server.push_back(c.serverMs);
        compositor.push_back(c.compositorMs);
    }
    return {bench::median(wall), bench::median(own), bench::median(server), bench::median(compositor)};
}

template <class Work>
Cost measure(X11Session& x11, Desktop& desktop, Work work)
{
    bench::CpuMeter meter({x11.serverPid(), x11.compositorPid()});
    std::vector<Cost> costs;
    for (int i = 0; i < runs; ++i) {
        desktop.change(x11); // the screen changed since the last grab, as when a user saves
        QElapsedTimer wall;
        meter.begin();
        const double own = ownSeconds();
        wall.start();
        const double childMs = work();
        const double wallMs = double(wall.nsecsElapsed()) / 1e6;
        const std::vector<bench::ProcessTimes> spent = meter.end();
        costs.push_back({wallMs, 1000 * (ownSeconds() - own) + childMs, 1000 * spent[0].cpuSeconds,
                         1000 * spent[1].cpuSeconds});
    }
    return median(costs);
}

// scrot's own CPU milliseconds, from its rusage.
double runScrot(const QString& file)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("scrot", "scrot", "-o", qPrintable(file), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
        + usage.ru_stime.tv_usec / 1e3;
}

qsizetype qtPngSize(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(30); // how pages were encoded before
    writer.write(image);
    return data.size();
}

int oneSize(QSize size, int argc, char** argv)
{
    TestEnvironment environment;
    X11Session x11({.size = size, .compositor = true});
    x11.exportEnvironment();
    QApplication app(argc, argv);
    Desktop desktop;
    desktop.setGeometry(QRect(QPoint(0, 0), size));
    desktop.setWindowFlag(Qt::FramelessWindowHint);
    desktop.show();
    X11Session::waitFor([&] { return x11.screenshot({10, 10, 1, 1}).pixelColor(0, 0) != Qt::black; }, 5000);
    X11Session::waitFor([] { return false; }, 500);

    MemoItem note;
    note.color = QColor(220, 38, 38);
    note.width = 4;
    for (int i = 0; i < 400; ++i)
        note.points.emplace_back(100 + i * 2, 300 + 80 * std::sin(i * 0.05));
    const QSizeF points = Screens::all().front().frame.size();

    grab(); // the first grab sets up redirection and the shared memory
    desktop.change(x11);
    const long ownFaults = bench::processTimes(getpid()).minorFaults;
    const long serverFaults = bench::processTimes(x11.serverPid()).minorFaults;
    grab();
    const long faultsOwn = bench::processTimes(getpid()).minorFaults - ownFaults;
    const long faultsServer = bench::processTimes(x11.serverPid()).minorFaults - serverFaults;
    const Cost grabCost = measure(x11, desktop, [] {
        if (grab().isNull())
            std::printf("grab failed\n");
        return 0.0;
    });
    const Cost saveNoted = measure(x11, desktop, [&] {
        if (!PageStore::write(grab(), {note}, points))
            std::printf("save failed\n");
        return 0.0;
    });
    const Cost savePlain = measure(x11, desktop, [&] {
        if (!PageStore::write(grab(), {}, points))
            std::printf("save failed\n");
        return 0.0;
    });
    const QString scrotFile = environment.home() + "/scrot.png";
    const Cost scrot = measure(x11, desktop, [&] { return runScrot(scrotFile); });

    const QImage base = grab();
    const std::optional<QByteArray> ours = PageStore::pngData(base);
    const double sizeRatio = ours ? double(ours->size()) / double(qtPngSize(base)) : 0;
    const double megapixels = size.width() * size.height() / 1e6;
    // One line for the parent to collect: size, grab, saves, scrot, file size ratio.
    std::printf("RESULT %dx%d %.3f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.3f %ld %ld\n", size.width(),
                size.height(), megapixels, grabCost.wallMs, grabCost.ownMs, grabCost.serverMs, saveNoted.wallMs,
                saveNoted.whole(), savePlain.wallMs, savePlain.whole(), scrot.wallMs, scrot.whole(), scrot.ownMs,
                grabCost.compositorMs, sizeRatio, faultsOwn, faultsServer);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--size") {
        int width = 0, height = 0;
        std::sscanf(argv[2], "%dx%d", &width, &height);
        int qtArgc = 1;
        return oneSize(QSize(width, height), qtArgc, argv);
    }
    struct Row {
        char name[32] = {};
        double mpx = 0, grabWall = 0, grabOwn = 0, grabX = 0, notedWall = 0, notedCpu = 0, plainWall = 0,
               plainCpu = 0, scrotWall = 0, scrotCpu = 0, scrotOwn = 0, grabComp = 0, sizeRatio = 0;
    };
    std::vector<Row> rows;
    for (QSize size : sizes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(argv[0], {"--size", QString("%1x%2").arg(size.width()).arg(size.height())});
        child.waitForFinished(600000);
        const QByteArray output = child.readAllStandardOutput();
        const qsizetype at = output.indexOf("RESULT ");
        if (at < 0) {
            std::printf("%dx%d: no result\n%s\n", size.width(), size.height(), output.constData());
            continue;
        }
        Row r;
        std::sscanf(output.constData() + at, "RESULT %31s %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", r.name,
                    &r.mpx, &r.grabWall, &r.grabOwn, &r.grabX, &r.notedWall, &r.notedCpu, &r.plainWall, &r.plainCpu,
                    &r.scrotWall, &r.scrotCpu, &r.scrotOwn, &r.grabComp, &r.sizeRatio);
        rows.push_back(r);
    }
    // A cliff shows as a figure above the straight line (least squares over
    // the three smaller sizes) that time would follow if it grew with pixels.
    const auto straightLine = [&](double Row::*field) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = 0; i < std::min<size_t>(3, rows.size()); ++i) {
            const double x = rows[i].mpx, y = rows[i].*field;
            n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        const double slope = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;
        const double offset = n > 0 ? (sy - slope * sx) / n : 0;
        return [=](double mpx) { return offset + slope * mpx; };
    };
    const auto grabLine = straightLine(&Row::grabWall);
    const auto saveLine = straightLine(&Row::notedWall);
    std::printf("Grab and save against scrot, each size on its own Xvfb + xcompmgr, the screen changed before each; "
                "medians of %d runs.\nCPU = this process + X server + compositor (scrot: scrot + X server + "
                "compositor). \"vs line\": the time over the straight line through the three smaller sizes.\n",
                runs);
    std::printf("%10s | %8s %8s %8s %8s | %15s %15s | %10s | %11s %11s | %10s %8s | %s\n", "size", "grab ms", "own ms",
                "X ms", "vs line", "save+notes CPU", "save plain CPU", "scrot CPU", "notes/scrot", "plain/scrot",
                "save ms", "vs line", "PNG size vs before");
    for (const Row& r : rows) {
        std::printf("%10s | %8.1f %8.1f %8.1f %7.2fx | %12.1f ms %12.1f ms | %7.1f ms | %10.2fx %10.2fx | %7.1f ms "
                    "%7.2fx | %.2fx\n",
                    r.name, r.grabWall, r.grabOwn, r.grabX, r.grabWall / grabLine(r.mpx), r.notedCpu, r.plainCpu,
                    r.scrotCpu, r.notedCpu / r.scrotCpu, r.plainCpu / r.scrotCpu, r.notedWall,
                    r.notedWall / saveLine(r.mpx), r.sizeRatio);
    }
    return 0;
}
