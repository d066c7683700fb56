// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/MemoController.h"

#include "memo/CanvasView.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "memo/RightClickResume.h"
#include "pages/PageStore.h"
#include "platform/CompositorWatch.h"
#include "platform/Defaults.h"
#include "platform/FloatingWindow.h"
#include "platform/Geometry.h"
#include "platform/KeyCodes.h"
#include "platform/MouseButtons.h"
#include "platform/Permissions.h"
#include "platform/PlatformLoader.h"
#include "platform/Screens.h"
#include "shell/Language.h"

#include <QApplication>
#include <QPointer>

namespace {

// Stored settings are found by these exact strings, so changing one leaves the user's saved value
// behind.
const QString fontKey = "tool.font";
const QString textSizeKey = "tool.text.size";
const QString askedAccessibilityKey = "asked.accessibility";
const QString askedScreenKey = "asked.screen";
const QString noCompositorNoticeKey = "notice.noCompositor";

constexpr double defaultPenWidth = 4;
constexpr double defaultMarkerWidth = 16;
constexpr double defaultTextSize = 12;
// Key code by which shortcut() recognises the pause toggle; it is tested before the check for
// being active, so it also works while writing is off.
constexpr std::uint16_t comboKey = 0xFFFF;

// The stem of a tool's settings keys; eraser and move keep no style.
std::optional<QString> styleStem(Tool tool)
{
    switch (tool) {
    case Tool::pen:
        return QString("pen");
    case Tool::highlighter:
        return QString("marker");
    case Tool::text:
        return QString("text");
    case Tool::line:
    case Tool::arrow:
    case Tool::rectangle:
    case Tool::ellipse:
        return QString("shape"); // the shapes share one style
    case Tool::eraser:
    case Tool::move:
    case Tool::laser:
        return std::nullopt;
    }
    return std::nullopt;
}

// A missing, zero or negative stored number gives the fallback: a stored 0 pen width becomes 4, a
// stored 2.5 stays 2.5.
double positiveOr(const std::optional<double>& value, double fallback)
{
    return value && *value > 0 ? *value : fallback;
}

} // namespace

// The functions set here are members that can be replaced later. The permissions object is built
// from *m_rightClick, so m_rightClick must be declared ahead of it in the class: members are
// initialised in declaration order, not in the order of this list.
MemoController::MemoController(Permissions& permissions, MemoMessages& messages, QObject* parent)
    : QObject(parent)
    , screens(&Screens::all)
    , mouseLocation(&Screens::mouseLocation)
    , pointerHeldElsewhere([] {
        // A pressed button or an open menu is a grab of its own: no test then.
        return !MouseButtons::anyPressed() && !QApplication::activePopupWidget()
            && MouseButtons::grabbedByAnotherProgram();
    })
    , m_messages(messages)
    , m_rightClick(std::make_unique<RightClickResume>())
    , m_permissions(permissions, *m_rightClick)
    , m_compositor(std::make_unique<CompositorWatch>())
{
    connect(m_compositor.get(), &CompositorWatch::changed, this, &MemoController::followCompositor);
    const std::optional<QString> font = Defaults::string(fontKey);
    if (font && !font->isEmpty())
        m_fontName = font;
    m_askedAccessibility = Defaults::boolean(askedAccessibilityKey).value_or(false);
    loadStyle(Tool::pen);
    // The guarded pointer turns a shortcut arriving after the controller is destroyed into a
    // no-op.
    m_rightClick->onShortcut = [self = QPointer(this)](std::uint16_t keyCode) {
        if (self)
            self->shortcut(keyCode);
    };
}

// Defined here, where the includes give the unique_ptr members the complete types they need for
// deletion.
MemoController::~MemoController() = default;

void MemoController::notify()
{
    if (onChange)
        onChange();
}

bool MemoController::hasContent() const
{
    return std::any_of(
        m_overlays.begin(), m_overlays.end(), [](const auto& overlay) { return overlay->canvas()->hasStrokes(); });
}

void MemoController::commitAllText()
{
    for (const auto& overlay : m_overlays)
        overlay->canvas()->commitText();
}

// --- overlays --------------------------------------------------------------

void MemoController::rebuildOverlays()
{
    const bool wasActive = m_active;
    std::vector<std::unique_ptr<OverlayWindow>> previous = std::move(m_overlays);
    m_overlays.clear();
    for (const ScreenInfo& screen : screens()) {
        const auto same = std::find_if(previous.begin(), previous.end(), [&](const auto& overlay) {
            return overlay && !screen.id.isEmpty() && overlay->screenRef().id == screen.id;
        });
        if (same != previous.end()) {
            (*same)->setScreen(screen);
            m_overlays.push_back(std::move(*same));
            continue;
        }
        m_overlays.push_back(std::make_unique<OverlayWindow>(screen, this));
        const auto kept = m_detachedNotes.find(screen.id);
        if (kept != m_detachedNotes.end()) {
            m_overlays.back()->canvas()->setItems(kept->second);
            if (!m_detachedUnsaved.erase(screen.id))
                m_overlays.back()->markSaved(kept->second);
            m_detachedNotes.erase(kept);
        }
    }
    for (auto& gone : previous) {
        if (!gone)
            continue;
        gone->hide();
        keepNotesOfGoneDisplay(*gone);
        gone->canvas()->clear(); // closes its text field, so `typing` stays right
    }
    previous.clear();
    for (const auto& overlay : m_overlays)
        FloatingWindow::orderFront(overlay.get());
    followCompositor();
    if (m_pausedSession && !hasContent()) {
        // The paused notes were on a display that went away.
        m_pausedSession = false;
        m_rightClick->setEnabled(false);
    }
    setActive(wasActive);
}

void MemoController::keepNotesOfGoneDisplay(OverlayWindow& gone)
{
    CanvasView& canvas = *gone.canvas();
    canvas.commitText();
    const ScreenInfo& screen = gone.screenRef();
    if (!canvas.hasStrokes() || screen.id.isEmpty())
        return;
    // Kept whether or not the page is written below, so the notes can reappear when a screen with
    // this id returns.
    m_detachedNotes[screen.id] = canvas.items();
    if (!gone.hasUnsavedNotes())
        return;
    // The display cannot be read any more: the page goes over the last picture
    // held of it, else over a blank page of its size.
    const QSize pixels(int(screen.frame.width() * screen.scale), int(screen.frame.height() * screen.scale));
    std::optional<QImage> base = lastPictureOf ? lastPictureOf(screen) : std::nullopt;
    // A picture of another size is not used. A 1280 x 720 point frame at scale 1.5 needs 1920 x
    // 1080 pixels; anything else gives way to a white page of that size.
    if (!base || base->size() != pixels) {
        base = QImage(pixels, QImage::Format_RGB32);
        base->fill(Qt::white);
    }
    if (PageStore::write(*base, canvas.items(), screen.frame.size())) {
        PageStore::postChanged();
        m_messages.showToast(localized("화면이 분리되어 메모를 저장했어요", "Display removed: memo saved"));
    } else {
        // Remembered so that rebuildOverlays does not mark these notes as saved when the display
        // returns.
        m_detachedUnsaved.insert(screen.id);
        m_messages.showToast(localized("저장하지 못했어요", "Could not save"));
    }
}

void MemoController::followCompositor()
{
    const bool shaped = !m_compositor->running();
    for (const auto& overlay : m_overlays)
        overlay->setShaped(shaped);
    if (m_active)
        setActive(true); // the overlay under the mouse holds the pointer, or lets it go
    // The stored flag limits this notice to one showing across runs; with no overlay yet, it is
    // neither shown nor used up.
    if (shaped && !m_overlays.empty() && !Defaults::boolean(noCompositorNoticeKey).value_or(false)) {
        Defaults::set(noCompositorNoticeKey, true);
        m_messages.showToast(localized("컴포지터가 없어도 필기할 수 있어요 · 형광펜은 비쳐 보이지 않아요",
            "Writing works without a compositor · the highlighter is not see-through"));
    }
}

OverlayWindow* MemoController::overlayUnderMouse() const
{
    // Returns null when the mouse is in no overlay's frame; setActive then falls back to the first
    // overlay.
    const QPointF mouse = mouseLocation();
    for (const auto& overlay : m_overlays) {
        if (geometry::containsUnflipped(overlay->screenRef().frame, mouse))
            return overlay.get();
    }
    return nullptr;
}

// --- states ----------------------------------------------------------------

void MemoController::setActive(bool on)
{
    // Tested before m_active changes, so applying the active state again, as followCompositor and
    // rebuildOverlays do, does not repeat the pointer check.
    if (on && !m_active)
        tellIfPointerHeldElsewhere();
    if (on) {
        m_pausedSession = false;
        m_rightClick->setEnabled(false);
        m_active = true;
        // While a text field is open the shortcuts stay off, or typing a letter such as "s" would
        // trigger a save.
        m_rightClick->setShortcutsEnabled(!m_typing);
    } else {
        commitAllText();
        m_active = false;
        m_rightClick->setShortcutsEnabled(false);
    }
    if (on) {
        // Panels may have come or gone since: an overlay takes the mouse only over the free part.
        for (const ScreenInfo& screen : screens()) {
            for (const auto& overlay : m_overlays) {
                if (!screen.id.isEmpty() && overlay->screenRef().id == screen.id)
                    overlay->setScreen(screen);
            }
        }
    }
    for (const auto& overlay : m_overlays) {
        overlay->setIgnoresMouse(!on);
        overlay->canvas()->setActive(on);
    }
    if (on) {
        // Windows mapped since the overlays were shown may cover them.
        for (const auto& overlay : m_overlays)
            FloatingWindow::orderFront(overlay.get());
        // One overlay takes the keys, chosen after all have been raised: the one under the mouse
        // if there is one.
        OverlayWindow* target = overlayUnderMouse();
        if (!target && !m_overlays.empty())
            target = m_overlays.front().get();
        if (target)
            target->takeKeys();
    }
    notify();
}

void MemoController::tellIfPointerHeldElsewhere()
{
    // Told once while it lasts; told again when it comes back after a start that was free.
    const bool held = pointerHeldElsewhere && pointerHeldElsewhere();
    // Example over four starts: held shows the toast, still held stays silent, free resets the
    // flag, held again shows the toast once more.
    if (held && !m_toldPointerHeld)
        m_messages.showToast(localized("다른 프로그램이 마우스를 잡고 있어서 그릴 수 없어요",
            "Another program is holding the mouse, so nothing can be drawn"));
    m_toldPointerHeld = held;
}

void MemoController::pause()
{
    if (!m_active)
        return;
    setActive(false);
    if (!hasContent())
        return;
    m_pausedSession = true;
    m_rightClick->setEnabled(true);
    // The quiet save shows no toast of its own, so the hint on resuming stays.
    if (m_dirty)
        saveUnsaved(true, {});
    // Where the hook never sees clicks over other programs (a Wayland session's native windows),
    // the right click would resume only over some of them, so the first pause points at the
    // Start button instead (the right-click permission cannot help there).
    if (!PlatformLoader::inputOverOtherPrograms().available) {
        if (!m_toldWaylandResume)
            m_messages.showToast(localized("오른쪽 클릭 대신 도구 막대의 시작 버튼으로 다시 쓰세요",
                "Resume with the toolbar's Start button: right clicks over other apps "
                "are not seen here"));
        m_toldWaylandResume = true;
        notify();
        return;
    }
    m_messages.showToast(localized("일시정지 · 왼쪽 클릭: 다른 프로그램 조작 / 오른쪽 클릭: 필기 재개",
        "Paused · Left click: use other apps / Right click: resume"));
    offerRightClickPermission();
    notify();
}

void MemoController::togglePause()
{
    const bool anyVisible
        = std::any_of(m_overlays.begin(), m_overlays.end(), [](const auto& overlay) { return overlay->isVisible(); });
    if (!anyVisible)
        return;
    QPointer<MemoController> self(this);
    if (m_active) {
        if (hasContent()) {
            save(nullptr, true, false, [self](const SaveResult&) {
                if (!self)
                    return;
                self->setActive(false);
                self->notify();
            });
        } else {
            setActive(false);
        }
    } else if (m_pausedSession) {
        m_pausedSession = false;
        m_rightClick->setEnabled(false);
        if (m_dirty && hasContent()) {
            save(nullptr, true, false, [self](const SaveResult&) {
                if (self)
                    self->notify();
            });
        } else {
            clearAll();
        }
    } else {
        setActive(true);
    }
    notify();
}

// --- tool and style ----------------------------------------------------------

void MemoController::setTool(Tool tool)
{
    m_tool = tool;
    for (const auto& overlay : m_overlays)
        overlay->canvas()->toolChanged();
}

void MemoController::choose(Tool tool)
{
    commitAllText();
    setTool(tool);
    if (isShape(tool))
        m_lastShape = tool;
    m_lastToolChoice = Clock::now();
    loadStyle(tool);
    if (tool != Tool::move && pdfWindowInFront && pdfWindowInFront()) {
        setActive(false);
        handToPdf();
        return;
    }
    if (m_active)
        notify();
    else
        setActive(true);
}

void MemoController::choose(const QColor& color, const QString& name)
{
    if (m_tool == Tool::eraser || m_tool == Tool::move || m_tool == Tool::laser) {
        setTool(Tool::pen);
        loadStyle(Tool::pen);
    }
    m_color = color;
    m_colorName = name;
    saveStyle();
    if (pdfWindowInFront && pdfWindowInFront()) {
        handToPdf();
        notify();
        return;
    }
    if (m_active)
        notify();
    else
        setActive(true);
}

void MemoController::setPenWidth(double width)
{
    m_penWidth = width;
    if (m_tool == Tool::eraser || m_tool == Tool::text || m_tool == Tool::move || m_tool == Tool::laser)
        setTool(Tool::pen);
    saveStyle();
    if (pdfWindowInFront && pdfWindowInFront())
        handToPdf();
    notify();
}

void MemoController::setTextSize(double size)
{
    m_textSize = size;
    saveStyle();
    notify();
}

void MemoController::setFont(const std::optional<QString>& name)
{
    m_fontName = name;
    if (name)
        Defaults::set(fontKey, *name);
    else
        Defaults::remove(fontKey);
    // Selecting a font also selects the text tool, and with no PDF window in front this starts
    // writing if it was off.
    choose(Tool::text);
}

MemoStyle MemoController::currentStyle() const
{
    QString name;
    for (const PaletteColor& entry : palette) {
        if (entry.color.name(QColor::HexRgb).compare(m_color.name(QColor::HexRgb), Qt::CaseInsensitive) == 0) {
            name = entry.korean;
            break;
        }
    }
    return MemoStyle { m_tool, m_color, name, m_penWidth, std::max(m_textSize, 6.0), m_fontName };
}

void MemoController::handToPdf()
{
    if (handStyleToPdf)
        handStyleToPdf(currentStyle());
    m_messages.showToast(
        localized("PDF 창에 메모해요 · 저장하면 PDF에 남아요", "Writing on the PDF · Save keeps it in the PDF"));
}

void MemoController::loadStyle(Tool tool)
{
    const std::optional<QString> stem = styleStem(tool);
    if (!stem)
        return;
    const QString fallbackColor
        = tool == Tool::highlighter ? QString("노랑") : (isShape(tool) ? QString("빨강") : QString("파랑"));
    const QString stored = Defaults::string("tool." + *stem + ".color").value_or(fallbackColor);
    if (const PaletteColor* entry = paletteColor(stored)) {
        m_color = entry->color;
        m_colorName = entry->korean;
    } else if (const QColor chosen(stored); stored.startsWith('#') && stored.size() == 7 && chosen.isValid()) {
        // A colour off the palette, chosen by its value ("#RRGGBB").
        m_color = chosen;
        m_colorName = stored;
    }
    if (tool == Tool::pen)
        m_penWidth = positiveOr(Defaults::number("tool.pen.width"), defaultPenWidth);
    else if (tool == Tool::highlighter)
        m_penWidth = positiveOr(Defaults::number("tool.marker.width"), defaultMarkerWidth);
    else if (isShape(tool))
        m_penWidth = positiveOr(Defaults::number("tool.shape.width"), defaultPenWidth);
    m_textSize = positiveOr(Defaults::number(textSizeKey), defaultTextSize);
}

void MemoController::saveStyle()
{
    const std::optional<QString> stem = styleStem(m_tool);
    if (!stem)
        return;
    Defaults::set("tool." + *stem + ".color", m_colorName);
    if (m_tool != Tool::text)
        Defaults::set("tool." + *stem + ".width", m_penWidth);
    Defaults::set(textSizeKey, m_textSize);
}

// --- notes -----------------------------------------------------------------

void MemoController::changed()
{
    // A new edit ends the chance to undo the last clear, because undoClear would replace the
    // canvas's items and lose the edit.
    m_clearedNotes.clear();
    m_dirty = true;
    m_lastEdit = Clock::now();
    notify();
}

void MemoController::clearAll()
{
    m_clearedNotes.clear();
    m_pausedSession = false;
    m_rightClick->setEnabled(false);
    m_dirty = false;
    // Clearing a canvas does not report a change, so the dirty flag reset above stays false.
    for (const auto& overlay : m_overlays)
        overlay->canvas()->clear();
    notify();
}

void MemoController::clearAllWithoutSaving()
{
    if (!m_active && !m_pausedSession)
        return;
    commitAllText();
    std::vector<std::pair<QPointer<OverlayWindow>, std::vector<MemoItem>>> cleared;
    for (const auto& overlay : m_overlays) {
        if (!overlay->canvas()->items().empty())
            cleared.emplace_back(overlay.get(), overlay->canvas()->items());
    }
    clearAll();
    const bool anyCleared = !cleared.empty();
    m_clearedNotes = std::move(cleared);
    m_messages.showToast(anyCleared ? localized("전체 삭제 · 저장하지 않았어요 · Ctrl+Z로 되살려요",
                             "Cleared · not saved · Ctrl+Z brings the notes back")
                                    : localized("전체 삭제 · 저장하지 않았어요", "Cleared · not saved"));
}

bool MemoController::undoClear()
{
    if (m_clearedNotes.empty())
        return false;
    // The list is emptied before the notes go back, so a second call finds nothing and returns
    // false.
    for (auto& [overlay, items] : std::exchange(m_clearedNotes, {})) {
        if (overlay)
            overlay->canvas()->setItems(std::move(items));
    }
    // clearAll reset the flag, so it is worked out again from the overlays: restored notes that
    // were already saved need not count as dirty.
    m_dirty = anyUnsavedNotes();
    m_lastEdit = Clock::now();
    notify();
    return true;
}

// --- keys and host answers ---------------------------------------------------

bool MemoController::shortcut(std::uint16_t keyCode)
{
    if (keyCode == comboKey) {
        togglePause();
        return true;
    }
    if (!m_active)
        return false;
    switch (keyCode) {
    case KeyPosition::s:
        save(nullptr, true, false, {});
        return true;
    case KeyPosition::d:
        choose(Tool::eraser);
        return true;
    case KeyPosition::z:
        choose(Tool::highlighter);
        return true;
    case KeyPosition::x:
        choose(Tool::pen);
        return true;
    case KeyPosition::c:
        choose(Tool::text);
        return true;
    case KeyPosition::a:
        choose(shapeShortcut(m_tool, m_lastShape));
        return true;
    case KeyPosition::l:
        choose(Tool::laser);
        return true;
    case KeyPosition::escape:
        clearAllWithoutSaving();
        return true;
    default:
        return false;
    }
}

void MemoController::saveShortcut(QWidget* window)
{
    // The cast gives null for a window that is not an overlay, the same argument the S shortcut
    // passes.
    save(qobject_cast<OverlayWindow*>(window), true, false, {});
}

void MemoController::editingText(bool editing)
{
    // Remembered for setActive, which would otherwise switch the shortcuts back on during typing.
    m_typing = editing;
    m_rightClick->setShortcutsEnabled(!editing && m_active);
}

// --- permissions -------------------------------------------------------------

bool MemoController::ensureScreenPermission(const std::function<void(const QString& why)>& refused)
{
    if (m_permissions.granted(Permission::screenCapture) || PlatformLoader::xSeesOnlyXPrograms())
        return true;
    const QString why = localized("Quillmere가 화면을 읽지 못해요. X11(Xorg) 세션에서 실행하고, 데스크톱 설정에서 "
                                  "Quillmere의 화면 캡처를 허용한 뒤, Quillmere를 종료하고 다시 실행해 주세요.",
        "Quillmere cannot read the screen. Run it in an X11 (Xorg) session and allow screen "
        "capture for Quillmere in your desktop's settings, then restart Quillmere.");
    if (!Defaults::boolean(askedScreenKey).value_or(false)) {
        Defaults::set(askedScreenKey, true);
        // On X11 the request checks again; a display that became readable is used at once.
        if (m_permissions.request(Permission::screenCapture))
            return true;
        if (refused)
            refused(why);
        return false;
    }
    if (refused)
        refused(why);
    const int answer
        = m_messages.showAlert(localized("화면 기록 권한이 필요해요", "Screen Recording permission needed"), why,
            { localized("설정 열기", "Open Settings"), localized("닫기", "Close") });
    if (answer == 0 && showPermissionGuide) {
        showPermissionGuide();
    } else if (answer == 0 && !m_permissions.openSettings(Permission::screenCapture)) {
        m_messages.showToast(
            localized("이 데스크톱에는 화면 캡처 설정이 없어요", "This desktop has no screen capture settings"));
    }
    return false;
}

void MemoController::offerRightClickPermission()
{
    if (m_askedAccessibility || m_permissions.granted(Permission::trustedInput))
        return;
    m_askedAccessibility = true;
    Defaults::set(askedAccessibilityKey, true);
    const int answer = m_messages.showAlert(localized("오른쪽 클릭으로 필기 재개", "Right click to resume"),
        localized("다른 프로그램 위에서 오른쪽 클릭하면 필기가 다시 시작돼요. 그 프로그램의 오른쪽 클릭 메뉴가 "
                  "같이 뜨지 않게 하려면 Quillmere가 마우스 오른쪽 버튼을 잡을 수 있게 해 주세요.\n\n"
                  "마우스나 키보드를 붙잡고 있는 프로그램(화면 공유, 원격 제어, 단축키 도구)을 닫은 뒤 "
                  "권한 켜기를 누르세요",
            "Right click over any app to resume writing. To stop that app's menu from opening too, "
            "let Quillmere take the right mouse button.\n\n"
            "Close programs that hold the mouse or keyboard (screen sharing, remote control, hotkey "
            "tools), then choose Allow"),
        { localized("권한 켜기", "Allow"), localized("나중에", "Later") });
    if (answer == 0)
        m_rightClick->askPermission();
}
