// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The permission guide: a small window above ordinary windows that lists what
// the program needs (Screen Recording, Accessibility, Microphone), shows live
// whether each is on and why not, turns each on where the desktop can, and
// restarts the program. One guide at a time; closing it forgets it, so the
// next showing builds a new one.

#include "platform/Permissions.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class Workspace;

class PermissionGuide : public QObject {
    Q_OBJECT
public:
    // One row per permission, in row order; a button's tag is its row's index.
    struct Row {
        QLabel* status = nullptr;
        QPushButton* button = nullptr;
        // Why the permission is off (or what limits it), empty when nothing does.
        QLabel* reason = nullptr;
    };

    static constexpr std::array<Permission, 3> order { Permission::screenCapture, Permission::trustedInput,
        Permission::microphone };
    static constexpr int refreshIntervalMs = 1000;
    static inline const QString dontShowKey = QStringLiteral("permissions.dontShow");
    static inline const QString askedScreenKey = QStringLiteral("asked.screen");
    static inline const QString askedAccessibilityKey = QStringLiteral("asked.accessibility");

    // Without force nothing is shown when "permissions.dontShow" is set or all
    // three are on. Otherwise builds the guide unless one is open, refreshes
    // it and brings it to the front. `onQuit` ends the program after a
    // restart was started. Answers the guide shown, or nullptr.
    static PermissionGuide* show(
        bool force, Permissions& permissions, Workspace& workspace, std::function<void()> onQuit);
    // The open guide, or nullptr.
    [[nodiscard]] static PermissionGuide* shared();

    ~PermissionGuide() override;

    // Updates every row from the permissions now and starts the 1 s refresh.
    void refresh();
    // A row's "Turn on": checks again, opens the desktop's settings where it
    // has them, and says what to do when the permission stays off.
    void turnOn(int tag);
    // Starts the program again through a detached helper and quits at once.
    void restartApp();
    // Closes the window; closing stores the checkbox and forgets the guide.
    void finish();

    [[nodiscard]] QDialog* window() const { return m_window; }
    [[nodiscard]] const std::array<Row, 3>& rows() const { return m_rows; }
    [[nodiscard]] QCheckBox* dontShow() const { return m_dontShow; }
    // What to do, after a "Turn on" that left its permission off; hidden otherwise.
    [[nodiscard]] QLabel* advice() const { return m_advice; }
    [[nodiscard]] QLabel* explanation() const { return m_explanation; }
    [[nodiscard]] QLabel* restartNote() const { return m_restartNote; }
    [[nodiscard]] QPushButton* restartButton() const { return m_restartButton; }
    [[nodiscard]] QPushButton* doneButton() const { return m_doneButton; }
    [[nodiscard]] bool refreshing() const { return m_timer.isActive(); }

private:
    PermissionGuide(Permissions& permissions, Workspace& workspace, std::function<void()> onQuit);
    void build();
    void windowWillClose();

    Permissions& m_permissions;
    Workspace& m_workspace;
    std::function<void()> m_onQuit;

    QPointer<QDialog> m_window;
    std::array<Row, 3> m_rows {};
    QTimer m_timer;
    QLabel* m_explanation = nullptr;
    QLabel* m_restartNote = nullptr;
    QCheckBox* m_dontShow = nullptr;
    QLabel* m_advice = nullptr;
    QPushButton* m_restartButton = nullptr;
    QPushButton* m_doneButton = nullptr;
    // The row whose "Turn on" put up the advice; the advice goes when it turns on.
    int m_adviceRow = -1;
};
