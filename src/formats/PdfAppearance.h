// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a PDF note looks: the one drawing of ink strokes and free texts used for
// the appearance saved in the file and for notes shown before they are saved.
// Painter coordinates are y down with one unit per page point.

#include <QColor>
#include <QFont>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace PdfAppearance {

// The size a font was made with (point size, else pixel size), in page units.
[[nodiscard]] double fontSize(const QFont& font);
// The box of a free text: the text's width + 8 and height + 4.
[[nodiscard]] QSizeF textBoxSize(const QString& text, const QFont& font);
void paintText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color);
// Round caps and joins; a one-point path is drawn as a dot.
void paintInk(
    QPainter& painter, const std::vector<QPolygonF>& paths, const QColor& color, double opacity, double width);

// A stroke drawn with pressure, its width at each point (see PressureStroke).
void paintPressureInk(
    QPainter& painter, const QPolygonF& path, const std::vector<double>& widths, const QColor& color, double opacity);

// Each quadrilateral (upper-left, upper-right, lower-left, lower-right)
// filled and multiplied onto what is below, so the text under it stays dark.
void paintHighlight(QPainter& painter, const std::vector<QPolygonF>& quads, const QColor& color, double opacity);
// A quadrilateral's outline in drawing order: around, not across.
[[nodiscard]] QPolygonF quadOutline(const QPolygonF& quad);

} // namespace PdfAppearance
