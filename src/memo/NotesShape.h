// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an overlay's notes cover its window, as a region of device pixels:
// the window's shape when no compositor runs, so that only the notes are
// drawn over the screen and everything else shows through.

#include "model/MemoItem.h"

#include <QRegion>
#include <QSize>

#include <optional>
#include <vector>

namespace NotesShape {

// The pixels of `area` (device pixels, Qt's y-down) that the items and the
// stroke in progress cover at least half, drawn as the canvas draws them in a
// window of `pointSize` at `ratio`.
[[nodiscard]] QRegion covered(const std::vector<MemoItem>& items, const std::optional<MemoItem>& current,
    QSizeF pointSize, double ratio, const QRect& area);

} // namespace NotesShape
