#include "support/MediaProbe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString run(const QString& program, const QStringList& arguments, bool errorOutput = false)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(errorOutput ? process.readAllStandardError() : process.readAllStandardOutput());
}

} // namespace

namespace MediaProbe {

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

QImage frameAt(const QString& file, double seconds)
{
    QTemporaryDir folder;
    const QString png = folder.filePath("frame.png");
    run("ffmpeg", { "-v", "error", "-ss", QString::number(seconds), "-i", file, "-frames:v", "1", png });
    return QImage(png);
}

double meanVolume(const QString& file, double from, double length)
{
    const QString log = run("ffmpeg",
        { "-v", "info", "-nostats", "-ss", QString::number(from), "-t", QString::number(length), "-i", file, "-vn",
            "-af", "volumedetect", "-f", "null", "-" },
        true);
    const QRegularExpressionMatch match = QRegularExpression("mean_volume: (-?[0-9.]+) dB").match(log);
    return match.hasMatch() ? match.captured(1).toDouble() : -200;
}

} // namespace MediaProbe
