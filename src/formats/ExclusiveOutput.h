// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A new file for FFmpeg to write a recording into, made as a file of our own:
// created exclusively without following a link (O_CREAT|O_EXCL|O_NOFOLLOW),
// then written, read back and sought through its descriptor only, so nothing
// planted at the name is ever written through and the first write that does
// not land (a full disk) is seen at once.

#include <QByteArray>
#include <QString>

#include <memory>

extern "C" {
struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
}

class ExclusiveOutput {
public:
    // Null with `error` set to the errno (EEXIST when something, a symlink
    // included, is at the name already).
    [[nodiscard]] static std::unique_ptr<ExclusiveOutput> create(const QString& path, int* error);
    ~ExclusiveOutput();
    ExclusiveOutput(const ExclusiveOutput&) = delete;
    ExclusiveOutput& operator=(const ExclusiveOutput&) = delete;

    // Lets `format` write through this file (and read it back, as moving the
    // index to the front does); the context must be freed before this object.
    void attach(AVFormatContext* format);

    // The errno of the first write, seek or sync that failed; 0 while all worked.
    [[nodiscard]] int error() const { return m_error; }
    // Flushes FFmpeg's buffer, syncs and closes the file: true when all of it
    // and every write before it worked.
    [[nodiscard]] bool finish();
    // After a failure: cuts the file after its last whole fragment (each
    // movie fragment and its media data complete, the file's header before
    // them), so it plays up to there. False when no fragment is whole.
    [[nodiscard]] bool keepWholeFragments();
    // Removes the file this object made.
    void remove();

private:
    ExclusiveOutput(int fd, QByteArray path);
    static int writePacket(void* opaque, uint8_t* data, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    static int openForReading(
        AVFormatContext* format, AVIOContext** io, const char* url, int flags, AVDictionary** options);
    static int closeReader(AVFormatContext* format, AVIOContext* io);
    bool fail(int error);

    int m_fd;
    QByteArray m_path;
    AVIOContext* m_io = nullptr;
    int m_error = 0;
};
