// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wlr-screencopy backend of ScreenGrab: one frame of one output as the compositor shows
// it, every window and layer in it, copied into a shared-memory buffer on a wayland-client
// connection of the request's own, read on the main thread.

#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>

// The compositor at WAYLAND_DISPLAY offers zwlr_screencopy_manager_v1.
[[nodiscard]] bool waylandOffersScreencopy();

// Reads the next frame the compositor shows on the output named `outputName`, else on the one
// whose top-left corner is at `outputPosition` (the compositor's coordinates, which XWayland
// shares), without the pointer, at the output's own pixels. `onDone` runs exactly once, in a
// later turn of the event loop; a null image when there is no such output, the compositor
// refuses or goes away, or gives no frame within a few seconds.
void screencopyOutput(const QString& outputName, QPoint outputPosition, std::function<void(const QImage&)> onDone);
