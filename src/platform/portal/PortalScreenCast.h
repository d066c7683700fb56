// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// xdg-desktop-portal's ScreenCast over D-Bus: a session that shares one monitor as a PipeWire
// node, the pointer drawn in or left out. The desktop asks the user which monitor the first time; the
// answer is kept by the desktop under a token we keep in the settings, so later sessions
// start without asking.

#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace PortalScreenCast {

enum class Outcome {
    started,
    unavailable, // no portal, or one without ScreenCast
    refused, // the user or the desktop said no
    noAnswer, // nothing came in time
};

// A started session: close it with close(), and take over `remote`.
struct Session {
    QString handle; // the session's object path
    int remote = -1; // a socket to the PipeWire server that reaches the node
    uint32_t node = 0;
    std::optional<QPoint> position; // the monitor's place on the desktop, when the portal tells it
    QSize size; // the monitor's size, when told
};

struct Result {
    Outcome outcome = Outcome::unavailable;
    std::optional<Session> session;
    QString detail; // the portal's error, for the log
};

enum class Pointer { drawn, hidden };

// Blocks the calling thread (any thread; it runs its own event loop meanwhile) until the session
// is started or `timeoutMs` passed. Reads and keeps the restore token on the main thread.
// Several sessions may run at once.
[[nodiscard]] Result start(int timeoutMs, Pointer pointer = Pointer::drawn);
// Ends the session; the node goes with it.
void close(const QString& handle);
// Whether the session bus has a portal with ScreenCast for monitors. Main thread.
[[nodiscard]] bool available();
// Whether the user shared a monitor before and the desktop's answer is kept (a restore token),
// so that a session starts without asking. Main thread.
[[nodiscard]] bool allowedBefore();
// The kept restore token, which a new grant replaces. Main thread.
[[nodiscard]] QString keptToken();

} // namespace PortalScreenCast
