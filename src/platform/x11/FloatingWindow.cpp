// SPDX-License-Identifier: GPL-3.0-or-later
// The floating windows on X11: their levels and order, input and visible shapes, keyboard focus.

#include "platform/FloatingWindow.h"

#include "platform/PlatformLoader.h"
#include "platform/x11/StackWatcher.h"
#include "platform/x11/XcbReplies.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>

namespace {

// Qt's own connection; null on other platforms (offscreen tests), where only the Qt side applies.
// The offscreen platform may hold an X connection of its own, but its windows are not X windows.
xcb_connection_t* connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

void applyInputShape(const QWidget* window, bool ignores, const QRect& area = {})
{
    xcb_connection_t* xcb = connection();
    const auto id = xcb_window_t(window->internalWinId());
    if (!xcb || !id)
        return;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(xcb, &xcb_shape_id);
    if (!shape || !shape->present)
        return;
    if (!area.isEmpty() && !ignores) {
        const xcb_rectangle_t rectangle { int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()),
            uint16_t(area.height()) };
        xcb_shape_rectangles(
            xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 1, &rectangle);
    } else if (ignores)
        xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 0,
                             nullptr);
    else // no mask: the input shape is the whole window again, following its size
        xcb_shape_mask(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(xcb);
}

void publishLevel(const QWidget* window, WindowLevel level)
{
    xcb_connection_t* xcb = connection();
    const auto id = xcb_window_t(window->internalWinId());
    if (!xcb || !id)
        return;
    static const xcb_atom_t atom = [xcb] {
        const char* name = FloatingWindow::levelProperty;
        xcb_intern_atom_reply_t* reply
            = xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t answer = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return answer;
    }();
    if (atom == XCB_ATOM_NONE)
        return;
    const auto value = uint32_t(level);
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, id, atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(xcb);
}


// A Wayland compositor takes an XWayland window's input region when the window is mapped and
// keeps it (mutter lets most clicks through to the old region), and mutter loses it again when
// another of our windows is shown or hidden (Registry::remapClickThroughSoon). Such a window is
// unmapped and mapped again in one request batch; its stacking place stays, and so does the
// keyboard focus it held. An X server follows the shape by itself, so elsewhere nothing is
// remapped.
void remapForCompositor(const QWidget* window)
{
    xcb_connection_t* xcb = connection();
    const auto id = xcb_window_t(window->internalWinId());
    if (!xcb || !id || !window->isVisible() || !PlatformLoader::inputShapeNeedsRemap())
        return;
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(xcb, id);
    const xcb_get_input_focus_cookie_t focusCookie = xcb_get_input_focus(xcb);
    const auto attributes = owned(xcb_get_window_attributes_reply(xcb, attributesCookie, nullptr));
    const auto focus = owned(xcb_get_input_focus_reply(xcb, focusCookie, nullptr));
    if (!attributes || attributes->map_state == XCB_MAP_STATE_UNMAPPED)
        return;
    xcb_unmap_window(xcb, id);
    xcb_map_window(xcb, id);
    if (focus && focus->focus == id)
        xcb_discard_reply(xcb, xcb_set_input_focus_checked(xcb, focus->revert_to, id, XCB_CURRENT_TIME).sequence);
    xcb_flush(xcb);
}

struct Entry {
    QPointer<QWidget> window;
    WindowLevel level;
    bool takesFocus;
    bool ignoresMouse;
    quint64 frontOrder;
    QRect mouseArea; // empty: the whole window // larger = more recently ordered front within its level
};

// Every prepared window with its level. X has no window levels, so after a floating window is
// shown or ordered front, all visible ones are raised in level order: each level stays above
// the levels below it, whichever was shown last. From the first restack on, a StackWatcher keeps
// them above the windows other programs map or raise later.
class Registry : public QObject {
public:
    static Registry& instance()
    {
        static Registry registry;
        return registry;
    }

    Entry* find(const QWidget* window)
    {
        const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                     [&](const Entry& entry) { return entry.window == window; });
        return it == m_entries.end() ? nullptr : &*it;
    }

    Entry& add(QWidget* window, WindowLevel level, bool takesFocus)
    {
        if (Entry* known = find(window)) {
            known->level = level;
            known->takesFocus = takesFocus;
            return *known;
        }
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this, window] {
            std::erase_if(m_entries, [&](const Entry& entry) { return entry.window.isNull() || entry.window == window; });
        });
        m_entries.push_back({ window, level, takesFocus, false, ++m_frontCounter, {} });
        return m_entries.back();
    }

    void bringToFront(Entry& entry) { entry.frontOrder = ++m_frontCounter; }

    // Visible prepared windows from the bottom of the stack to the top.
    std::vector<const Entry*> visibleInOrder() const
    {
        std::vector<const Entry*> visible;
        for (const Entry& entry : m_entries) {
            if (entry.window && entry.window->isVisible() && entry.window->internalWinId())
                visible.push_back(&entry);
        }
        std::sort(visible.begin(), visible.end(), [](const Entry* a, const Entry* b) {
            return std::tuple(int(a->level), a->frontOrder) < std::tuple(int(b->level), b->frontOrder);
        });
        return visible;
    }

    // Whether `window` is one of the prepared windows, shown or not.
    bool owns(xcb_window_t window) const
    {
        return window != XCB_WINDOW_NONE && std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
                   return entry.window && entry.window->internalWinId() == window;
               });
    }

    WindowIds visibleIds() const
    {
        WindowIds ids;
        for (const Entry* entry : visibleInOrder())
            ids.push_back(quint32(entry->window->internalWinId()));
        return ids;
    }

    void restack()
    {
        xcb_connection_t* xcb = connection();
        if (!xcb)
            return;
        if (!m_watcher)
            m_watcher = new StackWatcher(qGuiApp, [this] { return visibleIds(); });
        m_watcher->resume();
        // From the top down, each just below the one above it: a lower window never passes over
        // a higher one for a moment, which would take the pointer from a toolbar button into an
        // overlay that takes the mouse (a leave, and the button's hint gone at once).
        const std::vector<const Entry*> visible = visibleInOrder();
        xcb_window_t higher = XCB_WINDOW_NONE;
        for (auto entry = visible.rbegin(); entry != visible.rend(); ++entry) {
            const auto window = xcb_window_t((*entry)->window->internalWinId());
            if (higher == XCB_WINDOW_NONE) {
                const uint32_t top = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(xcb, window, XCB_CONFIG_WINDOW_STACK_MODE, &top);
            } else {
                const std::array<uint32_t, 2> below{higher, XCB_STACK_MODE_BELOW};
                xcb_configure_window(xcb, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                     below.data());
            }
            higher = window;
        }
        xcb_flush(xcb);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && find(static_cast<QWidget*>(watched)))
            remapClickThroughSoon();
        if (event->type() != QEvent::Show && event->type() != QEvent::WinIdChange)
            return false;
        Entry* entry = find(static_cast<QWidget*>(watched));
        if (!entry)
            return false;
        // A new native window starts with a full input shape and no level.
        publishLevel(entry->window, entry->level);
        if (event->type() == QEvent::WinIdChange) {
            if (entry->ignoresMouse || !entry->mouseArea.isEmpty())
                applyInputShape(entry->window, entry->ignoresMouse, entry->mouseArea);
        } else {
            // Shown directly (not through orderFront): it still belongs in front of its level.
            bringToFront(*entry);
            if (!m_restackQueued) {
                m_restackQueued = true;
                QTimer::singleShot(0, this, [this] {
                    m_restackQueued = false;
                    restack();
                });
            }
            remapClickThroughSoon(); // after Qt's own map, which this event comes before
        }
        return false;
    }

    // mutter drops the input region it keeps for a click-through XWayland window when one of our
    // windows is shown or hidden (the quiet save hides them all for the desktop's picture, a
    // toast comes and goes above the overlay), so in a Wayland session such windows are mapped
    // again afterwards: once an event-loop turn, after the turn's maps and restacking.
    void remapClickThroughSoon()
    {
        if (!PlatformLoader::inputShapeNeedsRemap())
            return;
        if (!m_remapTimer) {
            m_remapTimer = new QTimer(this);
            m_remapTimer->setSingleShot(true);
            connect(m_remapTimer, &QTimer::timeout, this, [this] {
                for (const Entry* entry : visibleInOrder()) {
                    if (entry->ignoresMouse || !entry->mouseArea.isEmpty())
                        remapForCompositor(entry->window);
                }
            });
        }
        m_remapTimer->start(0);
    }

private:
    std::vector<Entry> m_entries;
    quint64 m_frontCounter = 0;
    bool m_restackQueued = false;
    QTimer* m_remapTimer = nullptr;
    QPointer<StackWatcher> m_watcher; // lives as long as the application
};

// Where the keyboard focus was before one of our floating windows took it.
struct FocusBefore {
    xcb_window_t window = XCB_INPUT_FOCUS_POINTER_ROOT;
    uint8_t revertTo = XCB_INPUT_FOCUS_POINTER_ROOT;
    bool held = false; // one of ours has had the focus since
};

FocusBefore focusBefore;

ReplyPointer<xcb_get_input_focus_reply_t> inputFocus(xcb_connection_t* xcb)
{
    return owned(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
}

bool isRoot(xcb_connection_t* xcb, xcb_window_t window)
{
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(xcb)); screens.rem; xcb_screen_next(&screens)) {
        if (screens.data->root == window)
            return true;
    }
    return false;
}

// The focus is on one of our floating windows, or on the root window, where X puts it when the
// floating window holding it is hidden.
bool focusIsOurs(xcb_connection_t* xcb, xcb_window_t focus)
{
    return Registry::instance().owns(focus) || (focusBefore.held && isRoot(xcb, focus));
}

bool isViewable(xcb_connection_t* xcb, xcb_window_t window)
{
    xcb_generic_error_t* error = nullptr; // a window that no longer exists
    const auto attributes = owned(xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, window), &error));
    std::free(error);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace

namespace FloatingWindow {

void prepare(QWidget* window, WindowLevel level, bool takesFocus)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::X11BypassWindowManagerHint;
    if (!takesFocus)
        flags |= Qt::WindowDoesNotAcceptFocus;
    window->setWindowFlags(flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_X11DoNotAcceptFocus, !takesFocus);
    window->setAttribute(Qt::WA_TranslucentBackground);
    const Entry& entry = Registry::instance().add(window, level, takesFocus);
    if (entry.ignoresMouse)
        applyInputShape(window, true);
    publishLevel(window, level);
}

void setMouseArea(QWidget* window, const QRect& area)
{
    bool changed = true;
    if (Entry* entry = Registry::instance().find(window)) {
        changed = entry->ignoresMouse || entry->mouseArea != area;
        entry->ignoresMouse = false;
        entry->mouseArea = area;
    }
    applyInputShape(window, false, area);
    if (changed)
        remapForCompositor(window);
}

bool keyTakingPopupShown()
{
    return keyTakingPopup() != nullptr;
}

QWidget* keyTakingPopup()
{
    const std::vector<const Entry*> visible = Registry::instance().visibleInOrder();
    const auto front = std::find_if(visible.rbegin(), visible.rend(),
        [](const Entry* entry) { return entry->takesFocus && int(entry->level) > int(WindowLevel::toolbar); });
    return front == visible.rend() ? nullptr : (*front)->window.data();
}

bool takesMouseAbove(WindowLevel level, QPoint global)
{
    for (const Entry* entry : Registry::instance().visibleInOrder()) {
        if (int(entry->level) > int(level) && !entry->ignoresMouse && entry->window->geometry().contains(global))
            return true;
    }
    return false;
}

QRegion mouseAreasAbove(WindowLevel level)
{
    QRegion areas;
    for (const Entry* entry : Registry::instance().visibleInOrder()) {
        if (int(entry->level) > int(level) && !entry->ignoresMouse)
            areas |= entry->window->geometry();
    }
    return areas;
}

void setVisibleShape(QWidget* window, const QRegion* shape)
{
    xcb_connection_t* xcb = connection();
    const auto id = xcb_window_t(window->internalWinId());
    if (!xcb || !id)
        return;
    if (!shape) {
        xcb_shape_mask(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_PIXMAP_NONE);
    } else {
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect& r : *shape)
            rectangles.push_back({ int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()) });
        xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, id, 0, 0,
            uint32_t(rectangles.size()), rectangles.data());
    }
    xcb_flush(xcb);
}

void setIgnoresMouse(QWidget* window, bool ignores)
{
    bool changed = true;
    if (Entry* entry = Registry::instance().find(window)) {
        changed = entry->ignoresMouse != ignores || !entry->mouseArea.isEmpty();
        entry->ignoresMouse = ignores;
        entry->mouseArea = {};
    }
    applyInputShape(window, ignores);
    if (changed)
        remapForCompositor(window);
}

bool ignoresMouse(const QWidget* window)
{
    const Entry* entry = Registry::instance().find(window);
    return entry && entry->ignoresMouse;
}

void orderFront(QWidget* window)
{
    Registry& registry = Registry::instance();
    Entry* entry = registry.find(window);
    if (!entry) {
        window->show();
        window->raise();
        return;
    }
    registry.bringToFront(*entry);
    if (!window->isVisible())
        window->show();
    registry.restack();
}

void takeKeyboardFocus(QWidget* window)
{
    const Entry* entry = Registry::instance().find(window);
    xcb_connection_t* xcb = connection();
    if (!entry || !entry->takesFocus || !window->isVisible() || !window->internalWinId())
        return;
    if (!xcb) {
        window->activateWindow();
        return;
    }
    if (const auto focus = inputFocus(xcb); focus && !focusIsOurs(xcb, focus->focus))
        focusBefore = {focus->focus, focus->revert_to, false};
    focusBefore.held = true;
    xcb_set_input_focus(xcb, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->internalWinId()), XCB_CURRENT_TIME);
    xcb_flush(xcb);
}

void releaseKeyboardFocus(QWidget* window)
{
    xcb_connection_t* xcb = connection();
    if (!xcb || !window)
        return;
    const auto focus = inputFocus(xcb);
    const auto id = xcb_window_t(window->internalWinId());
    const bool ours = focus && ((id && focus->focus == id) || focusIsOurs(xcb, focus->focus));
    const FocusBefore before = std::exchange(focusBefore, {});
    if (!ours)
        return;
    // None and PointerRoot are no windows; None (no keyboard at all) is not worth restoring.
    const bool back = before.window > XCB_INPUT_FOCUS_POINTER_ROOT && isViewable(xcb, before.window);
    const xcb_window_t target = back ? before.window : xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT);
    const uint8_t revertTo = back ? before.revertTo : uint8_t(XCB_INPUT_FOCUS_POINTER_ROOT);
    // The window may still vanish before the server gets this: its error is dropped here.
    xcb_discard_reply(xcb, xcb_set_input_focus_checked(xcb, revertTo, target, XCB_CURRENT_TIME).sequence);
    xcb_flush(xcb);
}

quint32 windowNumber(const QWidget* window)
{
    return window ? quint32(window->internalWinId()) : 0;
}

std::vector<quint32> visibleWindowNumbers(WindowLevel atLeast)
{
    std::vector<quint32> numbers;
    for (const Entry* entry : Registry::instance().visibleInOrder()) {
        if (int(entry->level) >= int(atLeast))
            numbers.push_back(quint32(entry->window->internalWinId()));
    }
    return numbers;
}

std::vector<quint32> windowsOverFloating(const std::vector<quint32>& stack, const std::vector<quint32>& floating,
                                         const std::vector<quint32>& kept)
{
    const auto lowest = std::find_if(stack.begin(), stack.end(), [&](quint32 window) { return contains(floating, window); });
    std::vector<quint32> over;
    std::copy_if(lowest, stack.end(), std::back_inserter(over),
                 [&](quint32 window) { return !contains(floating, window) && !contains(kept, window); });
    return over;
}

void waitForServer()
{
    if (xcb_connection_t* xcb = connection())
        inputFocus(xcb); // a round trip: the server answers after every earlier request
}

} // namespace FloatingWindow
