// SPDX-License-Identifier: GPL-3.0-or-later
// The guide on a real X server, over the real checks: the screen, the hook's
// grabs (one truth with the hook) and a sound server that is not running.

#include "memo/RightClickResume.h"
#include "memo/SessionPermissions.h"
#include "permissions/PermissionGuide.h"
#include "platform/Defaults.h"
#include "platform/GlobalInput.h"
#include "support/FakePermissions.h"
#include "support/FakeWorkspace.h"
#include "support/X11Harness.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Dereferences the current session, so one has to be running before a test gets here.
X11Session& x11()
{
    return *X11Session::current();
}

// How many pixels of the label's area on the screen are close to `color`.
int pixelsOnScreen(const QWidget* label, const QColor& color)
{
    const QRect area(label->mapToGlobal(QPoint(0, 0)), label->size());
    const QImage shot = x11().screenshot(area);
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            // The margin lets softened letter edges count while the background does not. Against
            // the green (52, 199, 89), a pixel of (100, 210, 120) is off by 48, 11 and 31 and
            // counts; white is off by 203 in red and does not.
            if (std::abs(pixel.red() - color.red()) < 60 && std::abs(pixel.green() - color.green()) < 60
                && std::abs(pixel.blue() - color.blue()) < 60)
                ++count;
        }
    }
    return count;
}

class PermissionGuideX11Test : public testing::Test {
protected:
    PermissionGuideX11Test()
        : permissions(systemPermissions(), hook)
    {
        hook.start();
        Defaults::set("app.lang", "en");
    }
    // The body runs before the members are destroyed, so the guide goes while the hook and the
    // permissions it was given still exist.
    ~PermissionGuideX11Test() override { delete PermissionGuide::shared(); }

    PermissionGuide& show()
    {
        PermissionGuide* guide = PermissionGuide::show(true, permissions, workspace, [] {});
        // An ASSERT cannot be used in a function that returns a value, so a null guide is only
        // reported here.
        EXPECT_NE(guide, nullptr);
        EXPECT_TRUE(X11Session::waitFor([&] { return guide->window()->isVisible(); }));
        return *guide;
    }

    // Declared before permissions, which is constructed from it; members are built in this order
    // and destroyed in reverse.
    RightClickResume hook;
    SessionPermissions permissions;
    FakeWorkspace workspace;
};

TEST_F(PermissionGuideX11Test, AGrabHeldByAnotherProgramTurnsAccessibilityOffUntilItLetsGo)
{
    PermissionGuide& guide = show();
    const PermissionGuide::Row& accessibility = guide.rows()[1];
    EXPECT_EQ(guide.rows()[0].status->text(), "✓ On") << "Xvfb's screen can be read";
    EXPECT_EQ(accessibility.status->text(), "✓ On");
    EXPECT_EQ(guide.rows()[2].status->text(), "Off") << "no sound server runs in this test";
    EXPECT_EQ(guide.rows()[2].reason->text(), "No sound server is running");

    // Plays the other program from inside this process. The X server tells clients apart by
    // connection, so this grab conflicts with the hook's own.
    auto otherProgram = GlobalInput::createForDesktop();
    ASSERT_TRUE(otherProgram && otherProgram->start([](const GlobalInputEvent&) { return true; }));
    ASSERT_TRUE(otherProgram->setRightButtonGrabbed(true));
    // No refresh is called: the guide's regular check has to notice the lost grab by itself.
    ASSERT_TRUE(X11Session::waitFor([&] { return accessibility.status->text() == "Off"; }, 5000));
    EXPECT_EQ(accessibility.reason->text(), "Another program holds the right button");
    EXPECT_FALSE(hook.canSwallow()) << "the hook reads the same check";
    ASSERT_TRUE(X11Session::waitFor([&] { return pixelsOnScreen(accessibility.status, QColor(255, 59, 48)) > 10; }));
    x11().saveArtifact(x11().screenshot(), "permission-guide-grab-held");

    otherProgram.reset(); // its grabs go with its connection
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(X11Session::waitFor([&] { return accessibility.status->text() == "✓ On"; }, 5000));
    // The wait above allows five seconds, so an update that comes but comes late fails here with
    // its time. With a check each second, three seconds leaves room for a slow one.
    EXPECT_LT(clock.elapsed(), 3000) << "the guide checks every second";
    EXPECT_TRUE(hook.canSwallow());
    EXPECT_TRUE(accessibility.reason->isHidden());
    EXPECT_TRUE(X11Session::waitFor([&] { return pixelsOnScreen(accessibility.status, QColor(52, 199, 89)) > 10; }));
}

TEST_F(PermissionGuideX11Test, ShownInBothLanguages)
{
    for (const char* language : { "en", "ko" }) {
        SCOPED_TRACE(language);
        // Set before show, because the guide of this round is built with the language found then.
        Defaults::set("app.lang", language);
        PermissionGuide& guide = show();
        const QString title = guide.window()->windowTitle();
        EXPECT_EQ(title, QString(language) == "ko" ? "Quillmere 권한 설정" : "Quillmere permissions");
        // The window is on the screen: its green "On" rows show in a screenshot.
        EXPECT_TRUE(
            X11Session::waitFor([&] { return pixelsOnScreen(guide.rows()[0].status, QColor(52, 199, 89)) > 10; }));
        EXPECT_TRUE(
            X11Session::waitFor([&] { return pixelsOnScreen(guide.rows()[2].status, QColor(255, 59, 48)) > 10; }));
        const QRect frame = guide.window()->frameGeometry();
        x11().saveArtifact(x11().screenshot(frame), QString("permission-guide-%1").arg(language));
        // Closing makes the next round build a new guide instead of reusing this one. The deferred
        // deletes are then sent by hand, so the old window is gone before the next screenshot; the
        // guide reference is not valid after that.
        guide.finish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// With everything on, the guide says so: no "Click [Turn on]" sentence, and
// the orange restart line is not on the screen; one permission off brings both back.
TEST_F(PermissionGuideX11Test, EverythingOnSaysSoWithoutTheRestartLine)
{
    FakePermissions fake;
    const auto orangeInWindow
        = [](const PermissionGuide& guide) { return pixelsOnScreen(guide.window(), QColor(255, 149, 0)); };
    for (const char* language : { "en", "ko" }) {
        SCOPED_TRACE(language);
        Defaults::set("app.lang", language);
        fake.states[Permission::microphone] = true;
        PermissionGuide* guide = PermissionGuide::show(true, fake, workspace, [] {});
        ASSERT_NE(guide, nullptr);
        ASSERT_TRUE(
            X11Session::waitFor([&] { return pixelsOnScreen(guide->rows()[2].status, QColor(52, 199, 89)) > 10; }));
        const QString said = guide->explanation()->text();
        EXPECT_TRUE(said.endsWith(QString(language) == "ko" ? "모두 켜져 있어요." : "All of them are on."))
            << said.toStdString();
        EXPECT_FALSE(said.contains("[")) << said.toStdString();
        EXPECT_TRUE(guide->restartNote()->isHidden());
        EXPECT_EQ(orangeInWindow(*guide), 0);
        x11().saveArtifact(
            x11().screenshot(guide->window()->frameGeometry()), QString("permission-guide-all-on-%1").arg(language));

        fake.states[Permission::microphone] = false;
        guide->refresh();
        EXPECT_TRUE(X11Session::waitFor([&] { return orangeInWindow(*guide) > 20; }));
        EXPECT_TRUE(guide->explanation()->text().contains(QString(language) == "ko" ? "[켜기]" : "[Turn on]"));
        guide->finish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
