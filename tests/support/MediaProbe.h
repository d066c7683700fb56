#pragma once
// MP4 files read with independent tools: ffprobe for the streams and the
// length, ffmpeg for a picture at a time and the loudness of a stretch.

#include <QImage>
#include <QString>
#include <QStringList>

namespace MediaProbe {

// Codec names of the file's streams in order ("h264", "aac"); empty when unreadable.
[[nodiscard]] QStringList codecs(const QString& file);
// The container's length in seconds; negative when unreadable.
[[nodiscard]] double duration(const QString& file);
// The first video stream's size.
[[nodiscard]] QSize videoSize(const QString& file);
// The picture shown at `seconds`; null when there is none.
[[nodiscard]] QImage frameAt(const QString& file, double seconds);
// Mean loudness in dB of the sound from `from` for `length` seconds (-91 is silence); nothing readable gives -200.
[[nodiscard]] double meanVolume(const QString& file, double from, double length);

} // namespace MediaProbe
