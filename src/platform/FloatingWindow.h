// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's floating windows on X11: frameless, above ordinary windows,
// on every workspace, never in a taskbar, and kept in a fixed order among
// themselves by level.

#include <QRect>
#include <QRegion>
#include <QtGlobal>

#include <vector>

class QWidget;

enum class WindowLevel : int {
    overlay = 3,
    regionFrame = 4,
    toolbar = 5,
    toast = 6,
    picker = 8,
    capturePopup = 9,
    hint = 10,
};

namespace FloatingWindow {

// The X property (CARDINAL, 32 bits) that holds a prepared window's level on
// its X window, so that a recording on another connection can leave out our
// windows above a level, also those shown after it started.
inline constexpr char levelProperty[] = "_QUILLMERE_WINDOW_LEVEL";

// Call before the window is first shown. `takesFocus`: the window may take
// keyboard focus (overlays while writing, the region picker); otherwise it
// never does. In a Wayland session the windows that let clicks through are
// mapped again after any floating window is shown or hidden, so that the
// compositor keeps their input shape.
void prepare(QWidget* window, WindowLevel level, bool takesFocus);
// Clicks pass through to what lies below (an empty input shape), switched
// without re-creating or re-showing the window; in a Wayland session a shown
// window is unmapped and mapped again, so that the compositor takes the new shape.
// For a prepared window the setting also holds for a native window Qt makes anew.
void setIgnoresMouse(QWidget* window, bool ignores);
[[nodiscard]] bool ignoresMouse(const QWidget* window);
// Takes the mouse only inside `area` (window-local, Qt's y-down pixels); clicks elsewhere
// pass through, as with ignoring the mouse.
void setMouseArea(QWidget* window, const QRect& area);
// Whether one of the visible floating windows above `level` takes the mouse at `global`
// (Qt's global coordinates): the toolbar, a menu of ours, a pop-up.
[[nodiscard]] bool takesMouseAbove(WindowLevel level, QPoint global);
// Where the visible floating windows above `level` take the mouse (Qt's global coordinates).
[[nodiscard]] QRegion mouseAreasAbove(WindowLevel level);
// Whether a visible floating window above the toolbar that takes the keys is shown: a pop-up
// such as the capture choice, whose Escape is its own.
[[nodiscard]] bool keyTakingPopupShown();
// The frontmost of those pop-ups, or null.
[[nodiscard]] QWidget* keyTakingPopup();
// Shows the window only inside `shape` (device pixels, window-local); null shows all of it.
void setVisibleShape(QWidget* window, const QRegion* shape);
// Shows the window in front of every window of its level and below every
// window of a higher level, without activating the program.
void orderFront(QWidget* window);
// Gives the visible window the keyboard focus (only for windows prepared with takesFocus),
// remembering which other window had it.
void takeKeyboardFocus(QWidget* window);
// Gives the keyboard back when the focus is still on `window` or another of our floating
// windows: to the window that had it before, while that is still shown, else to the window
// under the pointer. Focus another program has taken since is left alone.
void releaseKeyboardFocus(QWidget* window);
// Returns once the X server has carried out what Qt asked of it so far (windows shown or hidden
// are mapped or unmapped there, and a compositor has been told).
void waitForServer();
// The X window id, for the grab and record services; 0 before the window exists.
[[nodiscard]] quint32 windowNumber(const QWidget* window);
// X window ids of the visible floating windows at or above a level.
[[nodiscard]] std::vector<quint32> visibleWindowNumbers(WindowLevel atLeast);

// The rule that keeps floating windows above other programs' windows. `stack`: the root
// window's children, bottom first; `floating`: our visible floating windows; `kept`: windows
// that may stay where they are (this program's other windows). Answers the other windows that
// lie above the lowest floating window, bottom first.
[[nodiscard]] std::vector<quint32> windowsOverFloating(const std::vector<quint32>& stack,
                                                       const std::vector<quint32>& floating,
                                                       const std::vector<quint32>& kept);

} // namespace FloatingWindow
