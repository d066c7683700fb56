// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/PngEncoder.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A screen-like picture: a gradient, flat windows, lines of text and a
// patch of fine detail.
QImage screenLike(QImage::Format format)
{
    QImage image(960, 600, format);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 960, 600);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(200, 120, 60));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(60, 40, 500, 400, Qt::white);
    for (int line = 0; line < 20; ++line)
        painter.drawText(70, 60 + line * 19, QString("Line %1: the quick brown fox jumps over the lazy dog").arg(line));
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 200; ++x)
            image.setPixelColor(700 + x, 400 + y, QColor((x * y) % 256, (x * 7) % 256, (y * 5) % 256, 128 + x % 128));
    }
    return image;
}

QByteArray qtPng(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(30); // the setting pages were written with before
    writer.write(image);
    return data;
}

TEST(PngEncoder, EveryFormatReadsBackPixelForPixel)
{
    struct Case {
        QImage::Format format;
        bool alpha;
    };
    for (const Case& c : { Case { QImage::Format_RGB32, false }, Case { QImage::Format_ARGB32, true },
             Case { QImage::Format_ARGB32_Premultiplied, true }, Case { QImage::Format_RGB888, false },
             Case { QImage::Format_Grayscale8, false } }) {
        SCOPED_TRACE(int(c.format));
        const QImage image = screenLike(c.format);
        const std::optional<QByteArray> png = PngEncoder::encode(image);
        ASSERT_TRUE(png);
        const QImage read = QImage::fromData(*png, "PNG");
        ASSERT_EQ(read.size(), image.size());
        EXPECT_EQ(read.hasAlphaChannel(), c.alpha);
        const QImage::Format compared = c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        EXPECT_EQ(read.convertToFormat(compared), image.convertToFormat(compared));
    }
    EXPECT_FALSE(PngEncoder::encode(QImage()));
}

TEST(PngEncoder, NoLargerThanATenthOverQtsWriterAtLevelTwo)
{
    const QImage image = screenLike(QImage::Format_RGB32);
    const std::optional<QByteArray> png = PngEncoder::encode(image);
    ASSERT_TRUE(png);
    EXPECT_LE(double(png->size()), 1.1 * double(qtPng(image).size()));
}

} // namespace
