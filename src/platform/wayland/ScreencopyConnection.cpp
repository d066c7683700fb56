// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/ScreencopyConnection.h"

#include "wlr-screencopy-unstable-v1-client.h"

#include <QTransform>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The pixel layouts of wl_shm that the compositor may ask for, as QImage reads them on a
// little-endian machine; the output is opaque, so alpha is not kept.
QImage::Format imageFormat(uint32_t shmFormat)
{
    switch (shmFormat) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
        return QImage::Format_RGB32;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        return QImage::Format_RGBX8888;
    default:
        return QImage::Format_Invalid;
    }
}

} // namespace

QImage uprightPicture(const QImage& buffer, int32_t transform)
{
    if (transform == WL_OUTPUT_TRANSFORM_NORMAL)
        return buffer;
    // The compositor turns the output's content counter-clockwise by the transform's angle
    // (after mirroring it for the flipped ones) to fill the buffer: undo both.
    const bool flipped = transform & WL_OUTPUT_TRANSFORM_FLIPPED;
    const int quarterTurns = transform & 3;
    QImage upright = quarterTurns ? buffer.transformed(QTransform().rotate(90.0 * quarterTurns)) : buffer;
    return flipped ? upright.mirrored(true, false) : upright;
}

std::unique_ptr<ScreencopyConnection> ScreencopyConnection::open()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    std::unique_ptr<ScreencopyConnection> connection(new ScreencopyConnection(display));
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, connection.get());
    // The globals, then the outputs' names, places and turns.
    const bool answered = wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    if (!answered || !connection->m_shm || !connection->m_manager)
        return nullptr;
    return connection;
}

ScreencopyConnection::ScreencopyConnection(wl_display* display)
    : m_display(display)
{
}

ScreencopyConnection::~ScreencopyConnection()
{
    if (m_frame)
        zwlr_screencopy_frame_v1_destroy(m_frame);
    releaseBuffer();
    m_outputs.clear();
    if (m_manager)
        zwlr_screencopy_manager_v1_destroy(m_manager);
    if (m_shm)
        wl_shm_destroy(m_shm);
    wl_display_disconnect(m_display);
}

const wl_registry_listener ScreencopyConnection::registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* self = static_cast<ScreencopyConnection*>(data);
        const QLatin1String kind(interface);
        if (kind == QLatin1String(wl_shm_interface.name)) {
            self->m_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (kind == QLatin1String(zwlr_screencopy_manager_v1_interface.name)) {
            self->m_managerVersion = std::min(version, 3u);
            self->m_manager = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, self->m_managerVersion));
        } else {
            self->m_outputs.bind(registry, name, interface, version);
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

const zwlr_screencopy_frame_v1_listener ScreencopyConnection::frameListener = {
    // buffer: one shared-memory layout the compositor can copy into
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
        auto* self = static_cast<ScreencopyConnection*>(data);
        self->offered({ format, imageFormat(format), QSize(int(width), int(height)), stride });
        // Before version 3 no buffer_done follows: the one layout offered is the one.
        if (self->m_managerVersion < 3)
            self->copy();
    },
    // flags
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
        static_cast<ScreencopyConnection*>(data)->m_upsideDown = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    },
    // ready: the buffer holds the frame
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        static_cast<ScreencopyConnection*>(data)->m_state = State::ready;
    },
    // failed
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<ScreencopyConnection*>(data)->m_state = State::failed; },
    // damage
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    // linux_dmabuf: not used, the picture is read from shared memory
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    // buffer_done: every layout has been offered
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<ScreencopyConnection*>(data)->copy(); },
};

bool ScreencopyConnection::chooseOutput(const QString& name, QPoint position)
{
    m_output = m_outputs.find(name, position);
    if (!m_output)
        m_output = m_outputs.only();
    return m_output;
}

QPoint ScreencopyConnection::outputPosition() const
{
    return m_outputs.positionOf(m_output);
}

void ScreencopyConnection::capture(std::optional<QRect> region, bool pointer, bool afterChange)
{
    if (m_frame)
        zwlr_screencopy_frame_v1_destroy(m_frame);
    m_frame = nullptr;
    m_offered = {};
    m_afterChange = afterChange && m_managerVersion >= 2;
    m_upsideDown = false;
    m_copying = false;
    m_state = State::waiting;
    if (!m_output) {
        m_state = State::failed;
        return;
    }
    // sway 1.7 answers a region of a turned output with another part of its buffer than the one
    // asked for: such a region is cut here from the whole frame once it is upright.
    m_cut.reset();
    if (region && m_outputs.transformOf(m_output) != WL_OUTPUT_TRANSFORM_NORMAL) {
        const int scale = m_outputs.scaleOf(m_output);
        m_cut = QRect(region->topLeft() * scale, region->size() * scale);
        region.reset();
    }
    m_frame = region ? zwlr_screencopy_manager_v1_capture_output_region(
                  m_manager, pointer ? 1 : 0, m_output, region->x(), region->y(), region->width(), region->height())
                     : zwlr_screencopy_manager_v1_capture_output(m_manager, pointer ? 1 : 0, m_output);
    zwlr_screencopy_frame_v1_add_listener(m_frame, &frameListener, this);
    wl_display_flush(m_display);
}

bool ScreencopyConnection::dispatch(int milliseconds)
{
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0)
            break;
    }
    wl_display_flush(m_display);
    pollfd watched { wl_display_get_fd(m_display), POLLIN, 0 };
    const int seen = poll(&watched, 1, milliseconds);
    bool read = true;
    if (seen > 0) {
        read = wl_display_read_events(m_display) >= 0;
    } else {
        wl_display_cancel_read(m_display);
        read = seen == 0 || errno == EINTR;
    }
    if (!read || wl_display_dispatch_pending(m_display) < 0) {
        // The compositor went away.
        m_state = State::failed;
        return false;
    }
    return true;
}

int ScreencopyConnection::fd() const
{
    return wl_display_get_fd(m_display);
}

void ScreencopyConnection::offered(const Layout& layout)
{
    if (m_offered.format != QImage::Format_Invalid || layout.format == QImage::Format_Invalid || layout.size.isEmpty()
        || layout.stride < uint32_t(layout.size.width()) * 4)
        return;
    m_offered = layout;
}

void ScreencopyConnection::copy()
{
    if (m_copying || m_state != State::waiting)
        return;
    m_copying = true;
    if (m_offered.format == QImage::Format_Invalid) {
        m_state = State::failed; // no layout offered that the picture can be read in
        return;
    }
    if (!m_buffer || !(m_bufferLayout == m_offered)) {
        releaseBuffer();
        m_bytes = size_t(m_offered.stride) * size_t(m_offered.size.height());
        const int fd = memfd_create("quillmere-screencopy", MFD_CLOEXEC);
        void* data = fd >= 0 && ftruncate(fd, off_t(m_bytes)) == 0
            ? mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
            : MAP_FAILED;
        if (data == MAP_FAILED) {
            if (fd >= 0)
                close(fd);
            m_state = State::failed;
            return;
        }
        m_data = static_cast<uchar*>(data);
        wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, int32_t(m_bytes));
        m_buffer = wl_shm_pool_create_buffer(
            pool, 0, m_offered.size.width(), m_offered.size.height(), int32_t(m_offered.stride), m_offered.shmFormat);
        wl_shm_pool_destroy(pool);
        close(fd);
        m_bufferLayout = m_offered;
    }
    if (m_afterChange)
        zwlr_screencopy_frame_v1_copy_with_damage(m_frame, m_buffer);
    else
        zwlr_screencopy_frame_v1_copy(m_frame, m_buffer);
    wl_display_flush(m_display);
}

QImage ScreencopyConnection::picture() const
{
    if (m_state != State::ready || !m_data)
        return {};
    const QImage buffer(m_data, m_bufferLayout.size.width(), m_bufferLayout.size.height(), int(m_bufferLayout.stride),
        m_bufferLayout.format);
    // A copy of its own, as the next frame is copied into the same buffer.
    const QImage picture = m_upsideDown ? buffer.mirrored(false, true) : buffer.copy();
    const QImage upright = uprightPicture(picture, m_outputs.transformOf(m_output));
    return m_cut ? upright.copy(*m_cut) : upright;
}

void ScreencopyConnection::releaseBuffer()
{
    if (m_buffer)
        wl_buffer_destroy(m_buffer);
    if (m_data)
        munmap(m_data, m_bytes);
    m_buffer = nullptr;
    m_data = nullptr;
    m_bytes = 0;
    m_bufferLayout = {};
}
