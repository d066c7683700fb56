// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "formats/ShapeDrawing.h"

#include <optional>

// The drawing tools, in toolbar order; the four shapes share one toolbar
// button. The laser pointer draws nothing that stays.
enum class Tool { pen, highlighter, eraser, text, move, line, arrow, rectangle, ellipse, laser };

// The shape a tool draws, if it is a shape tool.
[[nodiscard]] inline std::optional<ShapeKind> shapeOf(Tool tool)
{
    switch (tool) {
    case Tool::line:
        return ShapeKind::line;
    case Tool::arrow:
        return ShapeKind::arrow;
    case Tool::rectangle:
        return ShapeKind::rectangle;
    case Tool::ellipse:
        return ShapeKind::ellipse;
    default:
        return std::nullopt;
    }
}

[[nodiscard]] inline bool isShape(Tool tool)
{
    return shapeOf(tool).has_value();
}

// The shapes' shortcut: from another tool it picks the shape last used; from
// a shape, the next one (line, arrow, rectangle, ellipse, line...).
[[nodiscard]] inline Tool shapeShortcut(Tool current, Tool lastShape)
{
    switch (current) {
    case Tool::line:
        return Tool::arrow;
    case Tool::arrow:
        return Tool::rectangle;
    case Tool::rectangle:
        return Tool::ellipse;
    case Tool::ellipse:
        return Tool::line;
    default:
        return isShape(lastShape) ? lastShape : Tool::arrow;
    }
}

// How the shape tools are offered: their names in both languages and their
// symbol, in menu order.
struct ShapeChoice {
    Tool tool;
    const char* korean; // UTF-8
    const char* english;
    const char* symbol;
};
inline constexpr ShapeChoice shapeChoices[] = {
    { Tool::line, "선", "Line", "line.diagonal" },
    { Tool::arrow, "화살표", "Arrow", "arrow.up.right" },
    { Tool::rectangle, "사각형", "Rectangle", "rectangle" },
    { Tool::ellipse, "타원", "Ellipse", "circle" },
};

// The choice of a shape tool; the arrow's for any other tool.
[[nodiscard]] inline const ShapeChoice& shapeChoice(Tool tool)
{
    for (const ShapeChoice& choice : shapeChoices) {
        if (choice.tool == tool)
            return choice;
    }
    return shapeChoices[1];
}
