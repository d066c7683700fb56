// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ScreenInfo.h"

#include <QPointF>

#include <optional>

class QScreen;

// The displays and the mouse, read from Qt and expressed in y-up global points.
namespace Screens {

[[nodiscard]] ScreenList all();
[[nodiscard]] QPointF mouseLocation();
// The Qt y of the primary screen's bottom edge, for the conversions of Geometry.h.
[[nodiscard]] double primaryBottom();
[[nodiscard]] ScreenInfo info(const QScreen* screen);
[[nodiscard]] QScreen* qtScreen(const QString& id);

// The first screen whose frame contains the point, else the primary screen;
// nothing when there are no screens.
[[nodiscard]] std::optional<ScreenInfo> screenAt(const ScreenList& screens, QPointF point);

} // namespace Screens
