// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/LocalFiles.h"

#include "formats/FileNames.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LocalFiles::Kind kindOf(const struct stat& status)
{
    if (S_ISREG(status.st_mode))
        return LocalFiles::Kind::file;
    if (S_ISDIR(status.st_mode))
        return LocalFiles::Kind::folder;
    return LocalFiles::Kind::other;
}

} // namespace

namespace LocalFiles {

std::vector<Entry> list(const QString& folder)
{
    std::vector<Entry> entries;
    const int fd = ::open(FileNames::bytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return entries;
    DIR* directory = ::fdopendir(fd);
    if (!directory) {
        ::close(fd);
        return entries;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat status { };
        const Kind kind = ::fstatat(fd, entry->d_name, &status, 0) == 0 ? kindOf(status) : Kind::missing;
        entries.push_back({ FileNames::text(name), kind });
    }
    ::closedir(directory); // closes fd too
    return entries;
}

Kind kind(const QString& path)
{
    struct stat status { };
    return ::stat(FileNames::bytes(path).constData(), &status) == 0 ? kindOf(status) : Kind::missing;
}

std::optional<QDateTime> modified(const QString& path)
{
    struct stat status { };
    if (::stat(FileNames::bytes(path).constData(), &status) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000);
}

int openRegular(const QString& path, qint64 maxBytes)
{
    const QByteArray name = FileNames::bytes(path);
    struct stat status { };
    // Checked before opening: opening a device node can have effects of its own.
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxBytes)
        return -1;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // And again after: the name may have been replaced in between.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxBytes) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<QFile> openForReading(const QString& path, qint64 maxBytes)
{
    const int fd = openRegular(path, maxBytes);
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

bool remove(const QString& path)
{
    return ::unlink(FileNames::bytes(path).constData()) == 0;
}

QString canonical(const QString& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(FileNames::bytes(path).constData(), resolved))
        return {};
    return FileNames::text(QByteArray(resolved));
}

} // namespace LocalFiles
