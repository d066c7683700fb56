// Saving the annotated screen: the display under an overlay, grabbed without
// the program's floating windows, stored with that overlay's notes as a page.

#include "memo/MemoController.h"

#include "memo/CanvasView.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "memo/RightClickResume.h"
#include "pages/PageStore.h"
#include "platform/FloatingWindow.h"
#include "platform/MouseButtons.h"
#include "platform/Permissions.h"
#include "platform/ScreenGrab.h"
#include "shell/Language.h"

#include <QPointer>
#include <QTimer>

namespace {

constexpr auto editPause = std::chrono::milliseconds(1800);
constexpr auto toolChoicePause = std::chrono::seconds(5);

} // namespace

void MemoController::save(OverlayWindow* from, bool clearAfter, bool /*quiet: the same save either way*/,
                          std::function<void()> then)
{
    const auto finish = [then] {
        if (then)
            then();
    };
    if (m_saving) {
        finish();
        return;
    }
    commitAllText();
    OverlayWindow* overlay = from ? from : overlayUnderMouse();
    if (!overlay && !m_overlays.empty())
        overlay = m_overlays.front().get();
    if (!overlay) {
        finish();
        return;
    }
    m_saving = true;

    // The page holds the notes as they are now; strokes drawn while the
    // screen is read are not part of it.
    const std::vector<MemoItem> items = overlay->canvas()->items();
    const QSizeF pointSize = overlay->screenRef().frame.size();
    const ScreenInfo screen = overlay->screenRef();
    const std::vector<quint32> excluded = floatingWindowNumbers();
    const Clock::time_point takenAt = Clock::now();
    QPointer<MemoController> self(this);
    QPointer<OverlayWindow> saved(overlay);

    QTimer::singleShot(0, this, [=] {
        ScreenGrab::image(screen, excluded, std::nullopt, [=](const QImage& picture) {
            if (!self) {
                finish();
                return;
            }
            std::optional<QString> file;
            if (!picture.isNull())
                file = PageStore::write(picture, items, pointSize);
            if (!file && !self->m_permissions.granted(Permission::screenCapture)) {
                self->m_saving = false;
                self->ensureScreenPermission();
                finish();
                return;
            }
            // Notes changed during the grab are not on the page: clearing the
            // canvas now would lose them, so they stay, and so does `dirty`.
            const CanvasView* canvas = saved ? saved->canvas() : nullptr;
            const bool editedMeanwhile = canvas
                && (self->m_lastEdit > takenAt || canvas->current() || canvas->isEditingText()
                    || canvas->items() != items);
            self->finishSave(saved, file, clearAfter && !editedMeanwhile);
            if (file && editedMeanwhile)
                self->m_dirty = true;
            finish();
        });
    });
}

void MemoController::finishSave(OverlayWindow* overlay, const std::optional<QString>& file, bool clearAfter)
{
    m_saving = false;
    if (!file) {
        m_messages.showToast(localized("저장하지 못했어요", "Could not save"));
        return;
    }
    m_dirty = false;
    if (clearAfter) {
        if (overlay)
            overlay->canvas()->clear();
        if (!hasContent()) {
            // A paused session with nothing left on screen ends.
            m_pausedSession = false;
            m_rightClick->setEnabled(false);
        }
    }
    notify();
    m_messages.showToast(localized("저장했어요", "Saved"));
    PageStore::postChanged();
}

void MemoController::saveScene(const QImage& base, OverlayWindow* from)
{
    if (m_saving || !from || !from->canvas()->hasStrokes())
        return;
    from->canvas()->commitText();
    const std::optional<QString> file = PageStore::write(base, from->canvas()->items(), from->screenRef().frame.size());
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
