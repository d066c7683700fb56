// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the images window over plain values: the thumbnail grid, the
// texts of the count line, the captions, the bundle pop-up's titles, the
// bundle chosen after a refresh, the order of exported pages and the proposed
// export name. Sizes are points; the grid's y runs downwards from its top.

#include <QDateTime>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace imagesLayout {

inline constexpr double minThumbWidth = 140;
inline constexpr double maxThumbWidth = 420;
inline constexpr double startThumbWidth = 220;
inline constexpr double gap = 12;

struct Grid {
    int columns = 1;
    QSizeF thumbSize;
    std::vector<QRectF> frames; // one per thumbnail, in order
    QSizeF size; // the grid view's size
};

// `thumbWidth` is the slider's value, `content` the scroll view's visible size.
[[nodiscard]] Grid grid(double thumbWidth, QSizeF content, int count);
// The thumbnail's picture box inside its frame (frame coordinates, y down).
[[nodiscard]] QRectF pictureBox(QSizeF thumbSize);

// "12 images" / "12장" ("1 image") with nothing selected, else "3 selected" / "3장 선택".
[[nodiscard]] QString countText(int selected, int total);
// The question before moving `count` pages to the Trash, and its message.
[[nodiscard]] QString trashQuestion(int count);
[[nodiscard]] QString trashNote(int count);
// The time under a thumbnail: "14-05-09" and "14-05-09-2" both read 14:05:09.
[[nodiscard]] QString caption(const QString& fileBaseName);

// The pop-up's day header of a bundle date, in the user's locale.
[[nodiscard]] QString dayTitle(const QDateTime& date);
// The pop-up's entry of a bundle: three spaces, the time, two spaces, "(n)".
[[nodiscard]] QString bundleTitle(const QDateTime& date, int pageCount);
// The entry of a day's own bundle (a folder named "yyyy-MM-dd"), which takes
// pages all day: named by its day ("Jan 2" / "1월 2일") instead of a time.
[[nodiscard]] QString dayBundleTitle(const QDate& day, int pageCount);
// The day of a day's own bundle, from its folder's name; nothing for a bundle
// the user started.
[[nodiscard]] std::optional<QDate> dayOfBundle(const QString& url);

// One entry of the bundle pop-up: a day header (no url) or a bundle.
struct PopupEntry {
    QString title;
    QString url; // empty for a day header
    QDateTime date;
};
struct Bundle {
    QString url;
    QDateTime date;
    int pageCount = 0;
};
// The pop-up's entries for bundles listed newest first: a header before the
// first bundle of each day.
[[nodiscard]] std::vector<PopupEntry> popupEntries(const std::vector<Bundle>& bundles);
// The entry to select after a refresh: the one with the remembered url, else
// the first bundle of `today`, else none.
[[nodiscard]] std::optional<int> chosenEntry(
    const std::vector<PopupEntry>& entries, const QString& remembered, const QDate& today);

// The pages that export and print use: the selected ones, or all when none is,
// oldest first (`pages` is newest first, `selected` parallel to it).
[[nodiscard]] QStringList pagesForOutput(const QStringList& pages, const std::vector<bool>& selected);
// "Quillmere " + the pop-up title trimmed + ".pdf", every ":" made "-".
[[nodiscard]] QString exportName(const QString& popupTitle);

} // namespace imagesLayout
