// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words of a page's text layer put in reading order by their boxes alone:
// words into lines, lines into blocks (a column's paragraph), blocks ordered
// by cutting the page along the gaps between them, columns one after the
// other before rows. Everything is in display space (y down).

#include "formats/PdfDocument.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace PdfTextLayout {

struct Line {
    std::vector<size_t> words; // indices into the words given, left to right
    QRectF box;
    bool startsBlock = false;
};

struct Layout {
    std::vector<Line> lines; // in reading order
};

[[nodiscard]] Layout arrange(const std::vector<PdfWord>& words);

// The text in reading order: the words of a line with single spaces, the
// lines of a block as one run (a word broken by a hyphen at a line's end made
// whole again), each block on a line of its own.
[[nodiscard]] QString text(const std::vector<PdfWord>& words, const Layout& layout);

// The word whose box, grown by `tolerance`, holds the point (the nearest such).
[[nodiscard]] std::optional<size_t> wordAt(const std::vector<PdfWord>& words, QPointF point, double tolerance);
// The word nearest to the point; none only without words.
[[nodiscard]] std::optional<size_t> nearestWord(const std::vector<PdfWord>& words, QPointF point);

// The words from one to the other (either way round) in reading order, as one
// box per line: the union of the chosen words' boxes on it.
[[nodiscard]] std::vector<QRectF> selectionBoxes(
    const std::vector<PdfWord>& words, const Layout& layout, size_t from, size_t to);

} // namespace PdfTextLayout
