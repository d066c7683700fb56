// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfEditRules.h"

#include "formats/ShapeDrawing.h"
#include "platform/KeyCodes.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace PdfEditRules {

namespace {

// Projects p onto the line and clamps to the ends. For a = (0,0), b = (10,0), p = (13,4), t is
// 1.3, clamped to 1, and the distance is 5.
double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double length2 = QPointF::dotProduct(d, d);
    // Coinciding ends would divide by zero below.
    if (length2 == 0)
        return QLineF(p, a).length();
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / length2, 0.0, 1.0);
    return QLineF(p, a + t * d).length();
}

} // namespace

bool hits(const PdfAnnotation& annotation, QPointF p, double t)
{
    if (annotation.kind == PdfAnnotationKind::freeText)
        return annotation.rect.adjusted(-t, -t, t, t).contains(p);
    if (annotation.kind == PdfAnnotationKind::highlight) {
        return std::any_of(annotation.quads.begin(), annotation.quads.end(),
            [&](const QPolygonF& quad) { return quad.boundingRect().adjusted(-t, -t, t, t).contains(p); });
    }
    const double halfWidth = annotation.borderWidth ? *annotation.borderWidth / 2 : 1.0;
    if (annotation.kind == PdfAnnotationKind::shape) {
        const QLineF& points = annotation.shapePoints;
        return ShapeDrawing::distance(annotation.shape, points.p1(), points.p2(), halfWidth * 2, p) <= halfWidth + t;
    }
    if (annotation.kind != PdfAnnotationKind::ink)
        return false;
    const double reach = halfWidth + t;
    for (const QPolygonF& path : annotation.paths) {
        for (qsizetype i = 0; i < path.size(); ++i) {
            const double distance = i == 0 ? QLineF(p, path[0]).length() : distanceToSegment(p, path[i - 1], path[i]);
            if (distance <= reach)
                return true;
        }
    }
    return false;
}

double highlighterWidth(double width)
{
    return width < 12 ? 16 : width;
}

QPointF highlighterEnd(QPointF start, QPointF location)
{
    // With a run of 100, a rise of 14 snaps level and one of 20 stays slanted.
    if (std::abs(location.y() - start.y()) < 0.15 * std::abs(location.x() - start.x()))
        return { location.x(), start.y() };
    return location;
}

KeyAction keyAction(int qtKey, std::optional<std::uint16_t> position, std::uint64_t flags)
{
    flags &= ModifierFlag::relevantMask;
    const bool command = flags & ModifierFlag::control;
    const bool shift = flags & ModifierFlag::shift;
    if (command && !shift && qtKey == Qt::Key_Z)
        return KeyAction::undo;
    if (command && ((shift && qtKey == Qt::Key_Z) || (!shift && qtKey == Qt::Key_Y)))
        return KeyAction::redo;
    if (command && !shift && qtKey == Qt::Key_S)
        return KeyAction::save;
    if (position == KeyPosition::escape)
        return KeyAction::stopTool;
    if (flags != ModifierFlag::shift || !position)
        return KeyAction::none;
    switch (*position) {
    case KeyPosition::s:
        return KeyAction::save;
    case KeyPosition::d:
        return KeyAction::chooseEraser;
    case KeyPosition::z:
        return KeyAction::chooseHighlighter;
    case KeyPosition::x:
        return KeyAction::choosePen;
    case KeyPosition::c:
        return KeyAction::chooseText;
    case KeyPosition::a:
        return KeyAction::chooseShape;
    case KeyPosition::l:
        return KeyAction::chooseLaser;
    default:
        return KeyAction::none;
    }
}

int shownSize(std::optional<Tool> tool, double width, double textSize)
{
    return int(tool == Tool::text ? textSize : width);
}

double dotDiameter(double value, double largest)
{
    // Needs largest to be at least 3, as clamp requires ordered bounds. A value of 10 gives 9, and
    // 1 gives 2.7, raised to 3.
    return std::clamp(value * 0.7 + 2, 3.0, largest);
}

} // namespace PdfEditRules
