// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The annotation session: one overlay with its canvas per display, the current
// tool and style (kept in the settings), and the three states inactive, active
// (the overlays take the mouse and keys) and paused (the notes stay visible
// while the mouse goes to other programs; a right click resumes).

#include "memo/SessionPermissions.h"
#include "model/CanvasHost.h"
#include "model/MemoItem.h"
#include "model/MemoStyles.h"
#include "platform/ScreenInfo.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class MemoMessages;
class OverlayWindow;
class CompositorWatch;
class RightClickResume;

// The style handed to a PDF window when it takes over a tool choice.
struct MemoStyle {
    Tool tool = Tool::pen;
    QColor color;
    QString colorName; // Korean palette name matching `color`, empty when none does
    double penWidth = 4;
    double textSize = 12;
    std::optional<QString> fontName;
};

class MemoController : public QObject, public MemoStyles, public CanvasHost {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    MemoController(Permissions& permissions, MemoMessages& messages, QObject* parent = nullptr);
    ~MemoController() override;

    // Where the displays and the mouse come from (y-up global points); tests
    // replace them.
    std::function<ScreenList()> screens;
    std::function<QPointF()> mouseLocation;

    // Filled by the PDF work: true when a PDF window of the program is in front.
    std::function<bool()> pdfWindowInFront;
    // Filled by the PDF work: gives the front PDF window the style and brings it
    // forward; the controller shows the toast.
    std::function<void(const MemoStyle&)> handStyleToPdf;

    // Called after every change of state, tool or style.
    std::function<void()> onChange;
    // Filled by the application: shows the permission guide, where the screen
    // alert's "Open Settings" leads. Unset, the desktop's settings are tried.
    std::function<void()> showPermissionGuide;

    // The newest full-size picture of a display without our windows, if one is
    // held (the scene watcher keeps one); a display that goes away is saved
    // over it.
    std::function<std::optional<QImage>(const ScreenInfo&)> lastPictureOf;

    // Whether another program holds the pointer, checked when writing starts;
    // tests replace it.
    std::function<bool()> pointerHeldElsewhere;

    // --- CanvasHost ---
    [[nodiscard]] Tool tool() const override { return m_tool; }
    // The shape last chosen (an arrow at first): the toolbar's shapes button shows it.
    [[nodiscard]] Tool lastShape() const { return m_lastShape; }
    [[nodiscard]] QColor color() const override { return m_color; }
    [[nodiscard]] double penWidth() const override { return m_penWidth; }
    [[nodiscard]] double textSize() const override { return m_textSize; }
    [[nodiscard]] std::optional<QString> fontName() const override { return m_fontName; }
    [[nodiscard]] bool handlesWheel() const override { return true; }
    void changed() override;
    void pause() override;
    void wheel(QWidget*) override { }
    void saveShortcut(QWidget* window) override;
    bool shortcut(std::uint16_t keyCode) override;
    void editingText(bool editing) override;
    bool undoClear() override;

    // --- state ---
    [[nodiscard]] QString colorName() const { return m_colorName; }
    [[nodiscard]] bool active() const { return m_active; }
    [[nodiscard]] bool pausedSession() const { return m_pausedSession; }
    [[nodiscard]] bool dirty() const { return m_dirty; }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool typing() const { return m_typing; }
    [[nodiscard]] const std::vector<std::unique_ptr<OverlayWindow>>& overlays() const { return m_overlays; }
    [[nodiscard]] RightClickResume& rightClick() const { return *m_rightClick; }
    // The one answer about every permission, trusted input from the hook's grabs.
    [[nodiscard]] Permissions& permissions() { return m_permissions; }
    // Any note on any display: an item, a stroke in progress or typed text.
    [[nodiscard]] bool hasContent() const;

    // --- operations ---
    // One overlay per current display. Overlays of displays that stay keep
    // their notes. The notes of a display that went away are kept, by its
    // name, for when it comes back in this run, and saved as a page at once
    // when they were unsaved.
    void rebuildOverlays();
    // Notes kept of displays that went away, by display name.
    [[nodiscard]] const std::map<QString, std::vector<MemoItem>>& detachedNotes() const { return m_detachedNotes; }
    void setActive(bool on);
    void togglePause();
    void choose(Tool tool);
    void choose(const QColor& color, const QString& name);
    void setPenWidth(double width);
    // The toolbar's text-size menu.
    void setTextSize(double size);
    void setFont(const std::optional<QString>& name);
    void clearAll();
    // Clears every display; until the next new note, Ctrl+Z on a canvas
    // (`undoClear`) brings the notes back.
    void clearAllWithoutSaving();
    [[nodiscard]] OverlayWindow* overlayUnderMouse() const;
    // Whether the screen may be captured; explains what to do when not. In a Wayland session the
    // desktop's screenshot service decides at each picture, so the answer is yes there and the
    // action's own toast says why a picture failed: no dialog covers the windows below.
    // `refused` hears why not before the alert, which waits for the user.
    bool ensureScreenPermission(const std::function<void(const QString& why)>& refused = {});
    void offerRightClickPermission();
    void setTool(Tool tool); // and tells the canvases
    void loadStyle(Tool tool);
    void saveStyle();

    // --- saving (in MemoSaving.cpp) ---
    // How a save ended: the page it wrote (with every file checked), or why
    // there is none (a read-only folder, a full disk: more than the toast
    // says); no page and no problem when there was nothing to save or
    // another save was running.
    struct SaveResult {
        std::optional<QString> page;
        QString problem;
    };
    // Saves the notes of `from` (else the overlay under the mouse) with the
    // screen under them as a page; `then` learns how it ended.
    void save(OverlayWindow* from, bool clearAfter, bool quiet, std::function<void(const SaveResult&)> then);
    void finishSave(OverlayWindow* overlay, const std::optional<QString>& file, bool clearAfter, bool quiet = false);
    void tellSaveFailure(bool quiet);
    void saveScene(const QImage& base, OverlayWindow* from);
    // Saves, without clearing, every display whose notes no page holds yet,
    // one page each; `then` learns whether all of them were written, and why
    // the first that failed did.
    void saveUnsaved(bool quiet, std::function<void(bool allSaved, const QString& problem)> then);
    // Saves the unsaved notes quietly and then calls `quit`, also when a save
    // failed (after its toast had a moment on screen) and at the latest after
    // `quitDeadline`, so that a logout never waits on us. `quit` is told what
    // was not saved (empty when everything was).
    void saveBeforeQuit(std::function<void(const QString& unsaved)> quit);
    static constexpr auto failedSaveNotice = std::chrono::milliseconds(1500);
    static constexpr auto quitDeadline = std::chrono::seconds(8);
    // X window ids of the program's windows above ordinary ones (level > 2).
    [[nodiscard]] static std::vector<quint32> floatingWindowNumbers();
    [[nodiscard]] bool recentlyEdited() const;

private:
    void commitAllText();
    void saveEach(std::vector<QPointer<OverlayWindow>> pending, bool quiet, bool allSaved, QString problem,
        std::function<void(bool, const QString&)> then);
    [[nodiscard]] bool anyUnsavedNotes() const;
    void keepNotesOfGoneDisplay(OverlayWindow& gone);
    // Shapes the overlays to their notes while no compositor runs, and says once what that means.
    void followCompositor();
    [[nodiscard]] MemoStyle currentStyle() const;
    void handToPdf();
    void notify();
    // Another program holding the pointer would swallow every stroke: say so.
    void tellIfPointerHeldElsewhere();

    MemoMessages& m_messages;

    Tool m_tool = Tool::pen;
    Tool m_lastShape = Tool::arrow; // what the shapes' button and shortcut pick
    QColor m_color = palette[0].color;
    QString m_colorName = palette[0].korean;
    double m_penWidth = 4;
    double m_textSize = 12;
    std::optional<QString> m_fontName;
    bool m_active = false;
    std::vector<std::unique_ptr<OverlayWindow>> m_overlays;
    bool m_saving = false;
    bool m_dirty = false;
    // The clock's epoch stands for the distant past.
    Clock::time_point m_lastEdit {};
    Clock::time_point m_lastToolChoice {};
    bool m_pausedSession = false;
    std::unique_ptr<RightClickResume> m_rightClick;
    SessionPermissions m_permissions;
    std::unique_ptr<CompositorWatch> m_compositor;
    bool m_askedAccessibility = false;
    bool m_toldWaylandResume = false; // the pause message of a Wayland session, said once a run
    bool m_typing = false;
    std::map<QString, std::vector<MemoItem>> m_detachedNotes;
    // Displays whose kept notes could not be saved when they went away.
    std::set<QString> m_detachedUnsaved;
    // What the last clear without saving removed, until the next new note.
    std::vector<std::pair<QPointer<OverlayWindow>, std::vector<MemoItem>>> m_clearedNotes;
    // Saves may not ask for permissions with an alert: the program is ending.
    bool m_quitting = false;
    bool m_toldPointerHeld = false;
    // Why quiet saves failed, each reason said once a run (in a Wayland session every pause
    // would say it again).
    std::set<QString> m_toldQuietFailures;
};
