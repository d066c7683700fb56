#pragma once
// Small movies made by ffmpeg for the player's tests: the test pattern with a
// 440 Hz tone, and files that look like movies but cannot be played.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// An H.264 + AAC MP4 of `seconds` at 320x240; false when ffmpeg failed.
inline bool makeTestMovie(const QString& path, double seconds)
{
    const QString duration = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
        { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "testsrc=size=320x240:rate=25:duration=" + duration, "-f", "lavfi", "-i",
            "sine=frequency=440:duration=" + duration, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", "-movflags", "+faststart", path });
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0
        && QFile::exists(path);
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The first `bytes` bytes of `source` under a new name: a download cut short.
inline bool truncatedCopy(const QString& source, const QString& path, qint64 bytes)
{
    QFile file(source);
    return file.open(QIODevice::ReadOnly) && writeFile(path, file.read(bytes));
}
