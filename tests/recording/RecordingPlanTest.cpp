// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingPlan.h"

#include "shell/Language.h"

#include <gtest/gtest.h>

using namespace RecordingPlan;

TEST(RecordingPlan, PictureSizes)
{
    struct Case {
        QSizeF points;
        double scale;
        std::optional<QRectF> region;
        QSize pixels;
    };
    const Case cases[] = {
        { { 1440, 900 }, 2, std::nullopt, { 2880, 1800 } },
        // The whole display is truncated, never rounded to even.
        { { 1366.7, 768.3 }, 1.25, std::nullopt, { 1708, 960 } },
        { { 1001, 701 }, 1, std::nullopt, { 1001, 701 } },
        // A region: truncated, at least 2, odd sides kept.
        { { 1440, 900 }, 1, QRectF(10, 10, 301, 201), { 301, 201 } },
        { { 1440, 900 }, 2, QRectF(10, 10, 150.6, 0.4), { 301, 2 } },
        { { 1440, 900 }, 1, QRectF(0, 0, 1.9, 3.99), { 2, 3 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pictureSize(c.points, c.scale, c.region), c.pixels) << c.pixels.width() << "x" << c.pixels.height();
}

TEST(RecordingPlan, RecordedAreaIsTheRegionInRootPixelsKeptInsideTheDisplay)
{
    const QRect output(1440, 0, 1920, 1080);
    EXPECT_EQ(recordedArea(output, 1, std::nullopt), output);
    EXPECT_EQ(recordedArea(output, 2, QRectF(10.7, 20.2, 100.5, 51)), QRect(1461, 40, 201, 102));
    // Running past the display's edge is cut there.
    EXPECT_EQ(recordedArea(output, 1, QRectF(1903, 1001, 101, 101)), QRect(3343, 1001, 17, 79));
    EXPECT_TRUE(recordedArea(output, 1, QRectF(5000, 5000, 10, 10)).isEmpty());
}

TEST(RecordingPlan, RegionsTurnToATopLeftOrigin)
{
    EXPECT_EQ(fromBottomLeft(QRectF(100, 300, 200, 100), 900), QRectF(100, 500, 200, 100));
}

TEST(RecordingPlan, SoundKeepsTimeWithThePicture)
{
    // In step: nothing to fix.
    EXPECT_EQ(soundFix(48000, 48000 - 960, 960), SoundFix {});
    // Jitter of a few milliseconds either way is left alone, more is put right.
    EXPECT_EQ(soundFix(48000 + 400, 48000 - 960, 960), SoundFix {});
    EXPECT_EQ(soundFix(48000 - 400, 48000 - 960, 960), SoundFix {});
    EXPECT_EQ(soundFix(48000 + 700, 48000 - 960, 960), (SoundFix { .silence = 700 }));
    EXPECT_EQ(soundFix(48000 - 700, 48000 - 960, 960), (SoundFix { .drop = 700 }));
    // Sound that started late (or a stall) gets silence up to the clock.
    EXPECT_EQ(soundFix(96000, 48000, 960), (SoundFix { .silence = 96000 - 960 - 48000 }));
    // Sound ahead of the clock (before the first picture) loses its start.
    EXPECT_EQ(soundFix(600, 0, 960), SoundFix {});
    EXPECT_EQ(soundFix(-4800, 0, 960), (SoundFix { .drop = 960 }));
    EXPECT_EQ(soundFix(48000, 50000, 960), (SoundFix { .drop = 960 }));
    // Only as much as it runs ahead.
    EXPECT_EQ(soundFix(48000, 38400 + 1300, 9600), (SoundFix { .drop = 1300 }));
}

TEST(RecordingPlan, RunningTimeTexts)
{
    setKorean(false);
    EXPECT_EQ(runningTime(0, false), "00:00");
    EXPECT_EQ(runningTime(65.9, false), "01:05");
    EXPECT_EQ(runningTime(65, true), "Paused 01:05");
    EXPECT_EQ(runningTime(100 * 60, false), "100:00");
    setKorean(true);
    EXPECT_EQ(runningTime(65, true), "정지 01:05");
    setKorean(false);
}

TEST(RecordingPlan, LostSoundTextsSayWhichSoundStopped)
{
    struct Case {
        LostSounds lost;
        const char* english;
        const char* korean;
    };
    const Case cases[] = {
        { { .microphone = true }, "The microphone stopped: the rest has no voice",
            "마이크가 멈췄어요: 나머지는 목소리 없이 녹화돼요" },
        { { .computer = true }, "The computer sound stopped: the rest has no computer sound",
            "컴퓨터 소리가 멈췄어요: 나머지는 컴퓨터 소리 없이 녹화돼요" },
        { { .computer = true, .microphone = true }, "The sound stopped: the rest has no sound",
            "소리가 멈췄어요: 나머지는 소리 없이 녹화돼요" },
    };
    for (const Case& each : cases) {
        setKorean(false);
        EXPECT_EQ(lostSoundText(each.lost), each.english);
        setKorean(true);
        EXPECT_EQ(lostSoundText(each.lost), QString::fromUtf8(each.korean));
    }
    setKorean(false);
}

TEST(RecordingPlan, FileNames)
{
    const QString name = finalName(QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9)));
    EXPECT_EQ(name, "Quillmere 2025-03-01 14-05-09.mp4");
    EXPECT_EQ(partName(name, 1), ".Quillmere 2025-03-01 14-05-09-part1.mp4");
    EXPECT_EQ(partName(name, 12), ".Quillmere 2025-03-01 14-05-09-part12.mp4");
}

TEST(RecordingPlan, WhatTheNamesLeftInTheFolderTell)
{
    const QString name = "Quillmere 2025-03-01 14-05-09.mp4";
    const std::vector<std::pair<QString, std::optional<PartName>>> parts = {
        { partName(name, 1), PartName { name, 1 } },
        { partName(name, 12), PartName { name, 12 } },
        { partName("Quillmere 2025-03-01 14-05-09-2.mp4", 3), PartName { "Quillmere 2025-03-01 14-05-09-2.mp4", 3 } },
        { ".Quillmere 2025-03-01 14-05-09-part0.mp4", std::nullopt },
        { ".Quillmere 2025-03-01 14-05-09-part.mp4", std::nullopt },
        { ".Quillmere 2025-03-01 14-05-09-part1.mp4.quillmere-abcd1234", std::nullopt },
        { "Quillmere 2025-03-01 14-05-09-part1.mp4", std::nullopt }, // not hidden: the user's
        { ".Other 2025-03-01 14-05-09-part1.mp4", std::nullopt },
        { name, std::nullopt },
    };
    for (const auto& [file, expected] : parts)
        EXPECT_EQ(parsePartName(file), expected) << file.toStdString();
    EXPECT_EQ(parseJoiningName(".Quillmere 2025-03-01 14-05-09-joining.mp4"), name);
    EXPECT_EQ(parseJoiningName(joiningName(name, 2)), name);
    EXPECT_EQ(parseJoiningName(".Quillmere 2025-03-01 14-05-09-joining1.mp4"), std::nullopt);
    EXPECT_EQ(parseJoiningName(partName(name, 1)), std::nullopt);

    const QStringList taken = { name, "Quillmere 2025-03-01 14-05-09-2.mp4" };
    const auto isTaken = [&](const QString& candidate) { return taken.contains(candidate); };
    EXPECT_EQ(freeName("Quillmere 2025-03-02 10-00-00.mp4", isTaken), "Quillmere 2025-03-02 10-00-00.mp4");
    EXPECT_EQ(freeName(name, isTaken), "Quillmere 2025-03-01 14-05-09-3.mp4");
}
