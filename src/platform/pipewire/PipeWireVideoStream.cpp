// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pipewire/PipeWireVideoStream.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The frames come as one of these; BGRx is what QImage's RGB32 holds in memory, RGBx is swapped.
bool swapsRedAndBlue(spa_video_format format)
{
    return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
}

void copyRows(const uint8_t* from, int fromStride, QImage& to, QPoint origin, bool swap)
{
    const int width = to.width();
    for (int y = 0; y < to.height(); ++y) {
        const uint8_t* row = from + size_t(origin.y() + y) * size_t(fromStride) + size_t(origin.x()) * 4;
        auto* out = reinterpret_cast<uint32_t*>(to.scanLine(y));
        if (!swap) {
            std::memcpy(out, row, size_t(width) * 4);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const uint8_t* pixel = row + size_t(x) * 4;
            out[x] = 0xff000000u | uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
        }
    }
}

class Stream final : public PipeWireVideoStream {
public:
    ~Stream() override;
    bool connect(int remote, uint32_t node, QString* why, int maxFramesPerSecond);

    void setCut(const QRect& part, const QSize& whole) override
    {
        std::lock_guard lock(m_mutex);
        m_cut = part;
        m_cutOf = whole;
    }
    QSize frameSize() const override
    {
        std::lock_guard lock(m_mutex);
        return m_size;
    }
    bool waitForFrame(int milliseconds) override
    {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_fresh || m_ended; })
            && m_fresh;
    }
    bool hasNewFrame() const override
    {
        std::lock_guard lock(m_mutex);
        return m_fresh;
    }
    QImage takeFrame() override
    {
        std::lock_guard lock(m_mutex);
        m_fresh = false;
        return m_latest;
    }
    bool ended() const override
    {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }
    void setActive(bool active) override
    {
        pw_thread_loop_lock(m_loop);
        pw_stream_set_active(m_stream, active);
        {
            std::lock_guard lock(m_mutex);
            m_fresh = false;
        }
        pw_thread_loop_unlock(m_loop);
    }

private:
    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*);
    static void onParamChanged(void* data, uint32_t id, const spa_pod* param);
    static void onProcess(void* data);
    static void onCoreError(void* data, uint32_t id, int seq, int res, const char* message);
    void take(const spa_buffer& buffer);
    void end();

    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_coreListener {};
    spa_hook m_streamListener {};
    pw_core_events m_coreEvents {};
    pw_stream_events m_streamEvents {};
    spa_video_format m_format = SPA_VIDEO_FORMAT_UNKNOWN; // on the PipeWire thread only
    pw_stream_state m_state = PW_STREAM_STATE_UNCONNECTED; // with the thread loop's lock

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    QSize m_size;
    QRect m_cut;
    QSize m_cutOf;
    QImage m_latest;
    std::vector<QImage> m_spares; // pictures the encoder let go of, filled again
    bool m_fresh = false;
    bool m_ended = false;
};

Stream::~Stream()
{
    if (m_loop)
        pw_thread_loop_stop(m_loop);
    if (m_stream)
        pw_stream_destroy(m_stream);
    if (m_core)
        pw_core_disconnect(m_core);
    if (m_context)
        pw_context_destroy(m_context);
    if (m_loop)
        pw_thread_loop_destroy(m_loop);
}

bool Stream::connect(int remote, uint32_t node, QString* why, int maxFramesPerSecond)
{
    static const bool initialised = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
    const auto fail = [why](const char* reason) {
        if (why)
            *why = QString::fromUtf8(reason);
        return false;
    };
    m_loop = pw_thread_loop_new("quillmere-screen", nullptr);
    if (!m_loop) {
        ::close(remote);
        return fail("no PipeWire loop");
    }
    m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
    if (!m_context || pw_thread_loop_start(m_loop) < 0) {
        ::close(remote);
        return fail("no PipeWire context");
    }
    pw_thread_loop_lock(m_loop);
    const auto unlocked = [this](bool result) {
        pw_thread_loop_unlock(m_loop);
        return result;
    };
    m_core = remote >= 0 ? pw_context_connect_fd(m_context, remote, nullptr, 0)
                         : pw_context_connect(m_context, nullptr, 0);
    if (!m_core)
        return unlocked(fail("the PipeWire server did not answer"));
    m_coreEvents.version = PW_VERSION_CORE_EVENTS;
    m_coreEvents.error = onCoreError;
    pw_core_add_listener(m_core, &m_coreListener, &m_coreEvents, this);
    m_stream = pw_stream_new(m_core, "Quillmere screen recording",
        pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!m_stream)
        return unlocked(fail("no PipeWire stream"));
    m_streamEvents.version = PW_VERSION_STREAM_EVENTS;
    m_streamEvents.state_changed = onStateChanged;
    m_streamEvents.param_changed = onParamChanged;
    m_streamEvents.process = onProcess;
    pw_stream_add_listener(m_stream, &m_streamListener, &m_streamEvents, this);

    // No modifier is named, so the node offers memory buffers and never DMA-BUF.
    uint8_t buffer[1024];
    spa_pod_builder builder {};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    spa_rectangle size { 1920, 1080 };
    spa_rectangle smallest { 1, 1 };
    spa_rectangle largest { 16384, 16384 };
    spa_fraction rate { 60, 1 };
    spa_fraction slowest { 0, 1 };
    spa_fraction fastest { 1000, 1 };
    spa_pod_frame format {};
    spa_pod_builder_push_object(&builder, &format, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
            SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest), 0);
    // A producer that paces itself (mutter) sends no more than this.
    spa_fraction most { uint32_t(maxFramesPerSecond), 1 };
    spa_fraction least { 1, 1 };
    if (maxFramesPerSecond > 0)
        spa_pod_builder_add(
            &builder, SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&most, &least, &most), 0);
    const spa_pod* params[] = { static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &format)) };
    if (pw_stream_connect(m_stream, PW_DIRECTION_INPUT, node,
            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1)
        < 0)
        return unlocked(fail("the screen's PipeWire node could not be reached"));
    return unlocked(true);
}

void Stream::onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto* self = static_cast<Stream*>(data);
    const bool wasConnected = self->m_state != PW_STREAM_STATE_UNCONNECTED;
    self->m_state = state;
    if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && wasConnected))
        self->end();
}

void Stream::onCoreError(void* data, uint32_t id, int, int res, const char*)
{
    // The connection itself broke (the server went away); errors of single objects are the stream's.
    if (id == PW_ID_CORE && res == -EPIPE)
        static_cast<Stream*>(data)->end();
}

void Stream::onParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* self = static_cast<Stream*>(data);
    if (id != SPA_PARAM_Format || !param)
        return;
    spa_video_info_raw info {};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    self->m_format = info.format;
    {
        std::lock_guard lock(self->m_mutex);
        self->m_size = QSize(int(info.size.width), int(info.size.height));
    }
    uint8_t buffer[256];
    spa_pod_builder builder {};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    const spa_pod* params[] = { static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
            SPA_PARAM_BUFFERS_dataType, SPA_POD_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd)))) };
    pw_stream_update_params(self->m_stream, params, 1);
}

void Stream::onProcess(void* data)
{
    auto* self = static_cast<Stream*>(data);
    // Only the newest frame matters: older ones still queued go back at once.
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(self->m_stream)) {
        if (newest)
            pw_stream_queue_buffer(self->m_stream, newest);
        newest = next;
    }
    if (!newest)
        return;
    self->take(*newest->buffer);
    pw_stream_queue_buffer(self->m_stream, newest);
}

void Stream::take(const spa_buffer& buffer)
{
    if (buffer.n_datas < 1 || !buffer.datas[0].data || !buffer.datas[0].chunk)
        return;
    const spa_data& plane = buffer.datas[0];
    const spa_chunk& chunk = *plane.chunk;
    if (chunk.size == 0 || (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED))
        return; // a buffer that only moves the pointer's metadata, or a broken one
    QSize size;
    QRect cut;
    QSize cutOf;
    {
        std::lock_guard lock(m_mutex);
        size = m_size;
        cut = m_cut;
        cutOf = m_cutOf;
    }
    const int stride = chunk.stride > 0 ? chunk.stride : size.width() * 4;
    // The agreed size must fit the buffer, which a resized monitor may leave behind.
    if (size.isEmpty() || size_t(chunk.offset) + size_t(stride) * size_t(size.height()) > plane.maxsize
        || stride < size.width() * 4)
        return;
    if (!cut.isEmpty() && !cutOf.isEmpty() && cutOf != size) {
        const double sx = double(size.width()) / cutOf.width();
        const double sy = double(size.height()) / cutOf.height();
        cut = QRectF(cut.x() * sx, cut.y() * sy, cut.width() * sx, cut.height() * sy).toAlignedRect();
    }
    cut = cut.isEmpty() ? QRect(QPoint(), size) : cut.intersected(QRect(QPoint(), size));
    if (cut.isEmpty())
        return;

    QImage picture;
    {
        std::lock_guard lock(m_mutex);
        for (QImage& spare : m_spares) {
            if (spare.size() == cut.size() && spare.isDetached()) {
                picture = std::move(spare);
                spare = QImage();
                break;
            }
        }
    }
    if (picture.isNull())
        picture = QImage(cut.size(), QImage::Format_RGB32);
    copyRows(static_cast<const uint8_t*>(plane.data) + chunk.offset, stride, picture, cut.topLeft(),
        swapsRedAndBlue(m_format));

    std::lock_guard lock(m_mutex);
    std::erase_if(m_spares, [](const QImage& spare) { return spare.isNull(); });
    // The encoder may still hold the last picture: it becomes a spare, filled again once let go of.
    if (!m_latest.isNull() && m_spares.size() < 4)
        m_spares.push_back(std::move(m_latest));
    m_latest = std::move(picture);
    m_fresh = true;
    m_arrived.notify_all();
}

void Stream::end()
{
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_arrived.notify_all();
}

} // namespace

std::unique_ptr<PipeWireVideoStream> PipeWireVideoStream::open(
    int remote, uint32_t node, QString* why, int maxFramesPerSecond)
{
    auto stream = std::make_unique<Stream>();
    if (!stream->connect(remote, node, why, maxFramesPerSecond))
        return nullptr;
    return stream;
}
