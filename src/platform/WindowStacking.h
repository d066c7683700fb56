// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's ordinary windows, front to back, as the window manager stacks
// them (_NET_CLIENT_LIST_STACKING), or as the X server does when no window
// manager keeps that list (the root's children). Docks, desktops, menus,
// override-redirect and unmapped windows are left out.

#include <QtGlobal>

#include <vector>

struct StackedWindow {
    quint32 id = 0; // the client window (what Qt's winId() is)
    bool minimized = false;
};

namespace WindowStacking {

[[nodiscard]] std::vector<StackedWindow> ordinaryWindowsFrontToBack();

} // namespace WindowStacking
