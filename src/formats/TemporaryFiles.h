// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hidden temporary files beside the file they are to become, and what a crash
// leaves of them.
//
// A temporary file is named "." + the target's name + ".quillmere-" + eight
// letters or digits, in the target's folder. Whoever works on such a file (or
// on a recording's part) holds an advisory lock (flock) on it for as long as
// it does; the kernel drops the lock when the process dies, so a file of our
// naming that nobody holds locked is a leftover and may go.

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

// An exclusive flock held for as long as the object lives.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Locks the regular file at `path` (a link is never followed) unless
    // someone holds a lock on it; not held otherwise.
    [[nodiscard]] static FileLock tryLock(const QString& path);
    // The same, waiting up to `timeoutMs` for another holder to let go.
    [[nodiscard]] static FileLock waitFor(const QString& path, int timeoutMs);
    // Keeps the lock that `fd` holds, whatever becomes of `fd` afterwards.
    [[nodiscard]] static FileLock keep(int fd);

    [[nodiscard]] bool held() const { return m_fd >= 0; }

private:
    explicit FileLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};

namespace TemporaryFiles {

// A fresh temporary name for a file named `targetName`.
[[nodiscard]] QByteArray nameFor(const QString& targetName);
// Whether `entry` is a temporary name that nameFor(`targetName`) could give.
[[nodiscard]] bool isNameFor(const QByteArray& entry, const QByteArray& targetName);
// Whether `entry` is a temporary name for any target.
[[nodiscard]] bool isName(const QByteArray& entry);

// Creates a new temporary file for `targetName` in the open folder `folder`
// (never through a link, never one that exists), open for writing and locked
// until its descriptor (and every copy of it) is closed. -1 on failure;
// `name` receives the file's name in the folder.
[[nodiscard]] int create(int folder, const QString& targetName, mode_t mode, QByteArray* name);

// Removes the leftovers among the entries of `folder` whose names `matches`
// accepts: regular files only (a link is never followed, a folder never
// entered) owned by this user, and none that anyone holds locked. Answers how
// many were removed.
int removeLeftovers(const QString& folder, const std::function<bool(const QByteArray& name)>& matches);

} // namespace TemporaryFiles
