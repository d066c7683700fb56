// SPDX-License-Identifier: GPL-3.0-or-later
// Writing over another program on a real X server with a compositor: XTest
// input, screenshots and a client window that logs what it receives.

#include "memo/CanvasView.h"
#include "memo/MemoController.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "memo/RightClickResume.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "platform/KeyCodes.h"
#include "shell/Language.h"
#include "shell/Toast.h"
#include "support/FakeMessages.h"
#include "support/FakePermissions.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

namespace {

// These tests send pointer and key input through the X server and check both sides of it: what the
// controller's overlays drew, and what the program underneath logged. Input, drawing and the
// client's log cross process borders, so a result is polled with waitFor, while a fixed wait is
// used where nothing should happen. The fixture shows the overlays but does not start writing; a
// test does that through setActive, by choosing a tool or colour, or with the keyboard hook.
// Displays, monitors and the language belong to the shared session, so the tests that change them
// put them back.
X11Session& x11()
{
    return *X11Session::current();
}

bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor pixel(int x, int y)
{
    return x11().screenshot({ x, y, 1, 1 }).pixelColor(0, 0);
}

// Another program on the same server, which may try a grab of the pointer.
class OtherClient {
public:
    OtherClient()
        : m_c(xcb_connect(x11().display().toLocal8Bit().constData(), nullptr))
    {
    }
    ~OtherClient() { xcb_disconnect(m_c); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    [[nodiscard]] bool connected() const { return !xcb_connection_has_error(m_c); }
    // True when the grab is taken: nobody else holds the pointer.
    bool grabPointer()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        std::unique_ptr<xcb_grab_pointer_reply_t, decltype(&std::free)> reply(
            xcb_grab_pointer_reply(m_c,
                xcb_grab_pointer(
                    m_c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                nullptr),
            &std::free);
        return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    }
    void ungrabPointer()
    {
        xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // the server let it go
    }

private:
    xcb_connection_t* m_c;
};

class MemoX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        memo = std::make_unique<MemoController>(permissions, messages);
        memo->rebuildOverlays();
        connect();
        ASSERT_TRUE(
            X11Session::waitFor([&] { return !memo->overlays().empty() && memo->overlays().front()->isVisible(); }));
    }
    void TearDown() override
    {
        memo.reset();
        QApplication::processEvents();
    }

    // The delegate's rule: a display change rebuilds the overlays.
    void connect()
    {
        for (auto signal : { &QGuiApplication::screenAdded, &QGuiApplication::screenRemoved })
            QObject::connect(qApp, signal, memo.get(), [this] { memo->rebuildOverlays(); });
    }

    // at() throws for an overlay that is gone instead of reading past the end, which matters in
    // tests that unplug displays.
    size_t itemCount(size_t overlay) const { return memo->overlays().at(overlay)->canvas()->items().size(); }

    // Writing with an 8-point red pen.
    const PaletteColor& writeInRed()
    {
        const PaletteColor& red = MemoController::palette[3];
        memo->setPenWidth(8);
        // Choosing a colour is enough to start writing; no setActive is needed before it. The
        // returned reference points into the static palette and stays valid.
        memo->choose(red.color, red.korean);
        EXPECT_TRUE(memo->active());
        return red;
    }

    FakePermissions permissions;
    FakeMessages messages;
    std::unique_ptr<MemoController> memo;
};

TEST_F(MemoX11Test, ADragDrawsOverTheClientAndAfterPauseClicksReachIt)
{
    X11TestClient client = x11().startClient({ 100, 100, 500, 300 }, Qt::white);
    const PaletteColor& red = writeInRed();
    QApplication::processEvents();

    x11().drag({ 150, 250 }, { 450, 250 });
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount(0) == 1; }));
    ASSERT_TRUE(X11Session::waitFor([&] { return near(pixel(300, 250), red.color); }))
        << pixel(300, 250).name().toStdString();
    EXPECT_TRUE(near(pixel(300, 200), Qt::white));
    EXPECT_FALSE(client.events().join('\n').contains("ButtonPress"));
    x11().saveArtifact(x11().screenshot({ 0, 0, 700, 500 }), "memo-stroke-over-client");

    memo->pause();
    ASSERT_TRUE(memo->pausedSession());
    QApplication::processEvents();
    x11().click(200, 350);
    EXPECT_TRUE(X11Session::waitFor([&] { return client.events().contains("ButtonPress 1 100 250"); }))
        << client.events().join('\n').toStdString();
    EXPECT_TRUE(near(pixel(300, 250), red.color));
    EXPECT_EQ(itemCount(0), 1u);
    x11().saveArtifact(x11().screenshot({ 0, 0, 700, 500 }), "memo-paused-stroke-stays");
}

// The pen's drag is read on a connection of the program's own: every motion
// lands, even those that queued up while the program was busy (Qt would
// fold them into one), and the drag ends as Qt's own, so Qt holds no button
// afterwards and a right click in the middle still pauses.
TEST_F(MemoX11Test, APenDragKeepsEveryMotionAndEndsAsQtsOwnRelease)
{
    X11TestClient client = x11().startClient({ 100, 100, 500, 300 }, Qt::white);
    const PaletteColor& red = writeInRed();
    CanvasView* canvas = memo->overlays().front()->canvas();
    x11().moveMouse(150, 200);
    QApplication::processEvents();

    struct Case {
        const char* name;
        bool rightClickMidway;
    };
    for (const Case& c : { Case { "a plain drag", false }, Case { "a right click in the middle", true } }) {
        SCOPED_TRACE(c.name);
        const size_t before = canvas->items().size();
        x11().pressButton();
        ASSERT_TRUE(X11Session::waitFor([&] { return canvas->current().has_value(); }));
        // Sent without the program reading in between, so they queue up.
        constexpr int motions = 300;
        for (int i = 1; i <= motions; ++i) {
            x11().moveMouse(150 + i, 200 + (i % 40));
            if (c.rightClickMidway && i == motions / 2) {
                x11().pressButton(3);
                x11().releaseButton(3);
            }
        }
        x11().releaseButton();
        ASSERT_TRUE(X11Session::waitFor([&] { return canvas->items().size() == before + 1; }));
        EXPECT_EQ(canvas->items().back().points.size(), size_t(motions + 1));
        EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
        EXPECT_EQ(memo->pausedSession(), c.rightClickMidway);
        EXPECT_FALSE(client.events().join('\n').contains("ButtonPress")) << client.events().join('\n').toStdString();

        // Hovering afterwards draws nothing.
        for (int i = 0; i < 20; ++i)
            x11().moveMouse(300 + 5 * i, 350);
        QTest::qWait(300);
        EXPECT_FALSE(canvas->current().has_value());
        EXPECT_EQ(canvas->items().size(), before + 1);
        memo->setActive(true);
        QApplication::processEvents();
        x11().moveMouse(150, 260);
    }
    // Motion 150 of each drag was at (300, 230).
    EXPECT_TRUE(X11Session::waitFor([&] { return near(pixel(300, 230), red.color, 40); }))
        << pixel(300, 230).name().toStdString();
    x11().saveArtifact(x11().screenshot({ 0, 0, 700, 500 }), "memo-pen-drag-every-motion");
}

// A click or a drag whose release comes before the program has read the
// press: the release reaches the canvas once, the stroke holds each motion of
// the drag and none of the hovering after it, and no grab is left behind.
TEST_F(MemoX11Test, AReleaseBeforeThePressIsReadKeepsTheDragAndNoGrab)
{
    memo->setActive(true);
    CanvasView* canvas = memo->overlays().front()->canvas();
    struct Case {
        const char* name;
        int motions;
    };
    for (const Case& c : { Case { "a click", 0 }, Case { "a drag", 50 } }) {
        SCOPED_TRACE(c.name);
        const size_t before = canvas->items().size();
        x11().moveMouse(200, 100 + 40 * int(before));
        QApplication::processEvents();
        x11().pressButton();
        for (int i = 1; i <= c.motions; ++i)
            x11().moveMouse(200 + 4 * i, 100 + 40 * int(before));
        x11().releaseButton();
        for (int i = 1; i <= 10; ++i)
            x11().moveMouse(500, 100 + 40 * int(before) + 3 * i);
        ASSERT_TRUE(X11Session::waitFor([&] { return canvas->items().size() == before + 1; }));
        QTest::qWait(200);
        EXPECT_EQ(canvas->items().size(), before + 1);
        EXPECT_EQ(canvas->items().back().points.size(), size_t(c.motions + 1));
        EXPECT_EQ(canvas->items().back().points.back().x(), 200 + 4 * c.motions);
        EXPECT_FALSE(canvas->current().has_value());
        EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    }

    OtherClient other;
    ASSERT_TRUE(other.connected());
    EXPECT_TRUE(other.grabPointer()) << "the pointer is free";
}

TEST_F(MemoX11Test, PausingGivesTheKeyboardBackToTheProgram)
{
    X11TestClient client = x11().startClient({ 100, 100, 500, 300 }, Qt::white, true);
    const int control = x11().keycodeOf(0xffe3) /* Control_L */, z = x11().keycodeOf('z'), d = x11().keycodeOf('d');
    const auto undo = [&] {
        x11().pressKey(control);
        x11().tapKey(z);
        x11().releaseKey(control);
    };
    x11().moveMouse(300, 250);
    memo->setActive(true);
    x11().drag({ 150, 250 }, { 450, 250 });
    x11().drag({ 150, 300 }, { 450, 300 });
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount(0) == 2; }));

    // While writing, the keys are the canvas's.
    undo();
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount(0) == 1; }));
    EXPECT_FALSE(client.events().join('\n').contains("KeyPress")) << client.events().join('\n').toStdString();

    // Paused, without a click anywhere: the program has its keys again and the notes stay.
    memo->pause();
    ASSERT_TRUE(memo->pausedSession());
    x11().tapKey(d);
    EXPECT_TRUE(X11Session::waitFor([&] { return client.events().contains(QString("KeyPress %1 0").arg(d)); }))
        << client.events().join('\n').toStdString();
    undo();
    EXPECT_TRUE(X11Session::waitFor([&] { return client.events().contains(QString("KeyPress %1 4").arg(z)); }))
        << client.events().join('\n').toStdString();
    EXPECT_EQ(itemCount(0), 1u);
}

TEST_F(MemoX11Test, TheHookDrivesTheSessionOverAnotherProgram)
{
    constexpr int shiftKey = 50, controlKey = 37, altKey = 64, escapeKey = 9, xKey = 53, zKey = 52;
    X11TestClient client = x11().startClient({ 100, 100, 500, 300 }, Qt::white, true);
    memo->rightClick().onResume = [this] { memo->setActive(true); }; // the delegate's wiring
    memo->rightClick().start();
    x11().moveMouse(300, 250);

    x11().pressKey(controlKey);
    x11().pressKey(altKey);
    x11().releaseKey(altKey);
    x11().releaseKey(controlKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->active(); }));
    x11().drag({ 150, 250 }, { 450, 250 });
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount(0) == 1; }));

    // A right click on the overlay pauses; one over the program resumes, unseen by it.
    x11().click(300, 300, 3);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->pausedSession(); }));
    x11().click(300, 300, 3);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->active(); }));
    EXPECT_EQ(itemCount(0), 1u);

    x11().pressKey(shiftKey);
    x11().tapKey(zKey);
    x11().releaseKey(shiftKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->tool() == Tool::highlighter; }));
    x11().pressKey(shiftKey);
    x11().tapKey(xKey);
    x11().releaseKey(shiftKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->tool() == Tool::pen; }));
    x11().tapKey(escapeKey);
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount(0) == 0; }));
    EXPECT_EQ(messages.toasts.last(),
        localized(
            "전체 삭제 · 저장하지 않았어요 · Ctrl+Z로 되살려요", "Cleared · not saved · Ctrl+Z brings the notes back"));

    // Everything above went to the session; none of it reached the program.
    memo->setActive(false);
    QApplication::processEvents();
    x11().click(200, 350);
    ASSERT_TRUE(X11Session::waitFor([&] { return client.events().contains("ButtonPress 1 100 250"); }));
    const QString seen = client.events().join('\n');
    EXPECT_FALSE(seen.contains("ButtonPress 3")) << seen.toStdString();
    EXPECT_FALSE(seen.contains("ButtonRelease 3")) << seen.toStdString();
    for (const int key : { xKey, zKey, escapeKey })
        EXPECT_FALSE(seen.contains(QString("KeyPress %1 ").arg(key))) << key;
}

TEST_F(MemoX11Test, WithTwoDisplaysTheOverlayUnderTheMouseTakesKeys)
{
    QString error;
    ASSERT_TRUE(x11().plugSecondDisplay({ 1280, 720 }, &error)) << error.toStdString();
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays().size() == 2; }));
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays()[1]->isVisible(); }));
    EXPECT_EQ(memo->overlays()[1]->geometry(), QRect(1440, 0, 1280, 720));

    x11().moveMouse(2000, 300);
    memo->choose(Tool::pen);
    x11().drag({ 1800, 300 }, { 1900, 320 });
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount(1) == 1; }));
    EXPECT_EQ(itemCount(0), 0u);

    const int control = x11().keycodeOf(0xffe3) /* Control_L */;
    const int z = x11().keycodeOf(0x7a) /* z */;
    x11().pressKey(control);
    x11().tapKey(z);
    x11().releaseKey(control);
    EXPECT_TRUE(X11Session::waitFor([&] { return itemCount(1) == 0; }));
    EXPECT_EQ(memo->overlays()[1]->canvas()->redoCount(), 1u);

    ASSERT_TRUE(x11().unplugDisplay(1, &error)) << error.toStdString();
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays().size() == 1; }));
}

TEST_F(MemoX11Test, PluggingAndUnpluggingKeepsOneOverlayPerDisplay)
{
    memo->setActive(true);
    x11().drag({ 300, 300 }, { 400, 300 });
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount(0) == 1; }));
    OverlayWindow* first = memo->overlays()[0].get();

    ASSERT_TRUE(x11().plugSecondDisplay({ 1920, 1080 }));
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays().size() == 2; }));
    EXPECT_EQ(memo->overlays()[0].get(), first);
    EXPECT_EQ(itemCount(0), 1u);
    EXPECT_TRUE(memo->active());
    EXPECT_TRUE(X11Session::waitFor([&] { return memo->overlays()[1]->isVisible(); }));
    EXPECT_EQ(memo->overlays()[1]->geometry(), QRect(1440, 0, 1920, 1080));

    ASSERT_TRUE(x11().unplugDisplay(1));
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays().size() == 1; }));
    EXPECT_EQ(itemCount(0), 1u);
    x11().drag({ 300, 400 }, { 400, 400 });
    EXPECT_TRUE(X11Session::waitFor([&] { return itemCount(0) == 2; }));
}

TEST_F(MemoX11Test, ASecondRandRMonitorSavesItsOwnPage)
{
    // One output split in two, as `xrandr --setmonitor` does for a wide screen.
    ASSERT_TRUE(x11().runClient({ "xrandr", "--setmonitor", "LEFT", "720/190x900/240+0+0", "DUMMY0" }));
    ASSERT_TRUE(x11().runClient({ "xrandr", "--setmonitor", "RIGHT", "720/190x900/240+720+0", "none" }));
    const auto removeMonitors = qScopeGuard([] {
        x11().runClient({ "xrandr", "--delmonitor", "RIGHT" });
        x11().runClient({ "xrandr", "--delmonitor", "LEFT" });
    });
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays().size() == 2; })) << QGuiApplication::screens().size();
    ASSERT_EQ(memo->overlays()[1]->screenRef().id, "RIGHT");
    ASSERT_TRUE(X11Session::waitFor([&] { return memo->overlays()[1]->geometry() == QRect(720, 0, 720, 900); }));
    X11TestClient client = x11().startClient({ 800, 100, 500, 300 }, Qt::green);

    x11().moveMouse(1000, 400);
    memo->setActive(true);
    x11().drag({ 900, 300 }, { 1200, 300 });
    ASSERT_TRUE(X11Session::waitFor([&] { return itemCount(1) == 1; }));
    const QStringList before = PageStore::pages(PageStore::currentBundle());
    EXPECT_TRUE(memo->shortcut(KeyPosition::s));
    ASSERT_TRUE(X11Session::waitFor([&] {
        return PageStore::pages(PageStore::currentBundle()).size() > before.size();
    })) << messages.toasts.join('\n').toStdString();
    QStringList added = PageStore::pages(PageStore::currentBundle());
    for (const QString& old : before)
        added.removeAll(old);
    ASSERT_EQ(added.size(), 1);
    const QImage page(added.front());
    EXPECT_EQ(page.size(), QSize(720, 900));
    EXPECT_TRUE(near(page.pixelColor(100, 350), Qt::green)) << "the client, 20 px right of the monitor's left edge";
    const QString bundle = QFileInfo(added.front()).dir().dirName();
    EXPECT_EQ(
        messages.toasts.last(), localized("'" + bundle + "' 묶음에 저장했어요", "Saved to bundle '" + bundle + "'"));
    EXPECT_EQ(itemCount(1), 0u);
}

TEST_F(MemoX11Test, AToastOnADisplayThatIsUnpluggedMovesToOneThatIsThere)
{
    QString error;
    ASSERT_TRUE(x11().plugSecondDisplay({ 1280, 720 }, &error)) << error.toStdString();
    // The toast picks its display from Qt's screens, so Qt has to know the new one first.
    ASSERT_TRUE(X11Session::waitFor([] { return QGuiApplication::screens().size() == 2; }));
    x11().moveMouse(2000, 300);
    Toast::show("On the second display");
    // The window pointer is tested first, since it may still be null.
    ASSERT_TRUE(X11Session::waitFor([] { return Toast::window() && Toast::window()->isVisible(); }));
    EXPECT_GE(Toast::window()->geometry().left(), 1440);

    ASSERT_TRUE(x11().unplugDisplay(1, &error)) << error.toStdString();
    // The whole bubble has to lie within the first display, not just its corner.
    EXPECT_TRUE(X11Session::waitFor([] { return QRect(0, 0, 1440, 900).contains(Toast::window()->geometry()); }))
        << Toast::window()->geometry().x();
}

// Another program's active pointer grab (a screenshot tool, a stuck drag)
// takes every stroke away: starting to write says so once, in the user's
// language, not at every start while the grab lasts.
TEST_F(MemoX11Test, AGrabOfAnotherProgramIsToldOnce)
{
    X11TestClient client = x11().startClient({ 100, 100, 500, 300 }, Qt::white);
    memo->setActive(false);
    Defaults::set("app.lang", "en");
    const auto restoreLanguage = qScopeGuard([] { Defaults::remove("app.lang"); });
    OtherClient other;
    ASSERT_TRUE(other.connected());
    const QString told = "Another program is holding the mouse, so nothing can be drawn";

    ASSERT_TRUE(other.grabPointer());
    memo->setActive(true);
    EXPECT_EQ(messages.toasts, QStringList { told });
    memo->setActive(false);
    memo->setActive(true);
    EXPECT_EQ(messages.toasts, QStringList { told }) << "once while the grab lasts";

    other.ungrabPointer();
    memo->setActive(false);
    memo->setActive(true);
    EXPECT_EQ(messages.toasts.size(), 1);
    // Free again, the session draws: the check left no grab of its own behind.
    QApplication::processEvents();
    x11().drag({ 150, 250 }, { 450, 250 });
    EXPECT_TRUE(X11Session::waitFor([&] { return itemCount(0) == 1; }));

    Defaults::set("app.lang", "ko");
    memo->setActive(false);
    ASSERT_TRUE(other.grabPointer());
    memo->setActive(true);
    EXPECT_EQ(messages.toasts.back(), QString("다른 프로그램이 마우스를 잡고 있어서 그릴 수 없어요"));
}

} // namespace
