// SPDX-License-Identifier: GPL-3.0-or-later
// The picture kept for a video frame: made at the size shown straight from the
// frame's planes, with the colours of the frame.

#include "player/FrameScaling.h"

#include <QVideoFrameFormat>

#include <gtest/gtest.h>

namespace {

TEST(FrameScaling, ShownSizeFitsTheBoxKeepsTheAspectAndNeverEnlarges)
{
    struct Case {
        QSize frame, box, shown;
    };
    const Case cases[] = {
        { { 8000, 8000 }, { 960, 540 }, { 540, 540 } },
        { { 3840, 2160 }, { 960, 540 }, { 960, 540 } },
        { { 3840, 2160 }, { 1000, 1000 }, { 1000, 562 } },
        { { 320, 240 }, { 960, 540 }, { 320, 240 } }, // drawn enlarged, kept at its own size
        { { 8000, 2 }, { 100, 100 }, { 100, 1 } },
        { { 8000, 8000 }, { 0, 540 }, {} },
        { {}, { 960, 540 }, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameScaling::shownSize(c.frame, c.box), c.shown) << c.frame.width() << "x" << c.frame.height();
}

// Limited-range BT.601 YCbCr of pure red and pure blue.
struct Yuv {
    uchar y, cb, cr;
};
constexpr Yuv red { 81, 90, 240 };
constexpr Yuv blue { 41, 240, 110 };

// A frame of `format`, red on its left half and blue on its right.
QVideoFrame halves(QVideoFrameFormat::PixelFormat format, QSize size)
{
    QVideoFrameFormat surface(size, format);
    surface.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    surface.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(surface);
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    const auto colourAt = [&](int x) { return x < size.width() / 2 ? red : blue; };
    if (format == QVideoFrameFormat::Format_AYUV) {
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                uchar* pixel = frame.bits(0) + y * frame.bytesPerLine(0) + 4 * x;
                const Yuv c = colourAt(x);
                pixel[0] = 255;
                pixel[1] = c.y;
                pixel[2] = c.cb;
                pixel[3] = c.cr;
            }
        }
        frame.unmap();
        return frame;
    }
    if (format != QVideoFrameFormat::Format_YUV420P && format != QVideoFrameFormat::Format_NV12) {
        QImage view(frame.bits(0), size.width(), size.height(), frame.bytesPerLine(0),
            QVideoFrameFormat::imageFormatFromPixelFormat(format));
        view.fill(Qt::blue);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width() / 2; ++x)
                view.setPixelColor(x, y, Qt::red);
        }
        frame.unmap();
        return frame;
    }
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            frame.bits(0)[y * frame.bytesPerLine(0) + x] = colourAt(x).y;
    }
    for (int y = 0; y < (size.height() + 1) / 2; ++y) {
        for (int x = 0; x < (size.width() + 1) / 2; ++x) {
            const Yuv c = colourAt(x * 2);
            if (format == QVideoFrameFormat::Format_YUV420P) {
                frame.bits(1)[y * frame.bytesPerLine(1) + x] = c.cb;
                frame.bits(2)[y * frame.bytesPerLine(2) + x] = c.cr;
            } else {
                frame.bits(1)[y * frame.bytesPerLine(1) + 2 * x] = c.cb;
                frame.bits(1)[y * frame.bytesPerLine(1) + 2 * x + 1] = c.cr;
            }
        }
    }
    frame.unmap();
    return frame;
}

void expectNear(QColor seen, QColor expected, const std::string& what)
{
    EXPECT_NEAR(seen.red(), expected.red(), 4) << what;
    EXPECT_NEAR(seen.green(), expected.green(), 4) << what;
    EXPECT_NEAR(seen.blue(), expected.blue(), 4) << what;
}

TEST(FrameScaling, PlanarSemiPlanarAndRgbFramesKeepTheirColoursAtTheShownSize)
{
    for (const auto format : { QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::Format_NV12,
             QVideoFrameFormat::Format_AYUV, QVideoFrameFormat::Format_BGRA8888 }) {
        const std::string what = QVideoFrameFormat::pixelFormatToString(format).toStdString();
        const QImage picture = FrameScaling::picture(halves(format, { 1601, 801 }), { 200, 200 });
        ASSERT_EQ(picture.size(), QSize(200, 100)) << what;
        expectNear(picture.pixelColor(20, 50), Qt::red, what);
        expectNear(picture.pixelColor(180, 50), Qt::blue, what);
    }
}

TEST(FrameScaling, NothingForAnEmptyBoxOrAFrameWithoutPicture)
{
    EXPECT_TRUE(FrameScaling::picture(halves(QVideoFrameFormat::Format_YUV420P, { 64, 32 }), {}).isNull());
    EXPECT_TRUE(FrameScaling::picture(QVideoFrame(), { 100, 100 }).isNull());
}

} // namespace
