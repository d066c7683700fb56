// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures of a recording composed on the X server (X11Grab's LiveScreen).

#include "platform/ScreenFrames.h"

// Null when the display cannot be composed.
[[nodiscard]] std::unique_ptr<ScreenFrames> openX11ScreenFrames(
    const QRect& area, const std::vector<quint32>& excluded, int levelLimit);
