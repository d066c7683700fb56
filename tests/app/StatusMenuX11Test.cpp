// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon and its menu with tint2 as the tray host.

#include "app/AppDelegate.h"
#include "memo/ShellMessages.h"
#include "support/FakePermissions.h"
#include "toolbar/BarButton.h"
#include "toolbar/ToolbarPanel.h"

#include "platform/Defaults.h"
#include "support/X11Harness.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

QStringList titles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions())
        list.push_back(action->isSeparator() ? "---" : action->text());
    return list;
}

// Right-clicks the tray icon and returns the open menu's titles; closes it again.
QStringList openFromTheTray(AppDelegate& delegate, const QString& artifact)
{
    // The tray host may still be embedding the icon: click again until the menu opens.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        const QRect icon = delegate.statusItem()->geometry();
        x11().click(icon.center().x(), icon.center().y(), 3);
        opened = X11Session::waitFor([&] { return delegate.menu()->isVisible(); }, 1500);
    }
    if (!opened)
        return {};
    QTest::qWait(150);
    x11().saveArtifact(x11().screenshot(), artifact);
    const QStringList shown = titles(delegate.menu());
    delegate.menu()->close();
    X11Session::waitFor([&] { return !delegate.menu()->isVisible(); });
    return shown;
}

TEST(StatusMenuX11, TrayMenuShowsTheSameRowsEachTimeInTheCurrentLanguage)
{
    FakePermissions permissions;
    ShellMessages messages;
    AppDelegate delegate(permissions, messages);
    delegate.didFinishLaunching();
    ASSERT_TRUE(X11Session::waitFor(
        [&] { return delegate.statusItem()->isVisible() && !delegate.statusItem()->geometry().isEmpty(); }));
    EXPECT_EQ(delegate.statusItem()->toolTip(), "Quillmere");

    Defaults::set("app.lang", "en");
    const QStringList english = openFromTheTray(delegate, "tray-menu-english");
    EXPECT_EQ(english, openFromTheTray(delegate, "tray-menu-english-again"));
    ASSERT_EQ(english.size(), 12);
    EXPECT_EQ(english.front(), "Show toolbar");
    EXPECT_EQ(english.back(), "Quit Quillmere");

    Defaults::set("app.lang", "ko");
    const QStringList korean = openFromTheTray(delegate, "tray-menu-korean");
    EXPECT_EQ(korean, openFromTheTray(delegate, "tray-menu-korean-again"));
    ASSERT_EQ(korean.size(), 12);
    EXPECT_EQ(korean.front(), "툴바 보이기");
    EXPECT_EQ(korean.back(), "Quillmere 종료");
    Defaults::remove("app.lang");
}

TEST(StatusMenuX11, WhileWritingThePanelStaysUsableAndTheToolbarStaysOffIt)
{
    FakePermissions permissions;
    ShellMessages messages;
    AppDelegate delegate(permissions, messages);
    delegate.didFinishLaunching();
    ASSERT_TRUE(X11Session::waitFor([&] {
        return delegate.toolbar() && delegate.toolbar()->isVisible() && !delegate.statusItem()->geometry().isEmpty();
    }));
    // tint2 reserves the bottom 32 pixels (a strut, and no window manager publishes a work area).
    const QRect panel(0, 900 - 32, 1440, 32);
    ASSERT_TRUE(panel.contains(delegate.statusItem()->geometry().center()));
    EXPECT_TRUE(X11Session::waitFor([&] { return delegate.toolbar()->geometry().bottom() < panel.top(); }))
        << "toolbar at " << delegate.toolbar()->geometry().bottom();

    delegate.memo().setActive(true);
    QTest::qWait(200);
    // As a user does: onto the icon, then a click (without a compositor the overlay lets the
    // pointer go within a moment of it leaving the free part of the display).
    const QPoint icon = delegate.statusItem()->geometry().center();
    x11().moveMouse(icon.x(), icon.y());
    QTest::qWait(200);
    EXPECT_FALSE(openFromTheTray(delegate, "tray-menu-while-writing").isEmpty()) << "the click reached the tray";
    EXPECT_TRUE(delegate.memo().active());
    EXPECT_FALSE(delegate.memo().hasContent());

    // Above the panel the overlay still takes the pen (without a compositor it takes the
    // pointer again within a moment of the pointer coming back).
    x11().moveMouse(300, 400);
    QTest::qWait(200);
    x11().drag({ 300, 400 }, { 600, 400 });
    EXPECT_TRUE(X11Session::waitFor([&] { return delegate.memo().hasContent(); }));

    // The toolbar above the overlay keeps its clicks too: its start button pauses.
    const QWidget* start = delegate.toolbar()->startButton();
    const QPoint button = start->mapToGlobal(start->rect().center());
    x11().moveMouse(button.x(), button.y());
    QTest::qWait(200);
    x11().click(button.x(), button.y());
    EXPECT_TRUE(X11Session::waitFor([&] { return !delegate.memo().active(); }));
}

} // namespace
