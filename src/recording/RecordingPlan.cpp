// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingPlan.h"

#include "shell/Language.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace RecordingPlan {

namespace {

int atLeastTwo(double pixels)
{
    return int(std::max<long long>(2, static_cast<long long>(std::trunc(pixels))));
}

} // namespace

QSize pictureSize(QSizeF displayPoints, double scale, const std::optional<QRectF>& region)
{
    if (!region)
        return QSize(int(std::trunc(displayPoints.width() * scale)), int(std::trunc(displayPoints.height() * scale)));
    return QSize(atLeastTwo(region->width() * scale), atLeastTwo(region->height() * scale));
}

QRect recordedArea(const QRect& output, double scale, const std::optional<QRectF>& region)
{
    if (!region)
        return output;
    const QPoint origin(int(std::trunc(region->x() * scale)), int(std::trunc(region->y() * scale)));
    const QRect wanted(output.topLeft() + origin, pictureSize({}, scale, region));
    const QRect inside = wanted & output;
    if (inside.isEmpty())
        return {};
    // Cut at the display's edge.
    return QRect(inside.topLeft(), QSize(std::max(2, inside.width()), std::max(2, inside.height())));
}

QRectF fromBottomLeft(const QRectF& region, double screenHeight)
{
    // In y-up points bottom(), which is y + height, is the upper edge: y 100 and height 200 on a
    // 1000 high screen give a top of 700.
    return QRectF(region.x(), screenHeight - region.bottom(), region.width(), region.height());
}

SoundFix soundFix(qint64 clockFrames, qint64 written, qint64 frames, qint64 tolerance)
{
    // The clock was read at the block's end. With clock 48000, 480 frames and 45000 written, the
    // block starts at 47520, so 2520 samples of silence are due.
    const qint64 expectedStart = clockFrames - frames;
    const qint64 behind = expectedStart - written;
    if (behind > tolerance)
        return { .silence = behind };
    // Capped at the block's length: a block that lies wholly in the past is dropped entirely,
    // never more than that.
    if (-behind > tolerance)
        return { .drop = std::min(frames, -behind) };
    return {};
}

QString runningTime(double seconds, bool paused)
{
    const auto total = static_cast<long long>(std::trunc(std::max(0.0, seconds)));
    const QString text = QString::asprintf("%02lld:%02lld", total / 60, total % 60);
    return paused ? localized("정지 ", "Paused ") + text : text;
}

QString lostSoundText(const LostSounds& lost)
{
    if (lost.computer && lost.microphone)
        return localized("소리가 멈췄어요: 나머지는 소리 없이 녹화돼요", "The sound stopped: the rest has no sound");
    if (lost.microphone)
        return localized(
            "마이크가 멈췄어요: 나머지는 목소리 없이 녹화돼요", "The microphone stopped: the rest has no voice");
    return localized("컴퓨터 소리가 멈췄어요: 나머지는 컴퓨터 소리 없이 녹화돼요",
        "The computer sound stopped: the rest has no computer sound");
}

QString finalName(const QDateTime& start)
{
    return "Quillmere " + start.toString("yyyy-MM-dd HH-mm-ss") + ".mp4";
}

namespace {

QString withoutExtension(const QString& finalName)
{
    return finalName.endsWith(".mp4") ? finalName.chopped(4) : finalName;
}

} // namespace

QString partName(const QString& finalName, int number)
{
    return "." + withoutExtension(finalName) + "-part" + QString::number(number) + ".mp4";
}

QString numberedName(const QString& finalName, int number)
{
    if (number <= 1)
        return finalName;
    return withoutExtension(finalName) + "-" + QString::number(number) + ".mp4";
}

QString joiningName(const QString& finalName, int number)
{
    return "." + withoutExtension(finalName) + "-joining" + (number <= 1 ? QString() : QString::number(number))
        + ".mp4";
}

std::optional<PartName> parsePartName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(Quillmere .+)-part([1-9][0-9]{0,8})\\.mp4$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return PartName { .finalName = match.captured(1) + ".mp4", .number = match.captured(2).toInt() };
}

std::optional<QString> parseJoiningName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(Quillmere .+)-joining([2-9]|[1-9][0-9]+)?\\.mp4$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1) + ".mp4";
}

QString freeName(const QString& finalName, const std::function<bool(const QString&)>& taken)
{
    for (int number = 1;; ++number) {
        const QString candidate = numberedName(finalName, number);
        if (!taken(candidate))
            return candidate;
    }
}

} // namespace RecordingPlan
