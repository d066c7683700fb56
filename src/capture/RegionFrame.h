// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dashed red outline round an area: shown round a recorded area and,
// while the capture choice is open, round the captured one. Its window lets
// every click through and lies 3 points outside the area, so the line is
// not part of a recording of it.

#include "platform/FloatingWindow.h"
#include "platform/ScreenInfo.h"

#include <QRectF>
#include <QWidget>

class RegionFrameView : public QWidget {
public:
    RegionFrameView();

    // A shown outline window at `level` whose frame is `globalRect` (y-up global points).
    static RegionFrameView* outline(const QRectF& globalRect, WindowLevel level);

protected:
    void paintEvent(QPaintEvent* event) override;
};

namespace RegionFrame {

// Replaces a shown frame with one round `rect` (the screen's own points) and
// answers its X window id, so that a recording can leave it out.
quint32 show(const QRectF& rect, const ScreenInfo& screen);
void hide();
// The shown frame, or null.
[[nodiscard]] QWidget* window();

} // namespace RegionFrame
