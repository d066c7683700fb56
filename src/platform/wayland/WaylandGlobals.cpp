// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/WaylandGlobals.h"

#include <wayland-client.h>

#include <set>
#include <string>

namespace {

std::set<std::string> askGlobals()
{
    std::set<std::string> names;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return names;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            static_cast<std::set<std::string>*>(data)->insert(interface);
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &names);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return names;
}

} // namespace

bool waylandOffers(const char* interface)
{
    static const std::set<std::string> globals = askGlobals();
    return globals.count(interface) > 0;
}
