// SPDX-License-Identifier: GPL-3.0-or-later
// The still grab: displays by RandR output or monitor, and a display's picture composited
// from the windows' pixmaps (full size or reduced, answered again while nothing changed), or
// read from the root.

#include "platform/x11/X11Grab.h"

#include "platform/x11/X11Damage.h"
#include "platform/x11/X11Scene.h"
#include "platform/x11/X11Server.h"

#include <QScopeGuard>

#include <xcb/composite.h>
#include <xcb/randr.h>

#include <algorithm>

namespace X11Grab {
namespace {

// Composite pictures of different sizes answered again while nothing changes.
constexpr size_t unchangedKept = 4;

// A monitor made with `xrandr --setmonitor` may have no output of its own: its
// identifier is its name atom with this bit set (X ids never use the top three
// bits, so it is never an output's).
constexpr quint32 monitorTag = 0x80000000u;

std::optional<QRect> monitorRect(Server& s, xcb_atom_t name)
{
    xcb_connection_t* c = s.connection;
    Reply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, s.screen->root, 1), nullptr));
    if (!monitors)
        return std::nullopt;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& monitor = *it.data;
        if (monitor.name == name && monitor.width > 0 && monitor.height > 0)
            return QRect(monitor.x, monitor.y, monitor.width, monitor.height);
    }
    return std::nullopt;
}

std::optional<quint32> monitorID(Server& s, const QByteArray& name)
{
    xcb_connection_t* c = s.connection;
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE || !monitorRect(s, atom->atom))
        return std::nullopt;
    return monitorTag | atom->atom;
}

} // namespace

std::optional<quint32> outputID(const QString& name)
{
    Server* s = server();
    if (!s || !s->randr || name.isEmpty())
        return std::nullopt;
    xcb_connection_t* c = s->connection;
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, s->screen->root), nullptr));
    if (!resources)
        return std::nullopt;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    const QByteArray wanted = name.toUtf8();
    for (int i = 0; i < count; ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
        if (!info || info->crtc == XCB_NONE)
            continue;
        const QByteArray outputName(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                    xcb_randr_get_output_info_name_length(info.get()));
        if (outputName == wanted)
            return outputs[i];
    }
    return s->randrMonitors ? monitorID(*s, wanted) : std::nullopt;
}

std::optional<QRect> outputRect(quint32 output)
{
    Server* s = server();
    if (!s || !s->randr)
        return std::nullopt;
    if (output & monitorTag)
        return s->randrMonitors ? monitorRect(*s, output & ~monitorTag) : std::nullopt;
    xcb_connection_t* c = s->connection;
    Reply<xcb_randr_get_output_info_reply_t> info(
        xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr));
    if (!info || info->crtc == XCB_NONE)
        return std::nullopt;
    Reply<xcb_randr_get_crtc_info_reply_t> crtc(
        xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, info->crtc, XCB_CURRENT_TIME), nullptr));
    if (!crtc || crtc->width == 0 || crtc->height == 0)
        return std::nullopt;
    return QRect(crtc->x, crtc->y, crtc->width, crtc->height);
}

bool canComposite()
{
    const Server* s = server();
    return s && s->composite;
}

namespace {

// A picture from a canvas of the display's size: the windows drawn one by
// one, then scaled down on the server, each step drawn whole from the one before.
QImage drawFull(Server& s, const QRect& display, QSize target, const std::vector<QSize>& steps,
                const std::vector<TopWindow>& windows, const Stack& stack, xcb_pixmap_t desktopCopy,
                xcb_pixmap_t backdrop)
{
    xcb_connection_t* c = s.connection;
    const Surface drawn = surface(s, display.size());
    const xcb_render_color_t black{0, 0, 0, 0xffff};
    const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(display.width()), static_cast<uint16_t>(display.height())};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, drawn.picture, black, 1, &all);
    drawBackground(s, drawn.picture, display, Canvas{display.size(), QSizeF(1, 1)}, stack, nullptr, desktopCopy,
                   backdrop);
    for (const TopWindow& window : windows)
        drawWindow(s, drawn.picture, display, window, stack);
    Surface current = drawn;
    for (const QSize step : steps) {
        const Surface next = surface(s, step);
        const Canvas scale{step, QSizeF(double(current.size.width()) / step.width(),
                                        double(current.size.height()) / step.height())};
        drawScaled(c, XCB_RENDER_PICT_OP_SRC, current.picture, next.picture, scale, QPointF(0, 0), scale.rect());
        current = next;
    }
    return read(s, current.pixmap, QRect(QPoint(0, 0), target), true);
}

// A reduced picture: each window scaled onto the canvas as it is drawn, then
// scaled down on the server step by step. The surfaces are kept, so that the
// next picture of the same windows draws again only where they were drawn
// into meanwhile (pixels outside read only pixels that did not change).
QImage drawReduced(Server& s, const QRect& display, QSize target, const Canvas& canvas,
                   const std::vector<QSize>& steps, const std::vector<TopWindow>& windows, xcb_pixmap_t background,
                   const Stack& stack, xcb_pixmap_t desktopCopy, xcb_pixmap_t backdrop)
{
    xcb_connection_t* c = s.connection;
    Server::Reduced& last = s.reduced;
    const bool sameScene = s.damage && !last.surfaces.empty() && last.display == display && last.target == target
        && last.windows == windows && last.wallpaper == background;
    std::vector<QSize> sizes{canvas.size};
    sizes.insert(sizes.end(), steps.begin(), steps.end());
    const std::vector<Surface>& surfaces = reducedSurfaces(s, sizes);
    const QRect displayRect(QPoint(0, 0), display.size());
    QRegion changed = sameScene ? s.drawnSinceReduced.translated(-display.topLeft()) & displayRect : displayRect;
    last = {display, target, windows, background, surfaces};
    s.drawnSinceReduced = QRegion();

    changed = sameScene ? scaledArea(changed, canvas.factor, canvas.rect()) : QRegion(canvas.rect());
    if (!changed.isEmpty()) {
        const Surface& drawn = surfaces.front();
        setClip(c, drawn.picture, changed);
        const xcb_render_color_t black{0, 0, 0, 0xffff};
        const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(canvas.size.width()),
                                  static_cast<uint16_t>(canvas.size.height())};
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, drawn.picture, black, 1, &all);
        drawBackground(s, drawn.picture, display, canvas, stack, &changed, desktopCopy, backdrop);
        const std::vector<bool> isShaped = shaped(c, windows, stack);
        for (size_t i = 0; i < windows.size(); ++i) {
            const QRect part = windows[i].rect.translated(-display.topLeft()) & displayRect;
            if (changed.intersects(GrabPlan::coveredPixels(part, canvas.factor)))
                drawReducedWindow(s, drawn.picture, display, canvas, windows[i], isShaped[i], stack);
        }
        clearClip(c, drawn.picture);
    }
    for (size_t i = 1; i < surfaces.size() && !changed.isEmpty(); ++i) {
        const Surface& from = surfaces[i - 1];
        const Surface& to = surfaces[i];
        const Canvas scale{to.size, QSizeF(double(from.size.width()) / to.size.width(),
                                           double(from.size.height()) / to.size.height())};
        changed = scaledArea(changed, scale.factor, scale.rect());
        setClip(c, to.picture, changed);
        drawScaled(c, XCB_RENDER_PICT_OP_SRC, from.picture, to.picture, scale, QPointF(0, 0), scale.rect());
        clearClip(c, to.picture);
    }
    return read(s, surfaces.back().pixmap, QRect(QPoint(0, 0), target), true);
}

} // namespace

QImage composite(const QRect& display, const std::vector<quint32>& excluded, QSize target)
{
    Server* s = server();
    if (!s || !s->composite || display.isEmpty() || target.isEmpty())
        return {};
    xcb_connection_t* c = s->connection;
    const xcb_window_t root = s->screen->root;
    if (!s->redirected) {
        // Automatic redirection keeps every top-level window's content in a
        // pixmap of its own. It is requested even under a compositor: its
        // manual redirection then takes precedence, and the pixmaps stay
        // valid if it quits.
        xcb_composite_redirect_subwindows(c, root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        s->redirected = true;
    }
    const xcb_pixmap_t desktopCopy = showDesktopCopy(*s, display);
    const auto hideCopy = qScopeGuard([&] { hideDesktopCopy(*s, desktopCopy); });
    const Stack stack = readStack(c, root);
    std::set<quint32> leftOut = excludedTopLevels(c, root, stack, excluded);
    if (desktopCopy)
        leftOut.insert(s->desktopCopy); // drawn as the background


    const QSize canvasSize = GrabPlan::canvasSize(display.size(), target);
    const Canvas canvas{canvasSize, QSizeF(double(display.width()) / canvasSize.width(),
                                           double(display.height()) / canvasSize.height())};
    const std::vector<TopWindow> windows = GrabPlan::windowsToDraw(stack.windows, leftOut, display);
    // What the background is drawn from, for the pictures kept: the copy's
    // pixmap is made anew for each picture, its window stays.
    const xcb_pixmap_t wallpaperPixmap = wallpaper(c, root, s->screen->root_depth);
    const xcb_pixmap_t backdrop
        = wallpaperPixmap || desktopCopy ? XCB_NONE : compositorBackdrop(*s, display, stack, leftOut);
    const xcb_pixmap_t background = wallpaperPixmap ? wallpaperPixmap : desktopCopy ? s->desktopCopy : backdrop;
    if (s->damage) {
        watchWindows(*s, windows);
        readEvents(*s);
        if (!s->windowsChanged) {
            for (const Unchanged& made : s->unchanged) {
                if (made.display == display && made.target == target && made.windows == windows
                    && made.wallpaper == background)
                    return made.image;
            }
        }
        if (s->windowsChanged) {
            // Emptied before drawing: whatever changes from here on reports anew.
            s->drawnSinceReduced += takeDamage(*s, windows, stack);
            s->windowsChanged = false;
            s->unchanged.clear();
        } else if (s->unchanged.size() >= unchangedKept) {
            // Pictures of other sizes made since the last change stay (a sample
            // and a full-size picture taken in turn must not push out each other).
            s->unchanged.erase(s->unchanged.begin());
        }
    }
    ++s->grabs;
    const std::vector<QSize> steps = GrabPlan::scaleSteps(canvas.size, target);
    const QImage image = canvas.reduced()
        ? drawReduced(*s, display, target, canvas, steps, windows, background, stack, desktopCopy, backdrop)
        : drawFull(*s, display, target, steps, windows, stack, desktopCopy, backdrop);
    freeStaleSurfaces(*s);
    readEvents(*s);
    if (s->damage && !image.isNull())
        s->unchanged.push_back({display, target, windows, background, image});
    return image;
}

QImage root(const QRect& display)
{
    Server* s = server();
    if (!s || display.isEmpty())
        return {};
    // Only the common layout reads straight into an RGB32 image: 32 bits a
    // pixel with 8-bit red, green and blue.
    const xcb_setup_t* setup = xcb_get_setup(s->connection);
    bool layoutFits = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == s->screen->root_depth)
            layoutFits = f.data->bits_per_pixel == 32;
    }
    for (auto depth = xcb_screen_allowed_depths_iterator(s->screen); depth.rem; xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id == s->screen->root_visual)
                layoutFits = layoutFits && visual.data->red_mask == 0xff0000 && visual.data->green_mask == 0xff00
                    && visual.data->blue_mask == 0xff;
        }
    }
    const QImage image = layoutFits ? read(*s, s->screen->root, display, false) : QImage();
    readEvents(*s);
    return image;
}

} // namespace X11Grab
