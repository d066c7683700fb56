// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of writing on a PDF page, as pure functions: what the eraser
// hits, how a highlighter bar snaps level, what the keys of the ink layer do,
// and the sizes the tool chips show.

#include "formats/PdfDocument.h"
#include "model/Tool.h"

#include <QPointF>

#include <cstdint>
#include <optional>

namespace PdfEditRules {

// Whether the eraser at page point `p` with tolerance `t` (page units) hits
// the annotation: a free text within its box grown by t, a highlight within
// t of one of its quadrilaterals, an ink stroke within half its width (1
// without a border) + t of a segment, a shape within half its width + t of its
// outline. Other kinds never.
[[nodiscard]] bool hits(const PdfAnnotation& annotation, QPointF p, double t);

// A highlighter band away from text is broad like the screen's marker: below
// 12 points it gets 16.
[[nodiscard]] double highlighterWidth(double width);
// A band's opacity, and a highlight's over words (multiplied onto the page,
// so the words under it stay dark).
inline constexpr double bandOpacity = 0.35;
inline constexpr double highlightOpacity = 0.7;

// The end of a highlighter bar dragged from `start` to `location`: level with
// the start while the rise is under 0.15 of the run.
[[nodiscard]] QPointF highlighterEnd(QPointF start, QPointF location);

enum class KeyAction {
    none,
    undo,
    redo,
    save,
    stopTool,
    chooseEraser,
    chooseHighlighter,
    choosePen,
    chooseText,
    chooseShape,
    chooseLaser
};
// The ink layer's key table. `qtKey` is the key's character (Ctrl combinations
// follow the letter), `position` its place (Shift combinations follow the place).
// The Shift combinations act also while the text field is open.
[[nodiscard]] KeyAction keyAction(int qtKey, std::optional<std::uint16_t> position, std::uint64_t flags);

// The number a size chip or menu entry shows, and its dot's diameter.
[[nodiscard]] int shownSize(std::optional<Tool> tool, double width, double textSize);
[[nodiscard]] double dotDiameter(double value, double largest);

} // namespace PdfEditRules
