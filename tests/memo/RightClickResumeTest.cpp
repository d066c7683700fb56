// SPDX-License-Identifier: GPL-3.0-or-later
// The hook's rules over event values, its grabs against a fake desktop input,
// and the application event filter with real Qt key events.

#include "memo/RightClickResume.h"
#include "platform/FloatingWindow.h"
#include "platform/KeyCodes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Type = GlobalInputEvent::Type;
using namespace ModifierFlag;

// Mixed into event flags by the tables below to prove that the bit changes no outcome: Shift+S
// still fires with it set, and so does Escape.
constexpr std::uint64_t capsLock = 0x10000;

// A desktop input whose grabs can be refused as if another program held them.
struct FakeGlobalInput : GlobalInput {
    // Kept outside the fake because the hook takes ownership of the fake through a unique_ptr. The
    // test keeps this record, sets refusals in it and reads back what the hook holds.
    struct Record {
        bool startable = true;
        bool rightButtonTaken = false;  // by another program
        bool keysTaken = false;
        bool rightButtonGrabbed = false;
        std::vector<KeyCombination> grabbedKeys;
        // Counts requests of both kinds, releases included, so zero proves that the hook has not
        // touched the desktop input.
        int grabCalls = 0;
        Handler handler;
    };
    explicit FakeGlobalInput(Record& record) : record(record) {}

    bool start(Handler handler) override
    {
        if (!record.startable)
            return false;
        record.handler = std::move(handler);
        return true;
    }
    bool setRightButtonGrabbed(bool grabbed) override
    {
        ++record.grabCalls;
        // A refused grab is recorded as not held and returns false. Letting go also returns false
        // here, so the result says whether the button is held, not whether the call worked.
        record.rightButtonGrabbed = grabbed && !record.rightButtonTaken;
        return record.rightButtonGrabbed;
    }
    bool setGrabbedKeys(const std::vector<KeyCombination>& keys) override
    {
        ++record.grabCalls;
        // An empty list lets the keys go, which cannot be refused, so it returns true even while
        // keysTaken is set.
        const bool held = keys.empty() || !record.keysTaken;
        // A grab is all or nothing: a refused list leaves no keys recorded, not even those held
        // before.
        record.grabbedKeys = held ? keys : std::vector<KeyCombination>{};
        return held;
    }
    Record& record;
};

// The second field marks the event as coming from a grab, which is what lets the hook swallow it.
// Observed key events are written out by hand in the tests with false there.
GlobalInputEvent grabbedKey(std::uint16_t key, std::uint64_t flags, bool autoRepeat = false)
{
    return {Type::keyDown, true, key, flags, autoRepeat};
}

// Button events carry no key and no modifiers. The grabbed argument chooses between a click the
// hook may swallow and one it can only watch.
GlobalInputEvent rightButton(Type type, bool grabbed)
{
    return {type, grabbed, std::nullopt, 0, false};
}

class RightClickResumeTest : public testing::Test {
protected:
    // The hook is not started here, so a test can first refuse grabs in the record or set flags.
    // Tests that only pass events to handle() need no start at all.
    RightClickResumeTest()
        : hook(std::make_unique<FakeGlobalInput>(desktop))
    {
        hook.onResume = [this] { ++resumes; };
        hook.onShortcut = [this](std::uint16_t code) { shortcuts.push_back(code); };
    }

    // Queued callbacks run once control is back in the event loop.
    void runQueuedCalls() { QCoreApplication::processEvents(); }

    // Declared before the hook so that it is destroyed after it: the fake owned by the hook holds
    // a reference to this record.
    FakeGlobalInput::Record desktop;
    RightClickResume hook;
    int resumes = 0;
    std::vector<std::uint16_t> shortcuts;
};

// The press is swallowed without resuming, and the matching release is swallowed and resumes.
TEST_F(RightClickResumeTest, SwallowedRightClickResumesOnceOnRelease)
{
    hook.start();
    hook.setEnabled(true);
    EXPECT_TRUE(hook.handle(rightButton(Type::rightButtonDown, true)));
    // Runs the queue between press and release, so a resume wrongly queued by the press would be
    // counted here.
    runQueuedCalls();
    EXPECT_EQ(resumes, 0);
    EXPECT_TRUE(hook.handle(rightButton(Type::rightButtonUp, true)));
    // Checked before the queue runs: handle() disarms the hook itself and does not leave that to
    // the callback.
    EXPECT_FALSE(hook.enabled());
    EXPECT_FALSE(desktop.rightButtonGrabbed) << "the grab is released once resume is no longer armed";
    runQueuedCalls();
    EXPECT_EQ(resumes, 1);
}

TEST_F(RightClickResumeTest, RightButtonPassesWhenNotArmedOrWithoutSwallowedPress)
{
    hook.start();
    // A grabbed event is still passed on while the hook is not armed, so being grabbed is not
    // enough for it to be swallowed.
    EXPECT_FALSE(hook.handle(rightButton(Type::rightButtonDown, true)));
    hook.setEnabled(true);  // pressed before pausing, released after
    // A grabbed release counts only after a swallowed press. This one has none, so it passes,
    // resumes nothing and leaves the hook armed for the next full click.
    EXPECT_FALSE(hook.handle(rightButton(Type::rightButtonUp, true)));
    EXPECT_TRUE(hook.enabled());
    runQueuedCalls();
    EXPECT_EQ(resumes, 0);
}

// Unlike a grabbed release, an observed one needs no earlier press, because the hook has nothing
// to swallow.
TEST_F(RightClickResumeTest, ObservedRightReleaseResumesOnlyWhenArmed)
{
    hook.start();
    EXPECT_FALSE(hook.handle(rightButton(Type::rightButtonUp, false)));
    runQueuedCalls();
    EXPECT_EQ(resumes, 0);

    hook.setEnabled(true);
    EXPECT_FALSE(hook.handle(rightButton(Type::rightButtonUp, false))) << "an observed event always passes on";
    EXPECT_FALSE(hook.enabled());
    // The release before this one used up the arming, so this one adds nothing and the count stays
    // at 1.
    EXPECT_FALSE(hook.handle(rightButton(Type::rightButtonUp, false)));
    runQueuedCalls();
    EXPECT_EQ(resumes, 1);
}

TEST_F(RightClickResumeTest, GrabbedKeyTable)
{
    struct Case {
        const char* name;
        bool shortcutsEnabled;
        GlobalInputEvent event;
        std::optional<std::uint16_t> fires;
    };
    const std::vector<Case> cases = {
        { "Shift+X", true, grabbedKey(KeyPosition::x, shift), KeyPosition::x },
        { "Shift+S with Caps Lock", true, grabbedKey(KeyPosition::s, shift | capsLock), KeyPosition::s },
        { "Shift+C", true, grabbedKey(KeyPosition::c, shift), KeyPosition::c },
        { "Shift+Alt+X", true, grabbedKey(KeyPosition::x, shift | option), std::nullopt },
        { "Ctrl+Shift+X", true, grabbedKey(KeyPosition::x, shift | control), std::nullopt },
        { "Super+Shift+X", true, grabbedKey(KeyPosition::x, shift | command), std::nullopt },
        { "Shift+X repeating", true, grabbedKey(KeyPosition::x, shift, true), std::nullopt },
        { "Shift+A (shapes)", true, grabbedKey(KeyPosition::a, shift), KeyPosition::a },
        { "Shift+L (laser)", true, grabbedKey(KeyPosition::l, shift), KeyPosition::l },
        { "Shift+Q", true, grabbedKey(KeyPosition::q, shift), std::nullopt },
        { "Escape", true, grabbedKey(KeyPosition::escape, 0), KeyPosition::escape },
        { "Escape repeating", true, grabbedKey(KeyPosition::escape, 0, true), std::nullopt },
        { "Ctrl+Escape", true, grabbedKey(KeyPosition::escape, control), std::nullopt },
        { "Shift+Escape", true, grabbedKey(KeyPosition::escape, shift), std::nullopt },
        { "Shift+X while typing", false, grabbedKey(KeyPosition::x, shift), std::nullopt },
        { "Escape while typing", false, grabbedKey(KeyPosition::escape, 0), std::nullopt },
        { "Shift+X observed", true, { Type::keyDown, false, KeyPosition::x, shift, false }, std::nullopt },
        { "a key outside the ANSI block", true, { Type::keyDown, true, std::nullopt, shift, false }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shortcuts.clear();
        hook.setShortcutsEnabled(c.shortcutsEnabled);
        EXPECT_EQ(hook.handle(c.event), c.fires.has_value());
        runQueuedCalls();
        EXPECT_EQ(shortcuts, c.fires ? std::vector<std::uint16_t>{*c.fires} : std::vector<std::uint16_t>{});
    }
}

// Same rules as for grabbed keys, but for keys that arrive through Qt. There is no grabbed mark to
// pass, since the return value alone decides whether the widget gets the key.
TEST_F(RightClickResumeTest, ApplicationKeyTable)
{
    struct Case {
        const char* name;
        std::optional<std::uint16_t> key;
        std::uint64_t flags;
        bool autoRepeat;
        bool fires;
    };
    const std::vector<Case> cases = {
        {"Shift+Z", KeyPosition::z, shift, false, true},
        {"Shift+D with Caps Lock", KeyPosition::d, shift | capsLock, false, true},
        {"Escape", KeyPosition::escape, 0, false, true},
        {"Escape with Caps Lock", KeyPosition::escape, capsLock, false, true},
        {"Shift+Escape goes on to the canvas", KeyPosition::escape, shift, false, false},
        {"Shift+Alt+Z", KeyPosition::z, shift | option, false, false},
        {"Shift+Z repeating", KeyPosition::z, shift, true, false},
        {"plain Z", KeyPosition::z, 0, false, false},
        {"unknown key", std::nullopt, shift, false, false},
    };
    hook.setShortcutsEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shortcuts.clear();
        EXPECT_EQ(hook.applicationKey(c.key, c.flags, c.autoRepeat), c.fires);
        runQueuedCalls();
        // Compares only how many callbacks ran, not which code they carried.
        EXPECT_EQ(shortcuts.size(), c.fires ? 1u : 0u);
    }
    hook.setShortcutsEnabled(false);
    EXPECT_FALSE(hook.applicationKey(KeyPosition::z, shift, false));
}

// Shortcuts are never enabled in this test, so the combination must work without that flag.
TEST_F(RightClickResumeTest, CombinationSequences)
{
    // A step is a modifier state, or -1 for a key pressed in between.
    struct Case {
        const char* name;
        std::vector<std::int64_t> steps;
        int fires;
    };
    // No modifier state in the table has this value, so it can share the signed step type with
    // them.
    const std::int64_t key = -1;
    const std::int64_t ctrlAlt = control | option;
    // The combination counts only when no modifier but Caps Lock is left. Adding Super after Ctrl
    // has gone up still cancels it, so it cannot fire at the first release. Pressing Alt twice
    // while Ctrl stays down gives 1, because the state never returns to 0 in between; the "twice
    // in a row" case passes through 0 and gives 2.
    const std::vector<Case> cases = {
        {"Ctrl then Alt, released together", {control, ctrlAlt, 0}, 1},
        {"Alt then Ctrl, Alt released first", {option, ctrlAlt, control, 0}, 1},
        {"Ctrl held, Alt pressed and released, Ctrl released", {control, ctrlAlt, control, 0}, 1},
        {"Caps Lock on does not matter", {control, ctrlAlt | capsLock, control | capsLock, capsLock}, 1},
        {"Shift added", {control, ctrlAlt, ctrlAlt | shift, control | shift, 0}, 0},
        {"Super added after Ctrl was released", {control, ctrlAlt, option, option | command, 0}, 0},
        {"a key pressed in between", {control, ctrlAlt, key, control, 0}, 0},
        {"Shift held from the start", {shift, shift | control, shift | ctrlAlt, shift, 0}, 0},
        {"Ctrl alone", {control, 0}, 0},
        {"twice in a row", {control, ctrlAlt, control, 0, option, ctrlAlt, 0}, 2},
        {"Ctrl+Alt, Alt released, Alt pressed again, released", {control, ctrlAlt, control, ctrlAlt, control, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the list is cleared; the hook keeps its modifier state from case to case. Each
        // sequence must therefore end with nothing held but Caps Lock, or it would spoil the next
        // one.
        shortcuts.clear();
        for (const std::int64_t step : c.steps) {
            if (step == key)
                hook.handle({Type::keyDown, false, KeyPosition::k, control | option, false});
            else
                hook.handle({Type::flagsChanged, false, std::nullopt, static_cast<std::uint64_t>(step), false});
        }
        runQueuedCalls();
        // Parentheses make a vector of c.fires copies of the code, empty for 0. Braces would make
        // a list of the two values instead.
        EXPECT_EQ(shortcuts, std::vector<std::uint16_t>(c.fires, RightClickResume::combinationCode));
    }
}

TEST_F(RightClickResumeTest, CallbackIsTheOneSetWhenTheEventHappened)
{
    std::vector<std::uint16_t> later;
    hook.setShortcutsEnabled(true);
    hook.handle(grabbedKey(KeyPosition::x, shift));
    // Replaced after the event but before the queue runs. The code must still reach the first
    // callback, so the hook has to settle which one to call at the time of the event.
    hook.onShortcut = [&](std::uint16_t code) { later.push_back(code); };
    EXPECT_TRUE(shortcuts.empty()) << "never called inside the event handler";
    runQueuedCalls();
    EXPECT_EQ(shortcuts, std::vector<std::uint16_t>{KeyPosition::x});
    EXPECT_TRUE(later.empty());

    hook.onResume = nullptr;
    hook.setEnabled(true);
    hook.handle(rightButton(Type::rightButtonUp, false));
    runQueuedCalls();  // an absent callback is simply not called
    EXPECT_EQ(resumes, 0);
}

TEST_F(RightClickResumeTest, GrabsAreHeldOnlyWhileTheirFlagNeedsThem)
{
    hook.setEnabled(true);
    hook.setShortcutsEnabled(true);
    EXPECT_EQ(desktop.grabCalls, 0) << "nothing is grabbed before start";
    hook.start();
    EXPECT_TRUE(desktop.rightButtonGrabbed);
    const std::vector<KeyCombination> expected = { { KeyPosition::a, shift }, { KeyPosition::s, shift },
        { KeyPosition::d, shift }, { KeyPosition::z, shift }, { KeyPosition::x, shift }, { KeyPosition::c, shift },
        { KeyPosition::l, shift }, { KeyPosition::escape, 0 } };
    EXPECT_EQ(desktop.grabbedKeys, expected);
    EXPECT_TRUE(hook.canSwallow());

    hook.setEnabled(false);
    EXPECT_FALSE(desktop.rightButtonGrabbed);
    hook.setShortcutsEnabled(false);
    EXPECT_TRUE(desktop.grabbedKeys.empty());
    hook.start();
    EXPECT_TRUE(desktop.grabbedKeys.empty()) << "a second start installs nothing";
}

TEST_F(RightClickResumeTest, GrabHeldByAnotherProgramMeansObservingUntilThePollTakesIt)
{
    desktop.rightButtonTaken = true;
    hook.start();
    EXPECT_TRUE(hook.canSwallow()) << "no grab was wanted yet";
    hook.setEnabled(true);
    // The refusal shows only now, because arming the hook is what first asks for the button.
    EXPECT_FALSE(hook.canSwallow());

    // Observing: the right click resumes but also reaches the application.
    EXPECT_FALSE(hook.handle(rightButton(Type::rightButtonUp, false)));
    runQueuedCalls();
    EXPECT_EQ(resumes, 1);

    hook.askPermission();
    EXPECT_TRUE(hook.isPollingForUpgrade());
    desktop.rightButtonTaken = false;
    // Waiting runs the event loop, which the poll's timer needs. Three intervals leave room for a
    // late tick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hook.canSwallow(); }, 3 * RightClickResume::upgradeIntervalMs));
    EXPECT_FALSE(hook.isPollingForUpgrade());
    // The release above disarmed the hook, yet the poll must still try the grab to learn that it
    // is free, and then give it back.
    EXPECT_FALSE(desktop.rightButtonGrabbed) << "resume is not armed, so the tried grab is let go";

    hook.setEnabled(true);
    EXPECT_TRUE(desktop.rightButtonGrabbed);
}

TEST_F(RightClickResumeTest, WithoutDesktopInputNothingCanBeSwallowed)
{
    // Without a desktop input, start() and arming must still be accepted; only canSwallow() tells
    // the difference.
    RightClickResume bare(nullptr);
    bare.start();
    bare.setEnabled(true);
    EXPECT_FALSE(bare.canSwallow());
}

// Keys sent to the program's own widgets pass the application event filter.
class ApplicationKeysTest : public RightClickResumeTest {
protected:
    ApplicationKeysTest()
    {
        widget.show();
        widget.setFocus();
    }

    struct KeyWidget : QWidget {
        void keyPressEvent(QKeyEvent* event) override
        {
            // QTest sends the Shift of a shifted click as a key press of its own, which would
            // otherwise appear in the list before the key under test.
            if (event->key() != Qt::Key_Shift)
                received.push_back(event->key());
        }
        std::vector<int> received;
    } widget;
};

TEST_F(ApplicationKeysTest, ShortcutIsSwallowedBeforeTheWidgetSeesIt)
{
    hook.start();
    hook.setShortcutsEnabled(true);
    QTest::keyClick(&widget, Qt::Key_X, Qt::ShiftModifier);
    QTest::keyClick(&widget, Qt::Key_Escape);
    // Shift+Q is no shortcut, so it must get through and show that the filter lets other keys
    // pass.
    QTest::keyClick(&widget, Qt::Key_Q, Qt::ShiftModifier);
    runQueuedCalls();
    EXPECT_EQ(shortcuts, (std::vector<std::uint16_t>{KeyPosition::x, KeyPosition::escape}));
    EXPECT_EQ(widget.received, std::vector<int>{Qt::Key_Q});

    hook.setShortcutsEnabled(false);  // a text field is open: Shift+X types
    QTest::keyClick(&widget, Qt::Key_X, Qt::ShiftModifier);
    runQueuedCalls();
    EXPECT_EQ(widget.received, (std::vector<int> { Qt::Key_Q, Qt::Key_X }));
}

TEST_F(ApplicationKeysTest, OpenMenuTakesItsOwnKeysAndTheGrabsAreLetGo)
{
    hook.start();
    hook.setShortcutsEnabled(true);
    QMenu menu;
    menu.addAction("Red");
    menu.popup(QPoint(10, 10));
    // Shortcuts stay enabled throughout; the open menu alone makes the hook give up its keys.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.grabbedKeys.empty(); }));
    // Even a grabbed key that still arrives while the menu is open is passed on.
    EXPECT_FALSE(hook.handle(grabbedKey(KeyPosition::x, shift)));

    QTest::keyClick(&menu, Qt::Key_Escape);
    runQueuedCalls();
    EXPECT_TRUE(shortcuts.empty()) << "Escape only closes the menu";
    EXPECT_FALSE(menu.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.grabbedKeys.empty(); })) << "taken again once it closed";
    QTest::keyClick(&widget, Qt::Key_Escape);
    runQueuedCalls();
    EXPECT_EQ(shortcuts, std::vector<std::uint16_t> { KeyPosition::escape });
}

TEST_F(ApplicationKeysTest, APopUpOfOursTakesEscapeToo)
{
    hook.start();
    hook.setShortcutsEnabled(true);
    QWidget choice; // as the capture choice pop-up is made
    // Not a QMenu, but prepared as a floating window at the pop-up level, which must have the same
    // effect on the grabs.
    FloatingWindow::prepare(&choice, WindowLevel::capturePopup, true);
    choice.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.grabbedKeys.empty(); }));
    QTest::keyClick(&choice, Qt::Key_Escape);
    runQueuedCalls();
    EXPECT_TRUE(shortcuts.empty());
    choice.hide();
    // Hiding is enough to bring the grabs back; the widget still exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.grabbedKeys.empty(); }));
}

TEST_F(ApplicationKeysTest, CombinationFromQtKeysOnlyWithoutDesktopInput)
{
    // Each call names the modifiers held just before it, so the last release still reports Ctrl.
    const auto ctrlAltPressedAndReleased = [&] {
        QTest::keyPress(&widget, Qt::Key_Control);
        QTest::keyPress(&widget, Qt::Key_Alt, Qt::ControlModifier);
        QTest::keyClick(&widget, Qt::Key_CapsLock, Qt::ControlModifier | Qt::AltModifier);  // no key press
        QTest::keyRelease(&widget, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyRelease(&widget, Qt::Key_Control, Qt::ControlModifier);
        runQueuedCalls();
    };
    RightClickResume bare(nullptr);
    std::vector<std::uint16_t> fired;
    bare.onShortcut = [&](std::uint16_t code) { fired.push_back(code); };
    bare.start();
    ctrlAltPressedAndReleased();
    EXPECT_EQ(fired, std::vector<std::uint16_t>{RightClickResume::combinationCode});

    // The desktop's raw events report modifiers when they are observed, so
    // Qt's copies of the same keys must not fire a second time.
    hook.start();
    fired.clear();
    // This hook is still started and sees the same keys, so its callback is dropped and only the
    // hook with a desktop input is being tested.
    bare.onShortcut = nullptr;
    ctrlAltPressedAndReleased();
    EXPECT_TRUE(shortcuts.empty());
}

} // namespace
