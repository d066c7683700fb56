// SPDX-License-Identifier: GPL-3.0-or-later
// The live screen for recording: one display area composed again and again on a connection
// of its own, its windows' pixmaps, pictures and Damage kept until the stack changes.

#include "platform/x11/X11Grab.h"

#include "platform/FloatingWindow.h"
#include "platform/x11/X11Cursor.h"
#include "platform/x11/X11Scene.h"
#include "platform/x11/X11Server.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/shm.h>

#include <cstring>

namespace X11Grab {

namespace {

// One window as the live screen draws it: its pixmap, picture, shape and
// damage stay on the server until the stack changes.
struct LiveWindow {
    TopWindow window;
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_render_picture_t picture = XCB_NONE;
    xcb_xfixes_region_t shape = XCB_NONE;
    xcb_damage_damage_t damage = XCB_NONE;
    int border = 0;
    bool alpha = false;
};

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The children of the root whose floating level lies above `limit`.
std::set<quint32> windowsAboveLevel(xcb_connection_t* c, xcb_atom_t levelAtom, const Stack& stack, int limit)
{
    std::vector<xcb_get_property_cookie_t> cookies;
    for (const TopWindow& window : stack.windows)
        cookies.push_back(xcb_get_property(c, false, window.id, levelAtom, XCB_ATOM_CARDINAL, 0, 1));
    std::set<quint32> above;
    for (size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(c, cookies[i], nullptr));
        if (property && property->format == 32 && xcb_get_property_value_length(property.get()) == 4
            && int(*static_cast<const uint32_t*>(xcb_get_property_value(property.get()))) > limit)
            above.insert(stack.windows[i].id);
    }
    return above;
}

} // namespace

struct LiveScreen::State {
    Server server;
    QRect area;
    std::vector<quint32> excluded;
    int levelLimit = 0;
    bool open = false;
    uint8_t damageEvent = 0;
    xcb_atom_t levelAtom = XCB_ATOM_NONE;
    xcb_pixmap_t canvas = XCB_NONE;
    xcb_render_picture_t canvasPicture = XCB_NONE;
    Stack stack;
    xcb_pixmap_t backdrop = XCB_NONE; // the compositor's desktop, where no wallpaper is published
    std::vector<LiveWindow> windows;
    bool stale = true; // the windows must be read again
    bool dirty = true; // something drawn changed since the last picture
    X11Cursor cursor;

    xcb_connection_t* c() const { return server.connection; }

    // Takes the server's reports that arrived: whether something drawn changed.
    bool readEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c())) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == damageEvent + XCB_DAMAGE_NOTIFY) {
                // Emptied so the next drawing reports again.
                xcb_damage_subtract(
                    c(), reinterpret_cast<xcb_damage_notify_event_t*>(event)->damage, XCB_NONE, XCB_NONE);
                dirty = true;
            } else if (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY
                || type == XCB_REPARENT_NOTIFY || type == XCB_DESTROY_NOTIFY || type == XCB_CIRCULATE_NOTIFY) {
                stale = true;
                dirty = true;
            }
            std::free(event);
        }
        return dirty;
    }

    void release()
    {
        for (const LiveWindow& w : windows) {
            xcb_damage_destroy(c(), w.damage);
            xcb_xfixes_destroy_region(c(), w.shape);
            xcb_render_free_picture(c(), w.picture);
            xcb_free_pixmap(c(), w.pixmap);
        }
        windows.clear();
    }

    void rebuild()
    {
        release();
        const xcb_window_t root = server.screen->root;
        stack = readStack(c(), root);
        std::set<quint32> leftOut = excludedTopLevels(c(), root, stack, excluded);
        leftOut.merge(windowsAboveLevel(c(), levelAtom, stack, levelLimit));
        backdrop = wallpaper(c(), root, server.screen->root_depth) ? XCB_NONE
                                                                   : compositorBackdrop(server, area, stack, leftOut);
        for (const TopWindow& window : GrabPlan::windowsToDraw(stack.windows, leftOut, area)) {
            const auto format = server.formatOfVisual.find(stack.visual.at(window.id));
            if (format == server.formatOfVisual.end())
                continue;
            LiveWindow w { .window = window, .border = stack.border.at(window.id), .alpha = format->second.hasAlpha };
            w.pixmap = xcb_generate_id(c());
            xcb_composite_name_window_pixmap(c(), window.id, w.pixmap);
            w.picture = xcb_generate_id(c());
            xcb_render_create_picture(c(), w.picture, w.pixmap, format->second.id, 0, nullptr);
            w.shape = xcb_generate_id(c());
            xcb_xfixes_create_region_from_window(c(), w.shape, window.id, XCB_SHAPE_SK_BOUNDING);
            w.damage = xcb_generate_id(c());
            xcb_damage_create(c(), w.damage, window.id, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            windows.push_back(w);
        }
        stale = false;
    }

    void compose()
    {
        const xcb_render_color_t black { 0, 0, 0, 0xffff };
        const xcb_rectangle_t all { 0, 0, uint16_t(area.width()), uint16_t(area.height()) };
        xcb_render_fill_rectangles(c(), XCB_RENDER_PICT_OP_SRC, canvasPicture, black, 1, &all);
        drawBackground(
            server, canvasPicture, area, Canvas { area.size(), QSizeF(1, 1) }, stack, nullptr, XCB_NONE, backdrop);
        for (const LiveWindow& w : windows) {
            const QPoint at = w.window.rect.topLeft() - area.topLeft();
            xcb_xfixes_set_picture_clip_region(c(), canvasPicture, w.shape, at.x() + w.border, at.y() + w.border);
            xcb_render_composite(c(), w.alpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, w.picture, XCB_NONE,
                canvasPicture, 0, 0, 0, 0, at.x(), at.y(), w.window.rect.width(), w.window.rect.height());
        }
        clearClip(c(), canvasPicture);
    }
};

LiveScreen::LiveScreen(const QRect& area, const std::vector<quint32>& excluded, int levelLimit)
    : m_state(std::make_unique<State>())
{
    State& d = *m_state;
    d.area = area;
    d.excluded = excluded;
    d.levelLimit = levelLimit;
    connect(d.server);
    xcb_connection_t* c = d.c();
    if (!d.server.screen || !d.server.composite || area.isEmpty() || !present(c, &xcb_damage_id))
        return;
    Reply<xcb_damage_query_version_reply_t> damage(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    if (!damage)
        return;
    d.damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
    d.levelAtom = internAtom(c, FloatingWindow::levelProperty);
    const xcb_window_t root = d.server.screen->root;
    // See composite(): automatic redirection keeps each window's pixmap.
    xcb_composite_redirect_subwindows(c, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    d.canvas = xcb_generate_id(c);
    xcb_create_pixmap(c, 32, d.canvas, root, area.width(), area.height());
    d.canvasPicture = xcb_generate_id(c);
    xcb_render_create_picture(c, d.canvasPicture, d.canvas, d.server.argb32.id, 0, nullptr);
    d.open = !xcb_connection_has_error(c);
}

LiveScreen::~LiveScreen()
{
    State& d = *m_state;
    if (d.server.connection) {
        if (d.open) {
            d.release();
            xcb_render_free_picture(d.c(), d.canvasPicture);
            xcb_free_pixmap(d.c(), d.canvas);
        }
        if (d.server.segment.memory) {
            xcb_shm_detach(d.c(), d.server.segment.id);
            shmdt(d.server.segment.memory);
        }
        xcb_disconnect(d.server.connection);
    }
}

bool LiveScreen::isOpen() const
{
    return m_state->open;
}

bool LiveScreen::changed()
{
    State& d = *m_state;
    if (!d.open || xcb_connection_has_error(d.c()))
        return false;
    const bool drawn = d.readEvents();
    const bool pointer = d.cursor.read(d.c(), d.area.topLeft());
    return drawn || pointer;
}

bool LiveScreen::waitForDrawing(int milliseconds)
{
    State& d = *m_state;
    if (!d.open || xcb_connection_has_error(d.c()))
        return false;
    // Reports read with earlier replies wait in xcb's queue, where poll cannot see them.
    if (d.readEvents())
        return true;
    xcb_flush(d.c());
    pollfd socket { xcb_get_file_descriptor(d.c()), POLLIN, 0 };
    return poll(&socket, 1, milliseconds) > 0 && d.readEvents();
}

QImage LiveScreen::picture()
{
    State& d = *m_state;
    if (!d.open || xcb_connection_has_error(d.c()))
        return {};
    if (d.stale)
        d.rebuild();
    d.dirty = false;
    d.compose();
    QImage image = read(d.server, d.canvas, QRect(QPoint(0, 0), d.area.size()), true);
    d.cursor.drawOnto(image);
    xcb_flush(d.c());
    return image;
}

} // namespace X11Grab