// SPDX-License-Identifier: GPL-3.0-or-later
// The FFmpeg functions the video files use, each loading FFmpeg's libraries
// on its first call instead of at the program's start: they and the hundred
// libraries they bring in (codecs, network and subtitle libraries) then cost
// no memory in a session that records and plays nothing. The program is not
// linked against FFmpeg; each function here has the declaration of FFmpeg's
// headers (the compiler checks it) and calls the library's own.

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// A library by the major version the program was built with, as linking would have named it.
void* openLibrary(const char* name, int major)
{
    const QByteArray soname = QByteArray("lib") + name + ".so." + QByteArray::number(major);
    void* handle = dlopen(soname.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // A broken installation: nothing can stand in for the library.
        std::fprintf(stderr, "quillmere: cannot load %s: %s\n", soname.constData(), dlerror());
        std::abort();
    }
    return handle;
}

struct Libraries {
    void* util = openLibrary("avutil", LIBAVUTIL_VERSION_MAJOR);
    void* codec = openLibrary("avcodec", LIBAVCODEC_VERSION_MAJOR);
    void* format = openLibrary("avformat", LIBAVFORMAT_VERSION_MAJOR);
    void* scale = openLibrary("swscale", LIBSWSCALE_VERSION_MAJOR);
};

// Loaded once, by the first call on any thread.
const Libraries& libraries()
{
    static const Libraries loaded;
    return loaded;
}

void* resolve(void* Libraries::*library, const char* name)
{
    void* function = dlsym(libraries().*library, name);
    if (!function) {
        std::fprintf(stderr, "quillmere: FFmpeg has no %s: %s\n", name, dlerror());
        std::abort();
    }
    return function;
}

} // namespace

#define QUILLMERE_FFMPEG(library, result, name, parameters, arguments)                                                 \
    extern "C" result name parameters                                                                                  \
    {                                                                                                                  \
        static const auto real = reinterpret_cast<decltype(&name)>(resolve(&Libraries::library, #name));               \
        return real arguments;                                                                                         \
    }

QUILLMERE_FFMPEG(util, int, av_channel_layout_copy, (AVChannelLayout * dst, const AVChannelLayout* src), (dst, src))
QUILLMERE_FFMPEG(util, void, av_channel_layout_default, (AVChannelLayout * layout, int channels), (layout, channels))
QUILLMERE_FFMPEG(util, void, av_dict_free, (AVDictionary * *dictionary), (dictionary))
QUILLMERE_FFMPEG(util, int, av_dict_set, (AVDictionary * *dictionary, const char* key, const char* value, int flags),
    (dictionary, key, value, flags))
QUILLMERE_FFMPEG(util, AVFrame*, av_frame_alloc, (), ())
QUILLMERE_FFMPEG(util, void, av_frame_free, (AVFrame * *frame), (frame))
QUILLMERE_FFMPEG(util, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
QUILLMERE_FFMPEG(util, int, av_frame_make_writable, (AVFrame * frame), (frame))
QUILLMERE_FFMPEG(util, void, av_free, (void* pointer), (pointer))
QUILLMERE_FFMPEG(util, void, av_freep, (void* pointer), (pointer))
QUILLMERE_FFMPEG(util, void, av_log_set_level, (int level), (level))
QUILLMERE_FFMPEG(util, void*, av_malloc, (size_t size), (size))
QUILLMERE_FFMPEG(
    util, int, av_opt_set, (void* object, const char* name, const char* value, int flags), (object, name, value, flags))
QUILLMERE_FFMPEG(util, AVBufferRef*, av_buffer_create,
    (uint8_t * data, size_t size, void (*release)(void*, uint8_t*), void* opaque, int flags),
    (data, size, release, opaque, flags))
QUILLMERE_FFMPEG(util, const char*, av_get_pix_fmt_name, (enum AVPixelFormat format), (format))
QUILLMERE_FFMPEG(
    util, int, av_opt_set_int, (void* object, const char* name, int64_t value, int flags), (object, name, value, flags))
QUILLMERE_FFMPEG(util, int64_t, av_rescale_q, (int64_t a, AVRational from, AVRational to), (a, from, to))
QUILLMERE_FFMPEG(util, int64_t, av_rescale_q_rnd, (int64_t a, AVRational from, AVRational to, enum AVRounding rounding),
    (a, from, to, rounding))
QUILLMERE_FFMPEG(util, int, av_strerror, (int error, char* text, size_t size), (error, text, size))

QUILLMERE_FFMPEG(codec, AVPacket*, av_packet_alloc, (), ())
QUILLMERE_FFMPEG(codec, void, av_packet_free, (AVPacket * *packet), (packet))
QUILLMERE_FFMPEG(codec, void, av_packet_move_ref, (AVPacket * to, AVPacket* from), (to, from))
QUILLMERE_FFMPEG(
    codec, void, av_packet_rescale_ts, (AVPacket * packet, AVRational from, AVRational to), (packet, from, to))
QUILLMERE_FFMPEG(codec, void, av_packet_unref, (AVPacket * packet), (packet))
QUILLMERE_FFMPEG(codec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
QUILLMERE_FFMPEG(codec, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
QUILLMERE_FFMPEG(codec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
QUILLMERE_FFMPEG(codec, void, avcodec_free_context, (AVCodecContext * *context), (context))
QUILLMERE_FFMPEG(codec, int, avcodec_open2, (AVCodecContext * context, const AVCodec* codec, AVDictionary** options),
    (context, codec, options))
QUILLMERE_FFMPEG(
    codec, int, avcodec_parameters_copy, (AVCodecParameters * to, const AVCodecParameters* from), (to, from))
QUILLMERE_FFMPEG(codec, int, avcodec_parameters_from_context,
    (AVCodecParameters * parameters, const AVCodecContext* context), (parameters, context))
QUILLMERE_FFMPEG(codec, int, avcodec_receive_packet, (AVCodecContext * context, AVPacket* packet), (context, packet))
QUILLMERE_FFMPEG(codec, int, avcodec_send_frame, (AVCodecContext * context, const AVFrame* frame), (context, frame))

QUILLMERE_FFMPEG(
    format, int, av_interleaved_write_frame, (AVFormatContext * context, AVPacket* packet), (context, packet))
QUILLMERE_FFMPEG(format, int, av_read_frame, (AVFormatContext * context, AVPacket* packet), (context, packet))
QUILLMERE_FFMPEG(format, int, av_write_trailer, (AVFormatContext * context), (context))
QUILLMERE_FFMPEG(format, int, avformat_alloc_output_context2,
    (AVFormatContext * *context, const AVOutputFormat* format, const char* formatName, const char* fileName),
    (context, format, formatName, fileName))
QUILLMERE_FFMPEG(format, void, avformat_close_input, (AVFormatContext * *context), (context))
QUILLMERE_FFMPEG(
    format, int, avformat_find_stream_info, (AVFormatContext * context, AVDictionary** options), (context, options))
QUILLMERE_FFMPEG(format, void, avformat_free_context, (AVFormatContext * context), (context))
QUILLMERE_FFMPEG(
    format, AVStream*, avformat_new_stream, (AVFormatContext * context, const AVCodec* codec), (context, codec))
QUILLMERE_FFMPEG(format, int, avformat_open_input,
    (AVFormatContext * *context, const char* url, const AVInputFormat* format, AVDictionary** options),
    (context, url, format, options))
QUILLMERE_FFMPEG(
    format, int, avformat_write_header, (AVFormatContext * context, AVDictionary** options), (context, options))
QUILLMERE_FFMPEG(format, AVIOContext*, avio_alloc_context,
    (unsigned char* buffer, int size, int writing, void* opaque, int (*read)(void*, uint8_t*, int),
        int (*write)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int)),
    (buffer, size, writing, opaque, read, write, seek))
QUILLMERE_FFMPEG(format, void, avio_context_free, (AVIOContext * *context), (context))
QUILLMERE_FFMPEG(format, void, avio_flush, (AVIOContext * context), (context))

QUILLMERE_FFMPEG(scale, void, sws_freeContext, (struct SwsContext * context), (context))
QUILLMERE_FFMPEG(scale, struct SwsContext*, sws_getCachedContext,
    (struct SwsContext * context, int fromWidth, int fromHeight, enum AVPixelFormat fromFormat, int toWidth,
        int toHeight, enum AVPixelFormat toFormat, int flags, SwsFilter* fromFilter, SwsFilter* toFilter,
        const double* parameters),
    (context, fromWidth, fromHeight, fromFormat, toWidth, toHeight, toFormat, flags, fromFilter, toFilter, parameters))
QUILLMERE_FFMPEG(scale, int, sws_scale,
    (struct SwsContext * context, const uint8_t* const from[], const int fromStride[], int y, int height,
        uint8_t* const to[], const int toStride[]),
    (context, from, fromStride, y, height, to, toStride))
QUILLMERE_FFMPEG(scale, struct SwsContext*, sws_alloc_context, (), ())
QUILLMERE_FFMPEG(
    scale, int, sws_init_context, (struct SwsContext * context, SwsFilter* from, SwsFilter* to), (context, from, to))
QUILLMERE_FFMPEG(
    scale, int, sws_scale_frame, (struct SwsContext * context, AVFrame* to, const AVFrame* from), (context, to, from))
