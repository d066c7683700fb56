// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 pictures' connection: what the server offers, kept surfaces and images, reads.

#include "platform/x11/X11Server.h"

#include <QtEndian>

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

namespace X11Grab {
namespace {

// Surfaces unused for this many grabs are freed: a display of a new size
// gets new ones, while those of displays grabbed in turn stay.
constexpr quint64 surfaceKeepGrabs = 4;
// Pictures from this size on are kept for reuse (smaller ones cost little).
constexpr qsizetype reusedImageBytes = 1 << 20;
constexpr size_t reusedImageCount = 2;

void readFormats(Server& s)
{
    xcb_connection_t* c = s.connection;
    Reply<xcb_render_query_pict_formats_reply_t> reply(
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!reply)
        return;
    std::map<xcb_render_pictformat_t, bool> alphaOf;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(reply.get()); it.rem;
         xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t& f = *it.data;
        if (f.type != XCB_RENDER_PICT_TYPE_DIRECT)
            continue;
        alphaOf[f.id] = f.direct.alpha_mask != 0;
        if (f.depth == 32 && f.direct.alpha_mask == 0xff && f.direct.alpha_shift == 24
            && f.direct.red_shift == 16 && f.direct.green_shift == 8 && f.direct.blue_shift == 0)
            s.argb32 = Format{f.id, true};
    }
    for (auto screens = xcb_render_query_pict_formats_screens_iterator(reply.get()); screens.rem;
         xcb_render_pictscreen_next(&screens)) {
        for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem;
             xcb_render_pictdepth_next(&depths)) {
            for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem;
                 xcb_render_pictvisual_next(&visuals)) {
                const auto alpha = alphaOf.find(visuals.data->format);
                if (alpha != alphaOf.end())
                    s.formatOfVisual[visuals.data->visual] = Format{visuals.data->format, alpha->second};
            }
        }
    }
}

bool ensureSegment(Server& s, size_t bytes)
{
    SharedSegment& segment = s.segment;
    if (segment.capacity >= bytes)
        return true;
    if (segment.memory) {
        xcb_shm_detach(s.connection, segment.id);
        shmdt(segment.memory);
        segment = SharedSegment{};
    }
    const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId < 0)
        return false;
    void* memory = shmat(shmId, nullptr, 0);
    const xcb_shm_seg_t id = xcb_generate_id(s.connection);
    const bool attached = memory != reinterpret_cast<void*>(-1)
        && !Reply<xcb_generic_error_t>(xcb_request_check(s.connection, xcb_shm_attach_checked(s.connection, id, shmId, false)));
    shmctl(shmId, IPC_RMID, nullptr); // freed once both sides detach
    if (!attached) {
        if (memory != reinterpret_cast<void*>(-1))
            shmdt(memory);
        s.shm = false; // a remote server; read through the socket from now on
        return false;
    }
    segment = SharedSegment{id, memory, bytes};
    return true;
}// An RGB32 image of `size` to read into: a kept one that no caller holds any
// more (taken out of the list, so that writing to it copies nothing), else a
// new one.
QImage imageToFill(Server& s, QSize size)
{
    for (auto kept = s.images.begin(); kept != s.images.end(); ++kept) {
        if (kept->size() == size && kept->isDetached()) {
            QImage image = std::move(*kept);
            s.images.erase(kept);
            return image;
        }
    }
    return QImage(size, QImage::Format_RGB32);
}

// Keeps a screen-sized picture for a later grab to fill once callers let go.
void keepForReuse(Server& s, const QImage& image)
{
    if (image.sizeInBytes() < reusedImageBytes)
        return;
    if (s.images.size() >= reusedImageCount)
        s.images.erase(s.images.begin());
    s.images.push_back(image);
}

} // namespace

bool present(xcb_connection_t* c, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

void connect(Server& s)
{
    int screenNumber = 0;
    s = Server{};
    s.connection = xcb_connect(nullptr, &screenNumber);
    s.screenNumber = screenNumber;
    xcb_connection_t* c = s.connection;
    if (xcb_connection_has_error(c))
        return;
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    if (!roots.rem)
        return;
    s.screen = roots.data;
    const bool littleEndianHost = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    s.swapBytes = (xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndianHost;

    if (present(c, &xcb_randr_id)) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        s.randr = v && (v->major_version > 1 || v->minor_version >= 3);
        s.randrMonitors = v && (v->major_version > 1 || v->minor_version >= 5);
    }
    if (present(c, &xcb_shm_id)) {
        Reply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
        s.shm = v != nullptr;
    }
    if (present(c, &xcb_composite_id) && present(c, &xcb_render_id) && present(c, &xcb_xfixes_id)) {
        Reply<xcb_composite_query_version_reply_t> composite(
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        Reply<xcb_render_query_version_reply_t> render(
            xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
        Reply<xcb_xfixes_query_version_reply_t> xfixes(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        readFormats(s);
        if (present(c, &xcb_damage_id)) {
            Reply<xcb_damage_query_version_reply_t> damage(
                xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
            s.damage = damage != nullptr;
        }
        s.composite = composite && (composite->major_version > 0 || composite->minor_version >= 2) && render
            && xfixes && xfixes->major_version >= 2 && s.argb32.id != 0;
    }
}

Server* server()
{
    static Server s;
    if (!s.connection || xcb_connection_has_error(s.connection)) {
        if (s.connection)
            xcb_disconnect(s.connection);
        connect(s);
    }
    return s.screen ? &s : nullptr;
}

void readEvents(Server& s)
{
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(s.connection, &xcb_damage_id);
    while (xcb_generic_event_t* event = xcb_poll_for_event(s.connection)) {
        if (damage && damage->present && (event->response_type & 0x7f) == damage->first_event + XCB_DAMAGE_NOTIFY)
            s.windowsChanged = true;
        std::free(event);
    }
}

Surface newSurface(Server& s, QSize size)
{
    xcb_connection_t* c = s.connection;
    Surface made{size, xcb_generate_id(c), xcb_generate_id(c), s.grabs};
    xcb_create_pixmap(c, 32, made.pixmap, s.screen->root, size.width(), size.height());
    xcb_render_create_picture(c, made.picture, made.pixmap, s.argb32.id, 0, nullptr);
    return made;
}

void freeSurface(Server& s, const Surface& surface)
{
    xcb_render_free_picture(s.connection, surface.picture);
    xcb_free_pixmap(s.connection, surface.pixmap);
}

// A surface of `size` (32 bits, ARGB) not yet used in this grab.
Surface surface(Server& s, QSize size)
{
    for (Surface& kept : s.surfaces) {
        if (kept.size == size && kept.lastGrab != s.grabs) {
            kept.lastGrab = s.grabs;
            return kept;
        }
    }
    s.surfaces.push_back(newSurface(s, size));
    return s.surfaces.back();
}

void freeStaleSurfaces(Server& s)
{
    std::erase_if(s.surfaces, [&](const Surface& kept) {
        if (s.grabs - kept.lastGrab < surfaceKeepGrabs)
            return false;
        freeSurface(s, kept);
        return true;
    });
}

std::vector<Surface>& reducedSurfaces(Server& s, const std::vector<QSize>& sizes)
{
    std::vector<Surface>& kept = s.reduced.surfaces;
    const bool fits = kept.size() == sizes.size()
        && std::equal(sizes.begin(), sizes.end(), kept.begin(), [](QSize size, const Surface& surface) {
               return surface.size == size;
           });
    if (!fits) {
        for (const Surface& surface : kept)
            freeSurface(s, surface);
        kept.clear();
        for (const QSize size : sizes)
            kept.push_back(newSurface(s, size));
    }
    return kept;
}

xcb_render_fixed_t fixed(double value)
{
    return static_cast<xcb_render_fixed_t>(value * 65536.0);
}

void setClip(xcb_connection_t* c, xcb_render_picture_t picture, const QRegion& region)
{
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : region) {
        rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                         static_cast<uint16_t>(r.height())});
    }
    xcb_render_set_picture_clip_rectangles(c, picture, 0, 0, rects.size(), rects.data());
}

void clearClip(xcb_connection_t* c, xcb_render_picture_t picture)
{
    const uint32_t none = XCB_NONE;
    xcb_render_change_picture(c, picture, XCB_RENDER_CP_CLIP_MASK, &none);
}

QImage read(Server& s, xcb_drawable_t drawable, const QRect& area, bool opaque)
{
    xcb_connection_t* c = s.connection;
    QImage image = imageToFill(s, area.size());
    if (image.isNull())
        return {};
    const size_t bytes = image.sizeInBytes();
    const uchar* pixels = nullptr;
    Reply<xcb_get_image_reply_t> plain;
    Reply<xcb_shm_get_image_reply_t> shared;
    if (s.shm && ensureSegment(s, bytes)) {
        shared.reset(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, drawable, area.x(), area.y(), area.width(), area.height(), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, s.segment.id, 0),
            nullptr));
        if (shared && shared->size >= bytes)
            pixels = static_cast<const uchar*>(s.segment.memory);
    } else {
        plain.reset(xcb_get_image_reply(c,
                                        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, area.x(), area.y(),
                                                      area.width(), area.height(), ~0u),
                                        nullptr));
        if (plain && static_cast<size_t>(xcb_get_image_data_length(plain.get())) >= bytes)
            pixels = xcb_get_image_data(plain.get());
    }
    if (!pixels)
        return {};
    // One pass: the server's byte order to ours, and 0xff in the fourth byte
    // that a depth-24 drawable leaves undefined (0 on most servers).
    const auto* from = reinterpret_cast<const quint32*>(pixels);
    auto* to = reinterpret_cast<quint32*>(image.bits());
    const quint32 alpha = opaque ? 0 : 0xff000000u;
    if (s.swapBytes) {
        for (size_t i = 0; i < bytes / 4; ++i)
            to[i] = qbswap(from[i]) | alpha;
    } else {
        for (size_t i = 0; i < bytes / 4; ++i)
            to[i] = from[i] | alpha;
    }
    keepForReuse(s, image);
    return image;
}

} // namespace X11Grab
