// The MP4 writer read back with ffprobe and ffmpeg.

#include "formats/VideoFile.h"
#include "support/MediaProbe.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Pictures every 33 ms from 15 ms on (a part's first picture comes a little
// after its start), dark but white for 300 ms from `at`, then still (a
// picture every 600 ms); the sound silent but a 1 kHz tone for the same
// 300 ms, in 20 ms blocks between the pictures.
void writeFlashAndBeep(VideoFileWriter& writer, qint64 at, qint64 length)
{
    QImage dark(320, 240, QImage::Format_RGB32);
    dark.fill(QColor(30, 30, 30));
    QImage white(320, 240, QImage::Format_RGB32);
    white.fill(Qt::white);
    constexpr int block = VideoFile::soundRate / 50;
    std::vector<float> sound(size_t(block) * VideoFile::soundChannels);
    qint64 soundFrames = 0;
    for (qint64 ms = 15; ms < length; ms += ms < at + 300 ? 33 : 600) {
        writer.writeFrame(ms >= at && ms < at + 300 ? white : dark, ms);
        while (soundFrames * 1000 / VideoFile::soundRate < ms + 33) {
            for (int i = 0; i < block; ++i) {
                const qint64 frame = soundFrames + i;
                const qint64 frameMs = frame * 1000 / VideoFile::soundRate;
                const bool loud = frame * 1000 >= at * VideoFile::soundRate && frameMs < at + 300;
                const float value
                    = loud ? float(0.5 * std::sin(2 * M_PI * 1000 * double(frame) / VideoFile::soundRate)) : 0.0f;
                sound[size_t(2 * i)] = sound[size_t(2 * i + 1)] = value;
            }
            writer.writeSound(sound.data(), block);
            soundFrames += block;
        }
    }
}

TEST(VideoFileWriter, APictureAndASoundWrittenForOneMomentPlayTogether)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("flash.mp4");
    QString error;
    std::unique_ptr<VideoFileWriter> writer = VideoFile::create(path, QSize(320, 240), true, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    writeFlashAndBeep(*writer, 1005, 2000);
    ASSERT_TRUE(writer->finish());
    writer.reset();

    EXPECT_EQ(MediaProbe::codecs(path), QStringList({ "h264", "aac" }));
    // Both a little later in the file than written: the sound encoder's priming moves them together.
    const double flash = MediaProbe::firstWhitePicture(path);
    EXPECT_NEAR(flash, 1.005, 0.03);
    EXPECT_NEAR(MediaProbe::firstLoudSound(path), flash, 0.006);

    // Joined after a part of its own, both move on together, and the sound runs on without a gap.
    const QString joined = folder.filePath("joined.mp4");
    ASSERT_TRUE(VideoFile::join({ path, path }, joined));
    EXPECT_LT(MediaProbe::longestSoundGap(joined), 0.001);
    const double second = MediaProbe::firstWhitePicture(joined, 1.5);
    ASSERT_GT(second, 2.5);
    EXPECT_NEAR(MediaProbe::firstLoudSound(joined, 1.5), second, 0.006);
}

} // namespace
