// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A still picture of one display without chosen windows of this program.
//
// Callback form: image() reads the display at the moment of the call (on a
// server with Composite) and hands the picture to `onDone` in a later turn of
// the main event loop, never from inside the call. On a server without
// Composite it hides the excluded windows, lets 150 ms pass without blocking
// the event loop, reads the screen and shows the windows again before
// `onDone` runs. `onDone` runs exactly once; a null image means no picture
// (no identifier, a display that is gone, no X server). Nothing is reported
// to the user here: callers decide what to say. Call on the main thread.
//
// Where X sees only X windows (a Wayland session) the picture comes from the
// compositor's own frame of the output where it hands them out (wlroots
// desktops: wayland/Screencopy), else from the desktop's screenshot service
// (portal/PortalScreenshot), the excluded windows hidden meanwhile as without
// Composite; lastServiceProblem() says how the last service request ended.
// PlatformLoader picks the way.

#include "platform/ScreenInfo.h"

#include <QImage>
#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

namespace ScreenGrab {

// The display's identifier on the X server (its RandR output or monitor), or nothing
// when the screen has no identifier or no such display drives a picture now.
[[nodiscard]] std::optional<quint32> displayID(const ScreenInfo& screen);

// `excluding`: X window ids to leave out (ids of no window change nothing).
// `size`: pixels, truncated and not multiplied by the scale; without it the
// display's full pixel size (points x scale, truncated).
void image(const ScreenInfo& screen, const std::vector<quint32>& excluding, std::optional<QSizeF> size,
           std::function<void(const QImage&)> onDone);

// Why the desktop's screenshot service gave no picture the last time it was asked.
enum class ServiceProblem {
    none, // never asked, or it gave its picture
    refused, // the service or the user said no
    noAnswer, // a dialog waits for the user, or the service hangs
    unavailable, // no screenshot service on the session bus
    unreadable, // an answer whose picture cannot be read
};
[[nodiscard]] ServiceProblem lastServiceProblem();

} // namespace ScreenGrab
