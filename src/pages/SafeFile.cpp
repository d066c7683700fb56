// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/SafeFile.h"

#include "formats/FileNames.h"
#include "formats/LocalFiles.h"
#include "formats/TemporaryFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 chunkSize = 256 * 1024;

// write(2) until everything is written; false on any error (ENOSPC, EIO, ...).
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        // One call asks for at most 1 GiB and may write less than asked, so the loop advances by
        // what was really written.
        const ssize_t written = ::write(fd, data, size_t(std::min(size, qint64(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The names of temporary files that earlier versions wrote: "." + name + ".tmp-" + eight letters or digits.
bool isEarlierTemporaryName(const QByteArray& name)
{
    static const QByteArray marker = ".tmp-";
    const qsizetype at = name.size() - 8 - marker.size();
    if (at < 2 || !name.startsWith('.') || !QByteArrayView(name).sliced(at).startsWith(marker))
        return false;
    for (const char c : QByteArrayView(name).sliced(at + marker.size())) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // Cleared so that a second call cannot close a descriptor number that has since been reused.
    fd = -1;
}

} // namespace

namespace SafeFile {

// The temporary file as a device: writes are gathered in chunks and the first
// failure is remembered, so a writer that ignores write() results (the PDF
// engine) still cannot make a short file look complete.
class Device : public QIODevice {
public:
    explicit Device(int fd)
        : m_fd(fd)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    ~Device() override { closeQuietly(m_fd); }

    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }

    // Flush, fsync, size on disk, close: true only when all of it worked.
    bool finish()
    {
        bool done = flushBuffer() && ::fsync(m_fd) == 0;
        struct stat status { };
        done = done && ::fstat(m_fd, &status) == 0 && status.st_size == m_written;
        // Taken out of the member first, so the destructor does not close it again.
        const int fd = m_fd;
        m_fd = -1;
        QIODevice::close();
        // close() stands before done so that it runs even when an earlier step failed.
        return ::close(fd) == 0 && done;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_failed)
            return -1;
        // Success here only means the bytes were accepted; a disk error may first show in a later
        // write or in finish().
        m_buffer.append(data, size);
        if (m_buffer.size() >= chunkSize && !flushBuffer())
            return -1;
        return size;
    }

private:
    bool flushBuffer()
    {
        if (m_failed)
            return false;
        if (!writeAll(m_fd, m_buffer.constData(), m_buffer.size())) {
            // Stays set for good: part of the buffer may be on disk already, so a retry would
            // repeat bytes.
            m_failed = true;
            return false;
        }
        m_written += m_buffer.size();
        m_buffer.clear();
        return true;
    }

    int m_fd;
    QByteArray m_buffer;
    qint64 m_written = 0;
    bool m_failed = false;
};

Pending::Pending(const QString& path)
    : m_path(path)
{
    const QFileInfo info(path);
    m_folder = ::open(FileNames::bytes(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return;
    const int fd = TemporaryFiles::create(m_folder, info.fileName(), 0666, &m_temporaryName);
    if (fd < 0)
        return;
    // The lock outlives the device's descriptor: a sweep of leftovers keeps off until the rename.
    m_lock = FileLock::keep(fd);
    m_device = std::make_unique<Device>(fd);
}

Pending::~Pending()
{
    discard();
    closeQuietly(m_folder);
}

void Pending::discard()
{
    m_device.reset();
    if (!m_temporaryName.isEmpty() && m_folder >= 0)
        ::unlinkat(m_folder, m_temporaryName.constData(), 0);
    m_temporaryName.clear();
    m_lock = {};
}

bool Pending::ok() const
{
    return m_device && !m_device->failed();
}

bool Pending::write(const QByteArray& data)
{
    return ok() && m_device->write(data) == data.size();
}

QIODevice* Pending::device()
{
    return m_device.get();
}

bool Pending::finish()
{
    // A repeated call before commit() answers true without syncing again.
    if (!ok() || m_finished)
        return ok() && m_finished;
    m_finished = m_device->finish();
    if (!m_finished)
        discard();
    return m_finished;
}

bool Pending::commit()
{
    if (!m_finished || m_temporaryName.isEmpty())
        return false;
    const QByteArray name = FileNames::bytes(QFileInfo(m_path).fileName());
    if (::renameat(m_folder, m_temporaryName.constData(), m_folder, name.constData()) != 0) {
        discard();
        return false;
    }
    m_temporaryName.clear();
    m_device.reset();
    m_lock = {};
    return ::fsync(m_folder) == 0;
}

bool write(const QString& path, const QByteArray& data)
{
    Pending file(path);
    return file.write(data) && file.finish() && file.commit();
}

std::optional<QByteArray> read(const QString& path, qint64 maxBytes)
{
    int fd = LocalFiles::openRegular(path, maxBytes);
    if (fd < 0)
        return std::nullopt;
    struct stat status { };
    std::optional<QByteArray> result;
    if (::fstat(fd, &status) == 0) {
        QByteArray data(qsizetype(status.st_size), Qt::Uninitialized);
        qint64 filled = 0;
        // A file that grows meanwhile is read up to the size it had.
        while (filled < data.size()) {
            const ssize_t got = ::read(fd, data.data() + filled, size_t(data.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += got;
        }
        if (filled == data.size())
            result = std::move(data);
    }
    closeQuietly(fd);
    return result;
}

bool isTemporaryName(const QByteArray& name)
{
    return TemporaryFiles::isName(name) || isEarlierTemporaryName(name);
}

bool taken(const QString& path)
{
    struct stat status { };
    return ::lstat(FileNames::bytes(path).constData(), &status) == 0;
}

Move moveWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0)
        return errno == EEXIST ? Move::taken : Move::failed;
    int fd = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    closeQuietly(fd);
    return synced ? Move::moved : Move::failed;
}

bool makeFolders(const QString& path)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (LocalFiles::kind(folder) == LocalFiles::Kind::folder)
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent == folder || !makeFolders(parent))
        return false;
    if (::mkdir(FileNames::bytes(folder).constData(), 0777) != 0 && errno != EEXIST)
        return false;
    if (LocalFiles::kind(folder) != LocalFiles::Kind::folder)
        return false;
    int fd = ::open(FileNames::bytes(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    closeQuietly(fd);
    return synced;
}

} // namespace SafeFile
