// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfViewLayout.h"

#include <algorithm>

namespace PdfViewLayout {

double fitScale(QSizeF viewport, QSizeF page)
{
    if (page.width() <= 0 || page.height() <= 0)
        return 1;
    const double fit
        = std::min((viewport.width() - 2 * margin) / page.width(), (viewport.height() - 2 * margin) / page.height());
    // A viewport narrower than its two margins gives a negative fit; the floor keeps the scale
    // positive.
    return std::max(0.05, fit);
}

QSizeF contentSize(QSizeF page, double scale)
{
    return page * scale + QSizeF(2 * margin, 2 * margin);
}

QRectF pageRect(QSizeF viewport, QSizeF page, double scale, QPointF scroll)
{
    const QSizeF shown = page * scale;
    // Each axis decides alone: a shown width of 100 in a 200 viewport gives x = 50, ignoring
    // scroll.
    const double x
        = shown.width() + 2 * margin <= viewport.width() ? (viewport.width() - shown.width()) / 2 : margin - scroll.x();
    const double y = shown.height() + 2 * margin <= viewport.height() ? (viewport.height() - shown.height()) / 2
                                                                      : margin - scroll.y();
    return { QPointF(x, y), shown };
}

} // namespace PdfViewLayout
