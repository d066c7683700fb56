// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/OpenVideo.h"

#include "player/PlayerWindowController.h"
#include "shell/Language.h"

#include <QDir>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStandardPaths>

QString recordingsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)).filePath("Quillmere");
}

bool makeRecordingsFolder()
{
    return QDir().mkpath(recordingsFolder());
}

QStringList movieFilePatterns()
{
    // The desktop's video types (shared-mime-info) name what GStreamer plays:
    // .avi, .ogv, .mpg and .ts as well as MP4 and Matroska.
    static const QRegularExpression plainExtension("^\\*\\.[A-Za-z0-9]+$");
    QStringList patterns;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
        if (!type.name().startsWith("video/"))
            continue;
        for (const QString& pattern : type.globPatterns()) {
            if (plainExtension.match(pattern).hasMatch())
                patterns << pattern.toLower() << pattern.toUpper();
        }
    }
    patterns.removeDuplicates();
    patterns.sort();
    return patterns;
}

QString chooseMovie(QWidget* parent, const QString& startFolder)
{
    QFileDialog dialog(parent, localized("동영상 열기", "Open video"), startFolder);
    dialog.setObjectName("movieDialog");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(localized("동영상", "Movies") + " (" + movieFilePatterns().join(' ') + ")");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void openVideo()
{
    // A folder that cannot be made leaves the dialog where it starts by itself.
    makeRecordingsFolder();
    const QString file = chooseMovie(nullptr, recordingsFolder());
    if (!file.isEmpty())
        PlayerWindowController::show(file);
}
