// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up time of the real program: from starting the `quillmere` process until
// its tray icon is embedded in the tray host (tint2) and shown, which needs the
// application, the delegate, the icon and turns of its event loop. Runs on a
// private Xvfb with HOME and the XDG folders in a temporary directory.

#include "support/TestEnvironment.h"
#include "support/X11Harness.h"

#include <QGuiApplication>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

std::unique_ptr<X11Session> session;

bool isOurs(xcb_connection_t* x, xcb_window_t window)
{
    const xcb_get_property_cookie_t cookie = xcb_get_property(x, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(x, cookie, nullptr);
    if (!reply)
        return false;
    const QByteArray value(
        static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return value.toLower().contains("quillmere");
}

// A viewable window of ours inside another window (the tray host's), anywhere below `parent`.
bool embeddedIconShown(xcb_connection_t* x, xcb_window_t parent, int depth)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x, xcb_query_tree(x, parent), nullptr);
    if (!tree)
        return false;
    bool found = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        if (depth > 0 && isOurs(x, children[i])) {
            xcb_get_window_attributes_reply_t* attributes
                = xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr);
            found = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
        }
        if (!found && depth < 3)
            found = embeddedIconShown(x, children[i], depth + 1);
    }
    free(tree);
    return found;
}

void LaunchToTrayIcon(benchmark::State& state)
{
    xcb_connection_t* x = session->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    for (auto _ : state) {
        QProcess program;
        const auto start = std::chrono::steady_clock::now();
        program.start(QUILLMERE_EXECUTABLE, {});
        bool shown = false;
        while (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            shown = embeddedIconShown(x, root, 0);
            if (!shown)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        program.terminate();
        program.waitForFinished(5000);
        if (!shown) {
            state.SkipWithError("the tray icon did not appear within 10 s");
            break;
        }
        state.SetIterationTime(elapsed.count());
    }
}
BENCHMARK(LaunchToTrayIcon)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TestEnvironment environment;
    session = std::make_unique<X11Session>(X11Options { .trayHost = true });
    session->exportEnvironment();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    session.reset();
    return 0;
}
