#include "platform/x11/X11Grab.h"

#include "platform/FloatingWindow.h"
#include "platform/GrabPlan.h"

#include <QPainter>
#include <QRegion>
#include <QtEndian>

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace X11Grab {
namespace {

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
    bool composite = false;
    bool randr = false;
    bool randrMonitors = false; // RandR 1.5
    bool shm = false;
    bool redirected = false;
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

// Surfaces unused for this many grabs are freed: a display of a new size
// gets new ones, while those of displays grabbed in turn stay.
constexpr quint64 surfaceKeepGrabs = 4;
// Pictures from this size on are kept for reuse (smaller ones cost little).
constexpr qsizetype reusedImageBytes = 1 << 20;
constexpr size_t reusedImageCount = 2;
// Composite pictures of different sizes answered again while nothing changes.
constexpr size_t unchangedKept = 4;

bool present(xcb_connection_t* c, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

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

void connect(Server& s)
{
    int screenNumber = 0;
    s = Server{};
    s.connection = xcb_connect(nullptr, &screenNumber);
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

// The connection, made again when the server closed the last one.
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

// Errors of requests whose outcome we do not wait for (a window that closed
// while it was being drawn) come back as events; nobody reads them. Damage
// reports mark the screen as changed.
void readEvents(Server& s)
{
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(s.connection, &xcb_damage_id);
    while (xcb_generic_event_t* event = xcb_poll_for_event(s.connection)) {
        if (damage && damage->present && (event->response_type & 0x7f) == damage->first_event + XCB_DAMAGE_NOTIFY)
            s.windowsChanged = true;
        std::free(event);
    }
}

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

// An RGB32 image of `size` to read into: a kept one that no caller holds any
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

void clearClip(xcb_connection_t* c, xcb_render_picture_t picture)
{
    const uint32_t none = XCB_NONE;
    xcb_render_change_picture(c, picture, XCB_RENDER_CP_CLIP_MASK, &none);
}

// Stacking order and the facts needed to draw each top-level window.
struct Stack {
    std::vector<TopWindow> windows;
    std::map<quint32, xcb_visualid_t> visual;
    std::map<quint32, int> border;
};

Stack readStack(xcb_connection_t* c, xcb_window_t root)
{
    Stack stack;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return stack;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
    std::vector<xcb_get_geometry_cookie_t> geometries(count);
    for (int i = 0; i < count; ++i) {
        attributes[i] = xcb_get_window_attributes(c, children[i]);
        geometries[i] = xcb_get_geometry(c, children[i]);
    }
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attributes[i], nullptr));
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometries[i], nullptr));
        if (!a || !g)
            continue; // closed meanwhile
        const int border = g->border_width;
        stack.windows.push_back(TopWindow{
            .id = children[i],
            .rect = QRect(g->x, g->y, g->width + 2 * border, g->height + 2 * border),
            .viewable = a->map_state == XCB_MAP_STATE_VIEWABLE,
            .inputOutput = a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT,
        });
        stack.visual[children[i]] = a->visual;
        stack.border[children[i]] = border;
    }
    return stack;
}

// The children of the root that are, or hold (a window manager's frame), an
// excluded window. Ids of no window add nothing.
std::set<quint32> excludedTopLevels(xcb_connection_t* c, xcb_window_t root, const Stack& stack,
                                    const std::vector<quint32>& excluded)
{
    std::set<quint32> topLevels;
    for (quint32 id : excluded) {
        if (stack.visual.contains(id)) {
            topLevels.insert(id);
            continue;
        }
        xcb_window_t window = id;
        for (int depth = 0; depth < 16; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            if (!tree || tree->parent == XCB_NONE)
                break;
            if (tree->parent == root) {
                topLevels.insert(window);
                break;
            }
            window = tree->parent;
        }
    }
    return topLevels;
}

// The wallpaper pixmap that desktop settings tools publish on the root.
xcb_pixmap_t wallpaper(xcb_connection_t* c, xcb_window_t root, uint8_t rootDepth)
{
    static const char name[] = "_XROOTPMAP_ID";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, true, sizeof name - 1, name), nullptr));
    if (!atom || atom->atom == XCB_NONE)
        return XCB_NONE;
    Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        c, xcb_get_property(c, false, root, atom->atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) != 4)
        return XCB_NONE;
    const xcb_pixmap_t pixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(property.get()));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
    return geometry && geometry->depth == rootDepth ? pixmap : XCB_NONE;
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

// How the canvas relates to the display: each canvas pixel spans `factor`
// display pixels (1 x 1 on a full-size canvas).
struct Canvas {
    QSize size;
    QSizeF factor;

    bool reduced() const { return factor != QSizeF(1, 1); }
    QRect rect() const { return QRect(QPoint(0, 0), size); }
    // The canvas pixels an area of display pixels touches.
    QRegion covered(const QRegion& area) const
    {
        QRegion pixels;
        for (const QRect& r : area)
            pixels += GrabPlan::coveredPixels(r, factor);
        return pixels & rect();
    }
};

// Draws `source` on the canvas area `to`, scaled with a bilinear filter:
// canvas pixel d shows source pixel d * factor + origin.
void drawScaled(xcb_connection_t* c, uint8_t op, xcb_render_picture_t source, xcb_render_picture_t dest,
                const Canvas& canvas, QPointF origin, const QRect& to)
{
    const xcb_render_transform_t transform{fixed(canvas.factor.width()),  0, fixed(origin.x()),
                                           0, fixed(canvas.factor.height()), fixed(origin.y()),
                                           0, 0, fixed(1)};
    xcb_render_set_picture_transform(c, source, transform);
    static const char bilinear[] = "bilinear";
    xcb_render_set_picture_filter(c, source, sizeof bilinear - 1, bilinear, 0, nullptr);
    xcb_render_composite(c, op, source, XCB_NONE, dest, to.x(), to.y(), 0, 0, to.x(), to.y(), to.width(),
                         to.height());
}

// The display area of a root-sized source over the whole canvas.
void drawDisplayArea(xcb_connection_t* c, xcb_render_picture_t source, xcb_render_picture_t dest,
                     const QRect& display, const Canvas& canvas)
{
    if (canvas.reduced())
        drawScaled(c, XCB_RENDER_PICT_OP_SRC, source, dest, canvas, display.topLeft(), canvas.rect());
    else
        xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, source, XCB_NONE, dest, display.x(), display.y(), 0, 0, 0,
                             0, display.width(), display.height());
}

// The desktop background: the wallpaper pixmap when one is published, else
// the root window where no window covers it (under a window, the root holds
// that window's pixels, which may be an excluded one).
// Drawn only within `within` (canvas pixels), the clip `dest` has, when given.
void drawBackground(const Server& s, xcb_render_picture_t dest, const QRect& display, const Canvas& canvas,
                    const Stack& stack, const QRegion* within = nullptr)
{
    xcb_connection_t* c = s.connection;
    const xcb_window_t root = s.screen->root;
    const auto rootFormat = s.formatOfVisual.find(s.screen->root_visual);
    if (rootFormat == s.formatOfVisual.end())
        return;
    if (const xcb_pixmap_t pixmap = wallpaper(c, root, s.screen->root_depth)) {
        const uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
        ServerPicture source(c, pixmap, rootFormat->second.id, XCB_RENDER_CP_REPEAT, &repeat);
        drawDisplayArea(c, source.id(), dest, display, canvas);
        return;
    }
    QRegion bare(display);
    for (const TopWindow& window : stack.windows) {
        if (window.viewable && window.inputOutput)
            bare -= window.rect;
    }
    if (bare.isEmpty())
        return;
    bare.translate(-display.topLeft());
    // On a reduced canvas a pixel along the bare area's edge also takes in
    // the root's pixels under the window beside it, a fraction of one pixel.
    const QRegion area = canvas.reduced() ? canvas.covered(bare) : bare;
    setClip(c, dest, within ? area & *within : area);
    const uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    ServerPicture source(c, root, rootFormat->second.id, XCB_RENDER_CP_SUBWINDOW_MODE, &includeInferiors);
    drawDisplayArea(c, source.id(), dest, display, canvas);
    within ? setClip(c, dest, *within) : clearClip(c, dest);
}

// One window from its off-screen pixmap, clipped to its shape; windows with
// an alpha channel blend over what lies below.
void drawWindow(const Server& s, xcb_render_picture_t dest, const QRect& display, const TopWindow& window,
                const Stack& stack)
{
    xcb_connection_t* c = s.connection;
    const auto format = s.formatOfVisual.find(stack.visual.at(window.id));
    if (format == s.formatOfVisual.end())
        return;
    const int border = stack.border.at(window.id);
    const QPoint at = window.rect.topLeft() - display.topLeft();

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, window.id, pixmap);
    const xcb_xfixes_region_t shape = xcb_generate_id(c);
    xcb_xfixes_create_region_from_window(c, shape, window.id, XCB_SHAPE_SK_BOUNDING);
    xcb_xfixes_set_picture_clip_region(c, dest, shape, at.x() + border, at.y() + border);
    {
        ServerPicture source(c, pixmap, format->second.id);
        xcb_render_composite(c, format->second.hasAlpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC,
                             source.id(), XCB_NONE, dest, 0, 0, 0, 0, at.x(), at.y(), window.rect.width(),
                             window.rect.height());
    }
    clearClip(c, dest);
    xcb_xfixes_destroy_region(c, shape);
    xcb_free_pixmap(c, pixmap);
}

// Whether each window has a bounding shape other than its rectangle, asked
// for all at once so the answers cost one round trip.
std::vector<bool> shaped(xcb_connection_t* c, const std::vector<TopWindow>& windows, const Stack& stack)
{
    std::vector<xcb_xfixes_fetch_region_cookie_t> cookies;
    for (const TopWindow& window : windows) {
        const xcb_xfixes_region_t region = xcb_generate_id(c);
        xcb_xfixes_create_region_from_window(c, region, window.id, XCB_SHAPE_SK_BOUNDING);
        cookies.push_back(xcb_xfixes_fetch_region(c, region));
        xcb_xfixes_destroy_region(c, region);
    }
    std::vector<bool> result;
    for (size_t i = 0; i < windows.size(); ++i) {
        Reply<xcb_xfixes_fetch_region_reply_t> reply(xcb_xfixes_fetch_region_reply(c, cookies[i], nullptr));
        const int border = stack.border.at(windows[i].id);
        const QRect whole(-border, -border, windows[i].rect.width(), windows[i].rect.height());
        const xcb_rectangle_t* rects = reply ? xcb_xfixes_fetch_region_rectangles(reply.get()) : nullptr;
        result.push_back(reply && !(xcb_xfixes_fetch_region_rectangles_length(reply.get()) == 1
                                    && QRect(rects[0].x, rects[0].y, rects[0].width, rects[0].height) == whole));
    }
    return result;
}

// One window scaled straight onto a reduced canvas. It blends over what lies
// below: a canvas pixel its edge only partly covers gets the covered share of
// it (the source reads as transparent beyond its pixmap), as a full-size
// canvas scaled down would. A shaped window is first cut to its shape at its
// own size, so the pixels outside the shape never bleed into its edge.
void drawReducedWindow(const Server& s, xcb_render_picture_t dest, const QRect& display, const Canvas& canvas,
                       const TopWindow& window, bool isShaped, const Stack& stack)
{
    xcb_connection_t* c = s.connection;
    const auto format = s.formatOfVisual.find(stack.visual.at(window.id));
    if (format == s.formatOfVisual.end())
        return;
    const QRect part = window.rect & display; // root pixels
    const QRect to = GrabPlan::coveredPixels(part.translated(-display.topLeft()), canvas.factor) & canvas.rect();
    const QPoint inWindow = part.topLeft() - window.rect.topLeft();
    const QPoint partOnDisplay = part.topLeft() - display.topLeft();
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, window.id, pixmap);
    {
        ServerPicture source(c, pixmap, format->second.id);
        if (!isShaped) {
            drawScaled(c, XCB_RENDER_PICT_OP_OVER, source.id(), dest, canvas, -(partOnDisplay - inWindow), to);
        } else {
            ServerPixmap cutPixmap(c, s.screen->root, part.size(), 32);
            ServerPicture cut(c, cutPixmap.id(), s.argb32.id);
            const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(part.width()), static_cast<uint16_t>(part.height())};
            xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, cut.id(), xcb_render_color_t{0, 0, 0, 0}, 1, &all);
            const int border = stack.border.at(window.id);
            const xcb_xfixes_region_t shape = xcb_generate_id(c);
            xcb_xfixes_create_region_from_window(c, shape, window.id, XCB_SHAPE_SK_BOUNDING);
            xcb_xfixes_set_picture_clip_region(c, cut.id(), shape, border - inWindow.x(), border - inWindow.y());
            xcb_xfixes_destroy_region(c, shape);
            xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, source.id(), XCB_NONE, cut.id(), inWindow.x(),
                                 inWindow.y(), 0, 0, 0, 0, part.width(), part.height());
            clearClip(c, cut.id());
            drawScaled(c, XCB_RENDER_PICT_OP_OVER, cut.id(), dest, canvas, -partOnDisplay, to);
        }
    }
    xcb_free_pixmap(c, pixmap);
}

// Damage objects on exactly the windows to draw. A window that was destroyed
// took its damage object with it; freeing it again only earns an error event.
void watchWindows(Server& s, const std::vector<TopWindow>& windows)
{
    std::map<xcb_window_t, xcb_damage_damage_t> watched;
    for (const TopWindow& window : windows) {
        auto kept = s.windowDamage.find(window.id);
        if (kept != s.windowDamage.end()) {
            watched.insert(*kept);
            s.windowDamage.erase(kept);
            continue;
        }
        const xcb_damage_damage_t damage = xcb_generate_id(s.connection);
        xcb_damage_create(s.connection, damage, window.id, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        watched.emplace(window.id, damage);
    }
    for (const auto& [window, damage] : s.windowDamage)
        xcb_damage_destroy(s.connection, damage);
    s.windowDamage = std::move(watched);
}

// Empties the damage of the windows drawn, so that whatever changes from
// here on reports anew, and answers where they were drawn into (root pixels).
QRegion takeDamage(Server& s, const std::vector<TopWindow>& windows, const Stack& stack)
{
    xcb_connection_t* c = s.connection;
    std::vector<std::pair<QPoint, xcb_xfixes_fetch_region_cookie_t>> fetches;
    for (const TopWindow& window : windows) {
        const auto damage = s.windowDamage.find(window.id);
        if (damage == s.windowDamage.end())
            continue;
        const xcb_xfixes_region_t parts = xcb_generate_id(c);
        xcb_xfixes_create_region(c, parts, 0, nullptr);
        xcb_damage_subtract(c, damage->second, XCB_NONE, parts);
        const int border = stack.border.at(window.id);
        fetches.emplace_back(window.rect.topLeft() + QPoint(border, border), xcb_xfixes_fetch_region(c, parts));
        xcb_xfixes_destroy_region(c, parts);
    }
    QRegion drawn;
    for (const auto& [origin, fetch] : fetches) {
        Reply<xcb_xfixes_fetch_region_reply_t> reply(xcb_xfixes_fetch_region_reply(c, fetch, nullptr));
        if (!reply)
            continue;
        const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply.get());
        for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(reply.get()); ++i)
            drawn += QRect(origin.x() + rects[i].x, origin.y() + rects[i].y, rects[i].width, rects[i].height);
    }
    return drawn;
}

// The kept surfaces of a reduced picture in `sizes`, made again where a size changed.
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

// The pixels a bilinear scaling by `factor` (source pixels a pixel) reads
// from `changed` pixels of its source, with one pixel to spare.
QRegion scaledArea(const QRegion& changed, QSizeF factor, const QRect& bounds)
{
    QRegion area;
    for (const QRect& r : changed)
        area += GrabPlan::coveredPixels(r, factor).adjusted(-1, -1, 1, 1);
    return area & bounds;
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
}

// A 32-bit-per-pixel drawable area as an RGB32 image. `opaque`: the drawable's
// fourth byte already holds 0xff (our own ARGB canvas).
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
                const std::vector<TopWindow>& windows, const Stack& stack)
{
    xcb_connection_t* c = s.connection;
    const Surface drawn = surface(s, display.size());
    const xcb_render_color_t black{0, 0, 0, 0xffff};
    const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(display.width()), static_cast<uint16_t>(display.height())};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, drawn.picture, black, 1, &all);
    drawBackground(s, drawn.picture, display, Canvas{display.size(), QSizeF(1, 1)}, stack);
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
                   const Stack& stack)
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
        drawBackground(s, drawn.picture, display, canvas, stack, &changed);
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
    const Stack stack = readStack(c, root);
    const std::set<quint32> leftOut = excludedTopLevels(c, root, stack, excluded);


    const QSize canvasSize = GrabPlan::canvasSize(display.size(), target);
    const Canvas canvas{canvasSize, QSizeF(double(display.width()) / canvasSize.width(),
                                           double(display.height()) / canvasSize.height())};
    const std::vector<TopWindow> windows = GrabPlan::windowsToDraw(stack.windows, leftOut, display);
    const xcb_pixmap_t background = wallpaper(c, root, s->screen->root_depth);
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
    const QImage image = canvas.reduced() ? drawReduced(*s, display, target, canvas, steps, windows, background, stack)
                                          : drawFull(*s, display, target, steps, windows, stack);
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
    std::vector<LiveWindow> windows;
    bool stale = true; // the windows must be read again
    bool dirty = true; // something drawn changed since the last picture
    // The pointer as last seen.
    QImage cursor;
    QPoint cursorAt;
    uint32_t cursorSerial = 0;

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
        drawBackground(server, canvasPicture, area, Canvas { area.size(), QSizeF(1, 1) }, stack);
        for (const LiveWindow& w : windows) {
            const QPoint at = w.window.rect.topLeft() - area.topLeft();
            xcb_xfixes_set_picture_clip_region(c(), canvasPicture, w.shape, at.x() + w.border, at.y() + w.border);
            xcb_render_composite(c(), w.alpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, w.picture, XCB_NONE,
                canvasPicture, 0, 0, 0, 0, at.x(), at.y(), w.window.rect.width(), w.window.rect.height());
        }
        clearClip(c(), canvasPicture);
    }

    // Reads the pointer's image and place; whether either changed.
    bool readCursor()
    {
        Reply<xcb_xfixes_get_cursor_image_reply_t> reply(
            xcb_xfixes_get_cursor_image_reply(c(), xcb_xfixes_get_cursor_image(c()), nullptr));
        if (!reply)
            return false;
        const QPoint at = QPoint(reply->x - reply->xhot, reply->y - reply->yhot) - area.topLeft();
        const bool moved = at != cursorAt;
        cursorAt = at;
        if (reply->cursor_serial == cursorSerial && !cursor.isNull())
            return moved;
        cursorSerial = reply->cursor_serial;
        const int length = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
        if (reply->width == 0 || reply->height == 0 || length < reply->width * reply->height)
            return moved;
        cursor = QImage(reply->width, reply->height, QImage::Format_ARGB32_Premultiplied);
        std::memcpy(cursor.bits(), xcb_xfixes_get_cursor_image_cursor_image(reply.get()), size_t(length) * 4);
        return true;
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
    const bool pointer = d.readCursor();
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
    if (!image.isNull() && !d.cursor.isNull()) {
        QPainter painter(&image);
        painter.drawImage(d.cursorAt, d.cursor);
    }
    xcb_flush(d.c());
    return image;
}

} // namespace X11Grab
