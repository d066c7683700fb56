// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures from KDE's compositor itself: KWin's ScreenShot2 interface on the session bus. KWin
// answers it without a dialog, but only to a program whose installed desktop entry lists the
// interface under X-KDE-DBUS-Restricted-Interfaces and whose Exec names the running executable
// by its full path (KWin matches the caller's /proc/PID/exe against it). The picture holds every
// surface in the area, so callers hide our floating windows first.

#include "platform/ScreenGrab.h"

#include <QImage>
#include <QRect>

#include <functional>

namespace KWinScreenshot {

struct Result {
    QImage picture; // null unless taken
    ScreenGrab::ServiceProblem problem = ScreenGrab::ServiceProblem::unavailable;
};

// Asks for the pixels of `area` (the compositor's logical coordinates, which XWayland's are) at
// the outputs' own resolution; `onDone` runs exactly once, in a later turn of the main event loop.
void takeArea(const QRect& area, std::function<void(const Result&)> onDone, int timeoutMs = 8000);

// The session bus offers KWin's ScreenShot2 (asked at most every few seconds).
[[nodiscard]] bool available();

} // namespace KWinScreenshot
