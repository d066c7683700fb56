// SPDX-License-Identifier: GPL-3.0-or-later
// Restacking our floating windows above the windows other programs map or raise.

#include "platform/x11/StackWatcher.h"

#include "platform/FloatingWindow.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <array>
#include <cstring>

StackWatcher::StackWatcher(QObject* parent, std::function<WindowIds()> floating)
    : QObject(parent)
    , m_floating(std::move(floating))
{
    int screenNumber = 0;
    m_xcb = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_xcb))
        return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_xcb));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    m_root = screens.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_xcb, m_root, XCB_CW_EVENT_MASK, &mask);
    internAtoms();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_xcb), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(&xcb_poll_for_event); });
}

StackWatcher::~StackWatcher()
{
    delete m_notifier;
    xcb_disconnect(m_xcb);
}

void StackWatcher::internAtoms()
{
    static constexpr std::array names { "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DND" };
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies {};
    for (std::size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(m_xcb, 0, uint16_t(std::strlen(names[i])), names[i]);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto reply = owned(xcb_intern_atom_reply(m_xcb, cookies[i], nullptr));
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        if (i == 0)
            m_windowType = atom;
        else
            m_transientTypes.push_back(atom);
    }
}

xcb_window_t StackWatcher::windowOf(const xcb_generic_event_t* event)
{
    switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
        return reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
    case XCB_CONFIGURE_NOTIFY:
        return reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
    case XCB_CIRCULATE_NOTIFY:
        return reinterpret_cast<const xcb_circulate_notify_event_t*>(event)->window;
    default: // unmaps, destructions, and errors of our restacking (a window that just vanished)
        return XCB_WINDOW_NONE;
    }
}

void StackWatcher::readEvents(xcb_generic_event_t* (*next)(xcb_connection_t*))
{
    const WindowIds floating = m_floating();
    bool othersMoved = false;
    while (xcb_generic_event_t* event = next(m_xcb)) {
        const xcb_window_t window = windowOf(event);
        othersMoved = othersMoved || (window != XCB_WINDOW_NONE && !contains(floating, window));
        std::free(event);
    }
    if (xcb_connection_has_error(m_xcb)) { // the server went away: nothing left to watch
        m_notifier->setEnabled(false);
        return;
    }
    if (othersMoved && !floating.empty() && !m_checkQueued) {
        m_checkQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { check(); }, Qt::QueuedConnection);
    }
}

void StackWatcher::check()
{
    m_checkQueued = false;
    const WindowIds floating = m_floating();
    if (!floating.empty() && !m_givenWay) {
        const WindowIds over = FloatingWindow::windowsOverFloating(rootChildren(), floating, ownWindows(floating));
        const xcb_window_t cover = highestOpaque(over);
        if (cover != XCB_WINDOW_NONE && mayRestack())
            placeAbove(cover, floating);
    }
    // Events that came in with the replies never wake the notifier.
    readEvents(&xcb_poll_for_queued_event);
}

WindowIds StackWatcher::rootChildren() const
{
    const auto tree = owned(xcb_query_tree_reply(m_xcb, xcb_query_tree(m_xcb, m_root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return WindowIds(children, children + xcb_query_tree_children_length(tree.get()));
}

WindowIds StackWatcher::ownWindows(const WindowIds& floating) const
{
    WindowIds own;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->handle() || !window->isVisible() || contains(floating, quint32(window->winId())))
            continue;
        xcb_window_t child = xcb_window_t(window->winId());
        for (int depth = 0; depth < 8; ++depth) { // frames nest only a few levels deep
            const auto tree = owned(xcb_query_tree_reply(m_xcb, xcb_query_tree(m_xcb, child), nullptr));
            if (!tree || tree->parent == XCB_WINDOW_NONE)
                break;
            if (tree->parent == m_root) {
                own.push_back(child);
                break;
            }
            child = tree->parent;
        }
    }
    return own;
}

xcb_window_t StackWatcher::highestOpaque(const WindowIds& windows) const
{
    std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_property_cookie_t>> cookies;
    for (const quint32 window : windows)
        cookies.emplace_back(xcb_get_window_attributes(m_xcb, window),
            xcb_get_property(m_xcb, 0, window, m_windowType, XCB_ATOM_ATOM, 0, 16));
    xcb_window_t highest = XCB_WINDOW_NONE;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto attributes = owned(xcb_get_window_attributes_reply(m_xcb, cookies[i].first, nullptr));
        const auto type = owned(xcb_get_property_reply(m_xcb, cookies[i].second, nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY || isTransient(type.get()))
            continue;
        highest = windows[i];
    }
    return highest;
}

bool StackWatcher::isTransient(const xcb_get_property_reply_t* type) const
{
    if (!type || type->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(type));
    const int count = xcb_get_property_value_length(type) / 4;
    return std::any_of(atoms, atoms + count,
        [&](xcb_atom_t atom) { return atom != XCB_ATOM_NONE && contains(m_transientTypes, atom); });
}

bool StackWatcher::mayRestack()
{
    if (!m_burst.isValid() || m_burst.elapsed() > 1000) {
        m_burst.start();
        m_burstCount = 0;
    }
    m_givenWay = ++m_burstCount > 20;
    return !m_givenWay;
}

void StackWatcher::placeAbove(xcb_window_t cover, const WindowIds& floating)
{
    xcb_window_t sibling = cover;
    for (const quint32 window : floating) {
        const std::array<uint32_t, 2> values { sibling, XCB_STACK_MODE_ABOVE };
        xcb_configure_window(m_xcb, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values.data());
        sibling = window;
    }
    xcb_flush(m_xcb);
}
