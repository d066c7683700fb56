// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small movies made by ffmpeg for the player's tests and the demonstration:
// the test pattern with a 440 Hz tone, files that look like movies but cannot
// be played, and answering the movie file dialog as a user does.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

// An H.264 + AAC MP4 of `seconds` at `size` (320x240 unless given) and `rate` frames a
// second; false when ffmpeg failed.
inline bool makeTestMovie(const QString& path, double seconds, QSize size = { 320, 240 }, int rate = 25)
{
    const QString duration = QString::number(seconds);
    const QString picture = QStringLiteral("testsrc=size=%1x%2:rate=%3:duration=%4")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(rate)
                                .arg(duration);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
        { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
            "sine=frequency=440:duration=" + duration, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", "-movflags", "+faststart", path });
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0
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

// `source` with its video stream's codec renamed to one no decoder knows: a movie that needs a
// codec this machine does not have.
inline bool unknownCodecCopy(const QString& source, const QString& path)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    if (!bytes.contains("avc1"))
        return false;
    return writeFile(path, bytes.replace("avc1", "zzzz"));
}

// Answers the movie dialog that is about to open: `seen` runs first with the dialog on screen,
// then `file` is typed into the dialog's name field followed by Return, or the dialog is
// cancelled when `file` is empty.
inline void answerMovieDialog(const QString& file, const std::function<void(QFileDialog&)>& seen = {})
{
    QTimer::singleShot(50, [file, seen] {
        QFileDialog* dialog = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->objectName() == "movieDialog")
                dialog = qobject_cast<QFileDialog*>(window);
        }
        if (!dialog) {
            answerMovieDialog(file, seen);
            return;
        }
        if (seen)
            seen(*dialog);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (file.isEmpty() || !name) {
            dialog->reject();
            return;
        }
        name->setText(file);
        QTest::keyClick(name, Qt::Key_Return);
    });
}
