// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ScreenFrames of a recording where the compositor hands out its frames (wlr-screencopy:
// wlroots desktops): the recorded area of the output's frames, the pointer drawn in, each
// asked for once something on the output changed. Every window and layer is in them, ours too.

#include "platform/ScreenFrames.h"

#include <QRect>

#include <memory>

// Opens the frames of `area` (root pixels, which are the compositor's coordinates) of the
// output at `display` on a connection of its own, for the calling thread. Null, with the
// `problem`, when the compositor gives no frame.
[[nodiscard]] std::unique_ptr<ScreenFrames> openScreencopyFrames(
    const QRect& area, const QRect& display, ScreenFramesProblem* problem);
