// SPDX-License-Identifier: GPL-3.0-or-later
// Joining the parts of a stopped recording into its one MP4 file.

#include "recording/RecordingController.h"

#include "formats/TemporaryFiles.h"
#include "memo/MemoMessages.h"
#include "pages/SafeFile.h"
#include "platform/Workspace.h"
#include "recording/RecordingPlan.h"
#include "shell/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

// How long a join waits for a part's recorder to finish writing it.
constexpr int partCloseWaitMs = 30000;

// The folder's first name `name(1)`, `name(2)` … that nothing holds yet.
QString firstFree(const QString& folder, const std::function<QString(int)>& name)
{
    for (int number = 1;; ++number) {
        const QString path = QDir(folder).filePath(name(number));
        if (!SafeFile::taken(path))
            return path;
    }
}

// Moves the finished file to the recording's name, or the next free one when
// something (a file, a planted link) holds it: nothing is replaced or followed.
std::optional<QString> place(const QString& from, const QString& finalFile)
{
    const QString folder = QFileInfo(finalFile).absolutePath();
    const QString finalName = QFileInfo(finalFile).fileName();
    for (int number = 1;; ++number) {
        const QString to = QDir(folder).filePath(RecordingPlan::numberedName(finalName, number));
        switch (SafeFile::moveWithoutReplacing(from, to)) {
        case SafeFile::Move::moved:
            return to;
        case SafeFile::Move::failed:
            return std::nullopt;
        case SafeFile::Move::taken:
            break;
        }
    }
}

} // namespace

void RecordingController::joinParts()
{
    if (!m_finalFile) {
        reset();
        finished();
        return;
    }
    const QString finalFile = *m_finalFile;
    std::vector<QString> parts;
    std::copy_if(m_segments.begin(), m_segments.end(), std::back_inserter(parts),
        [](const QString& part) { return QFileInfo::exists(part); });
    if (parts.empty()) {
        joined({}, std::nullopt, WriteOutcome::written);
        return;
    }
    if (parts.size() == 1) {
        const std::optional<QString> placed = place(parts.front(), finalFile);
        joined({}, placed, placed ? WriteOutcome::written : WriteOutcome::failed);
        return;
    }
    // Copying the streams takes about as long as copying the files: off the
    // main thread, into a hidden file that gets the name once it is whole.
    const QPointer<RecordingController> self(this);
    std::thread([self, join = m_services.join, parts, finalFile] {
        // A part whose recorder outlived its grace period is still being closed: the join waits for it.
        std::vector<FileLock> closed;
        for (const QString& part : parts)
            closed.push_back(FileLock::waitFor(part, partCloseWaitMs));
        const QString finalName = QFileInfo(finalFile).fileName();
        const QString joining = firstFree(QFileInfo(finalFile).absolutePath(),
            [&](int number) { return RecordingPlan::joiningName(finalName, number); });
        std::optional<QString> placed;
        const WriteOutcome outcome = join(parts, joining);
        if (outcome == WriteOutcome::written) {
            placed = place(joining, finalFile);
            if (!placed)
                QFile::remove(joining);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, parts, placed, outcome] {
                if (self)
                    self->joined(parts, placed, outcome);
            },
            Qt::QueuedConnection);
    }).detach();
}

void RecordingController::joined(
    const std::vector<QString>& parts, const std::optional<QString>& placed, WriteOutcome outcome)
{
    if (placed) {
        for (const QString& part : parts)
            QFile::remove(part);
    }
    const std::optional<QString> writeFailure = m_writeFailure;
    const QString stoppedAt = RecordingPlan::runningTime(m_stoppedAt, false);
    const bool anything = placed || !parts.empty() || outcome != WriteOutcome::written;
    // The toolbar is idle before the message shows.
    reset();
    const QString stoppedTitle = localized("녹화가 멈췄어요", "Recording stopped");
    const QString joinTitle = localized("동영상을 합치지 못했어요", "Could not join the video");
    if (writeFailure) {
        QString what;
        if (placed)
            what = localized(
                "녹화는 %1에서 멈췄고 %2(으)로 저장했어요.", "The recording stopped at %1 and was saved as %2.")
                       .arg(stoppedAt, QFileInfo(*placed).fileName());
        else if (anything)
            what = localized("녹화는 %1에서 멈췄고, 조각을 합치지 못해 %2 폴더에 숨김 파일로 남겨 두었어요.",
                "The recording stopped at %1; its parts could not be joined and are kept (hidden) in %2.")
                       .arg(stoppedAt, shownFolder());
        else
            what = localized(
                "녹화는 %1에서 멈췄고 저장하지 못했어요.", "The recording stopped at %1 and could not be saved.")
                       .arg(stoppedAt);
        // Those waiting hear it before the alert, which waits for the user.
        answer(m_stopWaiters, { false, stoppedTitle + ": " + *writeFailure + " " + what });
        m_messages.showAlert(stoppedTitle, *writeFailure + " " + what, { localized("확인", "OK") });
    } else if (placed) {
        answer(m_stopWaiters, { true, *placed });
        m_messages.showToast(localized("동영상을 저장했어요", "Video saved"));
        m_workspace.revealFile(*placed);
    } else if (anything) {
        answer(m_stopWaiters, { false, joinTitle + ": " + joinFailureText(outcome) });
        m_messages.showAlert(joinTitle, joinFailureText(outcome), { localized("확인", "OK") });
    } else {
        answer(m_stopWaiters,
            { false,
                localized(
                    "녹화된 것이 없어 동영상을 저장하지 않았어요", "Nothing was recorded, so no video was saved") });
    }
    finished();
}

QString RecordingController::shownFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)).dirName() + "/Quillmere";
}

QString RecordingController::joinFailureText(WriteOutcome outcome)
{
    const QString full
        = outcome == WriteOutcome::diskFull ? localized("디스크가 가득 찼어요. ", "The disk is full. ") : QString();
    return full
        + localized("녹화한 조각은 %1 폴더에 숨김 파일로 남아 있어요.", "The recorded parts are kept (hidden) in %1.")
              .arg(shownFolder());
}
