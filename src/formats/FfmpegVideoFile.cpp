// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/VideoFile.h"

#include "formats/ExclusiveOutput.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <optional>

namespace {

// Pictures between keyframes, as ffmpeg's own default.
constexpr int keyframeInterval = 250;
// Enough for 30 full-screen pictures a second on a busy machine; each one
// more is a picture more held back before it reaches the file.
constexpr int frameThreads = 4;
constexpr int conversionThreads = 4;

// Output goes through an ExclusiveOutput, which owns the context's I/O.
struct FormatContextFree {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
using OutputContext = std::unique_ptr<AVFormatContext, FormatContextFree>;

struct InputClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputClose>;

struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecFree>;

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// FFmpeg speaks to standard error only about real trouble.
void quietLogs()
{
    static const bool once = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)once;
}

QString describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

WriteOutcome outcomeOf(int error)
{
    if (error == 0)
        return WriteOutcome::written;
    return error == ENOSPC || error == EDQUOT ? WriteOutcome::diskFull : WriteOutcome::failed;
}

// Makes `path` for `format` to write into; the reason in `error` when it cannot.
std::unique_ptr<ExclusiveOutput> createOutput(const QString& path, AVFormatContext* format, QString* error)
{
    int code = 0;
    std::unique_ptr<ExclusiveOutput> output = ExclusiveOutput::create(path, &code);
    if (!output) {
        if (error)
            *error = code == EEXIST ? QStringLiteral("%1 exists already").arg(path) : describe(AVERROR(code));
        return nullptr;
    }
    output->attach(format);
    return output;
}

class FfmpegWriter : public VideoFileWriter {
public:
    bool open(const QString& path, QSize size, bool withSound, QString* error)
    {
        const auto fail = [&](const QString& why) {
            if (error)
                *error = why;
            return false;
        };
        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr) < 0 || !raw)
            return fail(QStringLiteral("no MP4 writer"));
        m_format.reset(raw);
        m_size = size;
        if (m_size.width() < 2 || m_size.height() < 2)
            return fail(QStringLiteral("picture too small"));
        m_output = createOutput(path, m_format.get(), error);
        if (!m_output)
            return false;
        const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
        if (!h264)
            return fail(QStringLiteral("no H.264 encoder (libx264)"));
        m_video.reset(avcodec_alloc_context3(h264));
        AVCodecContext* v = m_video.get();
        v->width = m_size.width();
        v->height = m_size.height();
        // 4:2:0 colour has even sides only (in the stream's cropping too): an
        // odd-sized picture keeps its colour at full resolution instead.
        const bool even = m_size.width() % 2 == 0 && m_size.height() % 2 == 0;
        v->pix_fmt = even ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
        v->time_base = AVRational { 1, 1000 }; // the capture clock in milliseconds: the rate may vary
        v->framerate = AVRational { 30, 1 };
        // The preset's B-frames and macroblock tree, which spends bits where
        // they last (a still background is sent once, sharp); the file stays
        // readable up to its last fragment all the same. What the encoder
        // holds back is kept short: frame threads, a look-ahead of 5 pictures
        // (files no larger than with the preset's 10), and the look-ahead's
        // own thread 2 pictures ahead of them, so that its analysis does not
        // hold up the thread that hands pictures in (on that thread it took
        // most of a frame's time at 1080p): 10 pictures in all.
        v->gop_size = keyframeInterval;
        av_opt_set(v->priv_data, "preset", "veryfast", 0);
        av_opt_set(v->priv_data, "crf", "23", 0);
        v->thread_count = frameThreads;
        av_opt_set(v->priv_data, "x264-params", "sync-lookahead=2:rc-lookahead=5", 0);
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int code = avcodec_open2(v, h264, nullptr); code < 0)
            return fail(QStringLiteral("H.264 encoder: %1").arg(describe(code)));
        m_videoStream = avformat_new_stream(m_format.get(), nullptr);
        avcodec_parameters_from_context(m_videoStream->codecpar, v);
        m_videoStream->time_base = v->time_base;

        if (withSound) {
            const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
            if (!aac)
                return fail(QStringLiteral("no AAC encoder"));
            m_audio.reset(avcodec_alloc_context3(aac));
            AVCodecContext* a = m_audio.get();
            a->sample_fmt = AV_SAMPLE_FMT_FLTP;
            a->sample_rate = VideoFile::soundRate;
            av_channel_layout_default(&a->ch_layout, VideoFile::soundChannels);
            a->bit_rate = 160000;
            a->time_base = AVRational { 1, VideoFile::soundRate };
            if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
                a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (const int code = avcodec_open2(a, aac, nullptr); code < 0)
                return fail(QStringLiteral("AAC encoder: %1").arg(describe(code)));
            m_audioStream = avformat_new_stream(m_format.get(), nullptr);
            avcodec_parameters_from_context(m_audioStream->codecpar, a);
            m_audioStream->time_base = a->time_base;
            m_soundFrame.reset(av_frame_alloc());
            m_soundFrame->format = a->sample_fmt;
            m_soundFrame->nb_samples = a->frame_size;
            m_soundFrame->sample_rate = a->sample_rate;
            av_channel_layout_copy(&m_soundFrame->ch_layout, &a->ch_layout);
            if (av_frame_get_buffer(m_soundFrame.get(), 0) < 0)
                return fail(QStringLiteral("out of memory"));
        }

        // Fragments of half a second, each written out at once: with the
        // pictures the encoder holds back, a killed part keeps all but about
        // its last second.
        m_format->flush_packets = 1;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", "500000", 0);
        const int code = avformat_write_header(m_format.get(), &options);
        av_dict_free(&options);
        if (code < 0 || m_output->error())
            return fail(m_output->error() ? describe(AVERROR(m_output->error())) : describe(code));

        m_picture.reset(av_frame_alloc());
        m_picture->format = v->pix_fmt;
        m_picture->width = v->width;
        m_picture->height = v->height;
        m_packet.reset(av_packet_alloc());
        if (av_frame_get_buffer(m_picture.get(), 0) < 0 || !m_packet)
            return fail(QStringLiteral("out of memory"));
        // The colour conversion in slices on threads of its own: on the encoder's
        // thread alone it would take a third of a frame's time at 1080p.
        m_scaler = sws_alloc_context();
        if (!m_scaler)
            return fail(QStringLiteral("out of memory"));
        av_opt_set_int(m_scaler, "srcw", v->width, 0);
        av_opt_set_int(m_scaler, "srch", v->height, 0);
        av_opt_set_int(m_scaler, "src_format", AV_PIX_FMT_RGB32, 0);
        av_opt_set_int(m_scaler, "dstw", v->width, 0);
        av_opt_set_int(m_scaler, "dsth", v->height, 0);
        av_opt_set_int(m_scaler, "dst_format", v->pix_fmt, 0);
        av_opt_set_int(m_scaler, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(m_scaler, "threads", conversionThreads, 0);
        if (sws_init_context(m_scaler, nullptr, nullptr) < 0)
            return fail(QStringLiteral("no colour conversion to %1").arg(av_get_pix_fmt_name(v->pix_fmt)));
        return true;
    }

    ~FfmpegWriter() override
    {
        sws_freeContext(m_scaler);
        if (m_format && m_headerWritten && !m_finished)
            (void)finish();
        // The context goes before the output whose I/O it uses.
        m_format.reset();
    }

    // Takes back a file that could not be opened fully.
    void discard()
    {
        if (!m_output)
            return;
        (void)m_output->finish();
        m_output->remove();
        m_format.reset();
        m_output.reset();
    }

    void writeFrame(const QImage& frame, qint64 milliseconds) override
    {
        if (m_failed || frame.width() < m_size.width() || frame.height() < m_size.height())
            return;
        const QImage rgb = frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32
            ? frame
            : frame.convertToFormat(QImage::Format_RGB32);
        // The picture's own pixels, lent to the converter for this call (a frame without a buffer would be copied).
        Frame source(av_frame_alloc());
        if (!source || av_frame_make_writable(m_picture.get()) < 0) {
            m_failed = true;
            return;
        }
        source->format = AV_PIX_FMT_RGB32;
        source->width = m_size.width();
        source->height = m_size.height();
        source->data[0] = const_cast<uint8_t*>(rgb.constBits());
        source->linesize[0] = int(rgb.bytesPerLine());
        source->buf[0] = av_buffer_create(
            source->data[0], size_t(rgb.sizeInBytes()), [](void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
        if (!source->buf[0] || sws_scale_frame(m_scaler, m_picture.get(), source.get()) < 0) {
            m_failed = true;
            return;
        }
        m_converted = true;
        encodePicture(milliseconds);
    }

    // Encoded from the planes converted last time, which the encoder copied.
    void repeatFrame(qint64 milliseconds) override
    {
        if (!m_failed && m_converted)
            encodePicture(milliseconds);
    }

    void encodePicture(qint64 milliseconds)
    {
        m_picture->pts = std::max(milliseconds, m_lastVideoPts + 1);
        m_lastVideoPts = m_picture->pts;
        encode(m_video.get(), m_picture.get(), m_videoStream);
    }

    void writeSound(const float* samples, int frames) override
    {
        if (!m_audio || m_failed)
            return;
        for (int i = 0; i < frames; ++i) {
            m_left.push_back(samples[2 * i]);
            m_right.push_back(samples[2 * i + 1]);
        }
        const int size = m_audio->frame_size;
        while (int(m_left.size()) >= size)
            encodeSound(size);
    }

    void endAt(qint64 milliseconds) override
    {
        // The last picture once more at the end, a frame long: the one before is
        // shown until then, and no two pictures come closer than a frame.
        if (m_failed || m_lastVideoPts < 0 || milliseconds <= m_lastVideoPts)
            return;
        m_picture->pts = std::max(milliseconds, m_lastVideoPts + frameMilliseconds());
        m_lastVideoPts = m_picture->pts;
        m_ending = true;
        encode(m_video.get(), m_picture.get(), m_videoStream);
    }

    bool finish() override
    {
        if (m_finished)
            return !m_failed;
        m_finished = true;
        if (!m_failed) {
            if (m_audio && !m_left.empty()) {
                m_left.resize(m_audio->frame_size, 0.0f); // the last frame padded with silence
                m_right.resize(m_audio->frame_size, 0.0f);
                encodeSound(m_audio->frame_size);
            }
            encode(m_video.get(), nullptr, m_videoStream);
            if (m_audio)
                encode(m_audio.get(), nullptr, m_audioStream);
        }
        if (!m_failed && av_write_trailer(m_format.get()) < 0)
            m_failed = true;
        if (m_failed || m_output->error()) {
            m_failed = true;
            // What reached the disk whole still plays: the file is cut after it.
            const bool playable = m_output->keepWholeFragments();
            (void)m_output->finish();
            if (!playable)
                m_output->remove();
            return false;
        }
        m_failed = !m_output->finish();
        return !m_failed;
    }

    WriteOutcome outcome() const override
    {
        if (m_output && m_output->error())
            return outcomeOf(m_output->error());
        return m_failed ? WriteOutcome::failed : WriteOutcome::written;
    }

    void headerWritten() { m_headerWritten = true; }

private:
    // One frame at the nominal rate, rounded up, in the video's milliseconds.
    [[nodiscard]] qint64 frameMilliseconds() const
    {
        return (1000 + m_video->framerate.num - 1) / m_video->framerate.num * m_video->framerate.den;
    }

    void encodeSound(int size)
    {
        if (av_frame_make_writable(m_soundFrame.get()) < 0) {
            m_failed = true;
            return;
        }
        std::copy_n(m_left.begin(), size, reinterpret_cast<float*>(m_soundFrame->data[0]));
        std::copy_n(m_right.begin(), size, reinterpret_cast<float*>(m_soundFrame->data[1]));
        m_left.erase(m_left.begin(), m_left.begin() + size);
        m_right.erase(m_right.begin(), m_right.begin() + size);
        m_soundFrame->pts = m_soundPts;
        m_soundPts += size;
        encode(m_audio.get(), m_soundFrame.get(), m_audioStream);
    }

    void encode(AVCodecContext* codec, const AVFrame* frame, AVStream* stream)
    {
        if (avcodec_send_frame(codec, frame) < 0) {
            m_failed = m_failed || frame != nullptr;
            return;
        }
        while (avcodec_receive_packet(codec, m_packet.get()) == 0) {
            // The packets left at the end (the closing picture, and those the
            // encoder still held) last a frame: the last one's duration ends the
            // file, and left out the muxer would give it the gap before it.
            if (m_ending && codec == m_video.get())
                m_packet->duration = frameMilliseconds();
            av_packet_rescale_ts(m_packet.get(), codec->time_base, stream->time_base);
            m_packet->stream_index = stream->index;
            if (av_interleaved_write_frame(m_format.get(), m_packet.get()) < 0 || m_output->error())
                m_failed = true;
        }
    }

    std::unique_ptr<ExclusiveOutput> m_output;
    OutputContext m_format;
    CodecContext m_video;
    CodecContext m_audio;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    Frame m_picture;
    Frame m_soundFrame;
    Packet m_packet;
    SwsContext* m_scaler = nullptr;
    QSize m_size;
    std::vector<float> m_left;
    std::vector<float> m_right;
    qint64 m_lastVideoPts = -1;
    bool m_converted = false; // m_picture holds a picture
    int64_t m_soundPts = 0;
    bool m_ending = false; // the picture that ends the part is on its way
    bool m_headerWritten = false;
    bool m_finished = false;
    bool m_failed = false;
};

InputContext openInput(const QString& path)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return nullptr;
    InputContext input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return nullptr;
    return input;
}

bool isMedia(AVMediaType type)
{
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
}

// Copies the inputs' packets into `output`'s file; the first write that fails ends it.
WriteOutcome copyStreams(std::vector<InputContext>& inputs, AVFormatContext* output, ExclusiveOutput& file)
{
    const auto failed = [&file] { return file.error() ? outcomeOf(file.error()) : WriteOutcome::failed; };
    // One output stream per kind, shaped by the first part that has it.
    std::map<AVMediaType, AVStream*> streams;
    for (const InputContext& input : inputs) {
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* in = input->streams[i];
            const AVMediaType type = in->codecpar->codec_type;
            if (!isMedia(type) || streams.contains(type))
                continue;
            AVStream* out = avformat_new_stream(output, nullptr);
            if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
                return WriteOutcome::failed;
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            streams[type] = out;
        }
    }
    if (streams.empty())
        return WriteOutcome::failed;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(output, &options);
    av_dict_free(&options);
    if (header < 0 || file.error())
        return failed();

    Packet packet(av_packet_alloc());
    std::map<int, int64_t> lastDts; // per output stream
    int64_t offset = 0; // where the next part starts, in AV_TIME_BASE units
    const AVRational microseconds { 1, AV_TIME_BASE };
    // Writes a packet of `in` (the part starting at `start`) into its output stream, placed at `offset`.
    const auto put = [&](AVPacket* taken, const AVStream* in, int64_t start) {
        AVStream* out = streams.at(in->codecpar->codec_type);
        const int64_t shift = av_rescale_q(offset - start, microseconds, in->time_base);
        taken->pts += shift;
        taken->dts = (taken->dts == AV_NOPTS_VALUE ? taken->pts : taken->dts + shift);
        av_packet_rescale_ts(taken, in->time_base, out->time_base);
        if (const auto last = lastDts.find(out->index); last != lastDts.end() && taken->dts <= last->second) {
            taken->dts = last->second + 1;
            taken->pts = std::max(taken->pts, taken->dts);
        }
        lastDts[out->index] = taken->dts;
        taken->stream_index = out->index;
        taken->pos = -1;
        return av_interleaved_write_frame(output, taken) >= 0 && !file.error();
    };
    for (InputContext& input : inputs) {
        // The part's own start: its earliest stream start.
        int64_t start = std::numeric_limits<int64_t>::max();
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* in = input->streams[i];
            if (isMedia(in->codecpar->codec_type) && in->start_time != AV_NOPTS_VALUE)
                start = std::min(start, av_rescale_q(in->start_time, in->time_base, microseconds));
        }
        if (start == std::numeric_limits<int64_t>::max())
            start = 0;
        // Where the part ends: its container's length, or the end of its last
        // picture shown where that is later. The reader only guesses the
        // duration of a stream's last packet (a frame at the nominal rate, where
        // a still screen showed that picture until the part ended), so each
        // stream's last packet is written last, lasting until that end. The
        // container counts in decoding order, which with reordered pictures can
        // end before the last picture shown: the next part must not start
        // before it.
        const int64_t length = input->duration != AV_NOPTS_VALUE ? input->duration : 0;
        int64_t end = start;
        std::map<int, Packet> held; // per input stream, the packet read last
        while (av_read_frame(input.get(), packet.get()) >= 0) {
            const AVStream* in = input->streams[packet->stream_index];
            if (!streams.contains(in->codecpar->codec_type) || packet->pts == AV_NOPTS_VALUE) {
                av_packet_unref(packet.get());
                continue;
            }
            // A picture read with no duration (the last of a fragment) still takes its tick.
            const int64_t duration = std::max<int64_t>(packet->duration, 1);
            end = std::max(end, av_rescale_q_rnd(packet->pts + duration, in->time_base, microseconds, AV_ROUND_UP));
            Packet& before = held[packet->stream_index];
            if (before && !put(before.get(), in, start))
                return failed();
            if (!before)
                before.reset(av_packet_alloc());
            av_packet_move_ref(before.get(), packet.get());
        }
        const int64_t partLength = std::max(length, end - start);
        for (auto& [index, last] : held) {
            const AVStream* in = input->streams[index];
            last->duration
                = std::max<int64_t>(0, av_rescale_q(start + partLength, microseconds, in->time_base) - last->pts);
            if (!put(last.get(), in, start))
                return failed();
        }
        offset += partLength;
    }
    if (av_write_trailer(output) < 0 || !file.finish())
        return failed();
    return WriteOutcome::written;
}

WriteOutcome writeJoined(std::vector<InputContext>& inputs, const QString& path)
{
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr) < 0 || !raw)
        return WriteOutcome::failed;
    OutputContext output(raw);
    std::unique_ptr<ExclusiveOutput> file = createOutput(path, output.get(), nullptr);
    if (!file)
        return WriteOutcome::failed;
    WriteOutcome outcome = copyStreams(inputs, output.get(), *file);
    const unsigned streams = output->nb_streams;
    output.reset();
    if (outcome == WriteOutcome::written) {
        // Read back: the whole file opens as a movie of every stream written.
        const InputContext written = openInput(path);
        if (!written || written->nb_streams != streams || written->duration == AV_NOPTS_VALUE || written->duration <= 0)
            outcome = WriteOutcome::failed;
    }
    if (outcome != WriteOutcome::written) {
        (void)file->finish();
        file->remove();
    }
    return outcome;
}

} // namespace

namespace VideoFile {

std::unique_ptr<VideoFileWriter> create(const QString& path, QSize size, bool withSound, QString* error)
{
    quietLogs();
    auto writer = std::make_unique<FfmpegWriter>();
    if (!writer->open(path, size, withSound, error)) {
        writer->discard();
        return nullptr;
    }
    writer->headerWritten();
    return writer;
}

WriteOutcome join(const std::vector<QString>& parts, const QString& output)
{
    quietLogs();
    std::vector<InputContext> inputs;
    for (const QString& part : parts) {
        if (InputContext input = openInput(part))
            inputs.push_back(std::move(input));
    }
    if (inputs.empty())
        return WriteOutcome::failed;
    return writeJoined(inputs, output);
}

double duration(const QString& path)
{
    const InputContext input = openInput(path);
    if (!input || input->duration == AV_NOPTS_VALUE)
        return -1;
    return double(input->duration) / AV_TIME_BASE;
}

bool holdsNothing(const QString& path)
{
    quietLogs();
    const InputContext input = openInput(path);
    if (!input)
        return false;
    Packet packet(av_packet_alloc());
    return av_read_frame(input.get(), packet.get()) < 0;
}

} // namespace VideoFile
