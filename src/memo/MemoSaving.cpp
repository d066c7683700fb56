// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the annotated screen: the display under an overlay, grabbed without
// the program's floating windows, stored with that overlay's notes as a page.

#include "memo/MemoController.h"

#include "memo/CanvasView.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "memo/RightClickResume.h"
#include "memo/SavedPageText.h"
#include "memo/ScreenshotProblem.h"
#include "pages/PageStore.h"
#include "platform/FloatingWindow.h"
#include "platform/MouseButtons.h"
#include "platform/ScreenGrab.h"
#include "shell/Language.h"
#include "shell/Toast.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

constexpr auto editPause = std::chrono::milliseconds(1800);
constexpr auto toolChoicePause = std::chrono::seconds(5);

// In a Wayland session the desktop's screenshot service may have said why.
QString saveFailureText()
{
    const QString problem = screenshotServiceProblem();
    return problem.isEmpty() ? localized("저장하지 못했어요", "Could not save")
                             : problem + localized(" · 저장하지 못했어요", " · not saved");
}

// Why a save failed, for the one who asked for it by a command: what the
// file system told, where the toast says only that it failed.
QString saveFailureReason(bool grabbed, PageStore::WriteFailure failure)
{
    if (!grabbed)
        return saveFailureText();
    switch (failure) {
    case PageStore::WriteFailure::readOnly:
        return localized(
            "저장하지 못했어요: 사진 폴더가 읽기 전용이에요", "Could not save: the Pictures folder is read-only");
    case PageStore::WriteFailure::diskFull:
        return localized("저장하지 못했어요: 디스크가 가득 찼어요", "Could not save: the disk is full");
    case PageStore::WriteFailure::other:
        break;
    }
    return localized("저장하지 못했어요", "Could not save");
}

} // namespace

void MemoController::save(OverlayWindow* from, bool clearAfter, bool quiet, std::function<void(const SaveResult&)> then)
{
    const auto finish = [then](const SaveResult& result) {
        if (then)
            then(result);
    };
    if (m_saving) {
        finish({});
        return;
    }
    commitAllText();
    OverlayWindow* overlay = from ? from : overlayUnderMouse();
    if (!overlay && !m_overlays.empty())
        overlay = m_overlays.front().get();
    if (!overlay) {
        finish({});
        return;
    }
    m_saving = true;

    // The page holds the notes as they are now; strokes drawn while the
    // screen is read are not part of it.
    const std::vector<MemoItem> items = overlay->canvas()->items();
    const QSizeF pointSize = overlay->screenRef().frame.size();
    const ScreenInfo screen = overlay->screenRef();
    const Clock::time_point takenAt = Clock::now();
    QPointer<MemoController> self(this);
    QPointer<OverlayWindow> saved(overlay);

    QTimer::singleShot(0, this, [=] {
        // Our windows as they are when the screen is read: a hint shown right after the
        // save was asked (pausing does that) is left out too.
        ScreenGrab::image(screen, floatingWindowNumbers(), std::nullopt, [=](const QImage& picture) {
            if (!self) {
                finish({ std::nullopt, localized("저장하지 못했어요", "Could not save") });
                return;
            }
            std::optional<QString> file;
            PageStore::WriteFailure failure = PageStore::WriteFailure::other;
            if (!picture.isNull())
                file = PageStore::write(picture, items, pointSize, &failure);
            if (!file && !self->m_quitting) {
                self->m_saving = false;
                if (!self->ensureScreenPermission()) {
                    finish({ std::nullopt,
                        localized("저장하지 못했어요: 화면을 읽을 권한이 없어요",
                            "Could not save: no permission to read the screen") });
                    return;
                }
            }
            // Notes changed during the grab are not on the page: clearing the
            // canvas now would lose them, so they stay, and so does `dirty`.
            const CanvasView* canvas = saved ? saved->canvas() : nullptr;
            const bool editedMeanwhile = canvas
                && (self->m_lastEdit > takenAt || canvas->current() || canvas->isEditingText()
                    || canvas->items() != items);
            if (file && saved)
                saved->markSaved(items);
            self->finishSave(saved, file, clearAfter && !editedMeanwhile, quiet);
            finish({ file, file ? QString() : saveFailureReason(!picture.isNull(), failure) });
        });
    });
}

void MemoController::finishSave(OverlayWindow* overlay, const std::optional<QString>& file, bool clearAfter, bool quiet)
{
    m_saving = false;
    if (!file) {
        tellSaveFailure(quiet);
        return;
    }
    if (clearAfter) {
        if (overlay)
            overlay->canvas()->clear();
        if (!hasContent()) {
            // A paused session with nothing left on screen ends.
            m_pausedSession = false;
            m_rightClick->setEnabled(false);
        }
    }
    // Another display's notes, or notes drawn while the screen was read, are still unsaved.
    m_dirty = anyUnsavedNotes();
    notify();
    if (!quiet)
        m_messages.showToast(savedPageText(*file));
    PageStore::postChanged();
}

void MemoController::tellSaveFailure(bool quiet)
{
    const QString text = saveFailureText();
    if (!quiet || screenshotServiceProblem().isEmpty()) {
        m_messages.showToast(text);
        return;
    }
    // The desktop's screenshot service fails the same way at every pause: said once, after the
    // pause's own message had its time, and at once when quitting.
    if (!m_toldQuietFailures.insert(text).second)
        return;
    if (m_quitting) {
        m_messages.showToast(text);
        return;
    }
    QTimer::singleShot(Toast::hideDelayMs, this, [this, text] { m_messages.showToast(text); });
}

bool MemoController::anyUnsavedNotes() const
{
    return std::any_of(
        m_overlays.begin(), m_overlays.end(), [](const auto& overlay) { return overlay->hasUnsavedNotes(); });
}

void MemoController::saveUnsaved(bool quiet, std::function<void(bool, const QString&)> then)
{
    commitAllText();
    std::vector<QPointer<OverlayWindow>> pending;
    for (const auto& overlay : m_overlays) {
        if (overlay->hasUnsavedNotes())
            pending.emplace_back(overlay.get());
    }
    saveEach(std::move(pending), quiet, true, {}, std::move(then));
}

void MemoController::saveEach(std::vector<QPointer<OverlayWindow>> pending, bool quiet, bool allSaved, QString problem,
    std::function<void(bool, const QString&)> then)
{
    if (pending.empty()) {
        if (then)
            then(allSaved, problem);
        return;
    }
    QPointer<MemoController> self(this);
    if (m_saving) {
        // A save that runs already ends first; `save` would drop this one.
        QTimer::singleShot(50, this, [=] { self->saveEach(pending, quiet, allSaved, problem, then); });
        return;
    }
    QPointer<OverlayWindow> overlay = pending.front();
    pending.erase(pending.begin());
    if (!overlay) {
        saveEach(std::move(pending), quiet, allSaved, std::move(problem), std::move(then));
        return;
    }
    save(overlay, false, quiet, [=](const SaveResult& result) {
        if (self)
            self->saveEach(pending, quiet, allSaved && overlay && !overlay->hasUnsavedNotes(),
                problem.isEmpty() ? result.problem : problem, then);
    });
}

void MemoController::saveBeforeQuit(std::function<void(const QString&)> quit)
{
    if (m_quitting)
        return;
    m_quitting = true;
    auto once = std::make_shared<std::function<void(const QString&)>>(std::move(quit));
    const auto quitOnce = [self = QPointer(this), once](const QString& unsaved) {
        auto call = std::exchange(*once, {});
        if (!call)
            return;
        if (self)
            self->m_quitting = false;
        call(unsaved);
    };
    QTimer::singleShot(quitDeadline, this,
        [quitOnce] { quitOnce(localized("메모를 제때 저장하지 못했어요", "Could not save the notes in time")); });
    saveUnsaved(true, [this, quitOnce](bool allSaved, const QString& problem) {
        if (allSaved) {
            quitOnce({});
            return;
        }
        // The "Could not save" toast is on screen.
        const QString unsaved = problem.isEmpty() ? localized("저장하지 못했어요", "Could not save") : problem;
        QTimer::singleShot(failedSaveNotice, this, [quitOnce, unsaved] { quitOnce(unsaved); });
    });
}

void MemoController::saveScene(const QImage& base, OverlayWindow* from)
{
    if (m_saving || !from || !from->canvas()->hasStrokes())
        return;
    from->canvas()->commitText();
    const std::vector<MemoItem> items = from->canvas()->items();
    const std::optional<QString> file = PageStore::write(base, items, from->screenRef().frame.size());
    if (file)
        from->markSaved(items);
    finishSave(from, file, true);
    if (file)
        m_messages.showToast(localized("화면이 바뀌어 메모를 저장했어요", "Screen changed: memo saved"));
}

std::vector<quint32> MemoController::floatingWindowNumbers()
{
    return FloatingWindow::visibleWindowNumbers(WindowLevel::overlay);
}

bool MemoController::recentlyEdited() const
{
    const Clock::time_point now = Clock::now();
    return now - m_lastEdit < editPause || now - m_lastToolChoice < toolChoicePause || MouseButtons::anyPressed();
}
