/*
 * Asks for a movie in a file dialog and hands the chosen path to the player window. The recordings
 * folder is made first so that the dialog can start in it, and an empty path from a cancelled
 * dialog ends the command without opening a player.
 */
#include "player/OpenVideo.h"

#include "player/PlayerWindowController.h"
#include "shell/Language.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

QString recordingsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)).filePath("Quillmere");
}

bool makeRecordingsFolder()
{
    return QDir().mkpath(recordingsFolder());
}

QString chooseMovie(QWidget* parent, const QString& startFolder)
{
    QFileDialog dialog(parent, localized("동영상 열기", "Open video"), startFolder);
    dialog.setObjectName("movieDialog");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Each ending is listed in both cases because name patterns may be matched case-sensitively.
    dialog.setNameFilter(
        localized("동영상", "Movies") + " (*.mp4 *.mov *.mkv *.webm *.m4v *.MP4 *.MOV *.MKV *.WEBM *.M4V)");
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
