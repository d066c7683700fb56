// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One display as a value, in y-up global points (see Geometry.h).

#include <QRectF>
#include <QString>

#include <vector>

struct ScreenInfo {
    QString id;           // stable identifier of the display (RandR output name); empty = unknown
    QRectF frame;         // the whole display
    QRectF visibleFrame;  // the part not covered by panels and docks
    double scale = 1.0;   // device pixels per point

    bool operator==(const ScreenInfo&) const = default;
};

// Screens in the system's order; the first is the primary screen.
using ScreenList = std::vector<ScreenInfo>;
