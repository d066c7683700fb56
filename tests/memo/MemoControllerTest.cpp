// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/MemoController.h"
#include "memo/CanvasView.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "memo/RightClickResume.h"
#include "platform/Defaults.h"
#include "platform/Permissions.h"
#include "support/FakeMessages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

// The kind of permission is ignored, so one flag answers for accessibility and screen recording
// alike.
struct FakePermissions : Permissions {
    bool screen = true;
    bool grantOnRequest = false;
    bool hasSettings = true;
    int requests = 0;
    int settingsOpened = 0;

    bool granted(Permission) override { return screen; }
    bool request(Permission) override
    {
        ++requests;
        // A request never takes a grant away. With both flags false it stays refused, which lets a
        // test count the request and still follow the refusal path.
        screen = screen || grantOnRequest;
        return screen;
    }
    bool openSettings(Permission) override
    {
        ++settingsOpened;
        // The call is counted even when it reports that there was nothing to open.
        return hasSettings;
    }
};

// The displays touch at x = 640 and differ in size, so a point or a window size tells which one it
// belongs to.
const ScreenInfo leftScreen{"DUMMY0", QRectF(0, 0, 640, 480), QRectF(0, 0, 640, 450), 1.0};
const ScreenInfo rightScreen{"DUMMY1", QRectF(640, 0, 800, 600), QRectF(640, 0, 800, 570), 1.0};

class MemoControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The keys go before the controller is built, or a colour saved by one test would become
        // the starting style of the next.
        for (const char* key : {"tool.pen.color", "tool.pen.width", "tool.marker.color", "tool.marker.width",
                                "tool.text.color", "tool.text.size", "tool.font", "asked.accessibility",
                                "asked.screen", "app.lang"})
            Defaults::remove(key);
        // Toasts and alert titles are compared as English text, so the language must be fixed.
        Defaults::set("app.lang", "en");
        memo = std::make_unique<MemoController>(permissions, messages);
        // The hooks read fixture members at call time, so a test can swap screenList or mouse
        // later. They must be set before rebuildOverlays(), which needs the display list.
        memo->screens = [this] { return screenList; };
        memo->mouseLocation = [this] { return mouse; };
        memo->onChange = [this] { ++changes; };
        memo->rebuildOverlays();
        // Reports made while the overlays were being built don't count, so tests can compare exact
        // numbers.
        changes = 0;
    }

    // Looked up again on each call because rebuildOverlays() can change the list. The index
    // follows the order of screenList.
    CanvasView& canvas(size_t index) const { return *memo->overlays().at(index)->canvas(); }

    // A pen dot on a canvas, as the user would draw it.
    void drawDot(size_t index)
    {
        CanvasView& view = canvas(index);
        const QPointF at(20, 20);
        // Press and release at one point, with no move between, leave exactly one item.
        // sendEvent() delivers at once, so the result can be checked right after the call.
        QMouseEvent down(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent up(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &down);
        QApplication::sendEvent(&view, &up);
    }

    FakePermissions permissions;
    FakeMessages messages;
    ScreenList screenList{leftScreen, rightScreen};
    // On the right display, since 640 <= 700 < 1440.
    QPointF mouse{700, 100};
    // Declared after the fakes it is built with, so it is destroyed before them.
    std::unique_ptr<MemoController> memo;
    int changes = 0;
};

// With no stored keys each tool starts from its own built-in style: blue and 4 wide for the pen,
// yellow and 16 wide for the highlighter. The colour name is Korean although the language is
// English, because that name is also what gets stored.
TEST_F(MemoControllerTest, FreshInstallationStyles)
{
    EXPECT_EQ(memo->tool(), Tool::pen);
    EXPECT_EQ(memo->colorName(), "파랑");
    EXPECT_EQ(memo->color(), QColor(37, 99, 235));
    EXPECT_EQ(memo->penWidth(), 4);
    EXPECT_EQ(memo->textSize(), 12);
    EXPECT_FALSE(memo->fontName().has_value());
    memo->choose(Tool::highlighter);
    EXPECT_EQ(memo->colorName(), "노랑");
    EXPECT_EQ(memo->penWidth(), 16);
}

TEST_F(MemoControllerTest, EachToolKeepsItsOwnColourAndWidth)
{
    // Red goes to the tool in use, the pen, and is saved under that tool's key. The highlighter
    // must still show yellow afterwards.
    memo->choose(MemoController::palette[3].color, MemoController::palette[3].korean);  // Red
    memo->choose(Tool::highlighter);
    EXPECT_EQ(memo->colorName(), "노랑");
    EXPECT_EQ(memo->penWidth(), 16);
    memo->choose(Tool::pen);
    EXPECT_EQ(memo->colorName(), "빨강");
    EXPECT_EQ(memo->color(), QColor(220, 38, 38));
    EXPECT_EQ(memo->penWidth(), 4);
    EXPECT_EQ(Defaults::string("tool.pen.color"), "빨강");

    // The text size is shared by every tool.
    memo->setTextSize(24);
    memo->choose(Tool::highlighter);
    EXPECT_EQ(memo->textSize(), 24);
}

TEST_F(MemoControllerTest, EraserKeepsTheStyleAndAColourSwitchesBackToThePen)
{
    memo->setPenWidth(12);
    memo->choose(Tool::highlighter);
    // The eraser has no style of its own and goes on showing that of the tool before it, here the
    // highlighter's yellow and 16.
    memo->choose(Tool::eraser);
    EXPECT_EQ(memo->colorName(), "노랑");
    EXPECT_EQ(memo->penWidth(), 16);
    // The colour goes to the pen, not to the highlighter used before the eraser, and the pen's own
    // width of 12 comes back with it.
    memo->choose(MemoController::palette[5].color, MemoController::palette[5].korean);  // Green
    EXPECT_EQ(memo->tool(), Tool::pen);
    EXPECT_EQ(memo->colorName(), "초록");
    EXPECT_EQ(memo->penWidth(), 12);
}

TEST_F(MemoControllerTest, WidthWithTheTextToolSwitchesToThePen)
{
    // Text has a size but no stroke width, so setting a width selects the pen first and the 8
    // lands in tool.pen.width.
    memo->choose(Tool::text);
    memo->setPenWidth(8);
    EXPECT_EQ(memo->tool(), Tool::pen);
    EXPECT_EQ(memo->penWidth(), 8);
    EXPECT_EQ(Defaults::number("tool.pen.width"), 8);
}

TEST_F(MemoControllerTest, BrokenStoredStyleFallsBack)
{
    Defaults::set("tool.pen.color", "no such colour");
    Defaults::set("tool.pen.width", -3);
    Defaults::set("tool.text.size", 0);
    memo->choose(MemoController::palette[8].color, MemoController::palette[8].korean);  // Purple, saved
    // Choosing purple has just written a good name to this key, so it is broken again before
    // choose(Tool::pen) reads it. An unknown name leaves the colour in use, while the width and
    // size must be the defaults 4 and 12, not -3 and 0.
    Defaults::set("tool.pen.color", "no such colour");
    memo->choose(Tool::pen);
    EXPECT_EQ(memo->colorName(), "보라");  // kept
    EXPECT_EQ(memo->penWidth(), 4);
    EXPECT_EQ(memo->textSize(), 12);
}

TEST_F(MemoControllerTest, FontChoiceStoresItAndSelectsText)
{
    memo->setFont(QString("NanumPen"));
    EXPECT_EQ(memo->tool(), Tool::text);
    EXPECT_EQ(Defaults::string("tool.font"), "NanumPen");
    EXPECT_TRUE(memo->active());
    // No font means the default one, and the key is removed rather than stored empty.
    memo->setFont(std::nullopt);
    EXPECT_FALSE(Defaults::contains("tool.font"));
}

TEST_F(MemoControllerTest, ActiveAndInactiveSwitchTheOverlays)
{
    // Inactive overlays let the mouse through to the applications below. Each switch must reach
    // both the window and its canvas on every display.
    ASSERT_EQ(memo->overlays().size(), 2u);
    for (const auto& overlay : memo->overlays()) {
        EXPECT_TRUE(overlay->ignoresMouse());
        EXPECT_FALSE(overlay->canvas()->isActive());
    }
    memo->setActive(true);
    EXPECT_TRUE(memo->active());
    EXPECT_TRUE(memo->rightClick().shortcutsEnabled());
    for (const auto& overlay : memo->overlays()) {
        EXPECT_FALSE(overlay->ignoresMouse());
        EXPECT_TRUE(overlay->canvas()->isActive());
    }
    // One switch gives one report, however many overlays it touches: 1 after turning on, 2 after
    // turning off.
    EXPECT_EQ(changes, 1);
    memo->setActive(false);
    EXPECT_FALSE(memo->rightClick().shortcutsEnabled());
    EXPECT_TRUE(memo->overlays()[1]->ignoresMouse());
    EXPECT_EQ(changes, 2);
}

TEST_F(MemoControllerTest, ChoosingAToolStartsWriting)
{
    memo->choose(Tool::highlighter);
    EXPECT_TRUE(memo->active());
    // Only a lower bound, since choosing a tool also starts writing and the number of reports is
    // not fixed here.
    EXPECT_GE(changes, 1);
}

TEST_F(MemoControllerTest, PauseWithoutNotesEndsTheSession)
{
    memo->setActive(true);
    // With no notes there is nothing to come back to, so pausing ends the session, leaves the
    // right click unarmed and shows no message.
    memo->pause();
    EXPECT_FALSE(memo->active());
    EXPECT_FALSE(memo->pausedSession());
    EXPECT_FALSE(memo->rightClick().enabled());
    EXPECT_TRUE(messages.toasts.isEmpty());
    EXPECT_TRUE(messages.alertTitles.isEmpty());
}

TEST_F(MemoControllerTest, PauseWithNotesKeepsThemAndArmsTheRightClick)
{
    memo->setActive(true);
    drawDot(1);
    EXPECT_TRUE(memo->dirty());
    changes = 0;
    memo->pause();
    EXPECT_FALSE(memo->active());
    EXPECT_TRUE(memo->pausedSession());
    EXPECT_TRUE(memo->rightClick().enabled());
    EXPECT_EQ(canvas(1).items().size(), 1u);
    EXPECT_TRUE(memo->overlays()[1]->ignoresMouse());
    EXPECT_EQ(messages.toasts, QStringList{"Paused · Left click: use other apps / Right click: resume"});
    EXPECT_EQ(messages.alertTitles, QStringList{"Right click to resume"});
    EXPECT_TRUE(Defaults::boolean("asked.accessibility").value_or(false));
    EXPECT_GE(changes, 1);

    // Resuming, then pausing again: the permission is offered once per installation.
    memo->setActive(true);
    EXPECT_FALSE(memo->pausedSession());
    EXPECT_FALSE(memo->rightClick().enabled());
    memo->pause();
    EXPECT_EQ(messages.alertTitles.size(), 1);
    // The second controller shares only the fakes and Defaults with the first. A title count that
    // stays at 1 shows that the "asked" mark is kept in storage, not in the controller.
    MemoController again(permissions, messages);
    again.offerRightClickPermission();
    EXPECT_EQ(messages.alertTitles.size(), 1);
}

TEST_F(MemoControllerTest, PauseWhenInactiveDoesNothing)
{
    // Only an active session can be paused. Otherwise a right click could resume something that
    // was never started.
    memo->pause();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(memo->pausedSession());
}

TEST_F(MemoControllerTest, ShortcutTableOnlyWhileActive)
{
    for (std::uint16_t keyCode : {1, 2, 6, 7, 8, 53})
        EXPECT_FALSE(memo->shortcut(keyCode)) << keyCode;
    EXPECT_EQ(memo->tool(), Tool::pen);
    EXPECT_FALSE(memo->active());

    memo->setActive(true);
    struct Case {
        std::uint16_t key;
        Tool tool;
    };
    for (const Case c : {Case{2, Tool::eraser}, Case{6, Tool::highlighter}, Case{8, Tool::text}, Case{7, Tool::pen}}) {
        EXPECT_TRUE(memo->shortcut(c.key));
        EXPECT_EQ(memo->tool(), c.tool) << c.key;
    }
    EXPECT_FALSE(memo->shortcut(12));
    EXPECT_TRUE(memo->shortcut(1));  // save

    // Shift+A: the shape last used (an arrow at first), then each shape in turn.
    for (const Tool shape : { Tool::arrow, Tool::rectangle, Tool::ellipse, Tool::line, Tool::arrow }) {
        EXPECT_TRUE(memo->shortcut(0));
        EXPECT_EQ(memo->tool(), shape);
    }
    memo->choose(Tool::ellipse);
    memo->choose(Tool::pen);
    EXPECT_TRUE(memo->shortcut(0));
    EXPECT_EQ(memo->tool(), Tool::ellipse);

    // Shift+L: the laser pointer; a colour or a width leads back to the pencil.
    EXPECT_TRUE(memo->shortcut(37));
    EXPECT_EQ(memo->tool(), Tool::laser);
    const PaletteColor& green = MemoController::palette[5];
    memo->choose(green.color, green.korean);
    EXPECT_EQ(memo->tool(), Tool::pen);
    EXPECT_TRUE(memo->shortcut(37));
    memo->setPenWidth(8);
    EXPECT_EQ(memo->tool(), Tool::pen);
}

TEST_F(MemoControllerTest, TheShapesShareAStyleOfTheirOwn)
{
    memo->choose(Tool::pen);
    memo->setPenWidth(2);
    memo->choose(Tool::arrow);
    EXPECT_EQ(memo->colorName(), QString("빨강")) << "red at first";
    EXPECT_EQ(memo->penWidth(), 4);
    memo->setPenWidth(12);
    memo->choose(Tool::rectangle);
    EXPECT_EQ(memo->penWidth(), 12);
    memo->choose(Tool::pen);
    EXPECT_EQ(memo->penWidth(), 2);
    EXPECT_EQ(memo->tool(), Tool::pen);
}

TEST_F(MemoControllerTest, EscapeClearsEveryDisplayWithoutSaving)
{
    memo->setActive(true);
    drawDot(0);
    drawDot(1);
    EXPECT_TRUE(memo->shortcut(53));
    EXPECT_FALSE(memo->hasContent());
    EXPECT_FALSE(memo->dirty());
    EXPECT_EQ(messages.toasts, QStringList { "Cleared · not saved · Ctrl+Z brings the notes back" });

    // With nothing to bring back, the toast promises nothing.
    memo->shortcut(53);
    EXPECT_EQ(messages.toasts.last(), "Cleared · not saved");

    memo->setActive(false);
    memo->clearAllWithoutSaving();
    EXPECT_EQ(messages.toasts.size(), 2);
}

TEST_F(MemoControllerTest, CtrlZBringsBackAClearOnEveryDisplayUntilTheNextNote)
{
    const auto ctrlZ = [this](size_t index) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, "z");
        QApplication::sendEvent(&canvas(index), &press);
    };
    memo->setActive(true);
    drawDot(0);
    drawDot(1);
    drawDot(1);
    memo->clearAllWithoutSaving();
    ASSERT_FALSE(memo->hasContent());
    EXPECT_EQ(messages.toasts, QStringList { "Cleared · not saved · Ctrl+Z brings the notes back" });

    changes = 0;
    ctrlZ(0);
    EXPECT_EQ(canvas(0).items().size(), 1u);
    EXPECT_EQ(canvas(1).items().size(), 2u) << "every display's notes come back";
    EXPECT_TRUE(memo->dirty());
    EXPECT_GE(changes, 1);
    ctrlZ(1);
    EXPECT_EQ(canvas(1).items().size(), 1u) << "then Ctrl+Z undoes strokes again";

    // A new note after the clear: the cleared notes are gone for good.
    EXPECT_TRUE(memo->shortcut(53));
    drawDot(0);
    ctrlZ(0);
    ctrlZ(0);
    EXPECT_FALSE(memo->hasContent());

    // So are they after a clear that is no "without saving" (the session ending).
    drawDot(1);
    memo->clearAllWithoutSaving();
    memo->clearAll();
    ctrlZ(1);
    EXPECT_FALSE(memo->hasContent());
}

TEST_F(MemoControllerTest, TheCombinationCyclesTheSession)
{
    // Unlike the codes in the shortcut table, this one is also accepted while inactive. What it
    // does depends on the state: it starts writing when inactive and stops when active without
    // notes.
    EXPECT_TRUE(memo->shortcut(0xFFFF));  // inactive: start writing
    EXPECT_TRUE(memo->active());
    EXPECT_TRUE(memo->shortcut(0xFFFF));  // active without notes: stop
    EXPECT_FALSE(memo->active());
    EXPECT_FALSE(memo->pausedSession());

    memo->setActive(true);
    drawDot(0);
    memo->pause();
    ASSERT_TRUE(memo->pausedSession());
    changes = 0;
    memo->togglePause();  // paused: the session ends
    EXPECT_FALSE(memo->pausedSession());
    EXPECT_FALSE(memo->rightClick().enabled());
    EXPECT_FALSE(memo->active());
    EXPECT_GE(changes, 1);
}

TEST_F(MemoControllerTest, TogglePauseWithHiddenOverlaysDoesNothing)
{
    // With every overlay hidden there is no canvas to write on, so the toggle must neither
    // activate nor report a change.
    for (const auto& overlay : memo->overlays())
        overlay->hide();
    memo->togglePause();
    EXPECT_FALSE(memo->active());
    EXPECT_EQ(changes, 0);
}

TEST_F(MemoControllerTest, TypingTurnsTheHookShortcutsOff)
{
    memo->choose(Tool::text);
    CanvasView& view = canvas(0);
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    // With the text tool a press opens a text field. The hook's shortcuts must be off while it is
    // open, or typed keys would switch tools instead of reaching the field.
    QApplication::sendEvent(&view, &down);
    EXPECT_TRUE(memo->typing());
    EXPECT_FALSE(memo->rightClick().shortcutsEnabled());
    memo->setActive(false);  // commits the field
    EXPECT_FALSE(memo->typing());
    EXPECT_FALSE(view.isEditingText());
    // Shortcuts come back on the next activation, so the typing state must not outlast the field.
    memo->setActive(true);
    EXPECT_TRUE(memo->rightClick().shortcutsEnabled());
}

TEST_F(MemoControllerTest, OverlayUnderTheMouse)
{
    EXPECT_EQ(memo->overlayUnderMouse(), memo->overlays()[1].get());
    mouse = {10, 10};
    EXPECT_EQ(memo->overlayUnderMouse(), memo->overlays()[0].get());
    // A point on no display gives null, so callers have to check the result.
    mouse = {5000, 10};
    EXPECT_EQ(memo->overlayUnderMouse(), nullptr);
    EXPECT_EQ(memo->overlays()[1]->screenRef(), rightScreen);
}

TEST_F(MemoControllerTest, RebuildKeepsNotesOfDisplaysThatStay)
{
    memo->setActive(true);
    drawDot(0);
    drawDot(1);
    // Kept to compare addresses: the display that stays must keep the very same window, not a new
    // one with copied notes.
    OverlayWindow* first = memo->overlays()[0].get();

    screenList = {leftScreen};
    memo->rebuildOverlays();
    ASSERT_EQ(memo->overlays().size(), 1u);
    EXPECT_EQ(memo->overlays()[0].get(), first);
    EXPECT_EQ(canvas(0).items().size(), 1u);
    EXPECT_TRUE(memo->active());
    EXPECT_FALSE(memo->overlays()[0]->ignoresMouse());

    // The same display returns with a larger frame. Its notes still come back, so they can't be
    // matched by frame, and the window must take the new size of 1024 by 768.
    ScreenInfo moved = rightScreen;
    moved.frame = QRectF(640, 0, 1024, 768);
    screenList = {leftScreen, moved};
    memo->rebuildOverlays();
    ASSERT_EQ(memo->overlays().size(), 2u);
    EXPECT_EQ(canvas(1).items().size(), 1u) << "a display that comes back gets its notes back";
    EXPECT_EQ(memo->overlays()[1]->screenRef(), moved);
    EXPECT_EQ(memo->overlays()[1]->size(), QSize(1024, 768));
}

TEST_F(MemoControllerTest, PausedNotesOnAVanishedDisplayEndTheSession)
{
    memo->setActive(true);
    drawDot(1);
    memo->pause();
    ASSERT_TRUE(memo->pausedSession());
    // The only note was on the right display. Without it nothing is left to resume, so the paused
    // session ends and the right click is disarmed.
    screenList = {leftScreen};
    memo->rebuildOverlays();
    EXPECT_FALSE(memo->pausedSession());
    EXPECT_FALSE(memo->rightClick().enabled());
}

TEST_F(MemoControllerTest, ScreenPermissionAsksOnceThenExplains)
{
    // Already granted, so the answer is true at once with no request made. After a refusal the
    // first call makes the system request and shows no alert of its own.
    EXPECT_TRUE(memo->ensureScreenPermission());
    permissions.screen = false;
    EXPECT_FALSE(memo->ensureScreenPermission());
    EXPECT_EQ(permissions.requests, 1);
    EXPECT_TRUE(messages.alertTitles.isEmpty());
    EXPECT_TRUE(Defaults::boolean("asked.screen").value_or(false));

    // Answer 0 takes the alert's "Open Settings" branch. The system request isn't repeated:
    // requests stays at 1.
    messages.answer = 0;
    EXPECT_FALSE(memo->ensureScreenPermission());
    EXPECT_EQ(messages.alertTitles, QStringList{"Screen Recording permission needed"});
    EXPECT_EQ(permissions.settingsOpened, 1);
    EXPECT_EQ(permissions.requests, 1);

    permissions.hasSettings = false;
    // The settings call is made and counted a second time, but it reports failure, so a toast
    // appears instead.
    memo->ensureScreenPermission();
    EXPECT_EQ(messages.toasts.size(), 1);

    // With the application's guide, "Open Settings" opens it instead.
    int guides = 0;
    memo->showPermissionGuide = [&] { ++guides; };
    memo->ensureScreenPermission();
    EXPECT_EQ(guides, 1);
    // Still 2, because the guide took the place of a third settings call.
    EXPECT_EQ(permissions.settingsOpened, 2);
    EXPECT_EQ(messages.toasts.size(), 1);
}

TEST_F(MemoControllerTest, AFrontPdfWindowTakesTheToolChoice)
{
    std::vector<MemoStyle> handed;
    memo->pdfWindowInFront = [] { return true; };
    memo->handStyleToPdf = [&](const MemoStyle& style) { handed.push_back(style); };
    memo->setActive(true);
    // A colour alone is handed over as a whole style, so the receiver gets the tool and widths
    // along with it.
    memo->choose(MemoController::palette[3].color, MemoController::palette[3].korean);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].colorName, "빨강");

    // Picking a drawing tool also ends writing on the screen, so that the PDF window can take the
    // mouse.
    memo->choose(Tool::pen);
    EXPECT_FALSE(memo->active());
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].tool, Tool::pen);
    EXPECT_EQ(handed[1].penWidth, 4);
    EXPECT_EQ(messages.toasts.back(), "Writing on the PDF · Save keeps it in the PDF");

    // The move tool is not handed over even with the PDF window in front: the count stays at 2 and
    // the overlays become active again.
    memo->choose(Tool::move);
    EXPECT_EQ(handed.size(), 2u);
    EXPECT_TRUE(memo->active());
}

TEST_F(MemoControllerTest, ChangesMarkTheNotesDirty)
{
    memo->setActive(true);
    changes = 0;
    drawDot(0);
    EXPECT_TRUE(memo->dirty());
    // A dot takes two mouse events but makes one change. The clear adds one more, giving 2.
    EXPECT_EQ(changes, 1);
    memo->clearAll();
    EXPECT_FALSE(memo->dirty());
    EXPECT_EQ(changes, 2);
}

} // namespace
