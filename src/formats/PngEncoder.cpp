// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/PngEncoder.h"

#include <zlib.h>

#include <QtEndian>

#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr char signature[] = "\x89PNG\r\n\x1a\n";
constexpr unsigned char filterUp = 2;
constexpr int compressionLevel = 2;
constexpr int bandRows = 32; // rows filtered at a time, a few hundred kilobytes

void appendBigEndian(QByteArray& out, quint32 value)
{
    const quint32 big = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&big), sizeof big);
}

// The CRC of the chunk whose type begins at `typeAt` and runs to the end of `out`.
void appendCrc(QByteArray& out, qsizetype typeAt)
{
    const auto* bytes = reinterpret_cast<const Bytef*>(out.constData() + typeAt);
    appendBigEndian(out, quint32(crc32(crc32(0, nullptr, 0), bytes, uInt(out.size() - typeAt))));
}

void appendChunk(QByteArray& out, const char type[4], const char* data, int length)
{
    appendBigEndian(out, quint32(length));
    const qsizetype typeAt = out.size();
    out.append(type, 4);
    out.append(data, length);
    appendCrc(out, typeAt);
}

// Rows `first` up to `end` as PNG rows: each its filter byte, then the bytes
// R, G, B (and A) of each pixel less those of the pixel above, from rows of
// 0xAARRGGBB (Format_RGB32 or Format_ARGB32).
void filterRows(const QImage& rows, bool alpha, int first, int end, unsigned char* out)
{
    const int width = rows.width();
    for (int y = first; y < end; ++y) {
        const auto* pixel = reinterpret_cast<const QRgb*>(rows.constScanLine(y));
        const auto* above = y > 0 ? reinterpret_cast<const QRgb*>(rows.constScanLine(y - 1)) : nullptr;
        *out++ = filterUp;
        for (int x = 0; x < width; ++x) {
            const QRgb now = pixel[x], up = above ? above[x] : 0;
            out[0] = static_cast<unsigned char>(qRed(now) - qRed(up));
            out[1] = static_cast<unsigned char>(qGreen(now) - qGreen(up));
            out[2] = static_cast<unsigned char>(qBlue(now) - qBlue(up));
            if (alpha) {
                out[3] = static_cast<unsigned char>(qAlpha(now) - qAlpha(up));
                out += 4;
            } else {
                out += 3;
            }
        }
    }
}

// Appends the zlib stream of the filtered rows to `out`.
bool appendCompressedRows(const QImage& rows, bool alpha, QByteArray& out)
{
    z_stream stream {};
    if (deflateInit(&stream, compressionLevel) != Z_OK)
        return false;
    const size_t rowBytes = 1 + size_t(rows.width()) * (alpha ? 4 : 3);
    std::vector<unsigned char> band(rowBytes * bandRows);
    bool ok = true;
    for (int first = 0; ok && first < rows.height(); first += bandRows) {
        const int end = std::min(rows.height(), first + bandRows);
        filterRows(rows, alpha, first, end, band.data());
        stream.next_in = band.data();
        stream.avail_in = uInt(rowBytes * size_t(end - first));
        const int flush = end == rows.height() ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            const qsizetype at = out.size();
            const qsizetype room = std::max<qsizetype>(qsizetype(deflateBound(&stream, stream.avail_in)), 1 << 16);
            out.resize(at + room);
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + at);
            stream.avail_out = uInt(room);
            result = deflate(&stream, flush);
            out.resize(at + room - qsizetype(stream.avail_out));
        } while (result == Z_OK && (flush == Z_FINISH || stream.avail_in > 0));
        ok = flush == Z_FINISH ? result == Z_STREAM_END : result == Z_OK || result == Z_BUF_ERROR;
    }
    deflateEnd(&stream);
    return ok;
}

} // namespace

namespace PngEncoder {

std::optional<QByteArray> encode(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const bool alpha = image.hasAlphaChannel();
    // A picture already in one of these formats is not copied.
    const QImage rows = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (rows.isNull())
        return std::nullopt;

    char header[13];
    const quint32 size[2] = { qToBigEndian(quint32(rows.width())), qToBigEndian(quint32(rows.height())) };
    std::memcpy(header, size, sizeof size);
    header[8] = 8; // bits a channel
    header[9] = alpha ? 6 : 2; // RGBA or RGB
    header[10] = header[11] = header[12] = 0; // deflate, adaptive filters, no interlace

    QByteArray out;
    out.reserve(qsizetype(rows.sizeInBytes() / 8));
    out.append(signature, 8);
    appendChunk(out, "IHDR", header, sizeof header);
    // One IDAT chunk holds the whole stream, its length written once known.
    const qsizetype lengthAt = out.size();
    appendBigEndian(out, 0);
    out.append("IDAT", 4);
    if (!appendCompressedRows(rows, alpha, out))
        return std::nullopt;
    const qsizetype length = out.size() - lengthAt - 8;
    if (length > std::numeric_limits<qint32>::max())
        return std::nullopt;
    const quint32 bigLength = qToBigEndian(quint32(length));
    std::memcpy(out.data() + lengthAt, &bigLength, sizeof bigLength);
    appendCrc(out, lengthAt + 4);
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace PngEncoder
