// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop input on a real X server: what is observed, what a grab takes
// and passes on, auto-repeat marks, and grabs held by another program.

#include "platform/GlobalInput.h"
#include "platform/KeyCodes.h"
#include "support/X11Harness.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

namespace {

constexpr int shiftKey = 50, controlKey = 37, xKey = 53, aKey = 38;
using Type = GlobalInputEvent::Type;

X11Session& x11()
{
    return *X11Session::current();
}

struct Recorder {
    std::vector<GlobalInputEvent> events;
    bool swallow = true;
    GlobalInput::Handler handler()
    {
        return [this](const GlobalInputEvent& event) {
            events.push_back(event);
            return swallow;
        };
    }
    [[nodiscard]] std::vector<GlobalInputEvent> of(Type type, bool grabbed) const
    {
        std::vector<GlobalInputEvent> found;
        for (const GlobalInputEvent& event : events) {
            if (event.type == type && event.grabbed == grabbed)
                found.push_back(event);
        }
        return found;
    }
};

class X11GlobalInputTest : public testing::Test {
protected:
    X11GlobalInputTest()
        : client(x11().startClient({ 200, 200, 300, 200 }, QColor(90, 160, 60), true))
    {
        x11().moveMouse(300, 300);
    }
    void SetUp() override
    {
        input = GlobalInput::createForDesktop();
        ASSERT_TRUE(input);
        ASSERT_TRUE(input->start(recorder.handler()));
    }
    bool clientSaw(const QString& line) const
    {
        return X11Session::waitFor([&] { return client.events().contains(line); });
    }

    X11TestClient client;
    Recorder recorder;
    std::unique_ptr<GlobalInput> input;
};

TEST_F(X11GlobalInputTest, ObservesModifiersKeysAndRightReleasesWithoutTakingThem)
{
    x11().pressKey(controlKey);
    x11().tapKey(aKey);
    x11().releaseKey(controlKey);
    x11().click(300, 300, 3);
    ASSERT_TRUE(X11Session::waitFor([&] { return !recorder.of(Type::rightButtonUp, false).empty(); }));

    const auto flags = recorder.of(Type::flagsChanged, false);
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0].flags, ModifierFlag::control);
    EXPECT_EQ(flags[1].flags, 0u);
    const auto keys = recorder.of(Type::keyDown, false);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, KeyPosition::a);
    EXPECT_EQ(keys[0].flags, ModifierFlag::control);
    EXPECT_TRUE(recorder.of(Type::rightButtonDown, true).empty());

    EXPECT_TRUE(clientSaw(QString("KeyPress %1 4").arg(aKey)));
    EXPECT_TRUE(clientSaw("ButtonPress 3 100 100"));
}

TEST_F(X11GlobalInputTest, GrabbedKeyIsSwallowedOrReplayedAsTheHandlerAnswers)
{
    ASSERT_TRUE(input->setGrabbedKeys({ { KeyPosition::x, ModifierFlag::shift } }));
    x11().pressKey(shiftKey);
    x11().tapKey(xKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return recorder.of(Type::keyDown, true).size() == 1; }));
    recorder.swallow = false;
    x11().tapKey(xKey);
    x11().releaseKey(shiftKey);
    ASSERT_TRUE(clientSaw(QString("KeyPress %1 1").arg(xKey)));
    EXPECT_EQ(client.events().count(QString("KeyPress %1 1").arg(xKey)), 1) << "the first press was swallowed";

    const auto grabbed = recorder.of(Type::keyDown, true);
    ASSERT_EQ(grabbed.size(), 2u);
    EXPECT_EQ(grabbed[0].key, KeyPosition::x);
    EXPECT_EQ(grabbed[0].flags, ModifierFlag::shift);
    EXPECT_FALSE(grabbed[0].autoRepeat);

    // Released grabs take nothing.
    recorder.swallow = true;
    ASSERT_TRUE(input->setGrabbedKeys({}));
    x11().pressKey(shiftKey);
    x11().tapKey(xKey);
    x11().releaseKey(shiftKey);
    EXPECT_TRUE(X11Session::waitFor([&] { return client.events().count(QString("KeyPress %1 1").arg(xKey)) == 2; }));
    EXPECT_EQ(recorder.of(Type::keyDown, true).size(), 2u);
}

TEST_F(X11GlobalInputTest, GrabMatchesWithCapsLockOrNumLockOn)
{
    constexpr int capsLockKey = 66, numLockKey = 77, escapeKey = 9;
    ASSERT_TRUE(input->setGrabbedKeys({ { KeyPosition::escape, 0 } }));
    // The grabbed press holds the keyboard until it is answered, so wait for
    // the answer before the next key or a change of the modifier mapping.
    const auto escapeWithLockOn = [&](int lockKey) {
        const std::size_t before = recorder.of(Type::keyDown, true).size();
        x11().tapKey(lockKey);
        x11().tapKey(escapeKey);
        const bool taken = X11Session::waitFor([&] { return recorder.of(Type::keyDown, true).size() > before; });
        x11().tapKey(lockKey);
        return taken;
    };
    EXPECT_TRUE(escapeWithLockOn(capsLockKey));
    EXPECT_TRUE(escapeWithLockOn(numLockKey));

    // Num Lock moved to another modifier bit: the grab follows it.
    ASSERT_TRUE(x11().runClient({ "xmodmap", "-e", "clear mod2", "-e", "add mod3 = Num_Lock" }));
    QTest::qWait(300); // for the mapping notification to reach the input's connection
    EXPECT_TRUE(escapeWithLockOn(numLockKey));
    ASSERT_TRUE(x11().runClient({ "xmodmap", "-e", "clear mod3", "-e", "add mod2 = Num_Lock" }));

    x11().tapKey(aKey);
    ASSERT_TRUE(clientSaw(QString("KeyPress %1 0").arg(aKey)));
    EXPECT_TRUE(client.events().filter(QString("KeyPress %1 ").arg(escapeKey)).isEmpty());
    ASSERT_TRUE(X11Session::waitFor([&] { return recorder.of(Type::keyDown, false).back().key == KeyPosition::a; }));
    EXPECT_EQ(recorder.of(Type::keyDown, false).size(), 4u) << "lock keys are not key presses";
}

// Every button pressed while the right button's grab is active comes to us;
// only the right button's own press and release count.
TEST_F(X11GlobalInputTest, OtherButtonsDuringAGrabbedRightClickAreNotRightClicks)
{
    ASSERT_TRUE(input->setRightButtonGrabbed(true));
    x11().pressButton(3);
    x11().click(300, 300, 1);
    x11().click(300, 300, 4);
    x11().releaseButton(3);
    ASSERT_TRUE(X11Session::waitFor([&] { return !recorder.of(Type::rightButtonUp, true).empty(); }));
    QTest::qWait(50);
    EXPECT_EQ(recorder.of(Type::rightButtonDown, true).size(), 1u);
    EXPECT_EQ(recorder.of(Type::rightButtonUp, true).size(), 1u);
    input->setRightButtonGrabbed(false);
}

TEST_F(X11GlobalInputTest, HeldKeyRepeatsAreMarked)
{
    ASSERT_TRUE(input->setGrabbedKeys({ { KeyPosition::x, ModifierFlag::shift } }));
    recorder.swallow = false;
    x11().pressKey(shiftKey);
    x11().pressKey(xKey);
    const bool repeated = X11Session::waitFor([&] { return recorder.of(Type::keyDown, true).size() >= 3; }, 3000);
    x11().releaseKey(xKey);
    x11().releaseKey(shiftKey);
    if (!repeated)
        GTEST_SKIP() << "this X server does not repeat keys sent through XTest";
    const auto grabbed = recorder.of(Type::keyDown, true);
    EXPECT_FALSE(grabbed[0].autoRepeat);
    for (std::size_t index = 1; index < grabbed.size(); ++index)
        EXPECT_TRUE(grabbed[index].autoRepeat) << index;

    // Shift+X held and repeating before the grab is taken: nothing that reaches the grab is a new press.
    // On a loaded machine the keyboard may still be frozen by the last replayed
    // repeat, and a press sent now would reach the new grab as a press of its
    // own: the client sees the release first, and then the new press itself.
    const auto clientCount = [&](const QString& prefix) {
        const QStringList events = client.events();
        return std::count_if(events.begin(), events.end(), [&](const QString& line) { return line.startsWith(prefix); });
    };
    const QString xPress = QString("KeyPress %1 ").arg(xKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return clientCount(QString("KeyRelease %1 ").arg(xKey)) >= 1; }));
    recorder.events.clear();
    ASSERT_TRUE(input->setGrabbedKeys({}));
    const auto pressesBefore = clientCount(xPress);
    x11().pressKey(shiftKey);
    x11().pressKey(xKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return clientCount(xPress) > pressesBefore; }));
    ASSERT_TRUE(input->setGrabbedKeys({ { KeyPosition::x, ModifierFlag::shift } }));
    ASSERT_TRUE(X11Session::waitFor([&] { return recorder.of(Type::keyDown, true).size() >= 2; }, 3000));
    x11().releaseKey(xKey);
    x11().releaseKey(shiftKey);
    for (const GlobalInputEvent& event : recorder.of(Type::keyDown, true))
        EXPECT_TRUE(event.autoRepeat);
}

TEST_F(X11GlobalInputTest, GrabsHeldByAnotherProgramAreRefused)
{
    auto other = GlobalInput::createForDesktop();
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->setRightButtonGrabbed(true));
    ASSERT_TRUE(other->setGrabbedKeys({ { KeyPosition::escape, 0 } }));

    EXPECT_FALSE(input->setRightButtonGrabbed(true));
    EXPECT_FALSE(input->setGrabbedKeys({ { KeyPosition::x, ModifierFlag::shift }, { KeyPosition::escape, 0 } }));

    other->setRightButtonGrabbed(false);
    other->setGrabbedKeys({});
    EXPECT_TRUE(input->setRightButtonGrabbed(true));
    EXPECT_TRUE(input->setGrabbedKeys({ { KeyPosition::x, ModifierFlag::shift }, { KeyPosition::escape, 0 } }));
}

} // namespace
