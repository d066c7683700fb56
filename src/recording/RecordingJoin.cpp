// Joining the parts of a stopped recording into its one MP4 file.

#include "recording/RecordingController.h"

#include "formats/TemporaryFiles.h"
#include "memo/MemoMessages.h"
#include "platform/Workspace.h"
#include "shell/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <thread>

namespace {

// How long a join waits for a part's recorder to finish writing it.
constexpr int partCloseWaitMs = 30000;

} // namespace

void RecordingController::joinParts()
{
    if (!m_finalFile) {
        reset();
        return;
    }
    const QString finalFile = *m_finalFile;
    std::vector<QString> parts;
    std::copy_if(m_segments.begin(), m_segments.end(), std::back_inserter(parts),
        [](const QString& part) { return QFile::exists(part); });
    if (parts.empty()) {
        reset();
        return;
    }
    if (parts.size() == 1) {
        const bool moved = QFile::rename(parts.front(), finalFile);
        joined(finalFile, {}, moved);
        return;
    }
    // Copying the streams takes about as long as copying the files: off the main thread.
    const QPointer<RecordingController> self(this);
    std::thread([self, join = m_services.join, parts, finalFile] {
        // A part whose recorder outlived its grace period is still being closed: the join waits for it.
        std::vector<FileLock> closed;
        for (const QString& part : parts)
            closed.push_back(FileLock::waitFor(part, partCloseWaitMs));
        const bool ok = join(parts, finalFile);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, parts, finalFile, ok] {
                if (self)
                    self->joined(finalFile, parts, ok);
            },
            Qt::QueuedConnection);
    }).detach();
}

void RecordingController::joined(const QString& finalFile, const std::vector<QString>& parts, bool ok)
{
    if (ok) {
        for (const QString& part : parts)
            QFile::remove(part);
    }
    // The toolbar is idle before the message shows.
    reset();
    if (!ok) {
        showJoinFailure();
        return;
    }
    m_messages.showToast(localized("동영상을 저장했어요", "Video saved"));
    m_workspace.revealFile(finalFile);
}

QString RecordingController::shownFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)).dirName() + "/Quillmere";
}

void RecordingController::showJoinFailure()
{
    m_messages.showAlert(localized("동영상을 합치지 못했어요", "Could not join the video"),
        localized("녹화한 조각은 %1 폴더에 숨김 파일로 남아 있어요.", "The recorded parts are kept (hidden) in %1.")
            .arg(shownFolder()),
        { localized("확인", "OK") });
}
