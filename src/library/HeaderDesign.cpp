// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/HeaderDesign.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace HeaderDesign {

Look look(bool primary, bool selected, bool plain, bool hover)
{
    Look result;
    result.text = primary ? QColor(Qt::white) : selected ? HeaderDesign::primary : ink;
    result.bold = primary || selected;
    if (plain)
        result.background = Qt::transparent;
    else if (primary)
        result.background = HeaderDesign::primary;
    else if (selected)
        result.background = accent;
    else
        result.background = Qt::white;
    if (plain)
        result.border = Qt::transparent;
    else if (primary || selected)
        result.border = HeaderDesign::primary;
    else
        result.border = HeaderDesign::border;
    // Comes last so that hovering also rings a plain button, whose border was just made
    // transparent.
    if (hover && !primary)
        result.border = HeaderDesign::hover;
    return result;
}

} // namespace HeaderDesign

namespace {

QPixmap swatchPixmap(const QColor& color, double diameter, double box, const SwatchRing& ring, double ratio)
{
    // The image is sized in pixels but drawn in points: a box of 15 at ratio 1.5 needs 22.5
    // pixels, and rounding up to 23 keeps its edge.
    const int side = int(std::ceil(box * ratio));
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double d = std::min(diameter, box);
    const QRectF circle((box - d) / 2, (box - d) / 2, d, d);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(circle);
    // The ring goes on after the fill, otherwise the disc would cover its inner half.
    painter.setPen(QPen(ring.color, ring.lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(ring.inset, ring.inset, -ring.inset, -ring.inset));
    return pixmap;
}

} // namespace

QIcon swatch(const QColor& color, double diameter, double box, const SwatchRing& ring)
{
    QIcon icon;
    for (const double ratio : { 1.0, 2.0 })
        icon.addPixmap(swatchPixmap(color, diameter, box, ring, ratio));
    return icon;
}
