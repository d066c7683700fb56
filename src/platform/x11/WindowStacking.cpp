// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WindowStacking.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

std::vector<quint32> windowList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1 << 16), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    return { values, values + xcb_get_property_value_length(reply.get()) / 4 };
}

} // namespace

namespace WindowStacking {

std::vector<StackedWindow> ordinaryWindowsFrontToBack()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    const xcb_atom_t windowType = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
    const std::vector<xcb_atom_t> notOrdinary
        = { atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP"), atom(c, "_NET_WM_WINDOW_TYPE_DOCK"),
              atom(c, "_NET_WM_WINDOW_TYPE_MENU"), atom(c, "_NET_WM_WINDOW_TYPE_POPUP_MENU"),
              atom(c, "_NET_WM_WINDOW_TYPE_TOOLTIP"), atom(c, "_NET_WM_WINDOW_TYPE_NOTIFICATION") };

    std::vector<quint32> stack = windowList(c, root, atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    const bool managed = !stack.empty();
    if (!managed) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        stack.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::vector<StackedWindow> result;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, *it), nullptr));
        if (!attributes || attributes->override_redirect)
            continue;
        const auto types = windowList(c, *it, windowType, XCB_ATOM_ATOM);
        if (std::any_of(types.begin(), types.end(),
                [&](quint32 t) { return std::find(notOrdinary.begin(), notOrdinary.end(), t) != notOrdinary.end(); }))
            continue;
        const auto states = windowList(c, *it, state, XCB_ATOM_ATOM);
        const bool isHidden = std::find(states.begin(), states.end(), hidden) != states.end();
        // Without a window manager an unmapped window is simply not shown;
        // a managed client that is iconified is listed as minimised.
        if (!managed && attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        result.push_back({ *it, isHidden || attributes->map_state != XCB_MAP_STATE_VIEWABLE });
    }
    return result;
}

} // namespace WindowStacking
