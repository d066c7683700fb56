// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures of a recording in a Wayland session: the monitor the ScreenCast portal shares,
// read from its PipeWire node and cut to the recorded area. The stream holds every window on
// the monitor, ours too. When a part ends its stream is stopped and the session kept for the
// next part, until endKeptPortalSharing().

#include "platform/ScreenFrames.h"

// `area` and `display` (the monitor it lies on) in the desktop's pixels. Null, with the
// `problem`, when the desktop shares no monitor, or the stream gives no picture within
// two seconds, or only black ones while the screen is not black.
[[nodiscard]] std::unique_ptr<ScreenFrames> openPortalScreenFrames(
    const QRect& area, const QRect& display, ScreenFramesProblem* problem);
// Ends the session the last part kept, if any: the recording is over.
void endKeptPortalSharing();
