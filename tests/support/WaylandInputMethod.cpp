// SPDX-License-Identifier: GPL-3.0-or-later
// An input method for the sway rig, on the compositor's input-method-v2 protocol:
//
//     wayland-input-method ACTION...
//
// with the actions `preedit TEXT` and `commit TEXT`, each sent as one state (set_preedit_string
// or commit_string, then commit) to the text input the compositor activates it for, in order,
// once the first activation is done. Writes "active" when activated and "sent" after the last
// action to stdout; exits 0 when deactivated after sending, 1 when another input method holds
// the seat or no activation comes within 20 s.

#include "input-method-unstable-v2-client.h"

#include <wayland-client.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

zwp_input_method_manager_v2* manager = nullptr;
wl_seat* seat = nullptr;

struct State {
    bool pendingActive = false;
    bool active = false;
    bool unavailable = false;
    uint32_t serial = 0; // done events received
    bool sent = false;
};

const wl_registry_listener registryListener = {
    [](void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        if (std::strcmp(interface, zwp_input_method_manager_v2_interface.name) == 0)
            manager = static_cast<zwp_input_method_manager_v2*>(
                wl_registry_bind(registry, name, &zwp_input_method_manager_v2_interface, 1));
        else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
            seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    },
    [](void*, wl_registry*, uint32_t) {},
};

const zwp_input_method_v2_listener methodListener = {
    [](void* data, zwp_input_method_v2*) { static_cast<State*>(data)->pendingActive = true; },
    [](void* data, zwp_input_method_v2*) { static_cast<State*>(data)->pendingActive = false; },
    [](void*, zwp_input_method_v2*, const char*, uint32_t, uint32_t) {},
    [](void*, zwp_input_method_v2*, uint32_t) {},
    [](void*, zwp_input_method_v2*, uint32_t, uint32_t) {},
    [](void* data, zwp_input_method_v2*) {
        auto* state = static_cast<State*>(data);
        ++state->serial;
        state->active = state->pendingActive;
    },
    [](void* data, zwp_input_method_v2*) { static_cast<State*>(data)->unavailable = true; },
};

} // namespace

int main(int argc, char** argv)
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland-input-method: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!manager || !seat) {
        std::fprintf(stderr, "wayland-input-method: the compositor offers no input method\n");
        return 1;
    }
    State state;
    zwp_input_method_v2* method = zwp_input_method_manager_v2_get_input_method(manager, seat);
    zwp_input_method_v2_add_listener(method, &methodListener, &state);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    bool told = false;
    while (!state.unavailable) {
        if (state.active && !told) {
            std::printf("active\n");
            std::fflush(stdout);
            told = true;
        }
        if (state.active && !state.sent) {
            for (int i = 1; i + 1 < argc; i += 2) {
                const std::string action = argv[i];
                if (action == "preedit")
                    zwp_input_method_v2_set_preedit_string(method, argv[i + 1], 0, int32_t(std::strlen(argv[i + 1])));
                else
                    zwp_input_method_v2_commit_string(method, argv[i + 1]);
                zwp_input_method_v2_commit(method, state.serial);
                wl_display_flush(display);
            }
            state.sent = true;
            wl_display_roundtrip(display);
            std::printf("sent\n");
            std::fflush(stdout);
        }
        if (state.sent && !state.active)
            break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
            return 1;
        wl_display_flush(display);
        pollfd fd { wl_display_get_fd(display), POLLIN, 0 };
        if (poll(&fd, 1, 100) > 0 && wl_display_dispatch(display) < 0)
            return 1;
    }
    zwp_input_method_v2_destroy(method);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return state.unavailable ? 1 : 0;
}
