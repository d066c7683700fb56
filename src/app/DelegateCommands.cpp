// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DelegateCommands.h"

#include "app/AppDelegate.h"
#include "capture/AreaCapture.h"
#include "library/EditorWindowController.h"
#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/OverlayWindow.h"
#include "model/MemoStyles.h"
#include "pages/PageStore.h"
#include "pdf/PDFWindowController.h"
#include "platform/FloatingWindow.h"
#include "platform/Screens.h"
#include "player/PlayerWindowController.h"
#include "shell/Language.h"
#include "shell/Toast.h"
#include "toolbar/ToolbarPanel.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

// A recording's outcome as the answer to the command that asked for it.
RecordingReply answering(CommandReply reply)
{
    return [reply = std::move(reply)](const RecordingOutcome& outcome) { reply({ outcome.done, outcome.message }); };
}

QString videoSaved(const QString& file)
{
    return localized("동영상을 저장했어요: ", "Video saved: ") + file;
}

} // namespace

DelegateCommands::DelegateCommands(AppDelegate& delegate)
    : m_delegate(delegate)
{
}

void DelegateCommands::perform(const Command& command, const CommandReply& reply)
{
    dispatchCommand(command, *this, PageStore::root(), reply);
}

// A zero timer fires only after the current handler has returned to the event loop. The delegate
// is the timer's context, so work still waiting is dropped if the delegate is destroyed first.
void DelegateCommands::later(std::function<void()> work)
{
    QTimer::singleShot(0, &m_delegate, std::move(work));
}

bool DelegateCommands::hasNotes() const
{
    return m_delegate.memo().hasContent();
}

bool DelegateCommands::recording() const
{
    return m_delegate.recording().isRecording();
}

bool DelegateCommands::recordingPaused() const
{
    return m_delegate.recording().isPaused();
}

bool DelegateCommands::recordingBeingSaved() const
{
    return m_delegate.recording().finishing();
}

void DelegateCommands::showToolbar()
{
    m_delegate.startUsing();
}

void DelegateCommands::focusToolbar()
{
    later([this] {
        m_delegate.startUsing();
        m_delegate.toolbar()->takeKeyboard();
    });
}

void DelegateCommands::toggleWriting()
{
    // Ctrl+Alt's rule, on the overlays startUsing makes or brings forward.
    later([this] {
        // Must come before togglePause, since the first call is what starts the session.
        m_delegate.startUsing();
        m_delegate.memo().togglePause();
    });
}

void DelegateCommands::save(CommandReply reply)
{
    later([this, reply] {
        MemoController& memo = m_delegate.memo();
        // A save that runs already would drop this one: it ends first.
        if (memo.saving()) {
            QTimer::singleShot(50, &m_delegate, [this, reply] { save(reply); });
            return;
        }
        memo.save(nullptr, true, false, [reply](const MemoController::SaveResult& result) {
            if (result.page)
                reply({ true, {} });
            else if (!result.problem.isEmpty())
                reply({ false, result.problem });
            else
                reply({ true, localized("저장할 필기가 없어요", "no notes to save") });
        });
    });
}

bool DelegateCommands::clear()
{
    MemoController& memo = m_delegate.memo();
    // The toolbar's Clear works on the notes of a session that is on or paused.
    if (!memo.active() && !memo.pausedSession())
        return false;
    memo.clearAllWithoutSaving();
    return true;
}

bool DelegateCommands::undo()
{
    MemoController& memo = m_delegate.memo();
    // A clear is taken back before any single note; only when there is none to restore do the
    // canvases get their turn.
    if (memo.undoClear())
        return true;
    // The display under the mouse first, where Ctrl+Z would act.
    std::vector<OverlayWindow*> order;
    if (OverlayWindow* under = memo.overlayUnderMouse())
        order.push_back(under);
    // Adds the other displays and skips the one already in front. With no overlay under the mouse
    // the comparison is against null, so all of them are added.
    for (const auto& overlay : memo.overlays()) {
        if (overlay.get() != memo.overlayUnderMouse())
            order.push_back(overlay.get());
    }
    // Undoes one step on the first canvas that has items. With displays A, B and C, the mouse on B
    // and notes only on C, the order is B, A, C, and C is the one that changes.
    for (OverlayWindow* overlay : order) {
        if (!overlay->canvas()->items().empty()) {
            overlay->canvas()->undo();
            return true;
        }
    }
    return false;
}

void DelegateCommands::captureArea(CommandReply reply)
{
    later([this, reply] {
        m_delegate.startUsing();
        AreaCapture::captureArea(m_delegate.toolbar(), m_delegate.memo(), [reply](const AreaCapture::Ending& ending) {
            switch (ending.kind) {
            case AreaCapture::Ending::Kind::taken: {
                const AreaCapture::Outcome& taken = ending.outcome;
                reply({ true, taken.file ? taken.message + ": " + *taken.file : taken.message });
                return;
            }
            case AreaCapture::Ending::Kind::cancelled:
                // The user's choice, not a failure.
                reply({ true, localized("캡처를 취소했어요", "The capture was cancelled") });
                return;
            case AreaCapture::Ending::Kind::failed:
                reply({ false, ending.problem });
                return;
            }
        });
    });
}

void DelegateCommands::startRecording(bool area, bool microphone, CommandReply reply)
{
    later([this, area, microphone, reply] {
        m_delegate.startUsing();
        const std::optional<ScreenInfo> screen = Screens::screenAt(Screens::all(), Screens::mouseLocation());
        if (!screen) {
            reply({ false, localized("녹화할 화면을 찾지 못했어요", "No display found to record") });
            return;
        }
        // Our windows above the overlays, as the toolbar's record menu leaves out.
        const std::vector<quint32> exclude = FloatingWindow::visibleWindowNumbers(WindowLevel::regionFrame);
        if (area)
            m_delegate.toolbar()->recordArea(*screen, microphone, exclude, answering(reply));
        else
            m_delegate.recording().start(*screen, microphone, exclude, std::nullopt, answering(reply));
    });
}

void DelegateCommands::pauseRecording(CommandReply reply)
{
    m_delegate.recording().pause(answering(std::move(reply)));
}

void DelegateCommands::resumeRecording(CommandReply reply)
{
    m_delegate.recording().resume(answering(std::move(reply)));
}

void DelegateCommands::stopRecording(CommandReply reply)
{
    m_delegate.recording().stop([reply](const RecordingOutcome& outcome) {
        reply({ outcome.done, outcome.done ? videoSaved(outcome.message) : outcome.message });
    });
}

void DelegateCommands::showImages()
{
    later([this] { m_delegate.openImages(); });
}

void DelegateCommands::openPdf(const QString& file, CommandReply reply)
{
    later([this, file, reply] {
        // The overlays would cover the window and take its clicks.
        m_delegate.memo().setActive(false);
        PDFWindowController::show(file, [reply](PDFWindowController::Opening opening, const QString& problem) {
            switch (opening) {
            case PDFWindowController::Opening::opened:
                reply({ true, {} });
                return;
            case PDFWindowController::Opening::cancelled:
                reply({ true, localized("암호를 넣지 않아 열지 않았어요", "not opened: no password was given") });
                return;
            case PDFWindowController::Opening::failed:
                reply({ false, problem });
                return;
            }
        });
    });
}

void DelegateCommands::openVideo(const QString& file, CommandReply reply)
{
    later([this, file, reply] {
        m_delegate.memo().setActive(false);
        PlayerWindowController::show(file, [reply](const std::optional<QString>& problem) {
            reply(problem ? CommandAnswer { false, *problem } : CommandAnswer { true, {} });
        });
    });
}

void DelegateCommands::openPage(const QString& file, CommandReply reply)
{
    later([this, file, reply] {
        // The editor steps through the page's bundle.
        const QFileInfo page(file);
        QStringList pages = PageStore::pages(page.canonicalPath());
        qsizetype index = pages.indexOf(page.canonicalFilePath());
        if (index < 0) {
            pages = QStringList { page.canonicalFilePath() };
            index = 0;
        }
        m_delegate.memo().setActive(false);
        const EditorWindowController* editor = EditorWindowController::open(pages, int(index));
        if (editor->hasBase())
            reply({ true, {} });
        else
            reply({ false,
                localized("이 페이지를 읽을 수 없어요. 파일이 없거나 손상되었어요",
                    "This page cannot be read: the file is missing or damaged") });
    });
}

void DelegateCommands::cannotOpen(const QString& file, FileKind kind)
{
    // Only the name is shown, "a.txt" for /home/u/a.txt; the answer to the sender carries the full
    // path.
    const QString name = QFileInfo(file).fileName();
    Toast::show(kind == FileKind::missing ? localized("파일이 없어요 · ", "No such file · ") + name
                                          : localized("열 수 없는 파일이에요 · ", "Cannot open this file · ") + name);
}

void DelegateCommands::showPermissions()
{
    // Forced, because the user asked for the guide: it shows even when no permission is missing.
    later([this] { m_delegate.showPermissionGuide(true); });
}

void DelegateCommands::chooseTool(Tool tool)
{
    // Choosing a tool starts writing, which shows the overlays.
    later([this, tool] { m_delegate.memo().choose(tool); });
}

void DelegateCommands::chooseColor(const QColor& color)
{
    later([this, color] {
        // A colour of the palette is chosen by its name, as its menu entry does; another by its value.
        const QString hex = color.name(QColor::HexRgb).toUpper();
        for (const PaletteColor& entry : MemoStyles::palette) {
            if (entry.color.name(QColor::HexRgb).toUpper() == hex) {
                m_delegate.memo().choose(entry.color, entry.korean);
                return;
            }
        }
        m_delegate.memo().choose(color, hex);
    });
}

void DelegateCommands::chooseWidth(double width)
{
    later([this, width] { m_delegate.memo().setPenWidth(width); });
}

void DelegateCommands::quit(CommandReply reply)
{
    later([this, reply] {
        m_delegate.quit([reply](const QString& unsaved, const std::optional<RecordingOutcome>& recording) {
            QStringList problems;
            if (!unsaved.isEmpty())
                problems << unsaved + localized(" · 메모를 저장하지 못하고 종료했어요", " · quit without the notes");
            if (recording && !recording->done)
                problems << recording->message;
            if (!problems.isEmpty())
                reply({ false, problems.join('\n') });
            else
                reply({ true, recording ? videoSaved(recording->message) : QString() });
        });
    });
}
