// SPDX-License-Identifier: GPL-3.0-or-later
// What the windows' redirection after a first grab costs other programs'
// drawing on a desktop without a compositor: on a private 2880 x 1800 Xvfb
// with no compositor, x11perf's copy, put-image, fill and text tests and a
// program presenting a 1920 x 1080 frame 60 times a second (the X server's
// CPU from /proc) are measured before any grab and again once a grab has
// redirected every window, and the ratios printed.

#include "GrabNow.h"
#include "ProcessCpu.h"
#include "platform/Screens.h"
#include "support/TestEnvironment.h"
#include "support/X11Harness.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

constexpr QSize screenSize(2880, 1800);
constexpr QSize frameSize(1920, 1080);
constexpr int presentSeconds = 5;
const QStringList x11perfTests{"-copypixwin500", "-putimage500", "-rect500", "-aa24text"};

// Operations a second of each x11perf test (the average over its repeats).
std::map<QString, double> x11perfRates()
{
    QProcess process;
    QStringList arguments{"-repeat", "3", "-time", "2"};
    arguments += x11perfTests;
    process.start("x11perf", arguments);
    process.waitForFinished(300000);
    std::map<QString, double> rates;
    static const QRegularExpression total(R"(\d+ trep @\s+[\d.]+ msec \(\s*([\d.]+)/sec\): (.+))");
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch match = total.match(line);
        if (match.hasMatch())
            rates[match.captured(2).trimmed()] = match.captured(1).toDouble();
    }
    return rates;
}

// A program that draws a frame off screen and copies it to its window 60
// times a second, as toolkits present their frames; the X server's share of
// a core while it does.
double presentingServerPercent(X11Session& x11)
{
    xcb_connection_t* c = xcb_connect(qPrintable(x11.display()), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 200, 200, frameSize.width(),
                      frameSize.height(), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window);
    const xcb_pixmap_t frame = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, frame, window, frameSize.width(), frameSize.height());
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, frame, 0, nullptr);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    QThread::msleep(300);

    bench::CpuMeter meter({x11.serverPid()});
    meter.begin();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < presentSeconds * 60; ++i) {
        // A frame that changes: a band moving across it over a plain ground.
        const uint32_t ground = 0x00e8e8e8;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &ground);
        const xcb_rectangle_t all{0, 0, uint16_t(frameSize.width()), uint16_t(frameSize.height())};
        xcb_poly_fill_rectangle(c, frame, gc, 1, &all);
        const uint32_t band = 0x003366cc + uint32_t(i);
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &band);
        const xcb_rectangle_t moving{int16_t(i * 6 % frameSize.width()), 0, 120, uint16_t(frameSize.height())};
        xcb_poly_fill_rectangle(c, frame, gc, 1, &moving);
        xcb_copy_area(c, frame, window, gc, 0, 0, 0, 0, frameSize.width(), frameSize.height());
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const qint64 next = qint64(i + 1) * 1000000000 / 60;
        const qint64 left = next - wall.nsecsElapsed();
        if (left > 0)
            QThread::usleep(left / 1000);
    }
    QThread::msleep(100); // what the server draws after the last frame
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double percent = 100 * meter.end()[0].cpuSeconds / seconds;
    xcb_disconnect(c);
    return percent;
}


} // namespace

int main(int argc, char** argv)
{
    TestEnvironment environment;
    X11Session x11({.size = screenSize, .compositor = false});
    x11.exportEnvironment();
    QApplication app(argc, argv);
    X11TestClient desktop = x11.startClient(QRect(QPoint(0, 0), screenSize), QColor(0x33, 0x66, 0xcc));
    X11TestClient window = x11.startClient({400, 300, 1600, 1000}, QColor(0xee, 0xee, 0xee));

    const std::map<QString, double> before = x11perfRates();
    const double presentBefore = presentingServerPercent(x11);
    if (bench::grabNow().isNull()) {
        std::printf("the grab failed; nothing redirected\n");
        return 1;
    }
    const std::map<QString, double> after = x11perfRates();
    const double presentAfter = presentingServerPercent(x11);

    std::printf("\nOther programs' drawing at %dx%d without a compositor, before any grab and with every window "
                "redirected after one\n",
                screenSize.width(), screenSize.height());
    std::printf("%-45s | %12s | %12s | %s\n", "x11perf test (operations a second)", "not redir.", "redirected",
                "speed ratio");
    for (const auto& [name, rate] : before) {
        const double redirected = after.count(name) ? after.at(name) : 0;
        std::printf("%-45s | %12.1f | %12.1f | %5.2fx\n", qPrintable(name), rate, redirected, bench::ratio(redirected, rate));
    }
    std::printf("%-45s | %10.2f %% | %10.2f %% | %5.2fx cost\n", "1920x1080 frames at 60/s: X server core share",
                presentBefore, presentAfter, bench::ratio(presentAfter, presentBefore));
    return 0;
}
