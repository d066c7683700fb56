// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandDispatch.h"

#include "shell/Language.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

#include <memory>

namespace {

CommandAnswer done()
{
    return { true, {} };
}

// Still accepted, so a script that stops a recording twice gets exit status 0 both times, the
// second time with a message.
CommandAnswer nothingToDo(const QString& why)
{
    return { true, why };
}

CommandAnswer refused(const QString& why)
{
    return { false, why };
}

// The store's bundles are the folders right under its root.
bool isStorePage(const QFileInfo& file, const QString& pageStoreRoot)
{
    // canonicalFilePath is empty when the root does not exist; without this check an empty root
    // could be compared as if it were a folder.
    const QString root = QFileInfo(pageStoreRoot).canonicalFilePath();
    if (root.isEmpty() || file.fileName().startsWith('.'))
        return false;
    // Links are resolved on both sides before comparing. With the root /p, the file /p/b/1.png has
    // the bundle /p/b, whose parent /p matches; /p/1.png and /p/b/c/1.png do not. Names with a
    // leading dot are left out for files and bundles alike.
    const QFileInfo bundle(file.canonicalPath());
    return !bundle.fileName().startsWith('.') && bundle.canonicalPath() == root;
}

// Answers once every file has: with the notes of those that opened, or with
// the reasons of those that did not.
void open(const QStringList& files, CommandTarget& target, const QString& pageStoreRoot, const CommandReply& reply)
{
    struct Gathered {
        qsizetype left = 0;
        QStringList notes;
        QStringList problems;
        CommandReply reply;
    };
    const auto gathered = std::make_shared<Gathered>(Gathered { files.size(), {}, {}, reply });
    for (const QString& file : files) {
        const CommandReply answered = [gathered, file](const CommandAnswer& answer) {
            if (!answer.message.isEmpty())
                (answer.accepted ? gathered->notes : gathered->problems) << file + ": " + answer.message;
            if (--gathered->left == 0)
                gathered->reply(gathered->problems.isEmpty() ? nothingToDo(gathered->notes.join('\n'))
                                                             : refused(gathered->problems.join('\n')));
        };
        const FileKind kind = kindOfFile(file, pageStoreRoot);
        switch (kind) {
        case FileKind::pdf:
            target.openPdf(file, answered);
            break;
        case FileKind::video:
            target.openVideo(file, answered);
            break;
        case FileKind::page:
            target.openPage(file, answered);
            break;
        case FileKind::missing:
            target.cannotOpen(file, kind);
            answered(refused(localized("파일이 없어요", "no such file")));
            break;
        case FileKind::unsupported:
            target.cannotOpen(file, kind);
            answered(
                refused(localized("PDF도, 동영상도, 저장한 페이지도 아니에요", "not a PDF, a video or a saved page")));
            break;
        }
    }
}

} // namespace

FileKind kindOfFile(const QString& path, const QString& pageStoreRoot)
{
    const QFileInfo file(path);
    if (!file.exists())
        return FileKind::missing;
    // A folder exists but is not a file, so it ends as unsupported and not as missing.
    if (!file.isFile())
        return FileKind::unsupported;
    // The type comes from name and content together, and inherits also accepts types derived from
    // the one asked for.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    if (type.inherits("application/pdf"))
        return FileKind::pdf;
    for (const char* video : { "video/mp4", "video/quicktime", "video/x-matroska", "video/webm" }) {
        if (type.inherits(video))
            return FileKind::video;
    }
    // An image counts only as a page of the store; a png or jpg from elsewhere is unsupported.
    if ((type.inherits("image/png") || type.inherits("image/jpeg")) && isStorePage(file, pageStoreRoot))
        return FileKind::page;
    return FileKind::unsupported;
}

void dispatchCommand(
    const Command& command, CommandTarget& target, const QString& pageStoreRoot, const CommandReply& reply)
{
    switch (command.action) {
    case CommandAction::start:
    case CommandAction::toolbar:
        target.showToolbar();
        return reply(done());
    case CommandAction::focusToolbar:
        target.focusToolbar();
        return reply(done());
    case CommandAction::toggle:
        target.toggleWriting();
        return reply(done());
    case CommandAction::save:
        return target.save(reply);
    case CommandAction::clear:
        if (!target.hasNotes())
            return reply(nothingToDo(localized("지울 필기가 없어요", "no notes to clear")));
        return reply(target.clear() ? done()
                                    : refused(localized("필기 중이거나 멈춘 동안에만 지울 수 있어요",
                                        "notes can be cleared only while writing or paused")));
    case CommandAction::undo:
        return reply(target.undo() ? done() : nothingToDo(localized("되돌릴 것이 없어요", "nothing to undo")));
    case CommandAction::capture:
        return target.captureArea(reply);
    case CommandAction::record:
        if (target.recording())
            return reply(nothingToDo(localized("이미 녹화하고 있어요", "already recording")));
        return target.startRecording(command.area, command.microphone, reply);
    case CommandAction::pauseRecording:
        if (!target.recording())
            return reply(nothingToDo(localized("일시 정지할 녹화가 없어요", "no recording to pause")));
        if (target.recordingPaused())
            return reply(nothingToDo(localized("녹화가 이미 일시 정지되어 있어요", "the recording is already paused")));
        return target.pauseRecording(reply);
    case CommandAction::resumeRecording:
        if (!target.recording())
            return reply(nothingToDo(localized("이어 갈 녹화가 없어요", "no recording to resume")));
        if (!target.recordingPaused())
            return reply(nothingToDo(localized("녹화가 일시 정지되어 있지 않아요", "the recording is not paused")));
        return target.resumeRecording(reply);
    case CommandAction::stopRecording:
        if (!target.recording() && !target.recordingBeingSaved())
            return reply(nothingToDo(localized("멈출 녹화가 없어요", "no recording to stop")));
        return target.stopRecording(reply);
    case CommandAction::images:
        target.showImages();
        return reply(done());
    case CommandAction::open:
        return open(command.files, target, pageStoreRoot, reply);
    case CommandAction::permissions:
        target.showPermissions();
        return reply(done());
    case CommandAction::quit:
        return target.quit(reply);
    case CommandAction::tool:
        if (const std::optional<Tool> tool = toolNamed(command.value)) {
            target.chooseTool(*tool);
            return reply(done());
        }
        break;
    case CommandAction::color:
        target.chooseColor(colorOf(command));
        return reply(done());
    case CommandAction::width:
        target.chooseWidth(widthOf(command));
        return reply(done());
    }
    reply(refused(localized("모르는 동작이에요", "unknown action")));
}
