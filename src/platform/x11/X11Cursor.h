// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pointer as the X server shows it (XFixes), drawn into a recording's pictures.

#include <QImage>
#include <QPoint>

#include <xcb/xcb.h>

#include <cstdint>

namespace X11Grab {

class X11Cursor {
public:
    // Reads the pointer's image and place, relative to `origin` (root pixels); whether either changed.
    bool read(xcb_connection_t* c, QPoint origin);
    // Draws the pointer as last read onto `image`.
    void drawOnto(QImage& image) const;

private:
    QImage m_image;
    QPoint m_at;
    uint32_t m_serial = 0;
};

} // namespace X11Grab
