// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MP4 files read with independent tools: ffprobe for the streams and the
// length, ffmpeg for a picture at a time and the loudness of a stretch.

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace MediaProbe {

// Codec names of the file's streams in order ("h264", "aac"); empty when unreadable.
[[nodiscard]] QStringList codecs(const QString& file);
// What ffmpeg complains about when it decodes the whole file; empty for a
// whole, playable file (a cut one gives "partial file" or the like).
[[nodiscard]] QString decodeErrors(const QString& file);
// The container's length in seconds; negative when unreadable.
[[nodiscard]] double duration(const QString& file);
// The first video stream's size.
[[nodiscard]] QSize videoSize(const QString& file);
// How many pictures the first video stream holds, every one decoded; negative when unreadable.
[[nodiscard]] int videoFrames(const QString& file);
// The picture shown at `seconds`; null when there is none.
[[nodiscard]] QImage frameAt(const QString& file, double seconds);
// The time in the file of its first picture from `from` on that is mostly
// white (average luma above 200); negative when there is none.
[[nodiscard]] double firstWhitePicture(const QString& file, double from = 0);
// The time in the file where its sound from `from` on first turns louder than
// -30 dB, in 5 ms steps; negative when it never does.
[[nodiscard]] double firstLoudSound(const QString& file, double from = 0);
// Every time in the file where its pictures turn mostly white after ones that are not.
[[nodiscard]] std::vector<double> whitePictureOnsets(const QString& file);
// Every time in the file where its sound turns louder than -30 dB after a quieter
// stretch, in 1 ms steps.
[[nodiscard]] std::vector<double> loudSoundOnsets(const QString& file);
// The longest gap between one sound packet's end and the next one's start, in seconds.
[[nodiscard]] double longestSoundGap(const QString& file);
// Mean loudness in dB of the sound from `from` for `length` seconds (-91 is silence); nothing readable gives -200.
[[nodiscard]] double meanVolume(const QString& file, double from, double length);

// Mean loudness in dB of the sound near `hertz` only (a band about 40 Hz wide), as meanVolume.
[[nodiscard]] double toneVolume(const QString& file, int hertz, double from, double length);

} // namespace MediaProbe
