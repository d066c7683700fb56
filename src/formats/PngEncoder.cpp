#include "formats/PngEncoder.h"

#include <png.h>

#include <csetjmp>

namespace {

void append(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void flush(png_structp) { }

// libpng's warnings (none are expected for these plain files) stay quiet;
// errors end the encoding through the jump set up in encodeRows.
void ignoreWarning(png_structp, png_const_charp) { }

// Rows whose bytes in memory are R, G, B (and A or a filler), or B, G, R with
// `bgr`, written as RGB or RGBA.
bool encodeRows(const QImage& image, bool alpha, bool bgr, QByteArray& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append, flush);
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
        alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
        PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (!alpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    if (bgr)
        png_set_bgr(png);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

namespace PngEncoder {

std::optional<QByteArray> encode(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const bool alpha = image.hasAlphaChannel();
    // A 32-bit pixel 0xAARRGGBB lies in memory as B, G, R, A on little-endian
    // machines, which libpng takes as it is (a picture already in that format
    // is not copied); elsewhere the rows are converted to bytes R, G, B, A.
    constexpr bool bgr = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    const QImage rows = bgr ? image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                            : image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (rows.isNull())
        return std::nullopt;
    QByteArray out;
    out.reserve(qsizetype(rows.sizeInBytes() / 8));
    if (!encodeRows(rows, alpha, bgr, out))
        return std::nullopt;
    return out;
}

} // namespace PngEncoder
