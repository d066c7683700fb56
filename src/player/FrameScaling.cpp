// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/FrameScaling.h"

#include <QVideoFrameFormat>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One 8-bit plane, read as every `step`-th byte of each row from `first`,
// averaged over the area of the plane each target pixel covers. A plane
// smaller than the target (the chroma of 4:2:0) gives each target pixel the
// sample it lies on.
std::vector<uchar> averagedPlane(const uchar* first, int step, qsizetype stride, QSize plane, QSize target)
{
    std::vector<int> columns(size_t(target.width()) + 1);
    for (int x = 0; x <= target.width(); ++x)
        columns[size_t(x)] = int(qint64(x) * plane.width() / target.width());
    std::vector<uchar> out(size_t(target.width()) * size_t(target.height()));
    std::vector<quint64> sums(size_t(target.width()));
    for (int y = 0; y < target.height(); ++y) {
        const int top = int(qint64(y) * plane.height() / target.height());
        const int bottom = std::max(top + 1, int(qint64(y + 1) * plane.height() / target.height()));
        std::fill(sums.begin(), sums.end(), 0);
        for (int row = top; row < bottom; ++row) {
            const uchar* line = first + qsizetype(row) * stride;
            for (int x = 0; x < target.width(); ++x) {
                const int end = std::max(columns[size_t(x)] + 1, columns[size_t(x) + 1]);
                quint64 sum = 0;
                for (int column = columns[size_t(x)]; column < end; ++column)
                    sum += line[qsizetype(column) * step];
                sums[size_t(x)] += sum;
            }
        }
        uchar* outLine = out.data() + size_t(y) * size_t(target.width());
        for (int x = 0; x < target.width(); ++x) {
            const int width = std::max(1, columns[size_t(x) + 1] - columns[size_t(x)]);
            const quint64 count = quint64(bottom - top) * quint64(width);
            outLine[x] = uchar((sums[size_t(x)] + count / 2) / count);
        }
    }
    return out;
}

// Red from Cr, green from Cb and Cr, blue from Cb, per colour space.
struct Matrix {
    double redCr;
    double greenCb;
    double greenCr;
    double blueCb;
};

Matrix matrixOf(const QVideoFrameFormat& format)
{
    constexpr Matrix bt601 { 1.402, 0.344136, 0.714136, 1.772 };
    constexpr Matrix bt709 { 1.5748, 0.187324, 0.468124, 1.8556 };
    constexpr Matrix bt2020 { 1.4746, 0.164553, 0.571353, 1.8814 };
    switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT601:
        return bt601;
    case QVideoFrameFormat::ColorSpace_BT709:
        return bt709;
    case QVideoFrameFormat::ColorSpace_BT2020:
        return bt2020;
    default:
        // Untagged: what players assume, standard definition or high.
        return format.frameHeight() > 576 ? bt709 : bt601;
    }
}

uchar clamped(double value)
{
    return uchar(std::clamp(std::lround(value), 0L, 255L));
}

QImage fromYuv(const std::vector<uchar>& luma, const std::vector<uchar>& cb, const std::vector<uchar>& cr, QSize size,
    const QVideoFrameFormat& format)
{
    const Matrix matrix = matrixOf(format);
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    const double lumaScale = full ? 1.0 : 255.0 / 219.0;
    const double lumaOffset = full ? 0.0 : 16.0;
    const double chromaScale = full ? 1.0 : 255.0 / 224.0;
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const size_t row = size_t(y) * size_t(size.width());
        for (int x = 0; x < size.width(); ++x) {
            const double l = (luma[row + size_t(x)] - lumaOffset) * lumaScale;
            const double b = (cb[row + size_t(x)] - 128.0) * chromaScale;
            const double r = (cr[row + size_t(x)] - 128.0) * chromaScale;
            line[x] = qRgb(clamped(l + matrix.redCr * r), clamped(l - matrix.greenCb * b - matrix.greenCr * r),
                clamped(l + matrix.blueCb * b));
        }
    }
    return image;
}

// The YUV formats read straight from their bytes: 4:2:0 (where each chroma
// plane starts and how its samples lie) and packed AYUV, which Qt asks for
// in place of 4:4:4 (its own conversion of AYUV is slow enough to stall the
// pipeline on a busy machine).
QImage fromMappedYuv(const QVideoFrame& frame, QSize target)
{
    const QSize size = frame.size();
    if (frame.pixelFormat() == QVideoFrameFormat::Format_AYUV) {
        const auto channel
            = [&](int offset) { return averagedPlane(frame.bits(0) + offset, 4, frame.bytesPerLine(0), size, target); };
        return fromYuv(channel(1), channel(2), channel(3), target, frame.surfaceFormat());
    }
    const QSize chroma((size.width() + 1) / 2, (size.height() + 1) / 2);
    const std::vector<uchar> luma = averagedPlane(frame.bits(0), 1, frame.bytesPerLine(0), size, target);
    const auto plane = [&](int index, int offset, int step) {
        return averagedPlane(frame.bits(index) + offset, step, frame.bytesPerLine(index), chroma, target);
    };
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
        return fromYuv(luma, plane(1, 0, 1), plane(2, 0, 1), target, frame.surfaceFormat());
    case QVideoFrameFormat::Format_YV12:
        return fromYuv(luma, plane(2, 0, 1), plane(1, 0, 1), target, frame.surfaceFormat());
    case QVideoFrameFormat::Format_NV12:
        return fromYuv(luma, plane(1, 0, 2), plane(1, 1, 2), target, frame.surfaceFormat());
    case QVideoFrameFormat::Format_NV21:
        return fromYuv(luma, plane(1, 1, 2), plane(1, 0, 2), target, frame.surfaceFormat());
    default:
        return {};
    }
}

bool isReadAsYuv(QVideoFrameFormat::PixelFormat format)
{
    return format == QVideoFrameFormat::Format_YUV420P || format == QVideoFrameFormat::Format_YV12
        || format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21
        || format == QVideoFrameFormat::Format_AYUV;
}

} // namespace

namespace FrameScaling {

QSize shownSize(QSize frame, QSize box)
{
    if (frame.isEmpty() || box.isEmpty())
        return {};
    const QSize fitted = frame.scaled(box, Qt::KeepAspectRatio);
    if (fitted.width() >= frame.width())
        return frame;
    return fitted.expandedTo(QSize(1, 1));
}

QImage picture(const QVideoFrame& frame, QSize box)
{
    const QSize target = shownSize(frame.size(), box);
    if (target.isEmpty())
        return {};
    QVideoFrame mapped = frame;
    const QImage::Format imageFormat = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    const bool direct = isReadAsYuv(frame.pixelFormat())
        || (imageFormat != QImage::Format_Invalid && QImage::toPixelFormat(imageFormat).bitsPerPixel() == 32);
    if (direct && mapped.map(QVideoFrame::ReadOnly)) {
        QImage image;
        if (isReadAsYuv(frame.pixelFormat())) {
            image = fromMappedYuv(mapped, target);
        } else {
            // A view of the frame's own bytes; only the scaled copy outlives the mapping.
            const QImage view(mapped.bits(0), mapped.width(), mapped.height(), mapped.bytesPerLine(0), imageFormat);
            image = view.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (image.constBits() == view.constBits())
                image = view.copy();
        }
        mapped.unmap();
        return image;
    }
    return frame.toImage().scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace FrameScaling
