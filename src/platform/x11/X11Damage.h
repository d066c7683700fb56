// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Damage tracking for the still grab: which windows drawn were drawn into since the last
// picture, so a picture of the same windows is answered again or drawn again only there.

#include "platform/x11/X11Scene.h"

#include <QRegion>

#include <vector>

namespace X11Grab {

// Damage objects on exactly the windows to draw. A window that was destroyed
// took its damage object with it; freeing it again only earns an error event.
void watchWindows(Server& s, const std::vector<TopWindow>& windows);
// Empties the damage of the windows drawn, so that whatever changes from
// here on reports anew, and answers where they were drawn into (root pixels).
QRegion takeDamage(Server& s, const std::vector<TopWindow>& windows, const Stack& stack);
// The pixels a bilinear scaling by `factor` (source pixels a pixel) reads
// from `changed` pixels of its source, with one pixel to spare.
QRegion scaledArea(const QRegion& changed, QSizeF factor, const QRect& bounds);

} // namespace X11Grab
