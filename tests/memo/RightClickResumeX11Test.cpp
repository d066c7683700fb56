// SPDX-License-Identifier: GPL-3.0-or-later
// The hook on a real X server: right clicks, Shift shortcuts, Escape and the
// Ctrl+Alt combination sent through XTest over another application's window.

#include "memo/RightClickResume.h"
#include "platform/KeyCodes.h"
#include "support/X11Harness.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Key codes as sent to the X server, not the KeyPosition values that the hook reports. The client
// prints the same codes, so a plain A appears as "KeyPress 38 0".
constexpr int shiftKey = 50, controlKey = 37, altKey = 64, escapeKey = 9, xKey = 53, aKey = 38, capsLockKey = 66;

// Needs a running session, since the pointer is used without a check.
X11Session& x11()
{
    return *X11Session::current();
}

// Matches a whole line, and returns false if it has not appeared before the wait runs out.
bool waitForLine(const X11TestClient& client, const QString& line)
{
    return X11Session::waitFor([&] { return client.events().contains(line); });
}

// Looks at the events received so far without waiting. A false result proves something only after
// the client has caught up.
bool sawAny(const X11TestClient& client, const QString& prefix)
{
    const QStringList events = client.events();
    return std::any_of(events.begin(), events.end(), [&](const QString& line) { return line.startsWith(prefix); });
}

class RightClickResumeX11Test : public testing::Test {
protected:
    RightClickResumeX11Test()
        : client(x11().startClient({100, 100, 400, 300}, QColor(40, 120, 200), true))
    {
        hook.onResume = [this] { ++resumes; };
        hook.onShortcut = [this](std::uint16_t code) { shortcuts.push_back(code); };
        hook.start();
        // The window starts at 100,100, so the client reports clicks here as 200 150.
        x11().moveMouse(300, 250);
    }

    // Everything sent before it has reached the client once it sees this left click.
    void waitForClientToCatchUp()
    {
        // Earlier calls leave the same line behind, so the wait is for one more than before, not
        // for the line itself.
        const int before = static_cast<int>(client.events().count("ButtonPress 1 10 10"));
        x11().click(110, 110, 1);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(X11Session::waitFor(
            [&] { return static_cast<int>(client.events().count("ButtonPress 1 10 10")) > before; }));
    }

    void chord(std::vector<int> held, int key)
    {
        for (const int modifier : held)
            x11().pressKey(modifier);
        x11().tapKey(key);
        // Releases in reverse order, so a Ctrl+Alt chord lets Alt go first.
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            x11().releaseKey(*it);
    }

    X11TestClient client;
    RightClickResume hook;
    int resumes = 0;
    std::vector<std::uint16_t> shortcuts;
};

TEST_F(RightClickResumeX11Test, PausedRightClickResumesAndTheApplicationSeesNeitherPressNorRelease)
{
    hook.setEnabled(true);
    // Without the grab the click would only be observed and would reach the client, so the checks
    // below would mean nothing.
    ASSERT_TRUE(hook.canSwallow());
    x11().click(300, 250, 3);
    ASSERT_TRUE(X11Session::waitFor([&] { return resumes == 1; }));
    waitForClientToCatchUp();
    EXPECT_FALSE(sawAny(client, "ButtonPress 3"));
    EXPECT_FALSE(sawAny(client, "ButtonRelease 3"));
    EXPECT_FALSE(hook.enabled());

    // Resume is no longer armed, so the grab is gone: right clicks reach the application again.
    x11().click(300, 250, 3);
    EXPECT_TRUE(waitForLine(client, "ButtonPress 3 200 150"));
    EXPECT_TRUE(waitForLine(client, "ButtonRelease 3 200 150"));
    EXPECT_EQ(resumes, 1);
}

TEST_F(RightClickResumeX11Test, RightClicksPassThroughWhenNotPaused)
{
    x11().click(300, 250, 3);
    EXPECT_TRUE(waitForLine(client, "ButtonPress 3 200 150"));
    EXPECT_TRUE(waitForLine(client, "ButtonRelease 3 200 150"));

    // Pressed before pausing and released after: the release passes and does not resume.
    x11().pressButton(3);
    // Armed while the button is down. The client already has the press, so it must get the release
    // too.
    hook.setEnabled(true);
    x11().releaseButton(3);
    waitForClientToCatchUp();
    // One release from the full click above and one from this late one.
    EXPECT_EQ(client.events().count("ButtonRelease 3 200 150"), 2);
    EXPECT_EQ(resumes, 0);
    EXPECT_TRUE(hook.enabled());
}

TEST_F(RightClickResumeX11Test, ShiftShortcutsAndEscapeAreTakenWhileWriting)
{
    hook.setShortcutsEnabled(true);
    ASSERT_TRUE(hook.canSwallow());

    chord({shiftKey}, xKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return shortcuts == std::vector<std::uint16_t>{KeyPosition::x}; }));
    x11().tapKey(escapeKey);
    ASSERT_TRUE(X11Session::waitFor(
        [&] { return shortcuts == std::vector<std::uint16_t>{KeyPosition::x, KeyPosition::escape}; }));
    x11().tapKey(aKey);
    // Keys arrive in order, so once the A is there, a leaked Shift+X or Escape would be in the
    // list as well.
    ASSERT_TRUE(waitForLine(client, "KeyPress 38 0"));
    EXPECT_FALSE(sawAny(client, QString("KeyPress %1 ").arg(xKey)));
    EXPECT_FALSE(sawAny(client, QString("KeyPress %1 ").arg(escapeKey)));

    // Shift+Alt+X and Ctrl+Escape belong to the application.
    chord({shiftKey, altKey}, xKey);
    // The last number is the X modifier state: Shift is 1 and Alt is 8, so both together give 9.
    // Ctrl alone gives 4 below.
    EXPECT_TRUE(waitForLine(client, QString("KeyPress %1 9").arg(xKey)));
    chord({controlKey}, escapeKey);
    EXPECT_TRUE(waitForLine(client, QString("KeyPress %1 4").arg(escapeKey)));

    // A text field is open: the keys are let go and Shift+X types a capital X.
    hook.setShortcutsEnabled(false);
    chord({shiftKey}, xKey);
    EXPECT_TRUE(waitForLine(client, QString("KeyPress %1 1").arg(xKey)));
    // Still the two from the start of the test: none of the later keys fired.
    EXPECT_EQ(shortcuts.size(), 2u);
}

TEST_F(RightClickResumeX11Test, CtrlAltPressedAndReleasedFiresTheCombination)
{
    x11().pressKey(controlKey);
    x11().pressKey(altKey);
    x11().releaseKey(altKey);
    x11().releaseKey(controlKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return !shortcuts.empty(); }));
    EXPECT_EQ(shortcuts, std::vector<std::uint16_t>{RightClickResume::combinationCode});

    // With Shift added, or a key typed in between, it does not fire.
    x11().pressKey(controlKey);
    x11().pressKey(altKey);
    x11().pressKey(shiftKey);
    x11().releaseKey(altKey);
    x11().releaseKey(controlKey);
    x11().releaseKey(shiftKey);
    chord({controlKey, altKey}, aKey);
    waitForClientToCatchUp();
    // The client catching up says nothing about the hook's own queue, so this leaves time for a
    // wrong callback to show.
    QTest::qWait(100);
    EXPECT_EQ(shortcuts.size(), 1u);

    // Caps Lock is no key press: it leaves the combination armed.
    chord({controlKey, altKey}, capsLockKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return shortcuts.size() == 2; }));
    // The chord switched Caps Lock on; a second tap switches it off again for whatever uses the
    // server next.
    x11().tapKey(capsLockKey);
}

TEST_F(RightClickResumeX11Test, GrabHeldByAnotherProgramObservesUntilThePollTakesIt)
{
    // A second desktop input in the same process stands for the other program and competes with
    // the hook for the grab.
    auto otherProgram = GlobalInput::createForDesktop();
    ASSERT_TRUE(otherProgram && otherProgram->start([](const GlobalInputEvent&) { return true; }));
    ASSERT_TRUE(otherProgram->setRightButtonGrabbed(true));

    hook.setEnabled(true);
    EXPECT_FALSE(hook.canSwallow());
    x11().click(300, 250, 3);
    ASSERT_TRUE(X11Session::waitFor([&] { return resumes == 1; })) << "observed release still resumes";

    hook.askPermission();
    // The observed release disarmed the hook. Arming it again lets it keep the button once the
    // poll gets it, so that the next click is swallowed.
    hook.setEnabled(true);
    otherProgram.reset();  // its grab goes with its connection
    ASSERT_TRUE(X11Session::waitFor([&] { return hook.canSwallow(); }, 3 * RightClickResume::upgradeIntervalMs));
    EXPECT_FALSE(hook.isPollingForUpgrade());

    x11().click(300, 250, 3);
    ASSERT_TRUE(X11Session::waitFor([&] { return resumes == 2; }));
    waitForClientToCatchUp();
    // Covers both clicks: the first was held by the other grab, the second by the hook's.
    EXPECT_FALSE(sawAny(client, "ButtonPress 3"));
}

} // namespace

// Keys typed into the program's own window are handled once, whichever path takes them.
class OwnWindowKeysX11Test : public testing::Test {
protected:
    OwnWindowKeysX11Test()
    {
        hook.onShortcut = [this](std::uint16_t code) { shortcuts.push_back(code); };
        hook.start();
        window.setGeometry(600, 100, 300, 200);
        window.show();
        window.activateWindow();
    }
    // Waits here and not in the constructor, because ASSERT macros return from the function and
    // cannot be used in a constructor.
    void SetUp() override { ASSERT_TRUE(QTest::qWaitForWindowActive(&window)); }

    // The final A is a marker. Once it has been typed, the Shift+X before it has been dealt with,
    // and a leaked one would make the text "Xa".
    void typeShiftXThenA()
    {
        x11().pressKey(shiftKey);
        x11().tapKey(xKey);
        x11().releaseKey(shiftKey);
        x11().tapKey(aKey);
    }

    struct KeyWindow : QWidget {
        // Modifier keys have no text, so only real typing is recorded.
        void keyPressEvent(QKeyEvent* event) override { typed += event->text(); }
        QString typed;
    } window;
    RightClickResume hook;
    std::vector<std::uint16_t> shortcuts;
};

TEST_F(OwnWindowKeysX11Test, GrabbedShortcutFiresOnceAndNeverReachesTheWindow)
{
    hook.setShortcutsEnabled(true);
    ASSERT_TRUE(hook.canSwallow());
    typeShiftXThenA();
    ASSERT_TRUE(X11Session::waitFor([&] { return window.typed == "a"; }));
    EXPECT_EQ(shortcuts, std::vector<std::uint16_t>{KeyPosition::x});

    x11().pressKey(controlKey);
    x11().pressKey(altKey);
    // Ctrl goes up first here, the other way round from the test over another application's
    // window.
    x11().releaseKey(controlKey);
    x11().releaseKey(altKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return shortcuts.size() == 2; }));
    // Another marker: once this A is typed, the window's own copies of Ctrl and Alt have been
    // through Qt as well.
    x11().tapKey(aKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return window.typed == "aa"; }));
    EXPECT_EQ(shortcuts.back(), RightClickResume::combinationCode);
    EXPECT_EQ(shortcuts.size(), 2u) << "Qt's copy of the modifier keys must not fire it again";
}

TEST_F(OwnWindowKeysX11Test, WithTheKeysHeldElsewhereTheWindowsFilterTakesThem)
{
    auto otherProgram = GlobalInput::createForDesktop();
    // Holding Escape alone is enough to make the hook's whole list fail, Shift+X included.
    ASSERT_TRUE(otherProgram && otherProgram->setGrabbedKeys({{KeyPosition::escape, 0}}));
    hook.setShortcutsEnabled(true);
    ASSERT_FALSE(hook.canSwallow());
    // Escape is free again, but askPermission() is not called and the flag does not change, so
    // Shift+X still comes to the window as a Qt key and the filter has to take it.
    otherProgram.reset();

    typeShiftXThenA();
    ASSERT_TRUE(X11Session::waitFor([&] { return window.typed == "a"; }));
    EXPECT_EQ(shortcuts, std::vector<std::uint16_t>{KeyPosition::x});
}
