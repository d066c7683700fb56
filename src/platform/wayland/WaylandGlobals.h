// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the compositor at WAYLAND_DISPLAY offers, for the loader's choices.

// The compositor offers the global `interface` (a protocol interface's name). The list is
// asked for once, on a short connection of its own, then remembered; no compositor offers
// nothing.
[[nodiscard]] bool waylandOffers(const char* interface);
