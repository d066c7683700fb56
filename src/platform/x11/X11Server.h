// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the X11 pictures keep on their connection to the X server: the extensions and picture
// formats it has, drawing surfaces and screen-sized images kept across grabs, the shared
// memory segment, and the pictures made before; with the reads and the small helpers around them.

#include "platform/GrabPlan.h"

#include <QImage>
#include <QRegion>
#include <QSize>

#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace X11Grab {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Format {
    xcb_render_pictformat_t id = 0;
    bool hasAlpha = false;
};

// One shared memory segment attached to the server, reused while it is big
// enough, so a full-size read is one copy and no page faults.
struct SharedSegment {
    xcb_shm_seg_t id = 0;
    void* memory = nullptr;
    size_t capacity = 0;
};

// A drawing surface on the server kept across grabs: making a new pixmap for
// every grab has the server fault in its memory afresh each time, which at
// 5K is most of a grab's cost.
struct Surface {
    QSize size;
    xcb_pixmap_t pixmap = 0;
    xcb_render_picture_t picture = 0;
    quint64 lastGrab = 0; // the grab that used it last
};

// A composite picture made before, answered again while none of the windows
// it shows has been drawn into, moved, restacked, mapped or unmapped since.
struct Unchanged {
    QRect display;
    QSize target;
    std::vector<TopWindow> windows;
    xcb_pixmap_t wallpaper = 0;
    QImage image;
};

struct Server {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    int screenNumber = 0;
    bool composite = false;
    bool randr = false;
    bool randrMonitors = false; // RandR 1.5
    bool shm = false;
    bool redirected = false;
    // Where no wallpaper is published and no compositor runs: a window of ours
    // whose background is its parent's, the root's, mapped below every window
    // only while a picture is drawn. Its pixmap is the desktop as the root
    // shows it, also under windows (ours above all); on the screen it shows
    // the very pixels of the root it covers.
    xcb_window_t desktopCopy = 0;
    QSize desktopCopySize;
    // Under a compositor where no wallpaper is published: the colour it paints
    // the desktop with, as a 1 x 1 pixmap, found once for the compositor that
    // owns the screen (compositorBackdrop).
    struct Backdrop {
        xcb_window_t compositor = 0;
        xcb_pixmap_t pixmap = 0;
    } backdrop;
    bool swapBytes = false; // the server's image byte order differs from ours
    Format argb32;
    std::map<xcb_visualid_t, Format> formatOfVisual;
    SharedSegment segment;
    std::vector<Surface> surfaces;
    quint64 grabs = 0;
    // Screen-sized pictures handed out before, reused once no caller holds
    // them any more, for the same reason as the surfaces.
    std::vector<QImage> images;
    // Damage on each window drawn (never on the windows left out, such as our
    // overlays, whose own drawing changes nothing in the picture): while none
    // reports, what was drawn of those windows is still what they show.
    bool damage = false;
    std::map<xcb_window_t, xcb_damage_damage_t> windowDamage;
    bool windowsChanged = true;
    std::vector<Unchanged> unchanged;
    // Where the windows drawn were drawn into since the last reduced picture
    // (root pixels), and that picture's surfaces, kept as they were drawn:
    // the next reduced picture of the same windows draws again only there.
    QRegion drawnSinceReduced;
    struct Reduced {
        QRect display;
        QSize target;
        std::vector<TopWindow> windows;
        xcb_pixmap_t wallpaper = 0;
        std::vector<Surface> surfaces; // the canvas, then each scale step
    } reduced;
};

[[nodiscard]] bool present(xcb_connection_t* c, xcb_extension_t* extension);
// Connects to the display and reads what the server offers.
void connect(Server& s);
// The main thread's connection, made again when the server closed the last one.
[[nodiscard]] Server* server();
// Errors of requests whose outcome we do not wait for (a window that closed
// while it was being drawn) come back as events; nobody reads them. Damage
// reports mark the screen as changed.
void readEvents(Server& s);

class ServerPixmap {
public:
    ServerPixmap(xcb_connection_t* c, xcb_drawable_t on, QSize size, uint8_t depth)
        : m_c(c), m_id(xcb_generate_id(c))
    {
        xcb_create_pixmap(c, depth, m_id, on, size.width(), size.height());
    }
    ServerPixmap(const ServerPixmap&) = delete;
    ServerPixmap& operator=(const ServerPixmap&) = delete;
    ~ServerPixmap() { xcb_free_pixmap(m_c, m_id); }
    xcb_pixmap_t id() const { return m_id; }

private:
    xcb_connection_t* m_c;
    xcb_pixmap_t m_id;
};

class ServerPicture {
public:
    ServerPicture(xcb_connection_t* c, xcb_drawable_t drawable, xcb_render_pictformat_t format,
                  uint32_t mask = 0, const uint32_t* values = nullptr)
        : m_c(c), m_id(xcb_generate_id(c))
    {
        xcb_render_create_picture(c, m_id, drawable, format, mask, values);
    }
    ServerPicture(const ServerPicture&) = delete;
    ServerPicture& operator=(const ServerPicture&) = delete;
    ~ServerPicture() { xcb_render_free_picture(m_c, m_id); }
    xcb_render_picture_t id() const { return m_id; }

private:
    xcb_connection_t* m_c;
    xcb_render_picture_t m_id;
};

[[nodiscard]] Surface newSurface(Server& s, QSize size);
void freeSurface(Server& s, const Surface& surface);
// A surface of `size` (32 bits, ARGB) not yet used in this grab.
[[nodiscard]] Surface surface(Server& s, QSize size);
void freeStaleSurfaces(Server& s);
// The kept surfaces of a reduced picture in `sizes`, made again where a size changed.
[[nodiscard]] std::vector<Surface>& reducedSurfaces(Server& s, const std::vector<QSize>& sizes);

[[nodiscard]] xcb_render_fixed_t fixed(double value);
void setClip(xcb_connection_t* c, xcb_render_picture_t picture, const QRegion& region);
void clearClip(xcb_connection_t* c, xcb_render_picture_t picture);

// A 32-bit-per-pixel drawable area as an RGB32 image. `opaque`: the drawable's
// fourth byte already holds 0xff (our own ARGB canvas).
[[nodiscard]] QImage read(Server& s, xcb_drawable_t drawable, const QRect& area, bool opaque);

} // namespace X11Grab
