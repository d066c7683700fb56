// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StatusMenu.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Separators become "---", so one list comparison covers the order of the rows, their texts and
// where the divider sits.
QStringList titles(const std::vector<MenuRow>& rows)
{
    QStringList list;
    for (const MenuRow& row : rows)
        list.push_back(row.separator ? "---" : row.title);
    return list;
}

const std::set<MenuAction> everything { MenuAction::showToolbar, MenuAction::toggleMemo, MenuAction::save,
    MenuAction::stopRecording, MenuAction::openPDF, MenuAction::images, MenuAction::openVideo,
    MenuAction::sceneDetection, MenuAction::permissions, MenuAction::startAtLogin, MenuAction::quit };

TEST(StatusMenu, RowsInEnglishAndKorean)
{
    // With recording false there is no stop row, which gives 12 entries; the Korean state below
    // records and gives 13.
    const StatusMenuState english { .korean = false, .memoActive = false, .recording = false, .available = everything };
    EXPECT_EQ(titles(statusMenuRows(english)),
        (QStringList { "Show toolbar", "Start memo", "Save", "Open PDF", "Images", "Open video", "Scene detection",
            "Permissions…", "Start at login", "---", "Quillmere 2026.12.16.5", "Quit Quillmere" }));

    const StatusMenuState korean { .korean = true, .memoActive = true, .recording = true, .available = everything };
    EXPECT_EQ(titles(statusMenuRows(korean)),
        (QStringList { "툴바 보이기", "메모 멈추기", "저장", "동영상 녹화 멈추기", "PDF 열기", "이미지", "동영상 열기",
            "화면 변화 감지", "권한 설정…", "로그인할 때 시작", "---", "Quillmere 2026.12.16.5", "Quillmere 종료" }));
}

TEST(StatusMenu, ToggleRowFollowsTheSessionAndStopOnlyWhileRecording)
{
    const StatusMenuState active { .memoActive = true, .recording = true, .available = everything };
    const std::vector<MenuRow> rows = statusMenuRows(active);
    EXPECT_EQ(rows[1].title, "Pause memo");
    EXPECT_EQ(rows[1].action, MenuAction::toggleMemo);
    EXPECT_EQ(rows[3].title, "Stop recording");
    EXPECT_EQ(rows[3].action, MenuAction::stopRecording);
    // This state also leaves memoActive out, but that only changes the toggle row's title, so the
    // size differs by the stop row alone.
    EXPECT_EQ(statusMenuRows({ .recording = false, .available = everything }).size(), rows.size() - 1);
}

TEST(StatusMenu, RowsWithoutAnActionAreDisabledAndTheVersionAlways)
{
    const StatusMenuState state { .available = { MenuAction::quit, MenuAction::sceneDetection } };
    for (const MenuRow& row : statusMenuRows(state)) {
        if (row.separator)
            continue;
        SCOPED_TRACE(row.title.toStdString());
        const bool wired = row.action == MenuAction::quit || row.action == MenuAction::sceneDetection;
        EXPECT_EQ(row.enabled, wired);
    }
    const std::vector<MenuRow> all = statusMenuRows({ .available = everything });
    // The version row is looked up by title because it has no action to search for; the assertion
    // after it guards the dereference.
    const auto version
        = std::find_if(all.begin(), all.end(), [](const MenuRow& r) { return r.title == versionTitle(); });
    ASSERT_NE(version, all.end());
    EXPECT_FALSE(version->enabled);
    EXPECT_TRUE(std::prev(version)->separator);
}

TEST(StatusMenu, SceneAndLoginRowsAreCheckedFromTheirStateAndQuitHasCtrlQ)
{
    // The two flags are set to opposite values in each pass, so a row that read the other one's
    // state would fail.
    for (const bool on : { true, false }) {
        const std::vector<MenuRow> rows
            = statusMenuRows({ .sceneDetection = on, .startAtLogin = !on, .available = everything });
        // Without the stop row, Open PDF is at 3, so scene detection falls at 6 and login at 8.
        const MenuRow& scene = rows[6];
        EXPECT_EQ(scene.action, MenuAction::sceneDetection);
        EXPECT_TRUE(scene.checkable);
        EXPECT_EQ(scene.checked, on);
        const MenuRow& login = rows[8];
        EXPECT_EQ(login.action, MenuAction::startAtLogin);
        EXPECT_TRUE(login.checkable);
        EXPECT_EQ(login.checked, !on);
        EXPECT_EQ(rows.back().shortcut, QKeySequence("Ctrl+Q"));
        EXPECT_TRUE(std::none_of(rows.begin(), rows.end() - 1, [](const MenuRow& r) { return !r.shortcut.isEmpty(); }));
    }
}

} // namespace
