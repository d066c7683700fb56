// SPDX-License-Identifier: GPL-3.0-or-later
// Damage objects on the windows a still grab draws, and what they report.

#include "platform/x11/X11Damage.h"

#include <xcb/xfixes.h>

namespace X11Grab {

void watchWindows(Server& s, const std::vector<TopWindow>& windows)
{
    std::map<xcb_window_t, xcb_damage_damage_t> watched;
    for (const TopWindow& window : windows) {
        auto kept = s.windowDamage.find(window.id);
        if (kept != s.windowDamage.end()) {
            watched.insert(*kept);
            s.windowDamage.erase(kept);
            continue;
        }
        const xcb_damage_damage_t damage = xcb_generate_id(s.connection);
        xcb_damage_create(s.connection, damage, window.id, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        watched.emplace(window.id, damage);
    }
    for (const auto& [window, damage] : s.windowDamage)
        xcb_damage_destroy(s.connection, damage);
    s.windowDamage = std::move(watched);
}

QRegion takeDamage(Server& s, const std::vector<TopWindow>& windows, const Stack& stack)
{
    xcb_connection_t* c = s.connection;
    std::vector<std::pair<QPoint, xcb_xfixes_fetch_region_cookie_t>> fetches;
    for (const TopWindow& window : windows) {
        const auto damage = s.windowDamage.find(window.id);
        if (damage == s.windowDamage.end())
            continue;
        const xcb_xfixes_region_t parts = xcb_generate_id(c);
        xcb_xfixes_create_region(c, parts, 0, nullptr);
        xcb_damage_subtract(c, damage->second, XCB_NONE, parts);
        const int border = stack.border.at(window.id);
        fetches.emplace_back(window.rect.topLeft() + QPoint(border, border), xcb_xfixes_fetch_region(c, parts));
        xcb_xfixes_destroy_region(c, parts);
    }
    QRegion drawn;
    for (const auto& [origin, fetch] : fetches) {
        Reply<xcb_xfixes_fetch_region_reply_t> reply(xcb_xfixes_fetch_region_reply(c, fetch, nullptr));
        if (!reply)
            continue;
        const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply.get());
        for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(reply.get()); ++i)
            drawn += QRect(origin.x() + rects[i].x, origin.y() + rects[i].y, rects[i].width, rects[i].height);
    }
    return drawn;
}

QRegion scaledArea(const QRegion& changed, QSizeF factor, const QRect& bounds)
{
    QRegion area;
    for (const QRect& r : changed)
        area += GrabPlan::coveredPixels(r, factor).adjusted(-1, -1, 1, 1);
    return area & bounds;
}

} // namespace X11Grab
