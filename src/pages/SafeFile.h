// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files that are either written completely or not at all.
//
// A new file is written under a hidden temporary name in its folder (see
// platform/TemporaryFiles: locked while it is written), flushed to disk and
// checked, and only then renamed over its destination; the folder is synced
// after the rename. Every error on the way (a full disk, a failed
// flush or close, a size on disk that differs) is a failure, leaves whatever
// was at the destination intact and removes the temporary file. The rename
// replaces a symlink at the destination instead of writing through it.

#include "formats/TemporaryFiles.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>
#include <optional>

namespace SafeFile {

class Device;

// One file being written; it reaches its destination only through commit().
class Pending {
public:
    explicit Pending(const QString& path);
    ~Pending(); // removes the temporary file unless committed
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    // False when the temporary file could not be made or a write failed.
    [[nodiscard]] bool ok() const;
    bool write(const QByteArray& data);
    // For writers that stream into a device (the PDF writer): open for
    // writing, or null when the temporary file could not be made.
    [[nodiscard]] QIODevice* device();

    // Puts the data on disk: flush, fsync, size check, close. Until commit()
    // the destination is untouched.
    [[nodiscard]] bool finish();
    // Renames the finished file over the destination and syncs the folder.
    [[nodiscard]] bool commit();

    [[nodiscard]] const QString& path() const { return m_path; }

private:
    void discard();

    QString m_path;
    QByteArray m_temporaryName;
    int m_folder = -1;
    FileLock m_lock;
    std::unique_ptr<Device> m_device;
    bool m_finished = false;
};

// Pending + finish + commit for data in memory.
[[nodiscard]] bool write(const QString& path, const QByteArray& data);

// The contents of a regular file of at most `maxBytes` (a symlink to one is
// read too). FIFOs, devices, folders and larger files give nothing, and so
// does anything that cannot be read; opening never blocks.
[[nodiscard]] std::optional<QByteArray> read(const QString& path, qint64 maxBytes);

// Whether a file's name is one a Pending gives its temporary file (also the
// ".tmp-" names of earlier versions), for sweeping what a crash left.
[[nodiscard]] bool isTemporaryName(const QByteArray& name);

// Something is at that name, a symlink (even a dangling one) included.
[[nodiscard]] bool taken(const QString& path);

// Renames `from` to `to` within one file system unless something (a symlink,
// even a dangling one, included) is at `to`: never replaced, never followed.
// The folder of `to` is synced after the move.
enum class Move { moved, taken, failed };
[[nodiscard]] Move moveWithoutReplacing(const QString& from, const QString& to);

// Makes the folder and the missing folders above it, each synced into its
// parent; true when the folder exists at the end (it may be a symlink to one).
[[nodiscard]] bool makeFolders(const QString& path);

} // namespace SafeFile
