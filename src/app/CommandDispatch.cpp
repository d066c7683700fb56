#include "app/CommandDispatch.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

CommandAnswer done()
{
    return { true, {} };
}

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
    const QString root = QFileInfo(pageStoreRoot).canonicalFilePath();
    if (root.isEmpty() || file.fileName().startsWith('.'))
        return false;
    const QFileInfo bundle(file.canonicalPath());
    return !bundle.fileName().startsWith('.') && bundle.canonicalPath() == root;
}

CommandAnswer open(const QStringList& files, CommandTarget& target, const QString& pageStoreRoot)
{
    QStringList problems;
    for (const QString& file : files) {
        const FileKind kind = kindOfFile(file, pageStoreRoot);
        const qsizetype problemsBefore = problems.size();
        switch (kind) {
        case FileKind::pdf:
            target.openPdf(file);
            break;
        case FileKind::video:
            target.openVideo(file);
            break;
        case FileKind::page:
            target.openPage(file);
            break;
        case FileKind::missing:
            problems << file + ": no such file";
            break;
        case FileKind::unsupported:
            problems << file + ": not a PDF, a video or a saved page";
            break;
        }
        if (problems.size() > problemsBefore)
            target.cannotOpen(file, kind);
    }
    return problems.isEmpty() ? done() : refused(problems.join('\n'));
}

// The actions done (or refused) by the time the target returns.
CommandAnswer perform(const Command& command, CommandTarget& target, const QString& pageStoreRoot)
{
    switch (command.action) {
    case CommandAction::start:
    case CommandAction::toolbar:
        target.showToolbar();
        return done();
    case CommandAction::toggle:
        target.toggleWriting();
        return done();
    case CommandAction::save:
        break;
    case CommandAction::clear:
        if (!target.hasNotes())
            return nothingToDo("no notes to clear");
        return target.clear() ? done() : refused("notes can be cleared only while writing or paused");
    case CommandAction::undo:
        return target.undo() ? done() : nothingToDo("nothing to undo");
    case CommandAction::capture:
        target.captureArea();
        return done();
    case CommandAction::record:
        if (target.recording())
            return nothingToDo("already recording");
        target.startRecording(command.area, command.microphone);
        return done();
    case CommandAction::pauseRecording:
        if (!target.recording())
            return nothingToDo("no recording to pause");
        if (target.recordingPaused())
            return nothingToDo("the recording is already paused");
        target.pauseRecording();
        return done();
    case CommandAction::resumeRecording:
        if (!target.recording())
            return nothingToDo("no recording to resume");
        if (!target.recordingPaused())
            return nothingToDo("the recording is not paused");
        target.resumeRecording();
        return done();
    case CommandAction::stopRecording:
        if (!target.recording())
            return nothingToDo("no recording to stop");
        target.stopRecording();
        return done();
    case CommandAction::images:
        target.showImages();
        return done();
    case CommandAction::open:
        return open(command.files, target, pageStoreRoot);
    case CommandAction::permissions:
        target.showPermissions();
        return done();
    case CommandAction::quit:
        break;
    case CommandAction::tool:
        if (const std::optional<Tool> tool = toolNamed(command.value)) {
            target.chooseTool(*tool);
            return done();
        }
        break;
    case CommandAction::color:
        target.chooseColor(colorOf(command));
        return done();
    case CommandAction::width:
        target.chooseWidth(widthOf(command));
        return done();
    }
    return refused("unknown action");
}

} // namespace

FileKind kindOfFile(const QString& path, const QString& pageStoreRoot)
{
    const QFileInfo file(path);
    if (!file.exists())
        return FileKind::missing;
    if (!file.isFile())
        return FileKind::unsupported;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    if (type.inherits("application/pdf"))
        return FileKind::pdf;
    for (const char* video : { "video/mp4", "video/quicktime", "video/x-matroska", "video/webm" }) {
        if (type.inherits(video))
            return FileKind::video;
    }
    if ((type.inherits("image/png") || type.inherits("image/jpeg")) && isStorePage(file, pageStoreRoot))
        return FileKind::page;
    return FileKind::unsupported;
}

void dispatchCommand(
    const Command& command, CommandTarget& target, const QString& pageStoreRoot, const CommandReply& reply)
{
    // These answer once their notes are written.
    if (command.action == CommandAction::save)
        target.save(reply);
    else if (command.action == CommandAction::quit)
        target.quit(reply);
    else
        reply(perform(command, target, pageStoreRoot));
}
