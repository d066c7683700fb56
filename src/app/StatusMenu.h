// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the tray icon's menu as values: built anew each time the menu
// opens, from the session's state at that moment and the language.

#include <QKeySequence>
#include <QString>

#include <set>
#include <vector>

enum class MenuAction {
    none,
    showToolbar,
    toggleMemo,
    save,
    stopRecording,
    openPDF,
    images,
    openVideo,
    sceneDetection,
    permissions,
    startAtLogin,
    quit,
};

struct MenuRow {
    bool separator = false;
    QString title;
    MenuAction action = MenuAction::none;
    bool enabled = false;
    bool checkable = false;
    bool checked = false;
    QKeySequence shortcut;

    bool operator==(const MenuRow&) const = default;
};

struct StatusMenuState {
    bool korean = false;
    bool memoActive = false;
    bool recording = false;
    bool sceneDetection = true;
    bool startAtLogin = false;
    // The actions that can run now; a row whose action is missing is shown disabled.
    std::set<MenuAction> available;
};

[[nodiscard]] std::vector<MenuRow> statusMenuRows(const StatusMenuState& state);

// "Quillmere 2026.12.16.5".
[[nodiscard]] QString versionTitle();
