// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/Screencopy.h"

#include "platform/wayland/WaylandGlobals.h"
#include "platform/wayland/WaylandOutputs.h"

#include "wlr-screencopy-unstable-v1-client.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// A frame normally comes within one refresh; a compositor that shows nothing (a blanked
// output) may hold the request, which then gives up.
constexpr int frameTimeoutMs = 5000;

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

class ScreencopyRequest final : public QObject {
public:
    ScreencopyRequest(
        wl_display* display, QString outputName, QPoint outputPosition, std::function<void(const QImage&)> onDone);
    ~ScreencopyRequest() override;

    // Asks for the frame; false (and nothing more happens) when the compositor cannot give one.
    bool start();

private:
    static const wl_registry_listener registryListener;
    static const zwlr_screencopy_frame_v1_listener frameListener;


    [[nodiscard]] wl_output* chosenOutput() const;
    void readEvents();
    void offered(uint32_t format, QSize size, uint32_t stride);
    void copy();
    void finish(const QImage& image);

    wl_display* m_display;
    QString m_outputName;
    QPoint m_outputPosition;
    std::function<void(const QImage&)> m_onDone;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_timeout;

    wl_shm* m_shm = nullptr;
    zwlr_screencopy_manager_v1* m_manager = nullptr;
    uint32_t m_managerVersion = 0;
    WaylandOutputs m_outputs;
    zwlr_screencopy_frame_v1* m_frame = nullptr;

    // The shared-memory buffer the compositor copies into, in the first layout it offered
    // that QImage reads.
    QImage::Format m_format = QImage::Format_Invalid;
    uint32_t m_shmFormat = 0;
    QSize m_size;
    uint32_t m_stride = 0;
    wl_buffer* m_buffer = nullptr;
    uchar* m_data = nullptr;
    size_t m_bytes = 0;
    bool m_copying = false;
    bool m_upsideDown = false;
};

ScreencopyRequest::ScreencopyRequest(
    wl_display* display, QString outputName, QPoint outputPosition, std::function<void(const QImage&)> onDone)
    : m_display(display)
    , m_outputName(std::move(outputName))
    , m_outputPosition(outputPosition)
    , m_onDone(std::move(onDone))
{
    m_timeout.setSingleShot(true);
    QObject::connect(&m_timeout, &QTimer::timeout, this, [this] { finish(QImage()); });
}

ScreencopyRequest::~ScreencopyRequest()
{
    m_notifier.reset();
    if (m_frame)
        zwlr_screencopy_frame_v1_destroy(m_frame);
    if (m_buffer)
        wl_buffer_destroy(m_buffer);
    if (m_data)
        munmap(m_data, m_bytes);
    m_outputs.clear();
    if (m_manager)
        zwlr_screencopy_manager_v1_destroy(m_manager);
    if (m_shm)
        wl_shm_destroy(m_shm);
    wl_display_disconnect(m_display);
}

const wl_registry_listener ScreencopyRequest::registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* self = static_cast<ScreencopyRequest*>(data);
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

const zwlr_screencopy_frame_v1_listener ScreencopyRequest::frameListener = {
    // buffer: one shared-memory layout the compositor can copy into
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
        auto* self = static_cast<ScreencopyRequest*>(data);
        self->offered(format, QSize(int(width), int(height)), stride);
        // Before version 3 no buffer_done follows: the one layout offered is the one.
        if (self->m_managerVersion < 3)
            self->copy();
    },
    // flags
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
        static_cast<ScreencopyRequest*>(data)->m_upsideDown = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    },
    // ready: the buffer holds the frame
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        auto* self = static_cast<ScreencopyRequest*>(data);
        QImage picture(self->m_data, self->m_size.width(), self->m_size.height(), int(self->m_stride), self->m_format);
        // A copy of its own, as the buffer goes with the request.
        picture = self->m_upsideDown ? picture.mirrored(false, true) : picture.copy();
        self->finish(picture);
    },
    // failed
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<ScreencopyRequest*>(data)->finish(QImage()); },
    // damage
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    // linux_dmabuf: not used, the picture is read from shared memory
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    // buffer_done: every layout has been offered
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<ScreencopyRequest*>(data)->copy(); },
};

bool ScreencopyRequest::start()
{
    wl_registry* registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(registry, &registryListener, this);
    // The globals, then the outputs' names and places.
    const bool answered = wl_display_roundtrip(m_display) >= 0 && wl_display_roundtrip(m_display) >= 0;
    wl_registry_destroy(registry);
    wl_output* output = answered && m_shm && m_manager ? chosenOutput() : nullptr;
    if (!output)
        return false;
    m_frame = zwlr_screencopy_manager_v1_capture_output(m_manager, 0, output);
    zwlr_screencopy_frame_v1_add_listener(m_frame, &frameListener, this);
    wl_display_flush(m_display);
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    m_timeout.start(frameTimeoutMs);
    return true;
}

wl_output* ScreencopyRequest::chosenOutput() const
{
    wl_output* output = m_outputs.find(m_outputName, m_outputPosition);
    return output ? output : m_outputs.only();
}

void ScreencopyRequest::readEvents()
{
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0) {
        finish(QImage()); // the compositor went away
        return;
    }
    wl_display_flush(m_display);
}

void ScreencopyRequest::offered(uint32_t format, QSize size, uint32_t stride)
{
    const QImage::Format readable = imageFormat(format);
    if (m_format != QImage::Format_Invalid || readable == QImage::Format_Invalid || size.isEmpty()
        || stride < uint32_t(size.width()) * 4)
        return;
    m_format = readable;
    m_shmFormat = format;
    m_size = size;
    m_stride = stride;
}

void ScreencopyRequest::copy()
{
    if (m_copying)
        return;
    m_copying = true;
    if (m_format == QImage::Format_Invalid) {
        finish(QImage()); // no layout offered that the picture can be read in
        return;
    }
    m_bytes = size_t(m_stride) * size_t(m_size.height());
    const int fd = memfd_create("quillmere-screencopy", MFD_CLOEXEC);
    void* data = fd >= 0 && ftruncate(fd, off_t(m_bytes)) == 0
        ? mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
        : MAP_FAILED;
    if (data == MAP_FAILED) {
        if (fd >= 0)
            close(fd);
        finish(QImage());
        return;
    }
    m_data = static_cast<uchar*>(data);
    wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, int32_t(m_bytes));
    m_buffer = wl_shm_pool_create_buffer(pool, 0, m_size.width(), m_size.height(), int32_t(m_stride), m_shmFormat);
    wl_shm_pool_destroy(pool);
    close(fd);
    zwlr_screencopy_frame_v1_copy(m_frame, m_buffer);
    wl_display_flush(m_display);
}

// Hands the picture over once and lets the request go in a later turn, as a listener of its
// own connection may be what runs this.
void ScreencopyRequest::finish(const QImage& image)
{
    if (!m_onDone)
        return;
    m_timeout.stop();
    if (m_notifier)
        m_notifier->setEnabled(false);
    QTimer::singleShot(0, qApp, [onDone = std::exchange(m_onDone, nullptr), image] { onDone(image); });
    deleteLater();
}

} // namespace

bool waylandOffersScreencopy()
{
    return waylandOffers(zwlr_screencopy_manager_v1_interface.name);
}

void screencopyOutput(const QString& outputName, QPoint outputPosition, std::function<void(const QImage&)> onDone)
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        QTimer::singleShot(0, qApp, [onDone = std::move(onDone)] { onDone(QImage()); });
        return;
    }
    auto* request = new ScreencopyRequest(display, outputName, outputPosition, onDone);
    if (!request->start()) {
        delete request;
        QTimer::singleShot(0, qApp, [onDone = std::move(onDone)] { onDone(QImage()); });
    }
}
