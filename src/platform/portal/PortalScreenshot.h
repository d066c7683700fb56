// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture of the whole desktop from the desktop's screenshot service: the xdg-desktop-portal
// Screenshot interface on the session bus, asked not to show its dialog. In a Wayland session it
// is the only way to a picture that holds native windows; it holds every surface on screen, so
// callers hide our floating windows first.

#include <QImage>

#include <functional>

namespace PortalScreenshot {

enum class Outcome {
    taken,
    refused,     // the service or the user said no (a dialog cancelled, a denied permission)
    noAnswer,    // no answer in time: a dialog waits for the user, or the service hangs
    unavailable, // no session bus or no Screenshot portal on it
    unreadable,  // an answer whose picture cannot be read
};

struct Result {
    QImage picture; // the whole desktop, null unless taken
    Outcome outcome = Outcome::unavailable;
};

// Asks for one picture; `onDone` runs exactly once, in a later turn of the main event loop.
// The file the service wrote for this request is removed once read.
void take(std::function<void(const Result&)> onDone, int timeoutMs = 8000);

// The session bus offers the Screenshot portal (asked at most every few seconds).
[[nodiscard]] bool available();

} // namespace PortalScreenshot
