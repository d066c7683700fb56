// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One annotation: a stroke, a text or a shape, in y-up points of its canvas.

#include "formats/PressureStroke.h"
#include "formats/ShapeDrawing.h"

#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

// A single line of styled text: what a text item draws and measures, at
// exactly `pointSize` points (0: the font's own size), also between whole pixels.
struct StyledText {
    QString text;
    QFont font;
    QColor color;
    double pointSize = 0;

    [[nodiscard]] QSizeF size() const;
    // From one line's top to the next one's, at the exact size.
    [[nodiscard]] double lineSpacing() const;
    // Draws with the box's bottom-left corner at `origin`, into a painter that
    // is set up for y-up coordinates.
    void drawAt(QPainter& painter, QPointF origin) const;
};

struct MemoItem {
    std::vector<QPointF> points; // a shape: its two points (see ShapeDrawing)
    std::optional<QString> text; // present for a text item; decides the kind
    std::optional<ShapeKind> shape; // present for a shape
    // A note of a kind this version does not know, as its page record held it:
    // never drawn or hit, and written back as it was, so that a save keeps it.
    std::optional<QJsonObject> foreignRecord;
    QPointF origin; // text: bottom-left corner of its box
    std::optional<QString> fontName;
    double fontSize = 0;
    QColor color = QColor(0, 0, 0);
    double width = 0;
    // A pen stroke drawn with pressure: the width at each point (see
    // PressureStroke); empty for one drawn at `width` throughout.
    std::vector<double> widths;
    double alpha = 1.0;

    [[nodiscard]] bool isText() const { return text.has_value(); }
    [[nodiscard]] bool isShape() const { return shape.has_value() && points.size() == 2; }
    [[nodiscard]] bool hasPressure() const
    {
        return !isText() && !shape && PressureStroke::fits(widths, points.size());
    }
    [[nodiscard]] StyledText attributed() const;
    [[nodiscard]] bool hit(QPointF point) const;
    void offset(double dx, double dy);
    // Draws into a painter set up for y-up coordinates (see geometry::flipped).
    void draw(QPainter& painter) const;
    // The item drawn without translucency: its colour as it shows over white paper.
    [[nodiscard]] MemoItem opaque() const;
    // The area the item paints, caps and all, in its own coordinates.
    [[nodiscard]] QRectF bounds() const;

    bool operator==(const MemoItem&) const = default;
};
