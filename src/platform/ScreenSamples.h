// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small pictures of a display, taken again and again as scene detection watches it.
//
// On X11 they are still pictures without the excluded windows (ScreenGrab). In a Wayland
// session nothing may hide our windows for a moment as often as that: the pictures come from
// the monitor the user shared before for a recording, read as a ScreenCast stream at two frames
// a second at most and without the pointer (GNOME, KDE), and they hold our windows:
// holdOurWindows() says so, and the caller tells their part apart itself.
// PlatformLoader::screenSamples() says where any come.

#include "platform/ScreenInfo.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <vector>

namespace ScreenSamples {

// Whether the pictures hold our own windows too.
[[nodiscard]] bool holdOurWindows();

// A picture of `screen` at `size` pixels for `onDone`, in a later turn of the main event loop,
// exactly once; null when there is none (yet: a stream being opened gives its first a moment
// later; a display other than the shared monitor gives none). Main thread.
void image(const ScreenInfo& screen, const std::vector<quint32>& excluding, QSize size,
    std::function<void(const QImage&)> onDone);

// Lets go of the desktop's stream, if one is open, until the next picture is asked for.
void release();

} // namespace ScreenSamples
