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

#if QUILLMERE_TEST_MUTTER || QUILLMERE_TEST_SWAY
#include "support/WaylandRig.h"

#include <cstdio>
#include <memory>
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
        try {
            x11 = std::make_unique<X11Session>(options);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "cannot start the test X server: %s\n", failure.what());
            return 1;
        }
        x11->exportEnvironment();
    }
#endif
#if QUILLMERE_TEST_MUTTER
    // Where the rig cannot start, the tests skip with MutterSession::unavailableReason().
    std::unique_ptr<MutterSession> mutter;
    if (!GTEST_FLAG_GET(list_tests))
        mutter = MutterSession::startForTests();
    if (mutter) {
        mutter->exportEnvironment();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        std::fprintf(stderr, "no headless mutter: %s\n", qPrintable(MutterSession::unavailableReason()));
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
#endif
#if QUILLMERE_TEST_SWAY
    std::unique_ptr<SwaySession> sway;
    if (!GTEST_FLAG_GET(list_tests))
        sway = SwaySession::startForTests();
    if (sway) {
        sway->exportEnvironment();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        std::fprintf(stderr, "no headless sway: %s\n", qPrintable(SwaySession::unavailableReason()));
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
#endif
    int result = 0;
    {
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        result = RUN_ALL_TESTS();
    }
    return result;
}
