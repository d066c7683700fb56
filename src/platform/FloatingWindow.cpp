#include "platform/FloatingWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <tuple>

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

void applyInputShape(const QWidget* window, bool ignores)
{
    xcb_connection_t* xcb = connection();
    const auto id = xcb_window_t(window->internalWinId());
    if (!xcb || !id)
        return;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(xcb, &xcb_shape_id);
    if (!shape || !shape->present)
        return;
    if (ignores)
        xcb_shape_rectangles(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 0,
                             nullptr);
    else // no mask: the input shape is the whole window again, following its size
        xcb_shape_mask(xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(xcb);
}

struct Entry {
    QPointer<QWidget> window;
    WindowLevel level;
    bool takesFocus;
    bool ignoresMouse;
    quint64 frontOrder; // larger = more recently ordered front within its level
};

// Every prepared window with its level. X has no window levels, so after a floating window is
// shown or ordered front, all visible ones are raised in level order: each level stays above
// the levels below it, whichever was shown last.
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
        m_entries.push_back({window, level, takesFocus, false, ++m_frontCounter});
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

    void restack() const
    {
        xcb_connection_t* xcb = connection();
        if (!xcb)
            return;
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        for (const Entry* entry : visibleInOrder())
            xcb_configure_window(xcb, xcb_window_t(entry->window->internalWinId()), XCB_CONFIG_WINDOW_STACK_MODE,
                                 &above);
        xcb_flush(xcb);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::WinIdChange)
            return false;
        Entry* entry = find(static_cast<QWidget*>(watched));
        if (!entry)
            return false;
        if (event->type() == QEvent::WinIdChange) {
            // A new native window starts with a full input shape.
            if (entry->ignoresMouse)
                applyInputShape(entry->window, true);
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
        }
        return false;
    }

private:
    std::vector<Entry> m_entries;
    quint64 m_frontCounter = 0;
    bool m_restackQueued = false;
};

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
}

void setIgnoresMouse(QWidget* window, bool ignores)
{
    if (Entry* entry = Registry::instance().find(window))
        entry->ignoresMouse = ignores;
    applyInputShape(window, ignores);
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
    xcb_set_input_focus(xcb, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->internalWinId()), XCB_CURRENT_TIME);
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

} // namespace FloatingWindow
