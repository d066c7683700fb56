// SPDX-License-Identifier: GPL-3.0-or-later
// The panels' reservations read from the X server, on Qt's own connection.

#include "platform/WorkArea.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Replies from xcb are malloc'ed blocks that the caller must free, so each one is held with
// std::free as its deleter and is released on the early returns too.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> owned(Reply* reply)
{
    return Owned<Reply>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The request is sent and waited for at once, a round trip for each name. The 0 asks the
    // server to create an atom it does not know yet, so NONE comes back only when the request
    // fails.
    const auto reply
        = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The CARDINAL values of a property, or none when it is missing or shorter than `count`.
std::vector<uint32_t> cardinals(xcb_get_property_reply_t* reply, int count)
{
    // The length is in bytes, so 4 values need 16 and 12 need 48. A longer property passes, and
    // its values beyond `count` are ignored.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL
        || xcb_get_property_value_length(reply) < count * 4)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    return std::vector<uint32_t>(values, values + count);
}

} // namespace

namespace WorkArea {

// Nothing is answered when Qt does not run on X11 or the root window already carries a work area.
// Otherwise the answer holds the root size and the reservations found, possibly none.
std::optional<PanelStruts> panelStruts()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    const QSize rootSize(screen->width_in_pixels, screen->height_in_pixels);

    const xcb_atom_t workArea = atom(c, "_NET_WORKAREA");
    const auto published
        = owned(xcb_get_property_reply(c, xcb_get_property(c, 0, root, workArea, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // Four published numbers mean a work area is already there to be read, so the windows are not
    // searched.
    if (!cardinals(published.get(), 4).empty())
        return std::nullopt;

    const xcb_atom_t partial = atom(c, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t whole = atom(c, "_NET_WM_STRUT");
    const auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return PanelStruts { rootSize, {} };
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t partial;
        xcb_get_property_cookie_t whole;
    };
    // All requests go out before the first reply is awaited. Fifty windows then cost about one
    // round trip instead of 150 in a row.
    std::vector<Cookies> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back({ xcb_get_window_attributes(c, children[i]),
            xcb_get_property(c, 0, children[i], partial, XCB_ATOM_CARDINAL, 0, 12),
            xcb_get_property(c, 0, children[i], whole, XCB_ATOM_CARDINAL, 0, 4) });
    std::vector<Strut> struts;
    for (const Cookies& cookie : cookies) {
        // All three replies are collected before a window can be skipped, since one never fetched
        // would stay queued on Qt's connection. A window destroyed in the meantime gives null
        // replies and is passed over.
        const auto attributes = owned(xcb_get_window_attributes_reply(c, cookie.attributes, nullptr));
        const auto partialValues = owned(xcb_get_property_reply(c, cookie.partial, nullptr));
        const auto wholeValues = owned(xcb_get_property_reply(c, cookie.whole, nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        // The twelve-value property wins and the four-value one is read only without it, so a
        // window that sets both counts once. The short form names no start or end along an edge,
        // which is why it needs the root size.
        if (const std::vector<uint32_t> v = cardinals(partialValues.get(), 12); !v.empty()) {
            struts.push_back(Strut { int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]), int(v[5]), int(v[6]),
                int(v[7]), int(v[8]), int(v[9]), int(v[10]), int(v[11]) });
        } else if (const std::vector<uint32_t> w = cardinals(wholeValues.get(), 4); !w.empty()) {
            struts.push_back(Strut::alongWholeEdges(int(w[0]), int(w[1]), int(w[2]), int(w[3]), rootSize));
        }
    }
    return PanelStruts { rootSize, struts };
}

} // namespace WorkArea
