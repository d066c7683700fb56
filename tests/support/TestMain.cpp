// SPDX-License-Identifier: GPL-3.0-or-later
// Shared main of every test binary: HOME and the XDG folders point at a fresh
// temporary directory, so no test reads or writes the user's own settings,
// pictures or trash. X11 test binaries (quillmere_test(... X11)) also get a
// private X server, started before the application and stopped after it.

#include "support/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

#if QUILLMERE_TEST_X11
#include "support/X11Harness.h"

#include <cstdio>
#include <memory>
#endif

#if QUILLMERE_TEST_MUTTER || QUILLMERE_TEST_SWAY || QUILLMERE_TEST_KWIN
#include "support/WaylandRig.h"

#include <cstdio>
#include <memory>
#endif

#if QUILLMERE_TEST_MUTTER || QUILLMERE_TEST_SWAY || QUILLMERE_TEST_KWIN
// A Wayland session for the whole binary, its XWayland for Qt; where it cannot
// start, the tests skip with the rig's unavailableReason().
template <class Rig>
std::unique_ptr<Rig> startWaylandRig(const char* name, std::unique_ptr<Rig> (*start)() = &Rig::startForTests)
{
    std::unique_ptr<Rig> rig;
    if (!GTEST_FLAG_GET(list_tests))
        rig = start();
    if (rig) {
        rig->exportEnvironment();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        std::fprintf(stderr, "no headless %s: %s\n", name, qPrintable(Rig::unavailableReason()));
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    return rig;
}
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    TestEnvironment environment;
#if QUILLMERE_TEST_X11
    std::unique_ptr<X11Session> x11;
    if (GTEST_FLAG_GET(list_tests)) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        X11Options options;
        options.server = QUILLMERE_TEST_XORG ? X11Options::Server::xorgDummy : X11Options::Server::xvfb;
        options.compositor = QUILLMERE_TEST_COMPOSITOR;
        options.trayHost = QUILLMERE_TEST_TRAY;
        options.composite = !QUILLMERE_TEST_NOCOMPOSITE;
        options.tabletPen = QUILLMERE_TEST_TABLET;
        try {
            x11 = std::make_unique<X11Session>(options);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "cannot start the test X server: %s\n", failure.what());
            return 1;
        }
        x11->exportEnvironment();
    }
#endif
#if QUILLMERE_TEST_MUTTER && QUILLMERE_TEST_GNOME
    const std::unique_ptr<MutterSession> mutter
        = startWaylandRig<MutterSession>("gnome-shell", &MutterSession::startGnomeShellForTests);
#elif QUILLMERE_TEST_MUTTER
    const std::unique_ptr<MutterSession> mutter = startWaylandRig<MutterSession>("mutter");
#endif
#if QUILLMERE_TEST_SWAY
    const std::unique_ptr<SwaySession> sway = startWaylandRig<SwaySession>("sway");
#endif
#if QUILLMERE_TEST_KWIN
    const std::unique_ptr<KWinSession> kwin = startWaylandRig<KWinSession>("KWin");
#endif
    int result = 0;
    {
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        result = RUN_ALL_TESTS();
    }
    return result;
}
