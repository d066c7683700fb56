// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the one page shown by the PDF view sits: pure rules over sizes, in
// the view's own y-down points.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace PdfViewLayout {

inline constexpr double margin = 8; // the gap round the page, where its shadow falls

// The scale at which the whole page fits in the viewport with its margin.
[[nodiscard]] double fitScale(QSizeF viewport, QSizeF page);
// The page and its margins at `scale`.
[[nodiscard]] QSizeF contentSize(QSizeF page, double scale);
// The page's rectangle in the viewport: centred where it is smaller than the
// viewport, else starting at the margin and moved by the scroll offset.
[[nodiscard]] QRectF pageRect(QSizeF viewport, QSizeF page, double scale, QPointF scroll);

} // namespace PdfViewLayout
