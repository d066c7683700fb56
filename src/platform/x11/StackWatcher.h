// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps our floating windows above the windows other programs map or raise (X has no levels).

#include "platform/x11/XcbReplies.h"

#include <QElapsedTimer>
#include <QObject>

#include <xcb/xcb.h>

#include <functional>

class QSocketNotifier;

// X puts a window that another program maps or raises on top of the stack, over our floating
// windows. This watches the root window's children on an X connection of its own and puts the
// floating windows back just above such a window, at most once per event-loop turn. Events
// about our own floating windows (our restacking makes them) are ignored, so nothing loops.
class StackWatcher : public QObject {
public:
    // `floating`: the visible floating windows in level order, bottom first.
    StackWatcher(QObject* parent, std::function<WindowIds()> floating);

    ~StackWatcher() override;

    // Our own show or orderFront: watch again even after giving way (see mayRestack).
    void resume() { m_givenWay = false; }

private:
    void internAtoms();

    static xcb_window_t windowOf(const xcb_generic_event_t* event);

    void readEvents(xcb_generic_event_t* (*next)(xcb_connection_t*));

    void check();

    WindowIds rootChildren() const;

    // This program's other visible windows (dialogs, menus) as root children: a window manager's
    // frame stands for the window it holds. They stay where they are.
    WindowIds ownWindows(const WindowIds& floating) const;

    // The highest of `windows` that can hide ours: mapped, drawn, and not a menu, tooltip or
    // notification, which belong above everything while they last.
    xcb_window_t highestOpaque(const WindowIds& windows) const;

    bool isTransient(const xcb_get_property_reply_t* type) const;

    // Another program that keeps its own window on top (a screen locker, say) would trade places
    // with ours without end: after a burst of restacks within a second, ours give way to it until
    // they are shown again.
    bool mayRestack();

    void placeAbove(xcb_window_t cover, const WindowIds& floating);

    std::function<WindowIds()> m_floating;
    xcb_connection_t* m_xcb = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    QSocketNotifier* m_notifier = nullptr;
    xcb_atom_t m_windowType = XCB_ATOM_NONE;
    std::vector<xcb_atom_t> m_transientTypes;
    bool m_checkQueued = false;
    bool m_givenWay = false;
    QElapsedTimer m_burst;
    int m_burstCount = 0;
};
