// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar on a real X server (one 1440 x 900 display, a compositor),
// driven with XTest like a user's mouse.

#include "support/FakeMessages.h"
#include "toolbar/ToolbarPanel.h"

#include "memo/MemoController.h"
#include "memo/MemoMessages.h"
#include "memo/RightClickResume.h"
#include "platform/Defaults.h"
#include "platform/FloatingWindow.h"
#include "shell/Language.h"
#include "support/FakePermissions.h"
#include "support/X11Harness.h"
#include "toolbar/BarButton.h"
#include "toolbar/HoverHint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

QRect globalRect(const QWidget* widget)
{
    return { widget->mapToGlobal(QPoint(0, 0)), widget->size() };
}

class ToolbarX11 : public testing::Test {
protected:
    void SetUp() override
    {
        Defaults::set("app.lang", "en");
        Defaults::remove("toolbar.pinned");
        Defaults::remove("toolbar.vertical");
        x11().moveMouse(200, 200);
        memo = std::make_unique<MemoController>(permissions, messages);
        memo->onChange = [this] {
            if (panel)
                panel->refresh();
        };
        panel = std::make_unique<ToolbarPanel>(*memo, nullptr);
        panel->orderFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        QTest::qWait(150);
    }

    void TearDown() override
    {
        panel.reset();
        QTest::qWait(100);
    }

    // Moves the mouse over the start button and waits for the bar to open.
    void hoverStart()
    {
        const QPoint centre = globalRect(panel->startButton()).center();
        x11().moveMouse(centre.x() - 3, centre.y());
        x11().moveMouse(centre.x(), centre.y());
        ASSERT_TRUE(X11Session::waitFor([&] { return panel->wide(); }));
        QTest::qWait(150);
    }

    void clickOn(const QWidget* widget)
    {
        const QPoint centre = globalRect(widget).center();
        x11().moveMouse(centre.x(), centre.y());
        QTest::qWait(30);
        x11().click(centre.x(), centre.y());
    }

    void snapshot(const QString& name)
    {
        QTest::qWait(200); // let the compositor draw the last frame
        EXPECT_FALSE(x11().saveArtifact(x11().screenshot(), name).isEmpty());
    }

    FakePermissions permissions;
    FakeMessages messages;
    std::unique_ptr<MemoController> memo;
    std::unique_ptr<ToolbarPanel> panel;
};

} // namespace

TEST_F(ToolbarX11, foldedBarSitsAtTheLowerRightAndOpensUnderTheMouse)
{
    // Folded: the start button alone, 12 points from the right and 10 above the bottom.
    const QRect folded = panel->geometry();
    EXPECT_EQ(folded, QRect(1440 - 54 - 12, 900 - 10 - 47, 54, 47));
    const QImage shot = x11().screenshot(folded);
    EXPECT_EQ(shot.pixelColor(27, 41), QColor(23, 37, 84)); // the start button's dark blue
    snapshot("toolbar-folded");

    hoverStart();
    const QRect wide = panel->geometry();
    EXPECT_GT(wide.width(), 800);
    EXPECT_EQ(wide.right(), folded.right());
    EXPECT_EQ(wide.bottom(), folded.bottom());
    EXPECT_FALSE(panel->isActiveWindow());
    snapshot("toolbar-expanded-en");

    // Leaving folds it 0.5 to 1 s later.
    QElapsedTimer clock;
    x11().moveMouse(300, 300);
    clock.start();
    ASSERT_TRUE(X11Session::waitFor([&] { return !panel->wide(); }, 3000));
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_LE(clock.elapsed(), 1150);
    EXPECT_EQ(panel->geometry(), folded);
}

TEST_F(ToolbarX11, hintShowsAboveAButtonAtTheBottomOfTheScreen)
{
    hoverStart();
    BarButton* save = panel->buttons()[7];
    ASSERT_EQ(save->hint, QString("Save (Shift + S)"));
    const QPoint centre = globalRect(save).center();
    x11().moveMouse(centre.x(), centre.y());
    QTest::qWait(250);
    EXPECT_TRUE(!HoverHint::panel() || !HoverHint::panel()->isVisible());
    ASSERT_TRUE(X11Session::waitFor([] { return HoverHint::panel() && HoverHint::panel()->isVisible(); }, 1000));
    QTest::qWait(50);
    const QRect bubble = HoverHint::panel()->geometry();
    const QRect button = globalRect(save);
    EXPECT_EQ(bubble.bottom() + 1, button.top() - 6);
    EXPECT_NEAR(bubble.center().x(), button.center().x(), 1);
    snapshot("toolbar-hint");

    // Pressing hides it.
    x11().pressButton(1);
    ASSERT_TRUE(X11Session::waitFor([] { return !HoverHint::panel()->isVisible(); }, 1000));
    x11().moveMouse(centre.x() + 200, centre.y() - 300); // released outside: no save
    x11().releaseButton(1);
}

TEST_F(ToolbarX11, heldButtonKeepsTheBarOpen)
{
    hoverStart();
    // A press on a button that does not drag, held while the mouse leaves.
    const QPoint clear = globalRect(panel->buttons()[12]).center();
    x11().moveMouse(clear.x(), clear.y());
    x11().pressButton(1);
    x11().moveMouse(300, 300);
    QTest::qWait(1300);
    EXPECT_TRUE(panel->wide());
    x11().releaseButton(1);
    ASSERT_TRUE(X11Session::waitFor([&] { return !panel->wide(); }, 2000));
}

TEST_F(ToolbarX11, languageButtonSwitchesEveryTitle)
{
    hoverStart();
    BarButton* language = panel->buttons()[2];
    ASSERT_EQ(language->title(), "Language");
    clickOn(language);
    ASSERT_TRUE(X11Session::waitFor([&] { return isKorean() && panel->startButton()->title() == "시작"; }));
    QStringList titles;
    for (BarButton* button : panel->buttons())
        titles << button->title();
    EXPECT_EQ(titles,
        QStringList({ "종료", "고정", "언어", "동영상 열기", "동영상 녹화", "PDF열기", "이미지", "저장", "영역 캡처",
            "글꼴", "이동", "지우개", "삭제", "색상", "크기", "형광펜", "펜슬", "글쓰기", "도형", "레이저", "시작" }));
    // Still open under the mouse, still anchored in place.
    EXPECT_TRUE(panel->wide());
    EXPECT_EQ(panel->geometry().right(), 1440 - 12 - 1);
    snapshot("toolbar-expanded-ko");

    // The rebuilt bar folds again when the mouse leaves.
    x11().moveMouse(300, 300);
    ASSERT_TRUE(X11Session::waitFor([&] { return !panel->wide(); }, 3000));
}

TEST_F(ToolbarX11, draggingToTheLeftHalfMirrorsOnlyAfterRelease)
{
    const QPoint start = globalRect(panel->startButton()).center();
    const int builds = panel->buildCount();
    x11().moveMouse(start.x(), start.y());
    QTest::qWait(100);
    x11().pressButton(1);
    QTest::qWait(50);
    // Across the middle of the screen in steps, the button held all the way.
    for (int x = start.x() - 20; x >= 300; x -= 60) {
        x11().moveMouse(x, start.y() - 200);
        QTest::qWait(15);
    }
    x11().moveMouse(300, start.y() - 200);
    QTest::qWait(400);
    EXPECT_LT(panel->geometry().center().x(), 720);
    EXPECT_EQ(panel->buildCount(), builds); // nothing rebuilt under the held button
    EXPECT_TRUE(panel->builtAtEnd());

    x11().releaseButton(1);
    ASSERT_TRUE(X11Session::waitFor([&] { return panel->buildCount() == builds + 1; }));
    EXPECT_FALSE(panel->builtAtEnd());
    EXPECT_EQ(panel->views().front(), panel->startButton());
    QTest::qWait(500);
    EXPECT_EQ(panel->buildCount(), builds + 1); // one rebuild only

    // The release was no click: the session did not start.
    EXPECT_FALSE(memo->active());

    // Opening it now grows to the right of the start button, which stays put.
    const QRect folded = globalRect(panel->startButton());
    hoverStart();
    EXPECT_EQ(globalRect(panel->startButton()), folded);
    EXPECT_GT(panel->geometry().right(), folded.right() + 500);
    snapshot("toolbar-mirrored");
}

TEST_F(ToolbarX11, pinnedColumnStaysOpen)
{
    panel->setPin(true, true);
    QTest::qWait(200);
    const QRect column = panel->geometry();
    EXPECT_GT(column.height(), column.width());
    EXPECT_GE(column.width(), 54);
    EXPECT_EQ(column.right(), 1440 - 1); // pushed back onto the screen
    // Anchored at the lower right: the start button is at the bottom of the column.
    EXPECT_EQ(panel->views().back(), panel->startButton());
    EXPECT_GT(globalRect(panel->startButton()).top(), column.center().y());

    hoverStart();
    x11().moveMouse(300, 300);
    QTest::qWait(1500);
    EXPECT_TRUE(panel->wide());
    EXPECT_EQ(panel->geometry(), column);
    snapshot("toolbar-column");
}

TEST_F(ToolbarX11, colourMenuOpensUnderTheButtonAndChooses)
{
    hoverStart();
    BarButton* colour = panel->colorButton();
    clickOn(colour);
    ASSERT_TRUE(X11Session::waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::qWait(200);
    const QRect button = globalRect(colour);
    // At the bottom of the screen the menu cannot open 4 points under the
    // button, so it opens above it, its left edge on the button's.
    const QRect shown = menu->geometry();
    EXPECT_EQ(shown.bottom() + 1, button.top() - 4);
    EXPECT_EQ(shown.left(), button.left());
    EXPECT_EQ(menu->actions().size(), 10);
    snapshot("toolbar-color-menu");

    // The bar stays open under its menu, even with the mouse away from the bar.
    x11().moveMouse(200, 200);
    QTest::qWait(1200);
    EXPECT_TRUE(panel->wide());

    QAction* red = menu->actions()[3];
    const QPoint item = menu->mapToGlobal(menu->actionGeometry(red).center());
    x11().moveMouse(item.x(), item.y());
    QTest::qWait(100);
    x11().click(item.x(), item.y());
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->colorName() == "빨강"; }));
}

TEST_F(ToolbarX11, startButtonClickStartsAndPausesTheSession)
{
    memo->rebuildOverlays();
    clickOn(panel->startButton());
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->active(); }));
    EXPECT_EQ(panel->startButton()->title(), "Active");
    EXPECT_FALSE(panel->isActiveWindow());
    QTest::qWait(100);
    clickOn(panel->startButton());
    ASSERT_TRUE(X11Session::waitFor([&] { return !memo->active(); }));
    EXPECT_EQ(panel->startButton()->title(), "Start");
}

TEST_F(ToolbarX11, escapeWithAMenuOpenOnlyClosesTheMenu)
{
    constexpr int escapeKey = 9, shiftKey = 50;
    memo->rebuildOverlays();
    memo->rightClick().start();
    memo->setActive(true);
    x11().drag({ 300, 300 }, { 600, 300 });
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->hasContent(); }));
    memo->choose(Tool::highlighter);

    hoverStart();
    clickOn(panel->colorButton());
    ASSERT_TRUE(X11Session::waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::qWait(200);
    x11().pressKey(shiftKey);
    x11().tapKey(x11().keycodeOf('x'));
    x11().releaseKey(shiftKey);
    x11().tapKey(escapeKey);
    ASSERT_TRUE(X11Session::waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    QTest::qWait(300);
    EXPECT_TRUE(memo->hasContent()) << "the notes stay";
    EXPECT_EQ(memo->tool(), Tool::highlighter) << "no shortcut while the menu is open";
    EXPECT_FALSE(messages.toasts.contains("Cleared · not saved · Ctrl+Z brings the notes back"));

    // With the menu closed, Escape is the clear shortcut again.
    x11().moveMouse(500, 500);
    x11().tapKey(escapeKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return !memo->hasContent(); }));
    EXPECT_TRUE(messages.toasts.contains("Cleared · not saved · Ctrl+Z brings the notes back"));
}

TEST_F(ToolbarX11, hintIsMappedAboveTheOverlaysWhileWriting)
{
    memo->rebuildOverlays();
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "writing" : "not writing");
        memo->setActive(writing);
        QTest::qWait(200);
        x11().moveMouse(200, 200);
        hoverStart();
        BarButton* save = panel->buttons()[7];
        const QPoint centre = globalRect(save).center();
        x11().moveMouse(centre.x(), centre.y());
        ASSERT_TRUE(X11Session::waitFor([] { return HoverHint::panel() && HoverHint::panel()->isVisible(); }, 2000));
        QString state;
        const QString id = QString::number(FloatingWindow::windowNumber(HoverHint::panel()));
        ASSERT_TRUE(X11Session::waitFor([&] {
            x11().runClient({"xwininfo", "-id", id}, &state);
            return state.contains("IsViewable");
        }, 2000)) << state.toStdString();
        // The bubble's dark body is on the screen, above the overlays and the bar.
        const QRect bubble = HoverHint::panel()->geometry();
        QTest::qWait(150);
        const QColor body = x11().screenshot({bubble.left() + 3, bubble.center().y(), 1, 1}).pixelColor(0, 0);
        EXPECT_LT(body.lightness(), 60) << body.name().toStdString();
        snapshot(writing ? "toolbar-hint-writing" : "toolbar-hint-idle");
        x11().moveMouse(200, 200);
        ASSERT_TRUE(X11Session::waitFor([] { return !HoverHint::panel()->isVisible(); }, 2000));
    }
}

namespace {

constexpr int tabKey = 23, spaceKey = 65;

// Whether the screen shows the focus ring's blue along the button's top edge.
bool ringShown(const QWidget* button)
{
    const QRect area = globalRect(button);
    const QImage shot = x11().screenshot(QRect(area.left() + 8, area.top(), area.width() - 16, 3));
    for (int x = 0; x < shot.width(); ++x) {
        for (int y = 0; y < shot.height(); ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (c.blue() > 200 && c.red() < 170 && c.blue() - c.red() > 80)
                return true;
        }
    }
    return false;
}

TEST_F(ToolbarX11, theKeyboardMovesAlongTheBarAndPressesItsButtons)
{
    // Another program has the keys; the toolbar is asked for them (as `quillmere toolbar` does).
    X11TestClient other = x11().startClient({ 100, 100, 400, 300 }, Qt::white);
    x11().click(300, 250);
    panel->takeKeyboard();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    const auto focused = [&] { return dynamic_cast<BarButton*>(QApplication::focusWidget()); };
    ASSERT_TRUE(X11Session::waitFor([&] { return focused() && focused()->keyboardFocused(); }));
    ASSERT_TRUE(X11Session::waitFor([&] { return panel->wide(); }));
    BarButton* pencil = nullptr;
    for (const auto& [tool, button] : panel->toolButtons()) {
        if (tool == Tool::pen)
            pencil = button;
    }
    ASSERT_NE(pencil, nullptr);
    for (int i = 0; i < 30 && focused() != pencil; ++i) {
        BarButton* before = focused();
        x11().pressKey(tabKey);
        x11().releaseKey(tabKey);
        X11Session::waitFor([&] { return focused() != before; }, 1000);
    }
    ASSERT_EQ(focused(), pencil);
    ASSERT_TRUE(X11Session::waitFor([&] { return ringShown(pencil); })) << "the focus is seen on the screen";
    snapshot("toolbar-keyboard-focus");

    // Space presses the focused button; the bar stays open while the keyboard is in it.
    memo->choose(Tool::highlighter);
    x11().pressKey(spaceKey);
    x11().releaseKey(spaceKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->tool() == Tool::pen; }));
    QTest::qWait(1300);
    EXPECT_TRUE(panel->wide());

    // Escape gives the keys back: the next key goes to the other program.
    constexpr int escapeKey = 9, aKey = 38;
    x11().pressKey(escapeKey);
    x11().releaseKey(escapeKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return !panel->isActiveWindow(); }));
    x11().pressKey(aKey);
    x11().releaseKey(aKey);
    EXPECT_TRUE(X11Session::waitFor([&] { return other.events().join("\n").contains(QString("KeyPress %1").arg(aKey)); }))
        << other.events().join("\n").toStdString();
    EXPECT_TRUE(X11Session::waitFor([&] { return !panel->wide(); }, 3000)) << "folds once the keys are gone";
}

} // namespace
