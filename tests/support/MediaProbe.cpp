// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MediaProbe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

QString run(const QString& program, const QStringList& arguments, bool errorOutput = false)
{
    QProcess process;
    process.start(program, arguments);
    // Also false when the program cannot be started. The exit code is not looked at, so callers
    // judge by the output alone.
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(errorOutput ? process.readAllStandardError() : process.readAllStandardOutput());
}

// The lines "time,value" of a filter graph's frames read by ffprobe: each
// frame's time in the file (both sources keep the file's own timestamps) and
// one metadata value the graph set.
std::vector<std::pair<double, double>> frameValues(const QString& graph, const QString& key)
{
    const QString out = run("ffprobe",
        { "-v", "error", "-f", "lavfi", "-i", graph, "-show_entries", "frame=pts_time:frame_tags=" + key, "-of",
            "csv=p=0" });
    std::vector<std::pair<double, double>> values;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(',');
        bool ok = false;
        // A frame without the metadata has no second field; value() then gives an empty string, ok
        // is false and the line is dropped.
        const double value = fields.value(1).toDouble(&ok);
        if (ok)
            values.emplace_back(fields[0].toDouble(), value);
    }
    return values;
}

// A path as the movie sources of a filter graph read it.
QString inGraph(const QString& file)
{
    // A colon separates filter options and is unescaped twice, hence two backslashes; spaces and
    // commas get one.
    return QString(file).replace(":", "\\\\:").replace(" ", "\\ ").replace(",", "\\,");
}

double firstAbove(const std::vector<std::pair<double, double>>& values, double from, double limit)
{
    for (const auto& [time, value] : values) {
        // The limit itself does not count as above it. The time returned is the file's own, not
        // relative to from: a match at 2.5 with from at 2 gives 2.5.
        if (time >= from && value > limit)
            return time;
    }
    return -1;
}

std::vector<double> risesAbove(const std::vector<std::pair<double, double>>& values, double limit)
{
    std::vector<double> times;
    bool above = false;
    for (const auto& [time, value] : values) {
        if (value > limit && !above)
            times.push_back(time);
        above = value > limit;
    }
    return times;
}

QString whiteGraph(const QString& file)
{
    return "movie=" + inGraph(file) + ",signalstats";
}

QString loudnessGraph(const QString& file, int samplesAStep)
{
    return QString("amovie=%1,asetnsamples=%2,astats=metadata=1:reset=1").arg(inGraph(file)).arg(samplesAStep);
}

constexpr double whiteLuma = 200;
constexpr double loudDecibels = -30;

} // namespace

namespace MediaProbe {

QString decodeErrors(const QString& file)
{
    // The pictures keep their own times, in the file's own time base: a variable rate is no
    // complaint of the null output's (on a grid of the guessed rate, two pictures 33 ms apart
    // can fall on one tick of 33.3 ms).
    return run("ffmpeg",
        { "-v", "error", "-nostdin", "-i", file, "-fps_mode", "passthrough", "-enc_time_base", "-1", "-f", "null",
            "-" },
        true)
        .trimmed();
}

double firstWhitePicture(const QString& file, double from)
{
    return firstAbove(frameValues(whiteGraph(file), "lavfi.signalstats.YAVG"), from, whiteLuma);
}

std::vector<double> whitePictureOnsets(const QString& file)
{
    return risesAbove(frameValues(whiteGraph(file), "lavfi.signalstats.YAVG"), whiteLuma);
}

std::vector<double> loudSoundOnsets(const QString& file)
{
    return risesAbove(frameValues(loudnessGraph(file, 48), "lavfi.astats.Overall.RMS_level"), loudDecibels);
}

double firstLoudSound(const QString& file, double from)
{
    return firstAbove(frameValues(loudnessGraph(file, 240), "lavfi.astats.Overall.RMS_level"), from, loudDecibels);
}

QStringList codecs(const QString& file)
{
    const QString out = run("ffprobe", { "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", file });
    return out.split('\n', Qt::SkipEmptyParts);
}

double duration(const QString& file)
{
    bool ok = false;
    const double seconds = run("ffprobe", { "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file })
                               .trimmed()
                               .toDouble(&ok);
    return ok ? seconds : -1;
}

QSize videoSize(const QString& file)
{
    const QStringList parts = run("ffprobe",
        { "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0", file })
                                  .trimmed()
                                  .split(',');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

int videoFrames(const QString& file)
{
    bool ok = false;
    const int frames = run("ffprobe",
        { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
            "csv=p=0", file })
                           .trimmed()
                           .toInt(&ok);
    return ok ? frames : -1;
}

QImage frameAt(const QString& file, double seconds)
{
    QTemporaryDir folder;
    const QString png = folder.filePath("frame.png");
    run("ffmpeg", { "-v", "error", "-ss", QString::number(seconds), "-i", file, "-frames:v", "1", png });
    // The pixels are loaded here, before the temporary folder is deleted on return.
    return QImage(png);
}

double longestSoundGap(const QString& file)
{
    const QString out = run("ffprobe",
        { "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0",
            file });
    double longest = 0;
    double end = -1;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(',');
        const double start = fields.value(0).toDouble();
        // A negative end means no packet yet. Packets at 0 and 0.1 lasting 0.02 each give a gap of
        // 0.08; overlaps leave the result unchanged.
        if (end >= 0)
            longest = std::max(longest, start - end);
        end = start + fields.value(1).toDouble();
    }
    return longest;
}

double meanVolume(const QString& file, double from, double length)
{
    const QString log = run("ffmpeg",
        { "-v", "info", "-nostats", "-ss", QString::number(from), "-t", QString::number(length), "-i", file, "-vn",
            "-af", "volumedetect", "-f", "null", "-" },
        true);
    // volumedetect reports in the log at info level, which goes to standard error, hence the last
    // argument above.
    const QRegularExpressionMatch match = QRegularExpression("mean_volume: (-?[0-9.]+) dB").match(log);
    return match.hasMatch() ? match.captured(1).toDouble() : -200;
}

double toneVolume(const QString& file, int hertz, double from, double length)
{
    // Four narrow band-passes in a row: a tone an octave away is some 60 dB down.
    QStringList filters(4, QString("bandpass=f=%1:width_type=h:w=40").arg(hertz));
    filters << "volumedetect";
    const QString log = run("ffmpeg",
        { "-v", "info", "-nostats", "-ss", QString::number(from), "-t", QString::number(length), "-i", file, "-vn",
            "-af", filters.join(','), "-f", "null", "-" },
        true);
    const QRegularExpressionMatch match = QRegularExpression("mean_volume: (-?[0-9.]+) dB").match(log);
    return match.hasMatch() ? match.captured(1).toDouble() : -200;
}

} // namespace MediaProbe
