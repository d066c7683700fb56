// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file system reached by the exact bytes of each name (FileNames), so a
// file whose name is not UTF-8 is listed, read and removed like any other.
// Kinds and dates follow symlinks, as a file manager shows them.

#include <QDateTime>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace LocalFiles {

enum class Kind { missing, file, folder, other };

struct Entry {
    QString name;
    Kind kind = Kind::missing; // a dangling symlink is missing
};

// Every entry of the folder but "." and "..", hidden ones too, in the order
// the file system gives; empty when the folder cannot be listed.
[[nodiscard]] std::vector<Entry> list(const QString& folder);

[[nodiscard]] Kind kind(const QString& path);
// The last modification, in local time; nothing when it cannot be read.
[[nodiscard]] std::optional<QDateTime> modified(const QString& path);

// A regular file of at most `maxBytes`, opened for reading: -1 for anything
// else (a FIFO, a device, a folder, a larger file), which is never opened, so
// opening never blocks and has no effect of its own. The caller closes it.
[[nodiscard]] int openRegular(const QString& path, qint64 maxBytes);
// The same file as a device for Qt's readers; null where openRegular fails.
[[nodiscard]] std::unique_ptr<QFile> openForReading(const QString& path, qint64 maxBytes);

// Removes a file (a symlink itself, not what it points to).
bool remove(const QString& path);
// The absolute path with every symlink resolved; empty when it does not exist.
[[nodiscard]] QString canonical(const QString& path);

} // namespace LocalFiles
