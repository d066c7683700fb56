// SPDX-License-Identifier: GPL-3.0-or-later
#include "permissions/PermissionGuide.h"
#include "shell/Language.h"

#include "platform/Defaults.h"
#include "support/FakePermissions.h"
#include "support/FakeWorkspace.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Compared exactly with the label's palette, so a new shade in the guide has to be entered here
// too.
const QColor green(52, 199, 89);
const QColor red(255, 59, 48);

QColor textColor(const QWidget* widget)
{
    return widget->palette().color(QPalette::WindowText);
}

class PermissionGuideTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A tick or a request remembered by an earlier test would change what the next guide does.
        for (const char* key : { "permissions.dontShow", "asked.screen", "asked.accessibility" })
            Defaults::remove(key);
        // The expected texts are English; a test for another language sets this again before it
        // makes its guide.
        Defaults::set("app.lang", "en");
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed: show was given the fakes and a callback
        // that captures this. After a test that closed its guide the pointer is null, and the
        // delete does nothing.
        delete PermissionGuide::shared();
        Defaults::remove("app.lang");
    }

    // The quit callback only counts, so a restart can be tested without ending the test program.
    PermissionGuide* show(bool force)
    {
        return PermissionGuide::show(force, permissions, workspace, [this] { ++quits; });
    }
    // The parameters follow the row order: 0 is the screen, 1 the input, 2 the microphone. The
    // whole set is replaced, so nothing stays from an earlier call.
    void setStates(bool screen, bool input, bool microphone)
    {
        permissions.states = { { Permission::screenCapture, screen }, { Permission::trustedInput, input },
            { Permission::microphone, microphone } };
    }
    // Closing runs its clean-up, then the guide goes with the deferred deletes.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A new fake reports everything as granted; tests that never call setStates rely on that.
    FakePermissions permissions;
    FakeWorkspace workspace;
    int quits = 0;
};

TEST_F(PermissionGuideTest, RowsFollowEveryCombinationOfStates)
{
    for (int mask = 0; mask < 8; ++mask) {
        const std::array<bool, 3> granted { bool(mask & 1), bool(mask & 2), bool(mask & 4) };
        setStates(granted[0], granted[1], granted[2]);
        PermissionGuide* guide = show(true);
        ASSERT_NE(guide, nullptr);
        for (size_t index = 0; index < 3; ++index) {
            SCOPED_TRACE(testing::Message() << "states " << mask << ", row " << index);
            const PermissionGuide::Row& row = guide->rows()[index];
            EXPECT_EQ(row.status->text(), granted[index] ? "✓ On" : "Off");
            EXPECT_EQ(textColor(row.status), granted[index] ? green : red);
            EXPECT_EQ(row.button->isEnabled(), !granted[index]);
            EXPECT_EQ(row.button->text(), granted[index] ? "Done" : "Turn on");
            EXPECT_EQ(row.button->property("tag").toInt(), int(index));
        }
    }

    Defaults::set("app.lang", "ko");
    delete PermissionGuide::shared();
    setStates(true, false, true);
    PermissionGuide* korean = show(true);
    EXPECT_EQ(korean->window()->windowTitle(), "Quillmere 권한 설정");
    EXPECT_EQ(korean->rows()[0].status->text(), "✓ 켜짐");
    EXPECT_EQ(korean->rows()[1].status->text(), "꺼짐");
    EXPECT_EQ(korean->rows()[1].button->text(), "켜기");
    EXPECT_EQ(korean->dontShow()->text(), "다시 보지 않기");
    EXPECT_EQ(korean->restartButton()->text(), "Quillmere 다시 시작");

    // A switch while the guide is open reaches it at once.
    setKorean(false);
    EXPECT_EQ(korean->window()->windowTitle(), "Quillmere permissions");
    EXPECT_EQ(korean->rows()[0].status->text(), "✓ On");
    EXPECT_EQ(korean->rows()[1].button->text(), "Turn on");
    EXPECT_EQ(korean->dontShow()->text(), "Don't show again");
    EXPECT_EQ(korean->restartButton()->text(), "Restart Quillmere");
}

TEST_F(PermissionGuideTest, StartUpShowsTheGuideOnlyWhenSomethingIsMissing)
{
    struct Case {
        const char* name;
        std::array<bool, 3> granted;
        bool dontShow;
        bool force;
        bool shown;
    };
    // Force wins over everything, then the stored "don't show", then whether a permission is
    // missing. With the microphone off the guide shows, but with dontShow also set it stays away,
    // and show returns null.
    const Case cases[] = {
        { "all on", { true, true, true }, false, false, false },
        { "microphone missing counts", { true, true, false }, false, false, true },
        { "screen missing", { false, true, true }, false, false, true },
        { "don't show again", { true, true, false }, true, false, false },
        { "the menu always shows it", { true, true, true }, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setStates(c.granted[0], c.granted[1], c.granted[2]);
        // Written for every case, because the value would otherwise carry over from the one
        // before.
        Defaults::set("permissions.dontShow", c.dontShow);
        PermissionGuide* guide = show(c.force);
        EXPECT_EQ(guide != nullptr, c.shown);
        EXPECT_EQ(PermissionGuide::shared(), guide);
        if (guide) {
            EXPECT_TRUE(guide->window()->isVisible());
            EXPECT_TRUE(guide->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            EXPECT_EQ(guide->window()->width(), 520);
            EXPECT_GE(guide->window()->height(), 420);
            EXPECT_TRUE(guide->refreshing());
        }
        // A guide left open would still be the shared one in the next case, even where none should
        // exist. Deleting null is harmless.
        delete guide;
    }
}

TEST_F(PermissionGuideTest, TheMenuWithEverythingOnShowsThreeGreenRows)
{
    PermissionGuide* guide = show(true);
    for (const PermissionGuide::Row& row : guide->rows()) {
        EXPECT_EQ(row.status->text(), "✓ On");
        EXPECT_FALSE(row.button->isEnabled());
        EXPECT_EQ(row.button->text(), "Done");
        // isHidden asks about the label itself, whatever the state of its parents.
        EXPECT_TRUE(row.reason->isHidden());
    }
    EXPECT_TRUE(guide->advice()->isHidden());
    EXPECT_EQ(show(true), guide) << "a second showing reuses the open guide";
}

TEST_F(PermissionGuideTest, TurningOnScreenRecordingRequestsOnceAndSaysWhatToDo)
{
    setStates(false, true, true);
    // The problem chooses both the reason under the row and the advice given after a click.
    permissions.problems[Permission::screenCapture] = PermissionProblem::waylandSession;
    permissions.hasSettings = false;
    PermissionGuide* guide = show(true);
    EXPECT_EQ(guide->rows()[0].reason->text(), "Wayland session: other windows cannot be read");
    EXPECT_FALSE(guide->rows()[0].reason->isHidden());

    // Both clicks open the settings, but only the first makes a request. The fake records the
    // attempt to open them even with hasSettings false.
    guide->rows()[0].button->click();
    guide->rows()[0].button->click();
    EXPECT_EQ(permissions.requests, std::vector<Permission> { Permission::screenCapture });
    EXPECT_EQ(permissions.openedSettings, std::vector<Permission>(2, Permission::screenCapture));
    EXPECT_TRUE(Defaults::boolean("asked.screen").value_or(false));
    EXPECT_FALSE(guide->advice()->isHidden());
    EXPECT_TRUE(guide->advice()->text().contains("choose an X11 (Xorg) session"))
        << guide->advice()->text().toStdString();

    // Turned on elsewhere: the next refresh turns the row green and drops the advice.
    permissions.states[Permission::screenCapture] = true;
    // A granted row still shows a problem as its reason, so the problem has to go as well as the
    // state change.
    permissions.problems.clear();
    guide->refresh();
    EXPECT_EQ(guide->rows()[0].status->text(), "✓ On");
    EXPECT_TRUE(guide->advice()->isHidden());
    EXPECT_TRUE(guide->rows()[0].reason->isHidden());
}

TEST_F(PermissionGuideTest, TurningOnAccessibilityRetriesTheGrabsEachTime)
{
    setStates(true, false, true);
    permissions.problems[Permission::trustedInput] = PermissionProblem::rightButtonHeld;
    PermissionGuide* guide = show(true);
    EXPECT_EQ(guide->rows()[1].reason->text(), "Another program holds the right button");
    // Unlike screen recording, a second try makes a second request, even though the first one was
    // remembered.
    guide->turnOn(1);
    guide->turnOn(1);
    EXPECT_EQ(permissions.requests, std::vector<Permission>(2, Permission::trustedInput));
    EXPECT_TRUE(Defaults::boolean("asked.accessibility").value_or(false));
    EXPECT_TRUE(guide->advice()->text().startsWith("Close the program that holds the mouse or keyboard"));

    // The fake now grants during the request. No refresh is called afterwards, so turnOn itself
    // has to read the states again and drop the advice.
    permissions.grantOnRequest = true;
    guide->turnOn(1);
    EXPECT_EQ(guide->rows()[1].status->text(), "✓ On");
    EXPECT_TRUE(guide->advice()->isHidden());
}

TEST_F(PermissionGuideTest, TurningOnTheMicrophoneOpensSoundSettingsOrExplains)
{
    struct Case {
        const char* name;
        PermissionProblem problem;
        bool hasSettings;
        bool grantOnRequest;
        bool opensSettings;
        const char* adviceStart; // nullptr: no advice
        bool mentionsInstalling;
    };
    // opensSettings counts attempts, so it is true even with no settings program; that case gets
    // the installing hint in its advice. In the last case the request itself grants the
    // microphone, which leaves nothing to open or explain.
    const Case cases[] = {
        { "no input device, settings installed", PermissionProblem::noInputSource, true, false, true,
            "Connect or switch on a microphone", false },
        { "no input device, no settings", PermissionProblem::noInputSource, false, false, true,
            "Connect or switch on a microphone", true },
        { "no sound server", PermissionProblem::noSoundServer, true, false, true, "No sound server", false },
        { "on again when checked", PermissionProblem::none, true, true, false, nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setStates(true, true, false);
        permissions.problems = { { Permission::microphone, c.problem } };
        permissions.hasSettings = c.hasSettings;
        permissions.grantOnRequest = c.grantOnRequest;
        // The fake's list grows with each attempt, and the check below expects the count of this
        // case alone.
        permissions.openedSettings.clear();
        PermissionGuide* guide = show(true);
        guide->turnOn(2);
        EXPECT_EQ(permissions.openedSettings.size(), c.opensSettings ? 1u : 0u);
        EXPECT_EQ(guide->advice()->isHidden(), c.adviceStart == nullptr);
        if (c.adviceStart) {
            EXPECT_TRUE(guide->advice()->text().startsWith(c.adviceStart)) << guide->advice()->text().toStdString();
            EXPECT_EQ(guide->advice()->text().contains("install pavucontrol"), c.mentionsInstalling);
        }
        delete guide;
    }
}

TEST_F(PermissionGuideTest, ClosingStoresTheCheckboxAndForgetsTheGuide)
{
    struct Case {
        const char* name;
        bool ticked;
        std::function<void(PermissionGuide&)> close;
    };
    const Case cases[] = {
        { "Done, ticked", true, [](PermissionGuide& guide) { guide.doneButton()->click(); } },
        { "Return presses Done, unticked", false,
            [](PermissionGuide& guide) { QTest::keyClick(guide.window(), Qt::Key_Return); } },
        { "the close button, ticked", true, [](PermissionGuide& guide) { guide.window()->close(); } },
        { "the close button, unticked", false, [](PermissionGuide& guide) { guide.window()->close(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the opposite value, so the result can only come from the checkbox: for a
        // ticked case false is stored, the box is ticked, and closing must store true.
        Defaults::set("permissions.dontShow", !c.ticked);
        PermissionGuide* guide = show(true);
        EXPECT_EQ(guide->dontShow()->isChecked(), !c.ticked) << "the box starts from the setting";
        guide->dontShow()->setChecked(c.ticked);
        // A QPointer turns null when the dialog is destroyed, so it can still be asked after the
        // guide is gone.
        QPointer<QDialog> window = guide->window();
        c.close(*guide);
        EXPECT_EQ(Defaults::boolean("permissions.dontShow"), std::optional(c.ticked));
        EXPECT_EQ(PermissionGuide::shared(), nullptr);
        // Closing forgets the guide at once but deletes it later, so it can still be read here.
        // After settle the pointer dangles.
        EXPECT_FALSE(guide->refreshing());
        settle();
        EXPECT_TRUE(window.isNull()) << "the window goes with its guide";
    }
    // Set again so that this last check does not depend on which case ran last.
    Defaults::set("permissions.dontShow", false);
    setStates(true, true, false);
    EXPECT_NE(show(false), nullptr) << "unticked, the next start-up shows it again";
}

TEST_F(PermissionGuideTest, APermissionTurnedOnElsewhereShowsWithinAboutASecond)
{
    setStates(true, true, false);
    PermissionGuide* guide = show(true);
    // The label is kept across the change, so the guide has to update it in place rather than
    // build a new row.
    const QLabel* status = guide->rows()[2].status;
    EXPECT_EQ(status->text(), "Off");
    permissions.states[Permission::microphone] = true;
    // Waiting runs the event loop, which lets the guide's own timer do the refresh; the test never
    // calls it. Five seconds leaves room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == "✓ On"; }, 5000));
    EXPECT_TRUE(permissions.requests.empty()) << "without any action in the guide";
}

TEST_F(PermissionGuideTest, RestartStartsTheHelperAndQuitsEvenWhenItCannot)
{
    // The second round makes the restart fail, and the quit callback must still run: two rounds,
    // two attempts, two quits.
    for (const bool starts : { true, false }) {
        workspace.succeeds = starts;
        PermissionGuide* guide = show(true);
        guide->restartButton()->click();
        delete guide;
    }
    EXPECT_EQ(workspace.restarts, QList<QStringList>(2, QStringList {}));
    EXPECT_EQ(quits, 2);
}

TEST_F(PermissionGuideTest, ALimitOfAPermissionThatIsOnIsShownUnderItsRow)
{
    permissions.problems[Permission::screenCapture] = PermissionProblem::noComposite;
    permissions.problems[Permission::microphone] = PermissionProblem::ownSoundRecorded;
    PermissionGuide* guide = show(true);
    EXPECT_EQ(guide->rows()[0].status->text(), "✓ On");
    EXPECT_EQ(guide->rows()[0].reason->text(), "No Composite: windows blink during captures");
    EXPECT_FALSE(guide->rows()[0].reason->isHidden());
    EXPECT_EQ(guide->rows()[2].status->text(), "✓ On");
    EXPECT_EQ(guide->rows()[2].reason->text(),
        "PulseAudio: the computer sound holds Quillmere's own sounds too (PipeWire leaves them out)");
    EXPECT_FALSE(guide->rows()[2].reason->isHidden());
}

} // namespace
