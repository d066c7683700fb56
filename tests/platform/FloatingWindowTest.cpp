// SPDX-License-Identifier: GPL-3.0-or-later
// Floating windows on a real X server with a compositor: clicks through an ignoring window
// reach the application below, levels keep their order, other programs' windows never stay
// above them, and focus goes where it is given.

#include "platform/FloatingWindow.h"
#include "platform/KeyCodes.h"
#include "support/X11Harness.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

namespace {

X11Session& x11()
{
    return *X11Session::current();
}

class Probe : public QWidget {
public:
    Probe(QColor color, QRect geometry, WindowLevel level, bool takesFocus = false)
        : m_color(color)
    {
        FloatingWindow::prepare(this, level, takesFocus);
        setGeometry(geometry);
    }

    using QWidget::destroy;
    int presses = 0;
    std::vector<std::pair<std::optional<std::uint16_t>, std::uint64_t>> keys;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent* event) override
    {
        keys.emplace_back(KeyCodes::positionOf(*event), KeyCodes::flagsFromQt(event->modifiers()));
    }

private:
    QColor m_color;
};

// Index in the X stacking order, bottom = 0; -1 when absent.
int stackIndex(quint32 window)
{
    const auto order = x11().stackingOrder();
    const auto it = std::find(order.begin(), order.end(), window);
    return it == order.end() ? -1 : int(it - order.begin());
}

void showAndWait(QWidget& window)
{
    FloatingWindow::orderFront(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50); // let the compositor paint the window once
}

bool pressesReach(const X11TestClient& client, int count, int timeoutMs = 2000)
{
    return X11Session::waitFor([&] { return client.events().filter("ButtonPress").size() == count; }, timeoutMs);
}

// Our restacking goes over Qt's connection, the harness reads over its own: wait for the server.
bool stackedBelow(quint32 lower, quint32 upper)
{
    return X11Session::waitFor([&] {
        const int low = stackIndex(lower);
        return low >= 0 && low < stackIndex(upper);
    }, 2000);
}

// What another program does to its own window, through the harness's connection.
void raise(quint32 window)
{
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x11().connection(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(x11().connection());
}

xcb_atom_t atom(const char* name)
{
    xcb_connection_t* xcb = x11().connection();
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

void setWindowType(quint32 window, const char* type)
{
    const xcb_atom_t value = atom(type);
    xcb_change_property(x11().connection(), XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &value);
    xcb_flush(x11().connection());
}

bool showsColor(QPoint point, QColor color)
{
    return X11Session::waitFor([&] { return x11().screenshot({point, QSize(1, 1)}).pixelColor(0, 0) == color; }, 2000);
}

} // namespace

TEST(FloatingWindow, ClicksPassThroughWhileIgnoringAndAreTakenAgainAfter)
{
    X11TestClient below = x11().startClient({100, 100, 400, 300}, QColor(200, 0, 0));
    Probe overlay(QColor(0, 0, 200), {150, 150, 200, 150}, WindowLevel::overlay);
    FloatingWindow::setIgnoresMouse(&overlay, true);
    showAndWait(overlay);
    const quint32 window = FloatingWindow::windowNumber(&overlay);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(stackedBelow(below.windowId(), window));
    EXPECT_EQ(x11().screenshot({200, 200, 1, 1}).pixelColor(0, 0), QColor(0, 0, 200));
    x11().saveArtifact(x11().screenshot({0, 0, 600, 500}), "floating-window-over-client");

    x11().click(200, 200);
    ASSERT_TRUE(pressesReach(below, 1));
    EXPECT_TRUE(below.events().contains("ButtonPress 1 100 100"));
    QTest::qWait(50);
    EXPECT_EQ(overlay.presses, 0);

    FloatingWindow::setIgnoresMouse(&overlay, false);
    EXPECT_FALSE(FloatingWindow::ignoresMouse(&overlay));
    x11().click(220, 220);
    EXPECT_TRUE(X11Session::waitFor([&] { return overlay.presses == 1; }));
    EXPECT_FALSE(pressesReach(below, 2, 300));
    EXPECT_EQ(FloatingWindow::windowNumber(&overlay), window); // the same native window, never re-shown

    FloatingWindow::setIgnoresMouse(&overlay, true);
    x11().click(240, 240);
    EXPECT_TRUE(pressesReach(below, 2));
    EXPECT_EQ(overlay.presses, 1);
    // Outside the overlay the client gets clicks whatever the setting.
    x11().click(120, 120);
    EXPECT_TRUE(pressesReach(below, 3));
}

TEST(FloatingWindow, IgnoringSurvivesANewNativeWindow)
{
    X11TestClient below = x11().startClient({600, 100, 300, 300}, QColor(0, 150, 0));
    Probe overlay(QColor(0, 0, 200), {650, 150, 200, 200}, WindowLevel::overlay);
    FloatingWindow::setIgnoresMouse(&overlay, true);
    showAndWait(overlay);
    const quint32 first = FloatingWindow::windowNumber(&overlay);
    overlay.hide();
    overlay.destroy(); // Qt drops the native window; the next show makes a new one
    showAndWait(overlay);
    ASSERT_NE(FloatingWindow::windowNumber(&overlay), 0u);
    EXPECT_NE(FloatingWindow::windowNumber(&overlay), first);
    x11().click(700, 200);
    EXPECT_TRUE(pressesReach(below, 1));
    EXPECT_EQ(overlay.presses, 0);
}

TEST(FloatingWindow, HigherLevelsStayAbove)
{
    Probe toast(QColor(0, 200, 0), {100, 500, 200, 100}, WindowLevel::toast);
    Probe overlay(QColor(0, 0, 200), {150, 450, 300, 200}, WindowLevel::overlay);
    Probe secondOverlay(QColor(200, 200, 0), {180, 480, 50, 50}, WindowLevel::overlay);
    showAndWait(toast);
    showAndWait(overlay);
    const quint32 toastId = FloatingWindow::windowNumber(&toast);
    const quint32 overlayId = FloatingWindow::windowNumber(&overlay);
    EXPECT_TRUE(stackedBelow(overlayId, toastId));

    FloatingWindow::orderFront(&overlay);
    EXPECT_TRUE(stackedBelow(overlayId, toastId));
    // Shown without orderFront, a window still keeps below the higher level.
    secondOverlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&secondOverlay));
    QTest::qWait(50);
    const quint32 secondId = FloatingWindow::windowNumber(&secondOverlay);
    EXPECT_TRUE(stackedBelow(overlayId, secondId)); // newest in front of its level
    EXPECT_TRUE(stackedBelow(secondId, toastId));
    EXPECT_EQ(x11().screenshot({200, 520, 1, 1}).pixelColor(0, 0), QColor(0, 200, 0));
    EXPECT_EQ(x11().screenshot({400, 620, 1, 1}).pixelColor(0, 0), QColor(0, 0, 200));
    x11().saveArtifact(x11().screenshot({0, 400, 600, 300}), "floating-window-levels");

    EXPECT_EQ(FloatingWindow::visibleWindowNumbers(WindowLevel::toast), std::vector<quint32>{toastId});
    EXPECT_EQ(FloatingWindow::visibleWindowNumbers(WindowLevel::overlay),
              (std::vector<quint32>{overlayId, secondId, toastId}));
    toast.hide();
    EXPECT_TRUE(FloatingWindow::visibleWindowNumbers(WindowLevel::toast).empty());
}

TEST(FloatingWindow, KeyboardFocusOnlyWhenGiven)
{
    X11TestClient other = x11().startClient({700, 500, 200, 200}, QColor(90, 90, 90), true);
    Probe picker(QColor(200, 0, 200), {100, 100, 200, 200}, WindowLevel::picker, true);
    Probe toolbar(QColor(0, 200, 200), {400, 100, 200, 50}, WindowLevel::toolbar, false);
    showAndWait(picker);
    showAndWait(toolbar);
    // Showing takes no focus: keys still reach the other application.
    x11().tapKey(x11().keycodeOf('d'));
    ASSERT_TRUE(X11Session::waitFor([&] { return other.events().contains("KeyPress 40 0"); }));
    EXPECT_TRUE(picker.keys.empty());

    FloatingWindow::takeKeyboardFocus(&toolbar); // not prepared to take focus: nothing happens
    FloatingWindow::takeKeyboardFocus(&picker);
    ASSERT_TRUE(X11Session::waitFor([&] { return picker.isActiveWindow(); }));
    const int control = x11().keycodeOf(0xffe3);
    x11().pressKey(control);
    x11().tapKey(x11().keycodeOf('z'));
    x11().releaseKey(control);
    x11().tapKey(x11().keycodeOf(0xff1b)); // Escape
    ASSERT_TRUE(X11Session::waitFor([&] { return picker.keys.size() >= 3; }));
    using Key = std::pair<std::optional<std::uint16_t>, std::uint64_t>;
    EXPECT_NE(std::find(picker.keys.begin(), picker.keys.end(), Key(KeyPosition::z, ModifierFlag::control)),
              picker.keys.end());
    EXPECT_EQ(picker.keys.back(), Key(KeyPosition::escape, 0));
    EXPECT_TRUE(toolbar.keys.empty());
}

// The X input focus, read over the harness's connection.
quint32 inputFocus()
{
    xcb_connection_t* xcb = x11().connection();
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr);
    const quint32 focus = reply ? reply->focus : quint32(XCB_WINDOW_NONE);
    free(reply);
    return focus;
}

bool exists(quint32 window)
{
    xcb_connection_t* xcb = x11().connection();
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, window), &error);
    free(error);
    free(reply);
    return reply != nullptr;
}

TEST(FloatingWindow, ReleasedFocusGoesBackToTheWindowThatHadIt)
{
    X11TestClient other = x11().startClient({700, 500, 200, 200}, QColor(90, 90, 90), true);
    Probe overlay(QColor(0, 0, 200), {100, 100, 200, 200}, WindowLevel::overlay, true);
    Probe picker(QColor(200, 0, 200), {400, 100, 200, 200}, WindowLevel::picker, true);
    showAndWait(overlay);
    showAndWait(picker);

    // Passed on among our windows, the focus still goes back to the program that had it.
    FloatingWindow::takeKeyboardFocus(&overlay);
    FloatingWindow::takeKeyboardFocus(&picker);
    ASSERT_TRUE(X11Session::waitFor([&] { return picker.isActiveWindow(); }));
    FloatingWindow::releaseKeyboardFocus(&overlay);
    ASSERT_TRUE(X11Session::waitFor([&] { return inputFocus() == other.windowId(); }));
    x11().tapKey(x11().keycodeOf('d'));
    EXPECT_TRUE(X11Session::waitFor([&] { return other.events().contains("KeyPress 40 0"); }));
    EXPECT_TRUE(picker.keys.empty());
    EXPECT_TRUE(overlay.keys.empty());

    // Focus another program has taken since stays with it.
    FloatingWindow::takeKeyboardFocus(&overlay);
    ASSERT_TRUE(X11Session::waitFor([&] { return inputFocus() == FloatingWindow::windowNumber(&overlay); }));
    X11TestClient late = x11().startClient({700, 100, 200, 200}, QColor(60, 60, 60), true);
    ASSERT_TRUE(X11Session::waitFor([&] { return inputFocus() == late.windowId(); }));
    FloatingWindow::releaseKeyboardFocus(&overlay);
    QTest::qWait(100);
    EXPECT_EQ(inputFocus(), late.windowId());

    // The window that had it is gone: the focus follows the pointer.
    FloatingWindow::takeKeyboardFocus(&overlay);
    ASSERT_TRUE(X11Session::waitFor([&] { return inputFocus() == FloatingWindow::windowNumber(&overlay); }));
    const quint32 lateId = late.windowId();
    late.stop();
    ASSERT_TRUE(X11Session::waitFor([&] { return !exists(lateId); }));
    FloatingWindow::releaseKeyboardFocus(&overlay);
    EXPECT_TRUE(X11Session::waitFor([&] { return inputFocus() == XCB_INPUT_FOCUS_POINTER_ROOT; }));
}

TEST(FloatingWindow, OtherProgramsWindowsNeverStayAbove)
{
    X11TestClient early = x11().startClient({100, 100, 300, 300}, QColor(150, 0, 0));
    Probe overlay(QColor(0, 0, 200), {50, 50, 500, 500}, WindowLevel::overlay);
    Probe toast(QColor(0, 200, 0), {300, 300, 100, 50}, WindowLevel::toast);
    FloatingWindow::setIgnoresMouse(&overlay, true);
    showAndWait(overlay);
    showAndWait(toast);
    const quint32 overlayId = FloatingWindow::windowNumber(&overlay);
    const quint32 toastId = FloatingWindow::windowNumber(&toast);

    // A window mapped after ours (X puts it on top) is covered again, levels in their order.
    X11TestClient late = x11().startClient({200, 200, 300, 300}, QColor(100, 100, 100));
    EXPECT_TRUE(stackedBelow(late.windowId(), overlayId));
    EXPECT_TRUE(stackedBelow(overlayId, toastId));
    EXPECT_TRUE(showsColor({250, 250}, QColor(0, 0, 200)));
    EXPECT_TRUE(showsColor({320, 310}, QColor(0, 200, 0)));
    x11().saveArtifact(x11().screenshot({0, 0, 600, 600}), "floating-window-over-new-client");

    // So is a window the other program raises; the overlay still lets clicks through to it.
    raise(early.windowId());
    EXPECT_TRUE(stackedBelow(early.windowId(), overlayId));
    EXPECT_TRUE(stackedBelow(late.windowId(), overlayId));
    EXPECT_TRUE(stackedBelow(overlayId, toastId));
    EXPECT_TRUE(showsColor({150, 150}, QColor(0, 0, 200)));
    x11().click(150, 150);
    EXPECT_TRUE(pressesReach(early, 1));

    // Menus and tooltips of other programs stay above while they are open.
    setWindowType(late.windowId(), "_NET_WM_WINDOW_TYPE_POPUP_MENU");
    raise(late.windowId());
    QTest::qWait(300);
    EXPECT_TRUE(stackedBelow(toastId, late.windowId()));

    // This program's other windows (a dialog, say) stay above too.
    QWidget dialog;
    dialog.setGeometry(400, 400, 100, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(300);
    EXPECT_TRUE(stackedBelow(toastId, quint32(dialog.winId())));
}

TEST(FloatingWindow, GivesWayToAWindowThatKeepsRaisingItself)
{
    Probe overlay(QColor(0, 0, 200), {600, 100, 300, 300}, WindowLevel::overlay);
    showAndWait(overlay);
    const quint32 overlayId = FloatingWindow::windowNumber(&overlay);
    X11TestClient locker = x11().startClient({650, 150, 200, 200}, QColor(100, 0, 100));
    ASSERT_TRUE(stackedBelow(locker.windowId(), overlayId));

    // A screen locker, say, raises itself whenever it is covered: after a burst, ours stop fighting.
    int raises = 0;
    for (; raises < 100 && stackedBelow(locker.windowId(), overlayId); ++raises)
        raise(locker.windowId());
    EXPECT_LT(raises, 100);
    EXPECT_GT(raises, 5);
    QTest::qWait(300);
    EXPECT_TRUE(stackedBelow(overlayId, locker.windowId()));

    // Showing ours again ends the truce: they are on top and watched again.
    FloatingWindow::orderFront(&overlay);
    EXPECT_TRUE(stackedBelow(locker.windowId(), overlayId));
    X11TestClient other = x11().startClient({700, 200, 100, 100}, QColor(0, 100, 100));
    EXPECT_TRUE(stackedBelow(other.windowId(), overlayId));
}

TEST(FloatingWindow, WindowsOverFloatingTakesTheOthersAboveTheLowestFloatingWindow)
{
    struct Case {
        std::vector<quint32> stack, floating, kept, over;
    };
    const std::vector<Case> cases{
        {{1, 10, 11}, {10, 11}, {}, {}},               // ours on top
        {{1, 10, 2, 11, 3}, {10, 11}, {}, {2, 3}},     // others between and above
        {{10, 2, 11, 3}, {10, 11}, {3}, {2}},          // our own dialog stays
        {{1, 2}, {10}, {}, {}},                        // ours not in the stack (yet)
        {{}, {}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatingWindow::windowsOverFloating(c.stack, c.floating, c.kept), c.over);
}
