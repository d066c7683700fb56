// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place that picks, for the session the program runs in, which backend serves each
// desktop service (x11/, portal/, pulse/; a null one where none can), and what the session
// lets the program do, with the reason where it cannot. The services' own headers
// (GlobalInput, ScreenGrab, ScreenFrames, SoundCapture, Permissions) hand out what is picked
// here; code above platform asks these questions instead of which desktop it is on.

#include "platform/Permissions.h"

namespace PlatformLoader {

// What the session offers; `reason` says why not.
struct Capability {
    bool available = false;
    PermissionProblem reason = PermissionProblem::none;
    bool operator==(const Capability&) const = default;
};

// Right clicks and shortcuts over every program's windows reach the global input hook.
[[nodiscard]] Capability inputOverOtherPrograms();
// Pictures of the screen hold every program's windows and are cheap enough to take every
// moment, as scene detection does (ScreenSamples): on X11, and in a Wayland session other than
// wlroots' once the user has let a recording share the screen (the desktop keeps that answer).
[[nodiscard]] Capability screenSamples();

// Before the QApplication exists: Qt's backend for this session (our windows are X windows,
// so XWayland in a Wayland session unless the user chose). Answers false, after writing why
// to stderr in both languages, when the program cannot run here.
[[nodiscard]] bool prepareQtBackend();

// With the QApplication made: where the desktop's native programs do not see our X clipboard
// by themselves (wlroots desktops), what the program copies is offered to them as well.
void shareClipboardWithDesktop();

// For platform's own services: how a still picture of a display is taken.
enum class PictureSource {
    none, // no X display under Qt
    x11Composite, // the windows' own pixmaps on the X server
    x11Screen, // the screen itself, our windows hidden meanwhile (no Composite)
    screencopy, // the compositor's frame of the output (wlr-screencopy: wlroots desktops)
    portal, // the desktop's screenshot service (X sees only X windows there)
    kwin, // KDE's compositor itself (its ScreenShot2 interface) in a Wayland session of KDE
};
[[nodiscard]] PictureSource pictureSource();
// An input shape changed on a shown window takes effect only once the window is mapped again
// (an XWayland window under a Wayland compositor).
[[nodiscard]] bool inputShapeNeedsRemap();
// The overlays are layers of the Wayland desktop (wlr-layer-shell: wlroots desktops, KDE)
// rather than X windows, which such a desktop keeps below its layers and whose input regions
// it does not follow.
[[nodiscard]] bool overlaysAreLayers();
// Our X windows get the keyboard only when the compositor gives it (wlroots' XWayland window
// manager undoes focus changes X programs make themselves), which it does when mapping a
// window whose type asks for it.
[[nodiscard]] bool keyboardOnlyFromCompositor();
// The session's desktop is a Wayland compositor: X sees only X programs.
[[nodiscard]] bool xSeesOnlyXPrograms();

} // namespace PlatformLoader
