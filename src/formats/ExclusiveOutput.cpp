// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/ExclusiveOutput.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int bufferSize = 64 * 1024;

AVIOContext* makeContext(void* opaque, bool writable, int (*read)(void*, uint8_t*, int),
    int (*write)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int))
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer)
        return nullptr;
    AVIOContext* io = avio_alloc_context(buffer, bufferSize, writable ? 1 : 0, opaque, read, write, seek);
    if (!io)
        av_free(buffer);
    return io;
}

void freeContext(AVIOContext*& io)
{
    if (!io)
        return;
    av_freep(&io->buffer);
    avio_context_free(&io);
}

int64_t fileSize(int fd)
{
    struct stat status { };
    return ::fstat(fd, &status) == 0 ? int64_t(status.st_size) : -1;
}

// Reads the file back from a position of its own, leaving the writer's where it is.
struct Reader {
    int fd;
    int64_t position = 0;

    static int read(void* opaque, uint8_t* data, int size)
    {
        auto* reader = static_cast<Reader*>(opaque);
        for (;;) {
            const ssize_t got = ::pread(reader->fd, data, size_t(size), reader->position);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return AVERROR(errno);
            if (got == 0)
                return AVERROR_EOF;
            reader->position += got;
            return int(got);
        }
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* reader = static_cast<Reader*>(opaque);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            return fileSize(reader->fd);
        if (whence == SEEK_CUR)
            offset += reader->position;
        else if (whence == SEEK_END)
            offset += fileSize(reader->fd);
        else if (whence != SEEK_SET)
            return AVERROR(EINVAL);
        if (offset < 0)
            return AVERROR(EINVAL);
        reader->position = offset;
        return offset;
    }
};

// The boxes at the top of an MP4 file: what they are and where they end.
struct Box {
    std::array<char, 4> type {};
    int64_t end = 0;
};

std::optional<Box> boxAt(int fd, int64_t offset, int64_t size)
{
    unsigned char header[16];
    if (offset + 8 > size || ::pread(fd, header, 8, offset) != 8)
        return std::nullopt;
    uint64_t length
        = (uint64_t(header[0]) << 24) | (uint64_t(header[1]) << 16) | (uint64_t(header[2]) << 8) | header[3];
    if (length == 1) { // a 64-bit length follows the type
        if (offset + 16 > size || ::pread(fd, header + 8, 8, offset + 8) != 8)
            return std::nullopt;
        length = 0;
        for (int i = 8; i < 16; ++i)
            length = (length << 8) | header[i];
    }
    // A length of 0 (to the end of the file) is what a writer that never came back leaves.
    if (length < 8 || length > uint64_t(size - offset))
        return std::nullopt;
    Box box;
    std::memcpy(box.type.data(), header + 4, 4);
    box.end = offset + int64_t(length);
    return box;
}

bool isType(const Box& box, const char* type)
{
    return std::memcmp(box.type.data(), type, 4) == 0;
}

} // namespace

std::unique_ptr<ExclusiveOutput> ExclusiveOutput::create(const QString& path, int* error)
{
    QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    return std::unique_ptr<ExclusiveOutput>(new ExclusiveOutput(fd, std::move(name)));
}

ExclusiveOutput::ExclusiveOutput(int fd, QByteArray path)
    : m_fd(fd)
    , m_path(std::move(path))
{
}

ExclusiveOutput::~ExclusiveOutput()
{
    freeContext(m_io);
    if (m_fd >= 0)
        ::close(m_fd);
}

void ExclusiveOutput::attach(AVFormatContext* format)
{
    if (!m_io)
        m_io = makeContext(this, true, nullptr, &ExclusiveOutput::writePacket, &ExclusiveOutput::seek);
    if (!m_io) {
        fail(ENOMEM);
        return;
    }
    format->pb = m_io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->opaque = this;
    format->io_open = &ExclusiveOutput::openForReading;
    format->io_close2 = &ExclusiveOutput::closeReader;
}

bool ExclusiveOutput::fail(int error)
{
    if (m_error == 0)
        m_error = error;
    return false;
}

int ExclusiveOutput::writePacket(void* opaque, uint8_t* data, int size)
{
    auto* self = static_cast<ExclusiveOutput*>(opaque);
    // After the first failure nothing more is written: what is on disk stays as it was.
    if (self->m_error)
        return AVERROR(self->m_error);
    int left = size;
    while (left > 0) {
        const ssize_t written = ::write(self->m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            self->fail(written < 0 ? errno : ENOSPC);
            return AVERROR(self->m_error);
        }
        data += written;
        left -= int(written);
    }
    return size;
}

int64_t ExclusiveOutput::seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<ExclusiveOutput*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return fileSize(self->m_fd);
    const off_t position = ::lseek(self->m_fd, off_t(offset), whence);
    if (position < 0) {
        self->fail(errno);
        return AVERROR(errno);
    }
    return position;
}

int ExclusiveOutput::openForReading(AVFormatContext* format, AVIOContext** io, const char*, int flags, AVDictionary**)
{
    // Only the file itself is ever opened again, to be read back.
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM);
    auto* self = static_cast<ExclusiveOutput*>(format->opaque);
    auto* reader = new Reader { self->m_fd };
    *io = makeContext(reader, false, &Reader::read, nullptr, &Reader::seek);
    if (!*io) {
        delete reader;
        return AVERROR(ENOMEM);
    }
    return 0;
}

int ExclusiveOutput::closeReader(AVFormatContext*, AVIOContext* io)
{
    delete static_cast<Reader*>(io->opaque);
    freeContext(io);
    return 0;
}

bool ExclusiveOutput::finish()
{
    if (m_io) {
        avio_flush(m_io);
        if (m_io->error < 0)
            fail(AVUNERROR(m_io->error));
    }
    if (m_fd < 0)
        return fail(EBADF);
    if (m_error == 0 && ::fsync(m_fd) != 0)
        fail(errno);
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        fail(errno);
    return m_error == 0;
}

bool ExclusiveOutput::keepWholeFragments()
{
    if (m_fd < 0)
        return false;
    const int64_t size = fileSize(m_fd);
    int64_t offset = 0;
    int64_t kept = 0;
    bool header = false;
    bool fragment = false; // a whole movie fragment waits for its media data
    while (const std::optional<Box> box = boxAt(m_fd, offset, size)) {
        if (isType(*box, "moov"))
            header = true;
        else if (isType(*box, "moof"))
            fragment = header;
        else if (isType(*box, "mdat") && fragment) {
            kept = box->end;
            fragment = false;
        }
        offset = box->end;
    }
    if (kept == 0)
        return false;
    // A file cut shorter only frees space, so this works on a full disk.
    return ::ftruncate(m_fd, off_t(kept)) == 0 && ::fsync(m_fd) == 0;
}

void ExclusiveOutput::remove()
{
    ::unlink(m_path.constData());
}
