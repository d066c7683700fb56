// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The value rules of a screen recording: how many pixels a part records,
// which root pixels those are, how the sound keeps time with the picture,
// the running time shown on the toolbar and the names of the files.
//
// Regions given to the recorder are in the display's own points with the
// origin at its top-left corner; the controller converts from the y-up
// points the area picker gives.

#include "platform/SoundCapture.h"

#include <QDateTime>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace RecordingPlan {

// Our floating windows above this level (the overlays' level) stay out of a recording.
inline constexpr int levelLimit = 3;
// At most 30 pictures a second, and one a second even when nothing changes.
inline constexpr int frameIntervalMs = 33;
inline constexpr int longestFrameGapMs = 1000;
// A still screen's last picture goes to the encoder again this often: the
// encoder holds a dozen pictures back for its look-ahead, and gives them to
// the file only as later ones come (a killed part keeps what reached it).
inline constexpr int repeatAfterMs = 50;
// How far the sound may run ahead of or behind the picture's clock: above
// the jitter of the sound server's latencies (a few milliseconds), well
// below what a viewer sees.
inline constexpr qint64 soundToleranceFrames = 48000 * 10 / 1000;

// Whole display: points x scale, each truncated. A region: its size x scale,
// truncated and raised to 2. Odd sizes stay odd: the file keeps every pixel.
[[nodiscard]] QSize pictureSize(QSizeF displayPoints, double scale, const std::optional<QRectF>& region);

// The root pixels recorded on a display that shows `output`: the whole
// output, or the region (its top-left truncated to pixels) kept inside it.
[[nodiscard]] QRect recordedArea(const QRect& output, double scale, const std::optional<QRectF>& region);

// A region in a screen's y-up points as the recorder wants it: origin at the
// screen's top-left corner.
[[nodiscard]] QRectF fromBottomLeft(const QRectF& region, double screenHeight);

// What to do with a block of `frames` sound samples that arrived when the
// picture's clock read `clockFrames` (in samples), after `written` samples:
// silence to write before it, or samples of its start to drop, so that the
// sound never drifts further than the tolerance from the picture.
struct SoundFix {
    qint64 silence = 0;
    qint64 drop = 0;
    bool operator==(const SoundFix&) const = default;
};
[[nodiscard]] SoundFix soundFix(
    qint64 clockFrames, qint64 written, qint64 frames, qint64 tolerance = soundToleranceFrames);

// "01:05", "100:00"; paused: "Paused 01:05" / "정지 01:05".
[[nodiscard]] QString runningTime(double seconds, bool paused);

// The toast when sounds of a running part stopped: which, and that the rest of the part goes on without.
[[nodiscard]] QString lostSoundText(const LostSounds& lost);

// "Quillmere 2025-03-01 14-05-09.mp4" for a recording started then (local time).
[[nodiscard]] QString finalName(const QDateTime& start);
// ".Quillmere 2025-03-01 14-05-09-part1.mp4": part `number` (from 1), hidden.
[[nodiscard]] QString partName(const QString& finalName, int number);
// Where a taken name moves on to: `finalName` itself for 1, then
// "Quillmere 2025-03-01 14-05-09-2.mp4" and so on.
[[nodiscard]] QString numberedName(const QString& finalName, int number);
// ".Quillmere 2025-03-01 14-05-09-joining.mp4" (then "-joining2.mp4" …): the
// joined parts, hidden, until the whole file is written.
[[nodiscard]] QString joiningName(const QString& finalName, int number);

// What the name of a part's file tells: the final name of its recording and
// the part's number. Nothing for any other name.
struct PartName {
    QString finalName;
    int number = 0;
    bool operator==(const PartName&) const = default;
};
[[nodiscard]] std::optional<PartName> parsePartName(const QString& fileName);
// The final name of the recording whose join left the hidden
// ".Quillmere 2025-03-01 14-05-09-joining.mp4" (or "-joining2.mp4" …) behind;
// nothing for other names.
[[nodiscard]] std::optional<QString> parseJoiningName(const QString& fileName);

// The first of numberedName's names that `taken` says is free.
[[nodiscard]] QString freeName(const QString& finalName, const std::function<bool(const QString&)>& taken);

} // namespace RecordingPlan
