// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The saved pages: "Quillmere" under the user's Pictures folder, one folder
// ("bundle") per day or per bundle the user started, each page a PNG named by
// the time it was saved, with its clean base image and its JSON record in the
// bundle's hidden ".Quillmere-data" folder.
//
// Every answer is read from the file system when asked; nothing is cached.
// Paths are absolute local paths. No operation shows a message: failures are
// empty results, and the caller tells the user.

#include "model/MemoItem.h"
#include "pages/MemoBundle.h"

#include <QDateTime>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A page read back for editing.
struct LoadedPage {
    QImage base; // the clean screen, or the page itself when it has no record
    std::vector<MemoItem> items; // editable notes; empty without a record
    QSizeF pointSize; // page size in points
};

namespace PageStore {

inline const QString changedNotification = QStringLiteral("QuillmerePagesChanged");
inline const QString dataFolderName = QStringLiteral(".Quillmere-data");

// Emits PagesNotifier::instance()->pagesChanged().
void postChanged();

// <Pictures>/Quillmere; not created here.
[[nodiscard]] QString root();

// The folder a page saved now goes into: the bundle named in "bundle.current"
// when that name begins with today's date and is one plain folder name (no
// "/", no ".."), else today's "yyyy-MM-dd" folder.
// Not created here.
[[nodiscard]] QString currentBundle();
[[nodiscard]] QString currentBundle(const QDateTime& now);
// Pages saved later today open a new bundle named "yyyy-MM-dd HH-mm-ss".
void startNewBundle();
void startNewBundle(const QDateTime& now);

// All bundles holding at least one page, newest page first (stable for ties).
[[nodiscard]] std::vector<MemoBundle> bundles();
// The png/jpg/jpeg files of a folder (case-insensitive, hidden ones skipped),
// by file name descending in code-point order; empty when it cannot be listed.
[[nodiscard]] QStringList pages(const QString& folder);

[[nodiscard]] QString baseFile(const QString& page);
[[nodiscard]] QString recordFile(const QString& page);
// "HH-mm-ss.png", or "HH-mm-ss-2.png", "-3", ... when taken (by anything,
// a symlink too).
[[nodiscard]] QString nextFile(const QString& folder);
[[nodiscard]] QString nextFile(const QString& folder, const QDateTime& now);

// Makes the folder with the missing ones above it; true when it exists and
// really lies in the store (the root or below it): a folder, or a symlink on
// the way, that leads out of the store is refused, so no save writes there.
[[nodiscard]] bool makeStoreFolder(const QString& folder);

// Removes the temporary files that interrupted saves left in the store's
// folders: the root, its bundles and their data folders (never a symlinked
// bundle), sparing those a save in progress holds. Answers how many went.
int removeLeftovers();

// Moves the pages and their companions to the Trash, then every bundle left
// without pages; posts the change once, whatever happened.
void trash(const QStringList& pages);
// One PDF page per image that loads, each the image's pixel size in points;
// false, and no file, when none loads or the file could not be written.
[[nodiscard]] bool pdf(const QStringList& images, const QString& destination);

// The page's picture scaled down to fit `box` pixels, keeping its aspect
// (never enlarged), decoded at that size; safe to call from any thread.
// Nothing when the file cannot be read as an image.
[[nodiscard]] std::optional<QImage> thumbnail(const QString& page, QSize box);
[[nodiscard]] QSize thumbnailSize(QSize image, QSize box);

// The base with the notes drawn on it. Notes are scaled from points to pixels
// (base pixels / page points on each axis); with a page size of 0 they are
// drawn in pixels. Nothing for an empty base.
[[nodiscard]] std::optional<QImage> compose(const QImage& base, const std::vector<MemoItem>& items, QSizeF pointSize);
[[nodiscard]] std::optional<QByteArray> pngData(const QImage& image);

// Why files could not be written into a folder.
enum class WriteFailure {
    readOnly, // the folder, or the nearest one above it that exists, may not be written
    diskFull, // less room (or no inode) left than the files need
    other, // anything else: a file in the way, a link out of the store, an I/O error
};
// Why writing `bytes` into `folder` (made where missing) fails, judged from
// the nearest folder on its way that exists.
[[nodiscard]] WriteFailure writeFailure(const QString& folder, qint64 bytes);

// A new page in the current bundle: page, base image and record. Answers the
// page's path, or nothing when the page itself could not be written. Does not
// post the change; the caller does after a successful write.
// When it fails and `why` is given, `why` says what the file system told.
[[nodiscard]] std::optional<QString> write(
    const QImage& base, const std::vector<MemoItem>& items, QSizeF pointSize, WriteFailure* why = nullptr);
// Replaces an edited page and its record; an existing base image is kept.
// Posts the change on success.
[[nodiscard]] bool overwrite(
    const QString& page, const QImage& base, const std::vector<MemoItem>& items, QSizeF pointSize);
// A picture of the store (page, base), read only from a regular file of at
// most maxImageBytes; a null image otherwise (a FIFO, a device, too large).
inline constexpr qint64 maxImageBytes = 256 * 1024 * 1024;
[[nodiscard]] QImage readImage(const QString& path);

// The record's base and items, else the page picture itself with no items and
// a size of its pixels / the main screen's scale (2 without a screen). A
// record beyond PageRecord's limits, or with notes that would cover the page
// more than 16 times over, counts as unreadable.
[[nodiscard]] std::optional<LoadedPage> load(const QString& page);
[[nodiscard]] std::optional<LoadedPage> load(const QString& page, double screenScale);

} // namespace PageStore
