// SPDX-License-Identifier: GPL-3.0-or-later
// The backend rule of Wayland sessions, over environment values.

#include "platform/WaylandSession.h"

#include <gtest/gtest.h>

namespace {

using WaylandSession::Backend;
using WaylandSession::Environment;

// The name is printed when a case fails, since all cases share one expectation.
struct BackendCase {
    const char* name;
    Environment environment;
    Backend expected;
};

TEST(WaylandSessionRule, ChoosesTheBackendFromTheEnvironment)
{
    // The cases fix which rule wins. A backend chosen by the user is kept even without X;
    // otherwise either sign of Wayland is enough, whatever its letter case, and the last flag,
    // whether X answers, decides between x11 and needsXWayland. A set DISPLAY such as ":77" does
    // not help if that flag is false.
    const BackendCase cases[] = {
        {"an X11 session", {"", "x11", ":0", "", true}, Backend::asIs},
        {"no session type at all", {"", "", ":0", "", true}, Backend::asIs},
        {"Wayland with XWayland", {"wayland-0", "wayland", ":0", "", true}, Backend::x11},
        {"only WAYLAND_DISPLAY says so", {"wayland-0", "", ":1", "", true}, Backend::x11},
        {"only XDG_SESSION_TYPE says so", {"", "Wayland", ":1", "", true}, Backend::x11},
        {"the user chose Wayland", {"wayland-0", "wayland", ":0", "wayland", true}, Backend::asIs},
        {"the user chose a backend and there is no X", {"wayland-0", "wayland", "", "offscreen", false}, Backend::asIs},
        {"Wayland without DISPLAY", {"wayland-0", "wayland", "", "", false}, Backend::needsXWayland},
        {"DISPLAY that does not answer", {"wayland-0", "wayland", ":77", "", false}, Backend::needsXWayland},
    };
    for (const BackendCase& item : cases)
        EXPECT_EQ(WaylandSession::chooseBackend(item.environment), item.expected) << item.name;
}

} // namespace
