// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings that never finished: when the program is killed or the power
// goes, a recording's hidden parts stay in the recordings folder, each
// readable up to its last whole fragment. The next start joins them into the
// visible MP4 the recording would have become.

#include "recording/RecordingController.h"

#include "formats/TemporaryFiles.h"
#include "formats/VideoFile.h"
#include "memo/MemoMessages.h"
#include "pages/SafeFile.h"
#include "recording/RecordingPlan.h"
#include "shell/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Unfinished {
    QString finalName;
    std::vector<QString> parts; // in recording order
};

// A regular file of this user, the link itself when it is one.
bool ownFile(const QString& path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && status.st_uid == ::geteuid();
}

} // namespace

void RecordingController::recoverUnfinished()
{
    const QDir folder(RecordingController::folder());
    std::map<QString, std::map<int, QString>> found; // final name -> number -> part
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const std::optional<RecordingPlan::PartName> part = RecordingPlan::parsePartName(name);
        if (part && ownFile(folder.filePath(name)))
            found[part->finalName][part->number] = folder.filePath(name);
    }
    // Each part stays locked until its recording is joined: a part somebody
    // holds (a recorder writing it, a join reading it) leaves its recording alone.
    auto locks = std::make_shared<std::vector<FileLock>>();
    std::vector<Unfinished> unfinished;
    std::set<QString> busy;
    for (const auto& [finalName, parts] : found) {
        std::vector<FileLock> held;
        Unfinished recording { finalName, {} };
        for (const auto& [number, path] : parts) {
            held.push_back(FileLock::tryLock(path));
            recording.parts.push_back(path);
        }
        if (!std::all_of(held.begin(), held.end(), [](const FileLock& lock) { return lock.held(); })) {
            busy.insert(finalName);
            continue;
        }
        std::move(held.begin(), held.end(), std::back_inserter(*locks));
        unfinished.push_back(std::move(recording));
    }
    // What a join cut short left is stale unless the parts of its recording are busy.
    TemporaryFiles::removeLeftovers(folder.path(), [&busy](const QByteArray& name) {
        const std::optional<QString> of = RecordingPlan::parseJoiningName(QFile::decodeName(name));
        return of && !busy.contains(*of);
    });
    if (unfinished.empty())
        return;

    const QPointer<RecordingController> self(this);
    std::thread([self, join = m_services.join, folder, unfinished, locks] {
        QStringList recovered;
        int failed = 0;
        for (const Unfinished& recording : unfinished) {
            // A part cut off before its first fragment holds nothing to keep.
            std::vector<QString> parts;
            std::copy_if(recording.parts.begin(), recording.parts.end(), std::back_inserter(parts),
                [](const QString& part) { return !VideoFile::holdsNothing(part); });
            const QString name = RecordingPlan::freeName(recording.finalName,
                [&folder](const QString& candidate) { return SafeFile::taken(folder.filePath(candidate)); });
            if (!parts.empty() && join(parts, folder.filePath(name)) != WriteOutcome::written) {
                ++failed;
                continue;
            }
            for (const QString& part : recording.parts)
                QFile::remove(part);
            if (!parts.empty())
                recovered << name;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, recovered, failed] {
                if (self)
                    self->showRecovered(recovered, failed);
            },
            Qt::QueuedConnection);
    }).detach();
}

void RecordingController::showRecovered(const QStringList& recovered, int failed)
{
    QStringList said;
    if (recovered.size() == 1)
        said << localized("중단된 녹화를 복구했어요: %1", "Recovered an interrupted recording: %1")
                    .arg(recovered.front());
    else if (recovered.size() > 1)
        said << localized("중단된 녹화 %1개를 복구했어요", "Recovered %1 interrupted recordings").arg(recovered.size());
    if (failed > 0)
        said << localized("복구하지 못한 녹화의 조각은 %1 폴더에 숨김 파일로 남아 있어요",
            "The parts of a recording that could not be recovered are kept (hidden) in %1")
                    .arg(shownFolder());
    if (!said.isEmpty())
        m_messages.showToast(said.join(" · "));
}
