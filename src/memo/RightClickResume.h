// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Global mouse and key events outside the program's own handling: a right
// click anywhere resumes a paused session, Shift shortcuts and Escape work over
// any application while writing, and Ctrl+Alt pressed together alone and
// released toggles the session. Callbacks always arrive as queued calls on
// the main thread.
//
// Over other applications events are swallowed through grabs of the desktop's
// input, held only while a flag needs them; where a grab cannot be had the
// hook only observes (a right click then also reaches the application under
// the mouse). Keys going to the program's own windows are handled by an
// application event filter.

#include "platform/GlobalInput.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class RightClickResume : public QObject {
    Q_OBJECT
public:
    // Works on the desktop's input once started.
    explicit RightClickResume(QObject* parent = nullptr);
    // Works on the given input instead (tests); nullptr means no desktop input.
    explicit RightClickResume(std::unique_ptr<GlobalInput> input, QObject* parent = nullptr);
    ~RightClickResume() override;

    // Key positions intercepted with Shift: S, D, Z, X, C.
    static const std::set<std::uint16_t> shortcutKeys;
    // The code `onShortcut` receives for the Ctrl+Alt combination.
    static constexpr std::uint16_t combinationCode = 0xFFFF;
    // Interval of the poll that upgrades from observing to swallowing.
    static constexpr int upgradeIntervalMs = 2000;

    [[nodiscard]] bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    [[nodiscard]] bool shortcutsEnabled() const { return m_shortcutsEnabled; }
    void setShortcutsEnabled(bool enabled);
    // A menu, pop-up or modal dialog of the program is open: its keys are its
    // own (Escape closes it), so the shortcuts are off meanwhile.
    [[nodiscard]] static bool ownPopupOpen();

    std::function<void()> onResume;
    std::function<void(std::uint16_t)> onShortcut;  // 0xFFFF = the Ctrl+Alt combination

    // Installs the application event filter and starts the desktop input;
    // repeated calls install nothing twice.
    void start();
    // There is no system prompt on X11 (the caller explains); starts the poll
    // that takes the grabs as soon as they can be had.
    void askPermission();
    // True when events can be swallowed (the X grabs can be had), as of the
    // last grab taken or tried.
    [[nodiscard]] bool canSwallow() const;
    // Tries every grab the hook uses, keeping those its flags need and
    // releasing the others at once, and answers canSwallow(). This is the one
    // check of trusted input: the permission guide, the memo controller's
    // alert and the upgrade poll all read it.
    bool recheckGrabs();
    [[nodiscard]] bool observing() const { return m_observing; }
    // Which grabs another program held at the last try.
    [[nodiscard]] bool rightButtonHeldElsewhere() const { return m_rightButtonConflict; }
    [[nodiscard]] bool keysHeldElsewhere() const { return m_keysConflict; }
    [[nodiscard]] bool isPollingForUpgrade() const { return m_upgradeTimer.isActive(); }

    // The rules, over event values. `handle` and `applicationKey` answer true
    // to swallow the event.
    bool handle(const GlobalInputEvent& event);
    bool applicationKey(std::optional<std::uint16_t> key, std::uint64_t flags, bool autoRepeat);
    void flagsChanged(std::uint64_t flags);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateGrabs();
    // The shortcuts are wanted and no pop-up of ours takes the keys.
    [[nodiscard]] bool shortcutsLive() const { return m_shortcutsEnabled && !m_popupOpen; }
    void popupsChanged();
    void pollForUpgrade();
    void callResume();
    void callShortcut(std::uint16_t keyCode);

    bool m_enabled = false;
    bool m_shortcutsEnabled = false;
    bool m_pressed = false;
    bool m_comboArmed = false;
    bool m_popupOpen = false;
    bool m_popupCheckQueued = false;

    bool m_useDesktopInput = false;
    std::unique_ptr<GlobalInput> m_input;
    bool m_started = false;
    bool m_observing = false;
    // A grab was wanted and another program held it.
    bool m_rightButtonConflict = false;
    bool m_keysConflict = false;
    QTimer m_upgradeTimer;
};
