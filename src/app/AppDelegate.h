// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's delegate: the tray icon with its menu, the start of the
// writing session after launch, display changes and quitting. It owns the
// memo controller for the life of the process and the toolbar from the first
// start of the session on.

#include "app/StatusMenu.h"
#include "memo/MemoController.h"
#include "memo/SceneWatcher.h"
#include "recording/RecordingController.h"

#include <QObject>

#include <functional>
#include <memory>

class MemoMessages;
class Permissions;
class QMenu;
class QSystemTrayIcon;
class ToolbarPanel;
class Workspace;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Tests give the recording fake parts and joins.
    AppDelegate(Permissions& permissions, MemoMessages& messages, QObject* parent = nullptr,
        RecordingController::Services recording = RecordingController::systemServices());
    ~AppDelegate() override;

    // After this long from the first start of the session the guide is
    // offered when a permission is missing.
    static constexpr int permissionGuideDelayMs = 600;

    // Ends the process; quitting calls it.
    std::function<void()> onTerminate;

    // Shows the tray icon and, on the next turn of the event loop, starts the session.
    void didFinishLaunching();
    // What a crash left: temporary files of interrupted page saves go, the
    // parts of unfinished recordings become videos. Only for the one running
    // Quillmere, before anything can be saved or recorded.
    void recoverLeftovers();
    // Makes the toolbar and starts the session the first time; brings the
    // overlays and the toolbar to the front every time.
    void startUsing();
    // Another start of the program while this one runs.
    void reopen() { startUsing(); }
    // Empties the menu and adds the rows for the current state and language.
    void rebuildMenu();
    void toggleMemo();
    void openImages();
    // Flips "scene.detect" and tells the user the new state.
    void toggleSceneDetection();
    // The permission guide; without force only when something is missing and
    // the user has not asked not to see it again.
    void showPermissionGuide(bool force);
    // Writes or removes the autostart entry for the running executable.
    void toggleStartAtLogin();
    // Saves unsaved notes, then ends the process through `onTerminate`; while
    // recording, stops it and ends the process once its parts are joined,
    // not sooner than 5 s after the request.
    // `saved` is told, before the end, once the notes are saved (`unsaved`
    // says why some were not; empty when all were) and, where a recording
    // ran, its video joined (`recording`: how that went).
    void quit(std::function<void(const QString& unsaved, const std::optional<RecordingOutcome>& recording)> saved = {});

    [[nodiscard]] MemoController& memo() { return m_memo; }
    [[nodiscard]] SceneWatcher& scene() { return m_scene; }
    [[nodiscard]] RecordingController& recording() { return m_recording; }
    [[nodiscard]] ToolbarPanel* toolbar() const { return m_toolbar.get(); }
    [[nodiscard]] QMenu* menu() const { return m_menu.get(); }
    [[nodiscard]] QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    [[nodiscard]] StatusMenuState menuState() const;

private:
    void run(MenuAction action);
    void displaysChanged();

    Workspace& m_workspace;
    MemoMessages& m_messages;
    MemoController m_memo;
    RecordingController m_recording;
    SceneWatcher m_scene;
    std::unique_ptr<ToolbarPanel> m_toolbar;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    // The guide is offered once in a run of the program.
    bool m_shownPermissionGuide = false;
};
