// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11Cursor.h"

#include "platform/x11/X11Server.h"

#include <QPainter>

#include <xcb/xfixes.h>

#include <cstring>

namespace X11Grab {

bool X11Cursor::read(xcb_connection_t* c, QPoint origin)
{
    Reply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!reply)
        return false;
    const QPoint at = QPoint(reply->x - reply->xhot, reply->y - reply->yhot) - origin;
    const bool moved = at != m_at;
    m_at = at;
    if (reply->cursor_serial == m_serial && !m_image.isNull())
        return moved;
    m_serial = reply->cursor_serial;
    const int length = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
    if (reply->width == 0 || reply->height == 0 || length < reply->width * reply->height)
        return moved;
    m_image = QImage(reply->width, reply->height, QImage::Format_ARGB32_Premultiplied);
    std::memcpy(m_image.bits(), xcb_xfixes_get_cursor_image_cursor_image(reply.get()), size_t(length) * 4);
    return true;
}

void X11Cursor::drawOnto(QImage& image) const
{
    if (image.isNull() || m_image.isNull())
        return;
    QPainter painter(&image);
    painter.drawImage(m_at, m_image);
}

} // namespace X11Grab
