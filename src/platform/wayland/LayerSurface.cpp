// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/LayerSurface.h"

#include "platform/FloatingWindow.h"
#include "platform/wayland/LayerTextInput.h"
#include "platform/wayland/WaylandGlobals.h"
#include "platform/wayland/WaylandOutputs.h"

// The protocol names a request's argument `namespace`, a word of C++.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace
#include "text-input-unstable-v3-client.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QSocketNotifier>
#include <QWheelEvent>
#include <QWidget>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr char layerNamespace[] = "quillmere";

// One wl_shm buffer the compositor may still be reading until it releases it.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    uchar* data = nullptr;
    size_t bytes = 0;
    QImage image; // over `data`
    bool busy = false;
    QRegion stale; // drawn on the other buffers since this one was last brought up to date

    ~ShmBuffer()
    {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (data)
            munmap(data, bytes);
    }
};

std::unique_ptr<ShmBuffer> makeBuffer(wl_shm* shm, QSize size)
{
    const int stride = size.width() * 4;
    const size_t bytes = size_t(stride) * size_t(size.height());
    const int fd = memfd_create("quillmere-layer", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (ftruncate(fd, off_t(bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto result = std::make_unique<ShmBuffer>();
    result->data = static_cast<uchar*>(data);
    result->bytes = bytes;
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
    result->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    // wl_shm's ARGB8888 is premultiplied and little-endian, as QImage's ARGB32 here.
    result->image = QImage(result->data, size.width(), size.height(), stride, QImage::Format_ARGB32_Premultiplied);
    result->image.fill(Qt::transparent);
    return result;
}

Qt::MouseButton qtButton(uint32_t button)
{
    switch (button) {
    case BTN_LEFT:
        return Qt::LeftButton;
    case BTN_RIGHT:
        return Qt::RightButton;
    case BTN_MIDDLE:
        return Qt::MiddleButton;
    default:
        return Qt::NoButton;
    }
}

// The keys the canvas and its text field act on; other keys arrive with their text only.
int qtKey(xkb_keysym_t symbol)
{
    if (symbol >= XKB_KEY_a && symbol <= XKB_KEY_z)
        return Qt::Key_A + int(symbol - XKB_KEY_a);
    if (symbol >= XKB_KEY_A && symbol <= XKB_KEY_Z)
        return Qt::Key_A + int(symbol - XKB_KEY_A);
    if (symbol >= XKB_KEY_0 && symbol <= XKB_KEY_9)
        return Qt::Key_0 + int(symbol - XKB_KEY_0);
    switch (symbol) {
    case XKB_KEY_Escape:
        return Qt::Key_Escape;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
        return Qt::Key_Return;
    case XKB_KEY_BackSpace:
        return Qt::Key_Backspace;
    case XKB_KEY_Delete:
        return Qt::Key_Delete;
    case XKB_KEY_Tab:
        return Qt::Key_Tab;
    case XKB_KEY_Left:
        return Qt::Key_Left;
    case XKB_KEY_Right:
        return Qt::Key_Right;
    case XKB_KEY_Up:
        return Qt::Key_Up;
    case XKB_KEY_Down:
        return Qt::Key_Down;
    case XKB_KEY_Home:
        return Qt::Key_Home;
    case XKB_KEY_End:
        return Qt::Key_End;
    case XKB_KEY_space:
        return Qt::Key_Space;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
        return Qt::Key_Shift;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
        return Qt::Key_Control;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
        return Qt::Key_Alt;
    default:
        return Qt::Key_unknown;
    }
}

class WlrLayerSurface final : public DesktopLayer {
public:
    WlrLayerSurface(QWidget* window, wl_display* display, QString outputName, QPoint outputPosition);
    ~WlrLayerSurface() override;

    bool connect();
    void setInputArea(const QRegion& area) override;
    void setTakesKeyboard(bool takes) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static const wl_registry_listener registryListener;
    static const wl_seat_listener seatListener;
    static const wl_pointer_listener pointerListener;
    static const wl_keyboard_listener keyboardListener;
    static const zwlr_layer_surface_v1_listener layerListener;
    static const wl_buffer_listener bufferListener;
    static const wl_callback_listener frameListener;

    void readEvents();
    void flushDisplay();
    void watchPaints(QObject* object);
    void map();
    void unmap();
    void applyInputArea();
    void applyKeyboard();
    void configured(uint32_t serial, QSize size);
    void scheduleFrame();
    void drawFrame();
    ShmBuffer* freeBuffer();

    void pointerAt(wl_fixed_t x, wl_fixed_t y) { m_pointer = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)); }
    void sendMouse(QEvent::Type type, Qt::MouseButton button, uint32_t time);
    void sendKey(uint32_t key, bool pressed, uint32_t time);

    QPointer<QWidget> m_window;
    wl_display* m_display;
    QString m_outputName;
    QPoint m_outputPosition;
    std::unique_ptr<QSocketNotifier> m_notifier;

    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    zwlr_layer_shell_v1* m_layerShell = nullptr;
    wl_seat* m_seat = nullptr;
    wl_pointer* m_wlPointer = nullptr;
    wl_keyboard* m_keyboard = nullptr;
    zwp_text_input_manager_v3* m_textInputManager = nullptr;
    std::unique_ptr<LayerTextInput> m_textInput;
    WaylandOutputs m_outputs;

    wl_surface* m_surface = nullptr;
    zwlr_layer_surface_v1* m_layer = nullptr;
    wl_callback* m_frame = nullptr;
    bool m_configured = false;
    QSize m_size;
    QImage m_picture; // what the window shows, brought into the buffers by damage
    QRegion m_damage; // of m_picture, not yet in a committed buffer
    QRegion m_repaint; // of the window, painted by Qt since the last frame
    bool m_frameQueued = false;
    bool m_rendering = false;
    std::vector<std::unique_ptr<ShmBuffer>> m_buffers;

    QRegion m_inputArea;
    bool m_takesKeyboard = false;

    QPointF m_pointer;
    Qt::MouseButtons m_buttons = Qt::NoButton;
    QPointer<QWidget> m_pressed; // the widget a held button's drag goes to, as Qt's implicit grab

    xkb_context* m_xkb = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_keyState = nullptr;
};

WlrLayerSurface::WlrLayerSurface(QWidget* window, wl_display* display, QString outputName, QPoint outputPosition)
    : m_window(window)
    , m_display(display)
    , m_outputName(std::move(outputName))
    , m_outputPosition(outputPosition)
    , m_xkb(xkb_context_new(XKB_CONTEXT_NO_FLAGS))
{
}

WlrLayerSurface::~WlrLayerSurface()
{
    unmap();
    m_notifier.reset();
    m_textInput.reset();
    if (m_textInputManager)
        zwp_text_input_manager_v3_destroy(m_textInputManager);
    if (m_keyboard)
        wl_keyboard_release(m_keyboard);
    if (m_wlPointer)
        wl_pointer_release(m_wlPointer);
    if (m_seat)
        wl_seat_destroy(m_seat);
    m_outputs.clear();
    if (m_layerShell)
        zwlr_layer_shell_v1_destroy(m_layerShell);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    wl_display_disconnect(m_display);
    if (m_keyState)
        xkb_state_unref(m_keyState);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_xkb)
        xkb_context_unref(m_xkb);
}

const wl_registry_listener WlrLayerSurface::registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* self = static_cast<WlrLayerSurface*>(data);
        const QLatin1String kind(interface);
        if (kind == QLatin1String(wl_compositor_interface.name)) {
            self->m_compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
        } else if (kind == QLatin1String(wl_shm_interface.name)) {
            self->m_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (kind == QLatin1String(zwlr_layer_shell_v1_interface.name)) {
            self->m_layerShell = static_cast<zwlr_layer_shell_v1*>(
                wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 3u)));
        } else if (kind == QLatin1String(wl_seat_interface.name) && !self->m_seat && version >= 3) {
            self->m_seat
                = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
            wl_seat_add_listener(self->m_seat, &seatListener, self);
        } else if (kind == QLatin1String(zwp_text_input_manager_v3_interface.name)) {
            self->m_textInputManager = static_cast<zwp_text_input_manager_v3*>(
                wl_registry_bind(registry, name, &zwp_text_input_manager_v3_interface, 1));
        } else {
            self->m_outputs.bind(registry, name, interface, version);
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

const wl_seat_listener WlrLayerSurface::seatListener = {
    [](void* data, wl_seat* seat, uint32_t capabilities) {
        auto* self = static_cast<WlrLayerSurface*>(data);
        // Devices come and go (a virtual pointer, a keyboard plugged in): each is asked for anew.
        const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
        if (pointer && !self->m_wlPointer) {
            self->m_wlPointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(self->m_wlPointer, &pointerListener, self);
        } else if (!pointer && self->m_wlPointer) {
            wl_pointer_release(std::exchange(self->m_wlPointer, nullptr));
            self->m_buttons = Qt::NoButton;
            self->m_pressed = nullptr;
        }
        const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
        if (keyboard && !self->m_keyboard) {
            self->m_keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(self->m_keyboard, &keyboardListener, self);
        } else if (!keyboard && self->m_keyboard) {
            wl_keyboard_release(std::exchange(self->m_keyboard, nullptr));
        }
    },
    [](void*, wl_seat*, const char*) {},
};

const wl_pointer_listener WlrLayerSurface::pointerListener = {
    // enter
    [](void* data, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
        auto* self = static_cast<WlrLayerSurface*>(data);
        self->pointerAt(x, y);
        // No cursor image of our own: the desktop's arrow stays.
        Q_UNUSED(pointer)
        Q_UNUSED(serial)
    },
    // leave
    [](void*, wl_pointer*, uint32_t, wl_surface*) {},
    // motion: every one reaches the window on its own
    [](void* data, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
        auto* self = static_cast<WlrLayerSurface*>(data);
        self->pointerAt(x, y);
        self->sendMouse(QEvent::MouseMove, Qt::NoButton, time);
    },
    // button
    [](void* data, wl_pointer*, uint32_t, uint32_t time, uint32_t button, uint32_t state) {
        auto* self = static_cast<WlrLayerSurface*>(data);
        const Qt::MouseButton qt = qtButton(button);
        if (qt == Qt::NoButton)
            return;
        const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
        self->m_buttons.setFlag(qt, pressed);
        self->sendMouse(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, qt, time);
        if (self->m_textInput)
            self->m_textInput->refresh();
    },
    // axis: the wheel, in steps of 15 degrees (10 units of a wheel's click)
    [](void* data, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
        auto* self = static_cast<WlrLayerSurface*>(data);
        if (!self->m_window)
            return;
        const int delta = int(-wl_fixed_to_double(value) * 12);
        const QPoint angle = axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? QPoint(0, delta) : QPoint(delta, 0);
        QWidget* target = self->m_window->childAt(self->m_pointer.toPoint());
        if (!target)
            target = self->m_window;
        const QPointF local = target->mapFrom(self->m_window, self->m_pointer);
        QWheelEvent event(local, self->m_window->mapToGlobal(self->m_pointer), QPoint(), angle, self->m_buttons,
            QApplication::keyboardModifiers(), Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    },
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
};

const wl_keyboard_listener WlrLayerSurface::keyboardListener = {
    // keymap
    [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        auto* self = static_cast<WlrLayerSurface*>(data);
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && self->m_xkb) {
            void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
                xkb_keymap* keymap = xkb_keymap_new_from_string(self->m_xkb, static_cast<const char*>(text),
                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
                munmap(text, size);
                if (keymap) {
                    if (self->m_keyState)
                        xkb_state_unref(self->m_keyState);
                    if (self->m_keymap)
                        xkb_keymap_unref(self->m_keymap);
                    self->m_keymap = keymap;
                    self->m_keyState = xkb_state_new(keymap);
                }
            }
        }
        close(fd);
    },
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    // key
    [](void* data, wl_keyboard*, uint32_t, uint32_t time, uint32_t key, uint32_t state) {
        auto* self = static_cast<WlrLayerSurface*>(data);
        self->sendKey(key, state == WL_KEYBOARD_KEY_STATE_PRESSED, time);
        if (self->m_textInput)
            self->m_textInput->refresh();
    },
    // modifiers
    [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
        auto* self = static_cast<WlrLayerSurface*>(data);
        if (self->m_keyState)
            xkb_state_update_mask(self->m_keyState, depressed, latched, locked, 0, 0, group);
    },
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const zwlr_layer_surface_v1_listener WlrLayerSurface::layerListener = {
    [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height) {
        static_cast<WlrLayerSurface*>(data)->configured(serial, QSize(int(width), int(height)));
    },
    // closed: the output went away; the window is placed anew when Qt sees its screen go.
    [](void* data, zwlr_layer_surface_v1*) { static_cast<WlrLayerSurface*>(data)->unmap(); },
};

const wl_buffer_listener WlrLayerSurface::bufferListener = {
    [](void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; },
};

const wl_callback_listener WlrLayerSurface::frameListener = {
    [](void* data, wl_callback* callback, uint32_t) {
        auto* self = static_cast<WlrLayerSurface*>(data);
        wl_callback_destroy(callback);
        self->m_frame = nullptr;
        if (!self->m_repaint.isEmpty() || !self->m_damage.isEmpty())
            self->drawFrame();
    },
};

bool WlrLayerSurface::connect()
{
    wl_registry* registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(registry, &registryListener, this);
    // The globals, then the outputs' names and the seat's capabilities.
    if (wl_display_roundtrip(m_display) < 0 || wl_display_roundtrip(m_display) < 0) {
        wl_registry_destroy(registry);
        return false;
    }
    wl_registry_destroy(registry);
    if (!m_compositor || !m_shm || !m_layerShell)
        return false;

    if (m_textInputManager && m_seat) {
        m_textInput = std::make_unique<LayerTextInput>(
            zwp_text_input_manager_v3_get_text_input(m_textInputManager, m_seat), m_display, m_window);
    }
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    if (m_window) {
        m_window->installEventFilter(this);
        watchPaints(m_window);
        if (m_window->isVisible())
            map();
    }
    return true;
}

void WlrLayerSurface::readEvents()
{
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0) {
        // The compositor went away: nothing more comes on this connection.
        qWarning(
            "Quillmere: the Wayland connection of an overlay closed (%s)", strerror(wl_display_get_error(m_display)));
        m_notifier->setEnabled(false);
        return;
    }
    flushDisplay();
}

void WlrLayerSurface::flushDisplay()
{
    wl_display_flush(m_display);
}

// Qt paints the window into its own backing store, which is never shown: the areas it paints
// are drawn again into the layer's picture once the turn is over.
void WlrLayerSurface::watchPaints(QObject* object)
{
    if (auto* widget = qobject_cast<QWidget*>(object); widget && widget != m_window)
        widget->installEventFilter(this);
    for (QObject* child : object->children())
        watchPaints(child);
}

bool WlrLayerSurface::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
        if (!m_rendering && m_window) {
            auto* widget = static_cast<QWidget*>(watched);
            const QRect area = static_cast<QPaintEvent*>(event)->rect();
            m_repaint |= QRect(widget->mapTo(m_window, area.topLeft()), area.size());
            scheduleFrame();
        }
        break;
    case QEvent::ChildAdded:
        watchPaints(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::Show:
        if (watched == m_window)
            map();
        break;
    case QEvent::Hide:
        if (watched == m_window)
            unmap();
        break;
    default:
        break;
    }
    return false;
}

void WlrLayerSurface::map()
{
    if (m_surface || !m_window)
        return;
    m_surface = wl_compositor_create_surface(m_compositor);
    if (m_textInput)
        m_textInput->setSurface(m_surface);
    m_layer = zwlr_layer_shell_v1_get_layer_surface(m_layerShell, m_surface,
        m_outputs.find(m_outputName, m_outputPosition), ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, layerNamespace);
    zwlr_layer_surface_v1_add_listener(m_layer, &layerListener, this);
    zwlr_layer_surface_v1_set_anchor(m_layer,
        ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT
            | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // Over the whole output, panels too: the input area leaves their clicks to them.
    zwlr_layer_surface_v1_set_exclusive_zone(m_layer, -1);
    zwlr_layer_surface_v1_set_size(m_layer, 0, 0);
    applyInputArea();
    applyKeyboard();
    wl_surface_commit(m_surface);
    flushDisplay();
}

void WlrLayerSurface::unmap()
{
    if (m_frame) {
        wl_callback_destroy(m_frame);
        m_frame = nullptr;
    }
    if (m_layer) {
        zwlr_layer_surface_v1_destroy(m_layer);
        m_layer = nullptr;
    }
    if (m_textInput)
        m_textInput->setSurface(nullptr);
    if (m_surface) {
        wl_surface_destroy(m_surface);
        m_surface = nullptr;
    }
    m_buffers.clear();
    m_configured = false;
    m_buttons = Qt::NoButton;
    m_pressed = nullptr;
    flushDisplay();
}

void WlrLayerSurface::configured(uint32_t serial, QSize size)
{
    zwlr_layer_surface_v1_ack_configure(m_layer, serial);
    if (!m_configured || size != m_size) {
        m_size = size;
        m_buffers.clear();
        m_picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_picture.fill(Qt::transparent);
        m_repaint = QRect(QPoint(0, 0), size);
    }
    m_configured = true;
    drawFrame();
}

void WlrLayerSurface::setInputArea(const QRegion& area)
{
    if (area == m_inputArea)
        return;
    m_inputArea = area;
    if (!m_surface)
        return;
    applyInputArea();
    wl_surface_commit(m_surface);
    flushDisplay();
}

void WlrLayerSurface::applyInputArea()
{
    wl_region* region = wl_compositor_create_region(m_compositor);
    for (const QRect& rect : m_inputArea)
        wl_region_add(region, rect.x(), rect.y(), rect.width(), rect.height());
    wl_surface_set_input_region(m_surface, region);
    wl_region_destroy(region);
}

void WlrLayerSurface::setTakesKeyboard(bool takes)
{
    if (takes == m_takesKeyboard)
        return;
    m_takesKeyboard = takes;
    if (!m_surface)
        return;
    applyKeyboard();
    wl_surface_commit(m_surface);
    flushDisplay();
}

void WlrLayerSurface::applyKeyboard()
{
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layer, m_takesKeyboard ? 1 : 0);
}

void WlrLayerSurface::scheduleFrame()
{
    if (m_frameQueued)
        return;
    m_frameQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_frameQueued = false;
            // Waiting for the compositor's frame: the areas are drawn together then.
            if (!m_frame)
                drawFrame();
        },
        Qt::QueuedConnection);
}

ShmBuffer* WlrLayerSurface::freeBuffer()
{
    for (const auto& buffer : m_buffers) {
        if (!buffer->busy)
            return buffer.get();
    }
    if (m_buffers.size() >= 3)
        return nullptr;
    std::unique_ptr<ShmBuffer> buffer = makeBuffer(m_shm, m_size);
    if (!buffer)
        return nullptr;
    wl_buffer_add_listener(buffer->buffer, &bufferListener, buffer.get());
    buffer->stale = QRect(QPoint(0, 0), m_size);
    m_buffers.push_back(std::move(buffer));
    return m_buffers.back().get();
}

void WlrLayerSurface::drawFrame()
{
    if (!m_configured || !m_surface || !m_window || m_size.isEmpty())
        return;
    const QRegion repaint = m_repaint & QRect(QPoint(0, 0), m_size);
    m_repaint = {};
    if (!repaint.isEmpty()) {
        QPainter painter(&m_picture);
        painter.setClipRegion(repaint);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(repaint.boundingRect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        m_rendering = true;
        m_window->render(&painter, repaint.boundingRect().topLeft(), repaint, QWidget::DrawChildren);
        m_rendering = false;
        m_damage |= repaint;
    }
    if (m_damage.isEmpty())
        return;
    ShmBuffer* buffer = freeBuffer();
    if (!buffer)
        return; // drawn once the compositor gives one back, at its next frame
    const QRegion copy = buffer->stale | m_damage;
    for (const QRect& rect : copy) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::memcpy(buffer->image.scanLine(y) + rect.left() * 4, m_picture.constScanLine(y) + rect.left() * 4,
                size_t(rect.width()) * 4);
    }
    buffer->stale = {};
    for (const auto& other : m_buffers) {
        if (other.get() != buffer)
            other->stale |= m_damage;
    }
    wl_surface_attach(m_surface, buffer->buffer, 0, 0);
    for (const QRect& rect : m_damage)
        wl_surface_damage_buffer(m_surface, rect.x(), rect.y(), rect.width(), rect.height());
    m_damage = {};
    buffer->busy = true;
    m_frame = wl_surface_frame(m_surface);
    wl_callback_add_listener(m_frame, &frameListener, this);
    wl_surface_commit(m_surface);
    flushDisplay();
}

void WlrLayerSurface::sendMouse(QEvent::Type type, Qt::MouseButton button, uint32_t time)
{
    if (!m_window)
        return;
    QWidget* target = m_pressed;
    if (!target || (type == QEvent::MouseButtonPress && m_buttons == button)) {
        target = m_window->childAt(m_pointer.toPoint());
        if (!target)
            target = m_window;
    }
    if (type == QEvent::MouseButtonPress)
        m_pressed = target;
    const QPointF local = target->mapFrom(m_window, m_pointer);
    QMouseEvent event(
        type, local, local, m_window->mapToGlobal(m_pointer), button, m_buttons, QApplication::keyboardModifiers());
    event.setTimestamp(time);
    QApplication::sendEvent(target, &event);
    if (m_buttons == Qt::NoButton)
        m_pressed = nullptr;
}

void WlrLayerSurface::sendKey(uint32_t key, bool pressed, uint32_t time)
{
    if (!m_window || !m_keyState)
        return;
    const xkb_keycode_t code = key + 8; // evdev to X key codes, as the key tables read them
    if (!pressed) {
        xkb_state_update_key(m_keyState, code, XKB_KEY_UP);
    }
    const xkb_keysym_t symbol = xkb_state_key_get_one_sym(m_keyState, code);
    char text[16] = {};
    xkb_state_key_get_utf8(m_keyState, code, text, sizeof text);
    Qt::KeyboardModifiers modifiers;
    const auto active = [&](const char* name) {
        return xkb_state_mod_name_is_active(m_keyState, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    modifiers.setFlag(Qt::ShiftModifier, active(XKB_MOD_NAME_SHIFT));
    modifiers.setFlag(Qt::ControlModifier, active(XKB_MOD_NAME_CTRL));
    modifiers.setFlag(Qt::AltModifier, active(XKB_MOD_NAME_ALT));
    modifiers.setFlag(Qt::MetaModifier, active(XKB_MOD_NAME_LOGO));
    if (pressed)
        xkb_state_update_key(m_keyState, code, XKB_KEY_DOWN);
    // Control and Alt chords carry no text, as Qt's own keys.
    QString typed = modifiers & (Qt::ControlModifier | Qt::AltModifier) ? QString() : QString::fromUtf8(text);
    if (!typed.isEmpty() && typed.at(0).isNonCharacter())
        typed.clear();
    if (!typed.isEmpty() && typed.at(0) < QChar(0x20))
        typed.clear();
    QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, qtKey(symbol), modifiers, code, symbol,
        quint32(modifiers), typed);
    event.setTimestamp(time);
    // Keys typed on the layer are this window's, from the focused widget up to the window, as Qt
    // hands on its own, or those of a pop-up of ours shown over it (the capture choice's Escape),
    // which the compositor does not let take the keyboard from the layer. QApplication would
    // first offer a key it did not read from a window system to the application's shortcuts, as
    // if typed in the active window, which this window never is on X.
    QWidget* window = FloatingWindow::keyTakingPopup();
    if (!window)
        window = m_window;
    for (QWidget* target = window->focusWidget() ? window->focusWidget() : window; target;
         target = target->isWindow() ? nullptr : target->parentWidget()) {
        event.setAccepted(true);
        static_cast<QObject*>(target)->event(&event);
        if (event.isAccepted())
            break;
    }
}

} // namespace

bool waylandOffersLayers()
{
    return waylandOffers(zwlr_layer_shell_v1_interface.name);
}

std::unique_ptr<DesktopLayer> openLayerSurface(QWidget* window, const QString& outputName, QPoint outputPosition)
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    auto layer = std::make_unique<WlrLayerSurface>(window, display, outputName, outputPosition);
    if (!layer->connect())
        return nullptr;
    return layer;
}
