// SPDX-License-Identifier: GPL-3.0-or-later
// The MP4 writer read back with ffprobe and ffmpeg.

#include "formats/VideoFile.h"
#include "support/MediaProbe.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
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

std::unique_ptr<VideoFileWriter> created(const QString& path, QSize size = QSize(320, 240))
{
    QString error;
    std::unique_ptr<VideoFileWriter> writer = VideoFile::create(path, size, false, &error);
    EXPECT_TRUE(writer) << error.toStdString();
    return writer;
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
    // Both a little later in the file than written: the sound encoder's
    // priming and the picture encoder's reordering move them together.
    const double flash = MediaProbe::firstWhitePicture(path);
    EXPECT_GE(flash, 1.0);
    EXPECT_LT(flash, 1.005 + 0.1);
    EXPECT_NEAR(MediaProbe::firstLoudSound(path), flash, 0.006);

    // Joined after a part of its own, both move on together, and the sound runs on without a gap.
    const QString joined = folder.filePath("joined.mp4");
    ASSERT_EQ(VideoFile::join({ path, path }, joined), WriteOutcome::written);
    EXPECT_EQ(MediaProbe::decodeErrors(path).toStdString(), "");
    EXPECT_EQ(MediaProbe::decodeErrors(joined).toStdString(), "");
    EXPECT_LT(MediaProbe::longestSoundGap(joined), 0.001);
    const double second = MediaProbe::firstWhitePicture(joined, 1.5);
    ASSERT_GT(second, 2.5);
    EXPECT_NEAR(MediaProbe::firstLoudSound(joined, 1.5), second, 0.006);
}

TEST(VideoFileWriter, ARepeatedPictureLastsAsLongAsItIsRepeated)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("still.mp4");
    std::unique_ptr<VideoFileWriter> writer = created(path);
    ASSERT_TRUE(writer);
    writer->repeatFrame(0); // nothing to repeat yet
    QImage white(320, 240, QImage::Format_RGB32);
    white.fill(Qt::white);
    writer->writeFrame(white, 10);
    for (qint64 ms = 60; ms <= 2000; ms += 50)
        writer->repeatFrame(ms);
    ASSERT_TRUE(writer->finish());
    writer.reset();
    EXPECT_NEAR(MediaProbe::duration(path), 2.0, 0.1);
    const QImage last = MediaProbe::frameAt(path, 1.9);
    ASSERT_FALSE(last.isNull());
    EXPECT_GT(qGray(last.pixel(160, 120)), 240);
}

// Parts of a moving square, pictures every `step` ms, stopped at 1.5 s: the encoder
// reorders them, so a part's pictures end after its last one in decoding order.
TEST(VideoFileWriter, PartsOfMovingPicturesJoinEachPictureAfterTheOneBefore)
{
    struct Row {
        qint64 firstStep;
        qint64 secondStep;
        bool stillTail; // the last 300 ms repeat the last picture, as a still screen does
    };
    for (const Row& row : std::vector<Row> { { 33, 33, false }, { 33, 300, false }, { 50, 17, true } }) {
        QTemporaryDir folder;
        std::vector<QString> parts;
        for (const qint64 step : { row.firstStep, row.secondStep }) {
            parts.push_back(folder.filePath(QString("part%1.mp4").arg(parts.size())));
            std::unique_ptr<VideoFileWriter> writer = created(parts.back());
            ASSERT_TRUE(writer);
            QImage picture(320, 240, QImage::Format_RGB32);
            for (qint64 ms = 15; ms < 1200; ms += step) {
                picture.fill(QColor(30, 30, 30));
                QPainter(&picture).fillRect(int(ms / 5 % 300), 100, 20, 20, Qt::white);
                writer->writeFrame(picture, ms);
            }
            for (qint64 ms = 1200; row.stillTail && ms < 1500; ms += 50)
                writer->repeatFrame(ms);
            writer->endAt(1500);
            ASSERT_TRUE(writer->finish());
        }
        const QString joined = folder.filePath("joined.mp4");
        ASSERT_EQ(VideoFile::join(parts, joined), WriteOutcome::written);
        const std::string steps = std::to_string(row.firstStep) + "/" + std::to_string(row.secondStep);
        EXPECT_EQ(MediaProbe::decodeErrors(joined).toStdString(), "") << steps;
        EXPECT_NEAR(MediaProbe::duration(joined), 3.0, 0.1) << steps;
    }
}

// Pictures of noise (some 3.5 MB a second, in fragments of half a second) every 33 ms
// until writing fails or `length` ms have passed; the time of the last one.
qint64 writeNoise(VideoFileWriter& writer, QSize size, qint64 length)
{
    QImage picture(size, QImage::Format_RGB32);
    qint64 ms = 0;
    for (; ms < length && writer.outcome() == WriteOutcome::written; ms += 33) {
        auto* pixels = reinterpret_cast<quint32*>(picture.bits());
        QRandomGenerator::global()->fillRange(pixels, picture.sizeInBytes() / 4);
        writer.writeFrame(picture, ms);
    }
    return ms;
}

TEST(VideoFileWriter, APlantedLinkIsNeverWrittenThroughNorReplaced)
{
    QTemporaryDir folder;
    QTemporaryDir outside;
    const QString linked = folder.filePath(".part1.mp4");
    ASSERT_TRUE(QFile::link(outside.filePath("stolen.mp4"), linked));
    QString error;
    EXPECT_FALSE(VideoFile::create(linked, QSize(320, 240), false, &error));
    EXPECT_TRUE(error.contains("exists already")) << error.toStdString();

    const QString part = folder.filePath("part.mp4");
    std::unique_ptr<VideoFileWriter> writer = created(part);
    ASSERT_TRUE(writer);
    writeNoise(*writer, QSize(320, 240), 500);
    ASSERT_TRUE(writer->finish());
    EXPECT_EQ(VideoFile::join({ part }, linked), WriteOutcome::failed);
    // Nor over a file that is there.
    EXPECT_EQ(VideoFile::join({ part }, part), WriteOutcome::failed);
    EXPECT_GT(MediaProbe::duration(part), 0.3);

    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_EQ(QFileInfo(linked).symLinkTarget(), outside.filePath("stolen.mp4"));
}

TEST(VideoFileWriter, AFullDiskKeepsTheWholeFragmentsOrNothing)
{
    QTemporaryDir folder;
    SmallDisk disk(folder.filePath("small"), 8 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QSize size(640, 480);
    const QString early = folder.filePath("small/early.mp4");
    {
        // Room for the file's header, not for its first fragment.
        ASSERT_TRUE(disk.leaveFree(24 * 1024));
        std::unique_ptr<VideoFileWriter> writer = created(early, size);
        ASSERT_TRUE(writer);
        writeNoise(*writer, size, 10000);
        EXPECT_EQ(writer->outcome(), WriteOutcome::diskFull);
        EXPECT_FALSE(writer->finish());
        EXPECT_FALSE(QFileInfo::exists(early)) << "nothing playable is left";
    }
    ASSERT_TRUE(QFile::remove(folder.filePath("small/.filler-1")));

    const QString later = folder.filePath("small/later.mp4");
    ASSERT_TRUE(disk.leaveFree(3 * 1024 * 1024));
    std::unique_ptr<VideoFileWriter> writer = created(later, size);
    ASSERT_TRUE(writer);
    const qint64 stopped = writeNoise(*writer, size, 20000);
    EXPECT_EQ(writer->outcome(), WriteOutcome::diskFull);
    EXPECT_LT(stopped, 20000) << "the disk filled";
    EXPECT_FALSE(writer->finish());
    writer.reset();
    // Cut after its last whole fragment: it plays to there without a complaint.
    EXPECT_EQ(MediaProbe::decodeErrors(later), QString());
    EXPECT_GT(MediaProbe::duration(later), 0.4);
    EXPECT_LE(MediaProbe::duration(later), double(stopped) / 1000 + 0.1);

    // Joining on the full disk fails, and leaves no piece of the output.
    const QString joined = folder.filePath("small/joined.mp4");
    EXPECT_EQ(VideoFile::join({ later, later }, joined), WriteOutcome::diskFull);
    EXPECT_FALSE(QFileInfo::exists(joined));
}

TEST(VideoFileWriter, AnOddSizedPictureIsKeptWhole)
{
    QTemporaryDir folder;
    const QSize size(1365, 767);
    // Dark, with a red last column and a green last row.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(30, 30, 30));
    for (int y = 0; y < size.height(); ++y)
        picture.setPixelColor(size.width() - 1, y, Qt::red);
    for (int x = 0; x < size.width() - 1; ++x)
        picture.setPixelColor(x, size.height() - 1, Qt::green);
    const QString part = folder.filePath("odd.mp4");
    std::unique_ptr<VideoFileWriter> writer = created(part, size);
    ASSERT_TRUE(writer);
    for (qint64 ms = 0; ms < 1000; ms += 100)
        writer->writeFrame(picture, ms);
    ASSERT_TRUE(writer->finish());
    const QString joined = folder.filePath("joined.mp4");
    ASSERT_EQ(VideoFile::join({ part, part }, joined), WriteOutcome::written);
    // The index at the front, read back through the file's own descriptor.
    QFile file(joined);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(64 * 1024);
    ASSERT_GE(head.indexOf("moov"), 0);
    EXPECT_LT(head.indexOf("moov"), head.indexOf("mdat"));

    for (const QString& file : { part, joined }) {
        EXPECT_EQ(MediaProbe::videoSize(file), size);
        const QImage frame = MediaProbe::frameAt(file, 0.5);
        ASSERT_EQ(frame.size(), size);
        const QColor column = frame.pixelColor(size.width() - 1, 300);
        const QColor row = frame.pixelColor(600, size.height() - 1);
        EXPECT_GT(column.red(), 200) << column.name().toStdString();
        EXPECT_LT(column.green(), 60);
        EXPECT_GT(row.green(), 200) << row.name().toStdString();
        EXPECT_LT(row.red(), 60);
    }
}

} // namespace
