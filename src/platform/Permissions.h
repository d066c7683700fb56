// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three permissions the program depends on, as the X11 desktop grants them:
// screen capture (the X display can be read), trusted input (global input is
// seen and our grabs on the X server are held or can be had) and the
// microphone (a sound server with an input source is reachable). None of them
// prompts; a request only checks again.

#include <QString>

enum class Permission { screenCapture, trustedInput, microphone };

// Why a permission is off (or, for `noComposite`, what limits it while on).
enum class PermissionProblem {
    none,
    noDisplay, // no X display to connect to
    waylandSession, // the desktop is a Wayland session: X sees only X windows
    screenUnreadable, // the X server refuses to let the screen be read
    noComposite, // readable, but without Composite our windows must be hidden for a picture
    throughPortal, // a Wayland session: pictures come from the desktop's screenshot service
    throughKWin, // KDE's Wayland session: pictures come from KWin itself, without asking
    throughCompositor, // a Wayland session: pictures come from the compositor itself (wlroots desktops)
    inputUnobservable, // the X server does not report global input (XInput 2.1)
    rightButtonHeld, // another program holds the right mouse button
    shortcutsHeld, // another program holds one of the Shift shortcuts or Escape
    inputHeld, // another program holds both
    noSoundServer, // no PulseAudio or PipeWire server is reachable
    noInputSource, // the sound server has no input source
    ownSoundRecorded, // on, but plain PulseAudio: the computer sound is the whole output, our own sounds too
};

struct PermissionState {
    bool granted = false;
    PermissionProblem problem = PermissionProblem::none;
    bool operator==(const PermissionState&) const = default;
};

class Permissions {
public:
    virtual ~Permissions() = default;

    [[nodiscard]] virtual bool granted(Permission permission) = 0;
    // The state with the reason; services that know no reasons answer `granted` alone.
    [[nodiscard]] virtual PermissionState state(Permission permission) { return { granted(permission) }; }
    // Checks again; the answer is the new state.
    virtual bool request(Permission permission) = 0;
    // Opens the desktop's own settings for the permission (the sound settings
    // for the microphone); false when the desktop has none, and the caller
    // explains what to do instead.
    virtual bool openSettings(Permission permission) = 0;
};

// The checks against the running X server and sound server. Trusted input
// here answers only whether the session allows global grabs at all; the
// global hook, which holds the grabs, adds whether they are ours
// (memo/SessionPermissions).
[[nodiscard]] Permissions& systemPermissions();
