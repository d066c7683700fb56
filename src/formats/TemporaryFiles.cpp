// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/TemporaryFiles.h"

#include "formats/FileNames.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

const QByteArray marker = QByteArrayLiteral(".quillmere-");
constexpr int suffixLength = 8;
constexpr char suffixLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

bool isSuffix(QByteArrayView text)
{
    if (text.size() != suffixLength)
        return false;
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class LockResult { locked, busy, notAFile };

// Opens `name` in `folder` (AT_FDCWD for a path) without following a link and
// without opening anything but a regular file, and tries to lock it.
LockResult lockRegular(int folder, const char* name, int* fd)
{
    struct stat named { };
    // Looked at before opening: opening a device node can have effects of its own.
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
        return LockResult::notAFile;
    const int opened = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status { };
    if (opened < 0 || ::fstat(opened, &status) != 0 || !sameFile(status, named)) {
        if (opened >= 0)
            ::close(opened);
        return LockResult::notAFile;
    }
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        ::close(opened);
        return LockResult::busy;
    }
    *fd = opened;
    return LockResult::locked;
}

} // namespace

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileLock FileLock::tryLock(const QString& path)
{
    return waitFor(path, 0);
}

FileLock FileLock::waitFor(const QString& path, int timeoutMs)
{
    const QByteArray name = FileNames::bytes(path);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        int fd = -1;
        const LockResult result = lockRegular(AT_FDCWD, name.constData(), &fd);
        if (result == LockResult::locked)
            return FileLock(fd);
        if (result == LockResult::notAFile || waited.elapsed() >= timeoutMs)
            return {};
        QThread::msleep(20);
    }
}

FileLock FileLock::keep(int fd)
{
    return FileLock(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
}

namespace TemporaryFiles {

QByteArray nameFor(const QString& targetName)
{
    QByteArray suffix(suffixLength, 'x');
    for (char& c : suffix)
        c = suffixLetters[QRandomGenerator::global()->bounded(int(sizeof suffixLetters - 1))];
    return "." + FileNames::bytes(targetName) + marker + suffix;
}

bool isNameFor(const QByteArray& entry, const QByteArray& targetName)
{
    const QByteArray start = "." + targetName + marker;
    return !targetName.isEmpty() && entry.startsWith(start) && isSuffix(QByteArrayView(entry).sliced(start.size()));
}

bool isName(const QByteArray& entry)
{
    const qsizetype at = entry.size() - suffixLength - marker.size();
    // A dot, at least one character of the target's name, the marker, the suffix.
    return at >= 2 && entry.startsWith('.') && QByteArrayView(entry).sliced(at).startsWith(marker)
        && isSuffix(QByteArrayView(entry).sliced(at + marker.size()));
}

int create(int folder, const QString& targetName, mode_t mode, QByteArray* name)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray candidate = nameFor(targetName);
        // O_EXCL with O_NOFOLLOW: never a file or a symlink that is already there.
        const int fd
            = ::openat(folder, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // A sweep that found the new file before its lock removes it: take another name.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        *name = candidate;
        return fd;
    }
    return -1;
}

int removeLeftovers(const QString& folder, const std::function<bool(const QByteArray& name)>& matches)
{
    const int folderFd = ::open(FileNames::bytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    // The listing takes a descriptor of its own; the folder's stays for the removals.
    const int listingFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
    if (!listing && listingFd >= 0)
        ::close(listingFd);
    std::vector<QByteArray> names;
    while (listing) {
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        if (matches(QByteArray(entry->d_name)))
            names.emplace_back(entry->d_name);
    }
    if (listing)
        ::closedir(listing);
    int removed = 0;
    for (const QByteArray& name : names) {
        int fd = -1;
        if (lockRegular(folderFd, name.constData(), &fd) != LockResult::locked)
            continue;
        struct stat locked { };
        struct stat named { };
        // Only ours, and only while the name still leads to the file that is locked.
        const bool leftover = ::fstat(fd, &locked) == 0 && locked.st_uid == ::geteuid()
            && ::fstatat(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, locked);
        if (leftover && ::unlinkat(folderFd, name.constData(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::close(folderFd);
    return removed;
}

} // namespace TemporaryFiles
