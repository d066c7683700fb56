// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MP4 files for screen recordings, through FFmpeg: writing one part (H.264
// video with a frame rate that may vary, AAC sound) as fragmented MP4, so the
// file stays readable up to its last second when the process dies, and
// joining parts into one file without re-encoding.

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

// How writing a file ended: every byte on disk, or where the first write failed.
enum class WriteOutcome { written, diskFull, failed };

class VideoFileWriter {
public:
    virtual ~VideoFileWriter() = default;

    // An RGB32 picture of the opened size shown from `milliseconds` after the
    // part's start; times must grow.
    virtual void writeFrame(const QImage& frame, qint64 milliseconds) = 0;
    // The last picture written once more, shown from `milliseconds`: a still
    // screen keeps the encoder going, so that what it holds back reaches the
    // file. Nothing before the first picture.
    virtual void repeatFrame(qint64 milliseconds) = 0;
    // Interleaved stereo float samples at 48 kHz, following the ones before
    // (sound starts at the part's start). Ignored for a file without sound.
    virtual void writeSound(const float* samples, int frames) = 0;
    // The part ends `milliseconds` after its start: the last picture stays
    // until then (a still screen sends one a second), so the file lasts as
    // long as the part ran. Before finish().
    virtual void endAt(qint64 milliseconds) = 0;
    // Flushes the encoders, writes the end of the file, syncs and closes it;
    // whether it was written whole. After a failed write the file keeps its
    // whole fragments (it plays up to the last one), or is removed when not
    // one is whole.
    virtual bool finish() = 0;
    // Written while no write has failed; nothing more is written after the first failure.
    [[nodiscard]] virtual WriteOutcome outcome() const = 0;
};

namespace VideoFile {

inline constexpr int soundRate = 48000;
inline constexpr int soundChannels = 2;

// Creates `path` for `size` pixels of video, and sound when `withSound`: a
// new file of its own, never one through a link or over something at that
// name. Any size is kept whole (odd sides with full-resolution colour, as
// 4:2:0 pictures need even ones). Null with `error` set when the file or an
// encoder cannot be made (something at the name already included).
[[nodiscard]] std::unique_ptr<VideoFileWriter> create(const QString& path, QSize size, bool withSound, QString* error);

// Writes the parts one after another into `output` by copying their streams:
// each part starts where the one before ended (by its length as its container
// tells, so the video lasts as long as its parts together), sound and video
// together, the index at the front; the written file is read back. `output` is made as `create` makes its file. A part
// that cannot be read is left out; failed when no part could be read or
// writing failed (then `output` does not exist, unless something else was
// at its name before).
[[nodiscard]] WriteOutcome join(const std::vector<QString>& parts, const QString& output);

// The length of a file's longest stream in seconds; negative when unreadable.
[[nodiscard]] double duration(const QString& path);

// Whether the file reads as MP4 but holds no sample at all, as a part that
// was cut off before its first fragment.
[[nodiscard]] bool holdsNothing(const QString& path);

} // namespace VideoFile
