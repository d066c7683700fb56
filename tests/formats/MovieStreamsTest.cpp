// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/MovieStreams.h"

#include "support/TestMovies.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(MovieStreams, TellsFilesWithAPictureFromTheRest)
{
    QTemporaryDir folder;
    const QString movie = folder.filePath("movie.mp4");
    const QString sound = folder.filePath("sound only.m4a");
    const QString text = folder.filePath("notes.mp4");
    ASSERT_TRUE(makeTestMovie(movie, 1));
    ASSERT_EQ(
        QProcess::execute("ffmpeg", { "-hide_banner", "-loglevel", "error", "-i", movie, "-vn", "-c", "copy", sound }),
        0);
    ASSERT_TRUE(writeFile(text, "These are not moving pictures.\n"));

    const std::vector<std::pair<QString, bool>> cases {
        { movie, true },
        { sound, false },
        { text, false },
        { folder.filePath("gone.mp4"), false },
    };
    for (const auto& [file, video] : cases)
        EXPECT_EQ(MovieStreams::hasVideo(file), video) << file.toStdString();
}
