// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wlr-layer-shell backend of DesktopLayer: a layer surface in the overlay layer over one
// output, on a wayland-client connection of the layer's own, read on the main thread.

#include "platform/DesktopLayer.h"

// The compositor at WAYLAND_DISPLAY offers zwlr_layer_shell_v1 (asked once, then remembered).
[[nodiscard]] bool waylandOffersLayers();
// Null when the compositor cannot be reached or offers no layers.
[[nodiscard]] std::unique_ptr<DesktopLayer> openLayerSurface(
    QWidget* window, const QString& outputName, QPoint outputPosition);
