// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The floating toolbar: folded to its start button in a corner of a screen,
// expanded to a row (or a column) of every button while the mouse is over it,
// pinned open on request. It never takes the keyboard focus and stays above
// the overlays on every workspace.

#include "model/Tool.h"
#include "toolbar/ToolbarLayout.h"
#include "toolbar/ToolbarRecording.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class BarButton;
class DragView;
class MemoController;

class ToolbarPanel : public QWidget {
public:
    // `recording` may be null (then the record and video buttons are disabled).
    ToolbarPanel(MemoController& memo, ToolbarRecording* recording, QWidget* parent = nullptr);
    ~ToolbarPanel() override;

    // Filled by the folders above; a button whose action is not set is disabled.
    std::function<void()> onOpenImages;
    std::function<void()> onOpenPdf; // called after the session was made inactive
    std::function<void()> onCaptureArea;
    // The quit button; without it the application quits at once.
    std::function<void()> onQuit;
    // A right click on the start button, with the global Qt position to open a
    // menu at (the status menu where no tray host runs).
    std::function<void(QPoint)> onStartRightClick;

    void build();
    void refresh();
    void applyLayout();
    void userMoved();
    [[nodiscard]] bool anchorOnRight() const;
    [[nodiscard]] bool anchorOnBottom() const;
    void flipWhenReleased();
    void mouseCameIn();
    void scheduleCollapse();
    void tryCollapse();
    void setPin(bool pinned, bool vertical);
    void toggleLanguage();
    // Shows the panel in front of every window below the toolbar's level, without taking focus.
    void orderFront();
    // Shows the panel with the keyboard on its start button, for someone without a mouse:
    // Tab and the arrow keys move along the bar, Space and Return press, Escape gives the keys back.
    void takeKeyboard();

    // The buttons' menus (ToolbarMenus), shown under the clicked button.
    void pinMenu(BarButton* button);
    void shapesMenu(BarButton* button);
    void colorMenu(BarButton* button);
    void sizeMenu(BarButton* button);
    void fontMenu(BarButton* button);
    // The record menu; the screen and the windows to leave out are fixed as it opens.
    void recordClicked(BarButton* button);
    // The area picker on `screen` (the session paused meanwhile), then a recording of the chosen area;
    // `told` hears how its start went, or that no area was chosen (done, nothing recorded).
    void recordArea(
        const ScreenInfo& screen, bool microphone, const std::vector<quint32>& exclude, RecordingReply told = {});

    // The state the rules work on.
    [[nodiscard]] bool expanded() const { return m_expanded; }
    [[nodiscard]] bool pinned() const { return m_pinned; }
    [[nodiscard]] bool vertical() const { return m_vertical; }
    [[nodiscard]] bool builtAtEnd() const { return m_builtAtEnd; }
    [[nodiscard]] bool wide() const;
    // The running recording's pictures hold the bar.
    [[nodiscard]] bool barRecorded() const;
    [[nodiscard]] std::optional<QPointF> anchor() const { return m_anchor; }
    [[nodiscard]] QSizeF foldedSize() const { return m_folded; }
    [[nodiscard]] int buildCount() const { return m_buildCount; }
    [[nodiscard]] bool collapsePending() const { return m_collapseTimer.isActive(); }
    // The panel's frame in y-up global points.
    [[nodiscard]] QRectF frameInPoints() const;

    // The bar's views in stack order (start button included), and the named buttons.
    [[nodiscard]] const std::vector<QWidget*>& views() const { return m_views; }
    [[nodiscard]] const std::vector<std::pair<Tool, BarButton*>>& toolButtons() const { return m_toolButtons; }
    [[nodiscard]] std::vector<BarButton*> buttons() const;
    [[nodiscard]] BarButton* startButton() const { return m_startButton; }
    [[nodiscard]] BarButton* pinButton() const { return m_pinButton; }
    [[nodiscard]] BarButton* colorButton() const { return m_colorButton; }
    [[nodiscard]] BarButton* sizeButton() const { return m_sizeButton; }
    [[nodiscard]] BarButton* shapesButton() const { return m_shapesButton; }
    [[nodiscard]] BarButton* recordButton() const { return m_recordButton; }

    // The size button's icon for the current tool's width or text size.
    [[nodiscard]] QWidget* sizeIcon() const;

protected:
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    BarButton* addButton(
        QWidget* icon, const QString& title, const std::optional<QString>& hint, std::function<void(BarButton*)> click);
    QWidget* separator();
    void refreshRecordButton();
    // Mirrors the bar once no mouse button is held any more.
    void checkRelease();
    [[nodiscard]] ToolbarLayout::BarShape shape() const;
    // The size of the bar with all views (wide) or the start button alone.
    [[nodiscard]] QSizeF fittingSize(bool isWide) const;
    [[nodiscard]] bool startAtEndNow() const;

    MemoController& m_memo;
    ToolbarRecording* m_recording;
    std::vector<std::pair<Tool, BarButton*>> m_toolButtons;
    BarButton* m_recordButton = nullptr;
    BarButton* m_colorButton = nullptr;
    BarButton* m_shapesButton = nullptr;
    BarButton* m_sizeButton = nullptr;
    BarButton* m_startButton = nullptr;
    BarButton* m_pinButton = nullptr;
    BarButton* m_videoButton = nullptr;
    BarButton* m_pdfButton = nullptr;
    BarButton* m_imagesButton = nullptr;
    BarButton* m_captureButton = nullptr;
    std::optional<QString> m_recordLabel;
    bool m_expanded = false;
    bool m_keyboardAsked = false; // takeKeyboard waits for the activation
    std::vector<QWidget*> m_views; // stack order
    std::vector<QWidget*> m_otherViews; // every view but the start button
    std::optional<QPointF> m_anchor;
    QSizeF m_folded = ToolbarLayout::initialFoldedSize;
    bool m_builtAtEnd = true;
    QTimer m_collapseTimer;
    bool m_settingFrame = false;
    bool m_pinned = false;
    bool m_vertical = false;
    DragView* m_content = nullptr;
    QTimer m_releaseWait; // polls for the mouse release before mirroring
    std::deque<QRectF> m_layoutFrames; // frames the layout set, so their late move events are not the user's
    int m_buildCount = 0;
};
