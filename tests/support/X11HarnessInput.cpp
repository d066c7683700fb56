// SPDX-License-Identifier: GPL-3.0-or-later
// The harness's input through XTest: the pointer, buttons, drags, keys and typed text.

#include "support/X11Harness.h"
#include "support/XcbRootScreen.h"

#include <QThread>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace {

constexpr quint32 shiftKeysym = 0xffe1;
constexpr quint32 returnKeysym = 0xff0d;

} // namespace

void X11Session::sync() const
{
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void X11Session::fakeInput(quint8 type, quint8 detail, int x, int y)
{
    xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, rootScreen(m_connection)->root,
                        qint16(x), qint16(y), 0);
    sync();
}

void X11Session::moveMouse(int x, int y)
{
    fakeInput(XCB_MOTION_NOTIFY, 0, x, y);
}

void X11Session::pressButton(int button)
{
    fakeInput(XCB_BUTTON_PRESS, quint8(button));
}

void X11Session::releaseButton(int button)
{
    fakeInput(XCB_BUTTON_RELEASE, quint8(button));
}

void X11Session::click(int x, int y, int button)
{
    moveMouse(x, y);
    pressButton(button);
    releaseButton(button);
}

void X11Session::drag(QPoint from, QPoint to, int steps, int stepDelayMs, int button)
{
    moveMouse(from.x(), from.y());
    pressButton(button);
    for (int step = 1; step <= steps; ++step) {
        const QPoint at = from + (to - from) * step / steps;
        moveMouse(at.x(), at.y());
        if (stepDelayMs > 0)
            waitFor([] { return false; }, stepDelayMs);
    }
    releaseButton(button);
}

void X11Session::pressKey(int keycode)
{
    fakeInput(XCB_KEY_PRESS, quint8(keycode));
}

void X11Session::releaseKey(int keycode)
{
    fakeInput(XCB_KEY_RELEASE, quint8(keycode));
}

void X11Session::tapKey(int keycode)
{
    pressKey(keycode);
    releaseKey(keycode);
}

int X11Session::keycodeOf(quint32 keysym) const
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    int found = 0;
    for (int column = 0; column < 2 && !found; ++column) {
        for (int code = setup->min_keycode; code <= setup->max_keycode && !found; ++code) {
            if (xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(code), column) == keysym)
                found = code;
        }
    }
    xcb_key_symbols_free(symbols);
    return found;
}

void X11Session::type(const QString& text)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
    const int shift = keycodeOf(shiftKeysym);
    for (const QChar character : text) {
        const quint32 keysym = character == '\n' ? returnKeysym : character.unicode();
        const int code = keycodeOf(keysym);
        if (!code)
            continue;
        const bool shifted = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(code), 0) != keysym;
        if (shifted)
            pressKey(shift);
        tapKey(code);
        if (shifted)
            releaseKey(shift);
    }
    xcb_key_symbols_free(symbols);
}

QPoint X11Session::pointer() const
{
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(
        m_connection, xcb_query_pointer(m_connection, rootScreen(m_connection)->root), nullptr);
    const QPoint where = reply ? QPoint(reply->root_x, reply->root_y) : QPoint();
    free(reply);
    return where;
}
