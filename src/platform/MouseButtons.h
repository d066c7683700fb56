#pragma once

// Whether a mouse button is held anywhere on the screen, not only over our
// own windows (on X11 the pointer's button state on the server).
namespace MouseButtons {

[[nodiscard]] bool anyPressed();

} // namespace MouseButtons
