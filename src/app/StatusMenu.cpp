// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StatusMenu.h"

#ifndef QUILLMERE_VERSION
// Must be a string literal, since versionTitle() joins it to the name at compile time.
#define QUILLMERE_VERSION ""
#endif

QString versionTitle()
{
    return QStringLiteral("Quillmere " QUILLMERE_VERSION);
}

std::vector<MenuRow> statusMenuRows(const StatusMenuState& state)
{
    const auto text
        = [&](const char* korean, const char* english) { return QString::fromUtf8(state.korean ? korean : english); };
    const auto row = [&](QString title, MenuAction action) {
        MenuRow made;
        made.title = std::move(title);
        made.action = action;
        made.enabled = state.available.contains(action);
        return made;
    };

    std::vector<MenuRow> rows;
    rows.push_back(row(text("툴바 보이기", "Show toolbar"), MenuAction::showToolbar));
    // Both titles carry the same action, so its handler has to look at the memo's state itself.
    rows.push_back(state.memoActive ? row(text("메모 멈추기", "Pause memo"), MenuAction::toggleMemo)
                                    : row(text("메모 시작", "Start memo"), MenuAction::toggleMemo));
    rows.push_back(row(text("저장", "Save"), MenuAction::save));
    // This row exists only while recording and shifts those below: "Open PDF" is at index 3
    // without it and 4 with it. Find rows by action, not position.
    if (state.recording)
        rows.push_back(row(text("동영상 녹화 멈추기", "Stop recording"), MenuAction::stopRecording));
    rows.push_back(row(text("PDF 열기", "Open PDF"), MenuAction::openPDF));
    rows.push_back(row(text("이미지", "Images"), MenuAction::images));
    rows.push_back(row(text("동영상 열기", "Open video"), MenuAction::openVideo));
    MenuRow scene = row(text("화면 변화 감지", "Scene detection"), MenuAction::sceneDetection);
    scene.checkable = true;
    scene.checked = state.sceneDetection;
    rows.push_back(scene);
    rows.push_back(row(text("권한 설정…", "Permissions…"), MenuAction::permissions));
    MenuRow login = row(text("로그인할 때 시작", "Start at login"), MenuAction::startAtLogin);
    login.checkable = true;
    login.checked = state.startAtLogin;
    rows.push_back(login);
    MenuRow separator;
    separator.separator = true;
    rows.push_back(separator);
    rows.push_back(row(versionTitle(), MenuAction::none));
    MenuRow quit = row(text("Quillmere 종료", "Quit Quillmere"), MenuAction::quit);
    quit.shortcut = QKeySequence(Qt::CTRL | Qt::Key_Q);
    rows.push_back(quit);
    return rows;
}
