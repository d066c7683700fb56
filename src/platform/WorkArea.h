// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The part of a display that the desktop's panels leave free, in X root-window
// pixels (origin top left, y down, as Qt's device-independent geometry on a
// scale of 1).
//
// A window manager publishes it as _NET_WORKAREA, which Qt turns into each
// screen's available geometry. Without a window manager (a panel such as tint2
// alone) only the panels' own reservations exist: _NET_WM_STRUT_PARTIAL, or
// the older _NET_WM_STRUT, on each panel window. `visibleArea` applies them.

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

// One panel's reservation along the root window's edges; the start and end
// of each band are inclusive, as _NET_WM_STRUT_PARTIAL gives them.
struct Strut {
    int left = 0, right = 0, top = 0, bottom = 0;
    int leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    int topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;

    // _NET_WM_STRUT: the widths only, each band along its whole edge.
    [[nodiscard]] static Strut alongWholeEdges(int left, int right, int top, int bottom, QSize root);
    bool operator==(const Strut&) const = default;
};

// The struts of the panels shown now, with the root window's size they refer to.
struct PanelStruts {
    QSize root;
    std::vector<Strut> struts;
};

namespace WorkArea {

// `display` less the bands of the struts that reach into it.
[[nodiscard]] QRect visibleArea(const QRect& display, QSize root, const std::vector<Strut>& struts);

// The panels' struts when no window manager publishes a work area; nothing
// when one does (Qt's available geometry is right then) or off X11.
[[nodiscard]] std::optional<PanelStruts> panelStruts();

} // namespace WorkArea
