// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Numbered pictures, to count which of them a recording kept: a scene paints
// its picture number into its top-left corner as a row of black and white
// blocks (the number's 16 bits, then their complement, so a block misread
// leaves the picture out instead of giving a wrong number), and the pictures of
// a file are decoded again with ffmpeg and their numbers read back.

#include <QPainter>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <set>

namespace FrameStamp {

inline constexpr int bits = 16;
inline constexpr int block = 24; // pixels a side: large enough for H.264 at CRF 23

// Paints `number` into the top-left corner.
inline void paint(QPainter& painter, int number)
{
    for (int i = 0; i < 2 * bits; ++i) {
        const bool set = ((number >> (i % bits)) & 1) != (i >= bits);
        painter.fillRect(i * block, 0, block, block, set ? Qt::white : Qt::black);
    }
}

// Which of the numbered pictures painted between the first and the last one
// the file holds shows.
struct Kept {
    int first = 0;
    int last = -1;
    int kept = 0;
    [[nodiscard]] int painted() const { return last - first + 1; }
    [[nodiscard]] int dropped() const { return painted() - kept; }
};

inline Kept keptIn(const QString& file)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
        { "-v", "error", "-i", file, "-an", "-fps_mode", "passthrough", "-vf",
            QString("crop=%1:%2:0:0,scale=%3:1:flags=area").arg(2 * bits * block).arg(block).arg(2 * bits), "-f",
            "rawvideo", "-pix_fmt", "gray", "-" });
    ffmpeg.waitForFinished(300000);
    const QByteArray pixels = ffmpeg.readAllStandardOutput();
    std::set<int> numbers;
    for (qsizetype at = 0; at + 2 * bits <= pixels.size(); at += 2 * bits) {
        int number = 0;
        bool whole = true;
        for (int i = 0; i < bits; ++i) {
            const bool bit = quint8(pixels[at + i]) > 128;
            whole = whole && bit != (quint8(pixels[at + bits + i]) > 128);
            number |= int(bit) << i;
        }
        if (whole)
            numbers.insert(number);
    }
    if (numbers.empty())
        return {};
    return { *numbers.begin(), *numbers.rbegin(), int(numbers.size()) };
}

} // namespace FrameStamp
