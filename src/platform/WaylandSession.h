// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wayland sessions: the program's windows are X windows, so there it runs on XWayland
// (Qt's xcb backend), and knows where the X server sees only X programs.

#include <QString>

namespace WaylandSession {

// What the process environment says, as values.
struct Environment {
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString sessionType;    // XDG_SESSION_TYPE
    QString x11Display;     // DISPLAY
    QString qtPlatform;     // QT_QPA_PLATFORM, as the user set it
    bool x11Reachable = false; // an X server answers on x11Display
};

enum class Backend {
    asIs,          // no Wayland session, or the user chose Qt's backend
    x11,           // Qt's xcb backend on XWayland
    needsXWayland, // a Wayland session without an X server: the program cannot run
};

[[nodiscard]] bool isWaylandSession(const QString& waylandDisplay, const QString& sessionType);
[[nodiscard]] Backend chooseBackend(const Environment& environment);

// The process runs in a Wayland session (it may still be on XWayland).
[[nodiscard]] bool active();

// The message when there is no XWayland, Korean and English.
[[nodiscard]] QString needsXWaylandMessage();

// Before the QApplication exists: picks the backend for this process's environment. Answers
// false, after writing needsXWaylandMessage() to stderr, when the program cannot run here.
[[nodiscard]] bool prepareBackend();

} // namespace WaylandSession
