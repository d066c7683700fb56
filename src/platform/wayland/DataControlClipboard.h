// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clipboard shared with a wlroots desktop's native programs (wlr-data-control), on a
// wayland-client connection of its own, read on the main thread.
//
// Our clipboard is an X selection on XWayland, which wlroots hands on to native programs
// only after the compositor has given one of our X windows the keyboard, and it gives none
// to our floating windows: so each time this program takes the clipboard, the same data is
// also made the seat's own selection, until another program takes that.

// The compositor at WAYLAND_DISPLAY offers zwlr_data_control_manager_v1.
[[nodiscard]] bool waylandOffersDataControl();

// Starts following Qt's clipboard; false when the compositor cannot be reached or offers no
// data control. Call once, on the main thread, with the QGuiApplication made.
bool shareClipboardThroughDataControl();
