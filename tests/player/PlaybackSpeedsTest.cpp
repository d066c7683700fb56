// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/PlaybackSpeeds.h"
#include "player/PlayerView.h"

#include <gtest/gtest.h>

TEST(PlaybackSpeeds, TitlesInBothLanguages)
{
    const QStringList english { "Speed 0.5×", "Speed 0.75×", "Speed 1×", "Speed 1.25×", "Speed 1.5×", "Speed 1.75×",
        "Speed 2.0×" };
    const QStringList korean { "배속 0.5×", "배속 0.75×", "배속 1×", "배속 1.25×", "배속 1.5×", "배속 1.75×",
        "배속 2.0×" };
    // The loop indexes both title lists by speed, so a length mismatch has to stop the test first.
    ASSERT_EQ(playbackSpeeds.size(), size_t(english.size()));
    for (size_t index = 0; index < playbackSpeeds.size(); ++index) {
        EXPECT_EQ(speedTitle(playbackSpeeds[index], false), english[int(index)]);
        EXPECT_EQ(speedTitle(playbackSpeeds[index], true), korean[int(index)]);
    }
    EXPECT_FLOAT_EQ(playbackSpeeds[normalSpeedIndex], 1.0F);
    // The shortest form of the 32-bit number, not of its double widening (0.1 would read 0.100000001).
    EXPECT_EQ(speedTitle(0.1F, false), "Speed 0.1×");
    EXPECT_EQ(speedTitle(3.0F, false), "Speed 3.0×");
}

TEST(PlaybackSpeeds, PlaybackTimes)
{
    // Part seconds are dropped (999 gives 0:00) and negatives read as zero. 3'723'000 ms is 3723
    // s, or 1 h 2 min 3 s; minutes get a leading zero only after an hour.
    const std::vector<std::pair<qint64, QString>> cases { { 0, "0:00" }, { 999, "0:00" }, { 65'000, "1:05" },
        { 720'000, "12:00" }, { 3'723'000, "1:02:03" }, { 36'000'000, "10:00:00" }, { -5, "0:00" } };
    for (const auto& [milliseconds, text] : cases)
        EXPECT_EQ(playbackTime(milliseconds), text) << milliseconds;
}
