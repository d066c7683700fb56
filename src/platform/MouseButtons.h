// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether a mouse button is held anywhere on the screen, not only over our
// own windows (on X11 the pointer's button state on the server).
namespace MouseButtons {

[[nodiscard]] bool anyPressed();

// Another program holds an active grab of the pointer, so no window of ours
// gets a click or a drag. Found by trying a grab of our own, released at once;
// call it only while the program itself holds no grab (no menu open, no
// button pressed). False where this cannot be told.
[[nodiscard]] bool grabbedByAnotherProgram();

} // namespace MouseButtons
