// SPDX-License-Identifier: GPL-3.0-or-later
// A pointer for the sway and KWin rigs, driven through the compositor's virtual-pointer protocol
// (wlroots) or KWin's fake input:
//
//     wayland-pointer WIDTH HEIGHT ACTION...
//
// with the actions `move X Y` (output pixels, y down), `press B`, `release B` (1 left, 2 middle,
// 3 right), `keydown CODE` and `keyup CODE` (Linux input codes; fake input only) and `wait MS`,
// done in order on one virtual pointer, which goes away when the program ends. Exit status 0
// once the compositor has taken them all.

#include "fake-input-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

zwlr_virtual_pointer_manager_v1* manager = nullptr;
org_kde_kwin_fake_input* fakeInput = nullptr;
wl_seat* seat = nullptr;

const wl_registry_listener registryListener = {
    [](void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
            fakeInput = static_cast<org_kde_kwin_fake_input*>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
        else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
            manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
            seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    },
    [](void*, wl_registry*, uint32_t) {},
};

uint32_t now()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t buttonCode(int button)
{
    return button == 3 ? BTN_RIGHT : button == 2 ? BTN_MIDDLE : BTN_LEFT;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: wayland-pointer WIDTH HEIGHT ACTION...\n");
        return 2;
    }
    const auto width = uint32_t(std::atoi(argv[1]));
    const auto height = uint32_t(std::atoi(argv[2]));
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland-pointer: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!manager && !fakeInput) {
        std::fprintf(stderr, "wayland-pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    // KWin takes fake input only after this request, and only from a program whose desktop
    // entry lists the interface.
    if (fakeInput)
        org_kde_kwin_fake_input_authenticate(fakeInput, "quillmere test pointer", "tests");
    zwlr_virtual_pointer_v1* pointer
        = fakeInput ? nullptr : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    for (int i = 3; i < argc; ++i) {
        const std::string action = argv[i];
        const auto argument = [&] {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "wayland-pointer: %s needs a value\n", action.c_str());
                std::exit(2);
            }
            return std::atoi(argv[++i]);
        };
        if (action == "move") {
            const int x = argument();
            const int y = argument();
            if (fakeInput)
                org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int(x), wl_fixed_from_int(y));
            else
                zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), uint32_t(x), uint32_t(y), width, height);
        } else if (action == "press" || action == "release") {
            const uint32_t state
                = action == "press" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
            if (fakeInput)
                org_kde_kwin_fake_input_button(fakeInput, buttonCode(argument()), state);
            else
                zwlr_virtual_pointer_v1_button(pointer, now(), buttonCode(argument()), state);
        } else if ((action == "keydown" || action == "keyup") && fakeInput) {
            org_kde_kwin_fake_input_keyboard_key(fakeInput, uint32_t(argument()), action == "keydown" ? 1 : 0);
        } else if (action == "wait") {
            wl_display_roundtrip(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(argument()));
            continue;
        } else {
            std::fprintf(stderr, "wayland-pointer: unknown action %s\n", action.c_str());
            return 2;
        }
        if (pointer)
            zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_flush(display);
    }
    const int status = wl_display_roundtrip(display) < 0 ? 1 : 0;
    if (pointer)
        zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return status;
}
