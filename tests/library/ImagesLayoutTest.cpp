// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/ImagesLayout.h"

#include "platform/Defaults.h"

#include <gtest/gtest.h>

namespace {

using namespace imagesLayout;

TEST(ImagesLayout, gridColumnsPositionsAndSize)
{
    // 1034 / 232 = 4.46: four columns of 220 x 162.4.
    const Grid four = grid(220, { 1046, 600 }, 9);
    // 1034 is the view's width less one 12 margin, and 232 is a thumbnail plus its 12 gap.
    EXPECT_EQ(four.columns, 4);
    EXPECT_DOUBLE_EQ(four.thumbSize.width(), 220);
    EXPECT_DOUBLE_EQ(four.thumbSize.height(), 162.4);
    // Each column starts 232 after the last, from the margin at 12.
    const double xs[] = { 12, 244, 476, 708 };
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(four.frames[size_t(i)].x(), xs[i]);
    EXPECT_DOUBLE_EQ(four.frames[0].y(), 12);
    // Frames run row by row, so index 4 opens the second row: 12 + 162.4 + 12 = 186.4.
    EXPECT_DOUBLE_EQ(four.frames[4].y(), 186.4);
    EXPECT_DOUBLE_EQ(four.frames[8].y(), 360.8);
    EXPECT_DOUBLE_EQ(four.frames[8].x(), 12);
    // Three rows end at 523.2; the view is taller, so the grid fills it.
    EXPECT_EQ(four.size, QSizeF(1046, 600));
    EXPECT_DOUBLE_EQ(grid(220, { 1046, 300 }, 9).size.height(), 360.8 + 162.4 + 12);

    // 788 / 432 = 1.82: one column.
    EXPECT_EQ(grid(420, { 800, 600 }, 3).columns, 1);
    // Narrower than a thumbnail and its margins: the grid is wider than the view.
    const Grid narrow = grid(420, { 400, 600 }, 2);
    EXPECT_EQ(narrow.columns, 1);
    // 420 plus a margin of 12 on both sides.
    EXPECT_DOUBLE_EQ(narrow.size.width(), 444);

    const Grid empty = grid(220, { 1046, 5 }, 0);
    EXPECT_TRUE(empty.frames.empty());
    // Without images the height still keeps 12, here more than the view's 5.
    EXPECT_EQ(empty.size, QSizeF(1046, 12));
}

TEST(ImagesLayout, texts)
{
    Defaults::set("app.lang", "en");
    EXPECT_EQ(countText(0, 0), "0 images");
    EXPECT_EQ(countText(0, 1), "1 image");
    EXPECT_EQ(trashQuestion(1), "Move 1 image to the Trash?");
    EXPECT_EQ(trashNote(1), "You can restore it from the Trash.");
    EXPECT_EQ(trashQuestion(2), "Move 2 images to the Trash?");
    EXPECT_EQ(trashNote(2), "You can restore them from the Trash.");
    EXPECT_EQ(countText(3, 10), "3 selected");
    Defaults::set("app.lang", "ko");
    EXPECT_EQ(countText(0, 0), "0장");
    EXPECT_EQ(countText(2, 10), "2장 선택");
    EXPECT_EQ(trashQuestion(1), "1장을 휴지통으로 옮길까요?");
    Defaults::set("app.lang", "en");

    EXPECT_EQ(caption("14-05-09"), "14:05:09");
    EXPECT_EQ(caption("14-05-09-2"), "14:05:09");
    EXPECT_EQ(caption("14--05--099"), "14:05:09");
    EXPECT_EQ(caption("scan"), "scan");
    EXPECT_EQ(caption("14-05"), "14-05");

    const QDateTime at(QDate(2026, 12, 22), QTime(14, 5, 9));
    EXPECT_EQ(bundleTitle(at, 5), "   14:05:09  (5)");
    EXPECT_EQ(exportName(bundleTitle(at, 5)), "Quillmere 14-05-09  (5).pdf");
    EXPECT_EQ(exportName(""), "Quillmere .pdf");
    EXPECT_FALSE(exportName("  12:00:00 a:b ").contains(':'));
}

TEST(ImagesLayout, dayHeadersInBothLanguages)
{
    const QDateTime at(QDate(2026, 12, 22), QTime(14, 5, 9));
    Defaults::set("app.lang", "ko");
    const QString korean = dayTitle(at);
    EXPECT_TRUE(korean.startsWith("2026년 12월 22일 (")) << korean.toStdString();
    EXPECT_TRUE(korean.endsWith(")"));
    Defaults::set("app.lang", "en");
    // The user's locale names the day; the tests run in C/English.
    EXPECT_EQ(dayTitle(at), QLocale().toString(at.date(), "ddd, MMM d, yyyy"));
    EXPECT_TRUE(dayTitle(at).endsWith("Dec 22, 2026")) << dayTitle(at).toStdString();
}

TEST(ImagesLayout, popupGroupsBundlesByDay)
{
    const QDate today(2026, 12, 22);
    const std::vector<Bundle> bundles = {
        { "/p/b3", QDateTime(today, QTime(15, 0, 0)), 2 },
        { "/p/b2", QDateTime(today, QTime(9, 30, 0)), 5 },
        { "/p/b1", QDateTime(today.addDays(-1), QTime(18, 0, 0)), 1 },
    };
    const std::vector<PopupEntry> entries = popupEntries(bundles);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].title, dayTitle(bundles[0].date));
    // An empty url marks a day header, which cannot be chosen as a bundle.
    EXPECT_TRUE(entries[0].url.isEmpty());
    EXPECT_EQ(entries[1].title, "   15:00:00  (2)");
    EXPECT_EQ(entries[1].url, "/p/b3");
    EXPECT_EQ(entries[2].title, "   09:30:00  (5)");
    EXPECT_EQ(entries[3].title, dayTitle(bundles[2].date));
    EXPECT_EQ(entries[4].url, "/p/b1");

    // The remembered bundle, else today's first, else none.
    EXPECT_EQ(chosenEntry(entries, "/p/b1", today), 4);
    // Index 0 is the day header, so today's first bundle is entry 1.
    EXPECT_EQ(chosenEntry(entries, "/p/gone", today), 1);
    EXPECT_EQ(chosenEntry(entries, "", today), 1);
    EXPECT_EQ(chosenEntry(entries, "", today.addDays(1)), std::nullopt);
    EXPECT_EQ(chosenEntry({}, "/p/b1", today), std::nullopt);
}

// A day's own bundle takes pages all day: its entry names the day, not the
// time of its latest page; a bundle the user started keeps its time.
TEST(ImagesLayout, popupNamesADayBundleByItsDay)
{
    const QDate today(2026, 12, 22);
    const std::vector<Bundle> bundles = {
        { "/p/Quillmere/2026-12-22 15-00-00", QDateTime(today, QTime(15, 10, 0)), 2 },
        { "/p/Quillmere/2026-12-22", QDateTime(today, QTime(9, 30, 0)), 5 },
        { "/p/Quillmere/2026-12-22x", QDateTime(today, QTime(8, 0, 0)), 1 },
    };
    Defaults::set("app.lang", "en");
    std::vector<PopupEntry> entries = popupEntries(bundles);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].title, "   15:10:00  (2)");
    EXPECT_EQ(entries[2].title, "   Dec 22  (5)");
    EXPECT_EQ(entries[3].title, "   08:00:00  (1)");
    Defaults::set("app.lang", "ko");
    entries = popupEntries(bundles);
    EXPECT_EQ(entries[2].title, "   12월 22일  (5)");
    Defaults::set("app.lang", "en");
    EXPECT_EQ(dayOfBundle("/p/2026-1-2"), std::nullopt);
    EXPECT_EQ(dayOfBundle("/p/2026-01-02"), QDate(2026, 1, 2));
}

TEST(ImagesLayout, outputIsOldestFirst)
{
    const QStringList pages = { "c", "b", "a" }; // newest first
    // With no page flagged, all pages are output.
    EXPECT_EQ(pagesForOutput(pages, { false, false, false }), (QStringList { "a", "b", "c" }));
    EXPECT_EQ(pagesForOutput(pages, { true, false, true }), (QStringList { "a", "c" }));
    EXPECT_TRUE(pagesForOutput({}, {}).isEmpty());
}

} // namespace
