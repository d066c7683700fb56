#pragma once
// The program's delegate: the tray icon with its menu, the start of the
// session after launch, display changes and quitting. The session, toolbar,
// recorder and windows are reached through `actions`, which start-up fills in;
// a menu row whose action is not set is shown disabled.

#include "app/StatusMenu.h"

#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

struct AppActions {
    std::function<void()> startUsing; // show the toolbar and bring the overlays to the front
    std::function<void()> toggleMemo; // pause or resume writing
    std::function<void()> save;
    std::function<void()> stopRecording;
    std::function<void()> openPDF;
    std::function<void()> showImages;
    std::function<void()> openVideo;
    std::function<void()> showPermissions; // the permission guide, whatever the permissions' state
    std::function<void()> displaysChanged; // a display was added, removed or changed
    std::function<bool()> memoActive;
    std::function<bool()> isRecording;
};

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    AppActions actions;
    // Ends the process; quitting calls it at once or 5 s after stopping a recording.
    std::function<void()> onTerminate;

    // Shows the tray icon and, on the next turn of the event loop, starts the session.
    void didFinishLaunching();
    // Empties the menu and adds the rows for the current state and language.
    void rebuildMenu();
    [[nodiscard]] QMenu* menu() const { return m_menu.get(); }
    [[nodiscard]] QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    [[nodiscard]] StatusMenuState menuState() const;

    // The program was started again while running: show the toolbar.
    void reopen();

    // Flips "scene.detect" and tells the user the new state.
    void toggleSceneDetection();
    // Quits at once, or, while a recording runs, stops it and quits 5 s later
    // so the parts can be joined.
    void quit();

    // "scene.detect"; missing or not a Boolean means on.
    [[nodiscard]] static bool sceneDetectionEnabled();

private:
    void run(MenuAction action);

    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    bool m_quitting = false;
};
