// SPDX-License-Identifier: GPL-3.0-or-later
// FFmpeg and Tesseract, with the libraries they bring in, are loaded when a
// video or a text recognition first needs them, not when the program starts.
// A test binary of its own, so that no other test has loaded them before.

#include "formats/MovieStreams.h"
#include "formats/TextRecognition.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool loaded(const QByteArray& library)
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/" + library);
}

} // namespace

TEST(LibraryLoading, FfmpegAndTesseractComeWithTheirFirstUse)
{
    EXPECT_FALSE(loaded("libavcodec.so"));
    EXPECT_FALSE(loaded("libavformat.so"));
    EXPECT_FALSE(loaded("libtesseract.so"));

    QTemporaryDir folder;
    const QString notes = folder.filePath("notes.mp4");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("These are not moving pictures.\n");
    file.close();
    EXPECT_FALSE(MovieStreams::hasVideo(notes));
    EXPECT_TRUE(loaded("libavformat.so"));
    EXPECT_TRUE(loaded("libavcodec.so"));
    EXPECT_FALSE(loaded("libtesseract.so"));

    QImage blank(200, 60, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(TextRecognition::recognizeLines(blank, { "en-US" }).isEmpty());
    EXPECT_TRUE(loaded("libtesseract.so"));
}
