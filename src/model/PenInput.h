// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tablet's pen on a drawing surface. Qt hands a tablet event that a widget
// leaves on to it as a mouse event, so every tool takes a pen as it takes a
// mouse; the surface keeps the pressure of the last tablet event for the
// mouse event that follows it, and strokes from a pen follow that pressure.

#include <QMouseEvent>

// Whether a mouse event was made from a pen's or an airbrush's tablet event.
[[nodiscard]] inline bool comesFromPen(const QMouseEvent& event)
{
    const QInputDevice::DeviceType type = event.device()->type();
    return type == QInputDevice::DeviceType::Stylus || type == QInputDevice::DeviceType::Airbrush;
}
