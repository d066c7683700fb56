// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor window's rules over plain values: magnification, the width a
// tool is given and the text size that follows a width.

#include "model/Tool.h"
#include "platform/KeyCodes.h"

#include <QSizeF>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace editorRules {

inline constexpr double minMagnification = 0.2;
inline constexpr double maxMagnification = 4;
inline constexpr double zoomStep = 1.25;

// The whole page in the visible area, never above 100 %, at least the minimum;
// nothing when the page or the area is empty.
[[nodiscard]] inline std::optional<double> fitMagnification(QSizeF page, QSizeF visible)
{
    if (page.width() <= 0 || page.height() <= 0 || visible.width() <= 0)
        return std::nullopt;
    const double fit = std::min(visible.width() / page.width(), visible.height() / page.height());
    return std::clamp(fit, minMagnification, 1.0);
}

[[nodiscard]] inline double zoomedIn(double magnification)
{
    return std::min(magnification * zoomStep, maxMagnification);
}

[[nodiscard]] inline double zoomedOut(double magnification)
{
    return std::max(magnification / zoomStep, minMagnification);
}

// The highlighter needs a broad line: below 12 points it gets 16.
[[nodiscard]] inline double widthForTool(Tool tool, double width)
{
    return tool == Tool::highlighter && width < 12 ? 16 : width;
}

// Text sizes follow the widths: 3 x width, at least 12.
[[nodiscard]] inline double textSizeForWidth(double width)
{
    return std::max(3 * width, 12.0);
}

// The tools of the Shift shortcuts; Shift+S saves.
[[nodiscard]] inline std::optional<Tool> shortcutTool(std::uint16_t keyCode)
{
    switch (keyCode) {
    case KeyPosition::d:
        return Tool::eraser;
    case KeyPosition::z:
        return Tool::highlighter;
    case KeyPosition::x:
        return Tool::pen;
    case KeyPosition::c:
        return Tool::text;
    case KeyPosition::l:
        return Tool::laser;
    default:
        return std::nullopt;
    }
}

} // namespace editorRules
