// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StrokePointer.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

xcb_connection_t* qtConnection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The devices behind the pointer: a press on one of them gives its window's
// client a grab of that device too.
std::vector<uint16_t> slavePointers(xcb_connection_t* c)
{
    const auto reply
        = owned(xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
    std::vector<uint16_t> devices;
    if (!reply)
        return devices;
    for (auto it = xcb_input_xi_query_device_infos_iterator(reply.get()); it.rem; xcb_input_xi_device_info_next(&it)) {
        if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER)
            devices.push_back(it.data->deviceid);
    }
    return devices;
}

} // namespace

// A client's XInput selection on a window: the packed list of device masks,
// as the server answers it and takes it back.
struct StrokePointer::Selection {
    uint16_t count = 0;
    std::vector<uint32_t> words;

    static Selection of(xcb_connection_t* c, xcb_window_t window)
    {
        const auto reply
            = owned(xcb_input_xi_get_selected_events_reply(c, xcb_input_xi_get_selected_events(c, window), nullptr));
        if (!reply)
            return {};
        const auto* words = reinterpret_cast<const uint32_t*>(reply.get() + 1);
        return { reply->num_masks, std::vector<uint32_t>(words, words + reply->length) };
    }

    // The same devices with nothing selected.
    Selection emptied() const
    {
        Selection none { count, {} };
        for (size_t at = 0, i = 0; i < count && at < words.size(); ++i) {
            xcb_input_event_mask_t header;
            std::memcpy(&header, &words[at], sizeof header);
            at += 1 + header.mask_len;
            header.mask_len = 1;
            uint32_t word = 0;
            std::memcpy(&word, &header, sizeof header);
            none.words.insert(none.words.end(), { word, 0 });
        }
        return none;
    }

    void apply(xcb_connection_t* c, xcb_window_t window) const
    {
        if (count)
            xcb_input_xi_select_events(c, window, count, reinterpret_cast<const xcb_input_event_mask_t*>(words.data()));
    }
};

struct StrokePointer::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    ~Connection() { xcb_disconnect(c); }
};

std::unique_ptr<StrokePointer> StrokePointer::create()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection->c))
        return nullptr;
    connection->root = xcb_setup_roots_iterator(xcb_get_setup(connection->c)).data->root;
    return std::unique_ptr<StrokePointer>(new StrokePointer(std::move(connection)));
}

StrokePointer::StrokePointer(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection))
    , m_notifier(std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection->c), QSocketNotifier::Read))
{
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StrokePointer::readEvents);
}

StrokePointer::~StrokePointer()
{
    giveBack();
}

StrokePointer::Taken StrokePointer::take(QWidget* widget, unsigned long pressTime, QPointF pressPosition, Moved moved)
{
    xcb_connection_t* qt = qtConnection();
    xcb_connection_t* c = m_connection->c;
    if (holding() || !widget || !qt || xcb_connection_has_error(c))
        return Taken::refused;
    m_widget = widget;
    m_window = xcb_window_t(widget->window()->winId());
    m_moved = std::move(moved);
    m_lastState = 0;

    // The press's grabs are Qt's, of the pointer and of the device pressed;
    // the server has let them go once it answers. Qt also listens to the
    // devices behind the pointer (tablets, touch), whose events pass a grab
    // of the pointer: it stops for the drag.
    xcb_ungrab_pointer(qt, XCB_CURRENT_TIME);
    for (const uint16_t device : slavePointers(qt))
        xcb_input_xi_ungrab_device(qt, XCB_CURRENT_TIME, device);
    m_qtSelection = std::make_unique<Selection>(Selection::of(qt, m_window));
    m_qtSelection->emptied().apply(qt, m_window);
    xcb_flush(qt);
    // Asked together: the pointer's state and the motions since the press
    // are read after the grab, in one round trip. Motions after the grab
    // come to this connection as events.
    const xcb_grab_pointer_cookie_t grabbing = xcb_grab_pointer(c, 0, m_window,
        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    const xcb_query_pointer_cookie_t querying = xcb_query_pointer(c, m_window);
    const xcb_get_motion_events_cookie_t history
        = xcb_get_motion_events(c, m_window, xcb_timestamp_t(pressTime), XCB_CURRENT_TIME);
    const auto grab = owned(xcb_grab_pointer_reply(c, grabbing, nullptr));
    const auto pointer = owned(xcb_query_pointer_reply(c, querying, nullptr));
    const auto motions = owned(xcb_get_motion_events_reply(c, history, nullptr));
    if (pointer) {
        m_lastPosition = { pointer->win_x, pointer->win_y };
        m_lastRootPosition = { pointer->root_x, pointer->root_y };
        m_lastState = pointer->mask & ~XCB_BUTTON_MASK_1;
    }
    const bool grabbed = grab && grab->status == XCB_GRAB_STATUS_SUCCESS && pointer;
    if (motions && grabbed)
        passHistory(*motions, pressTime, pressPosition,
            QPoint(pointer->root_x - pointer->win_x, pointer->root_y - pointer->win_y));
    // The button went up before the grab, or another program took the
    // pointer meanwhile: Qt may never see a release, so it gets one now.
    if (!grabbed || !(pointer->mask & XCB_BUTTON_MASK_1)) {
        finish(m_lastPosition, m_lastRootPosition, m_lastState, XCB_CURRENT_TIME);
        return grabbed && motions ? Taken::over : Taken::refused;
    }
    // Motions that came with the replies are queued already.
    QMetaObject::invokeMethod(this, &StrokePointer::readEvents, Qt::QueuedConnection);
    return Taken::holding;
}

// Before Qt's connection stopped hearing the pointer, its reader may have
// merged a burst of motions into the last one; the server's history holds
// each (a program's first press does enough work for a burst, and may take so
// long that the whole drag is over before the grab: the history then runs
// past the release, whose time Qt's own release event brings to the canvas).
// The history counts in milliseconds, so its entries of the press's
// millisecond may come before the press; button events leave entries of no
// position, at the root's origin.
void StrokePointer::passHistory(
    const xcb_get_motion_events_reply_t& motions, unsigned long pressTime, QPointF pressPosition, QPoint windowOrigin)
{
    QWidget* window = m_widget->window();
    const qreal ratio = window->devicePixelRatioF();
    const QPoint pressed = (m_widget->mapTo(window, pressPosition) * ratio).toPoint();
    const xcb_timecoord_t* each = xcb_get_motion_events_events(&motions);
    const int count = xcb_get_motion_events_events_length(&motions);
    // Entries of the press's millisecond are taken after the press's own (or
    // its place); with no sign of it, none of them is known to follow it.
    int pressEnd = 0;
    int from = -1;
    for (; pressEnd < count && each[pressEnd].time == xcb_timestamp_t(pressTime); ++pressEnd) {
        const QPoint at(each[pressEnd].x, each[pressEnd].y);
        if (at == pressed || at == -windowOrigin)
            from = pressEnd + 1;
    }
    if (from < 0)
        from = pressEnd;
    for (int i = from; i < count; ++i) {
        const QPoint at(each[i].x, each[i].y);
        if (at != -windowOrigin)
            m_moved(m_widget->mapFrom(window, QPointF(at) / ratio), each[i].time);
    }
}

void StrokePointer::giveBack()
{
    if (holding())
        finish(m_lastPosition, m_lastRootPosition, m_lastState, XCB_CURRENT_TIME);
}

void StrokePointer::readEvents()
{
    xcb_connection_t* c = m_connection->c;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MOTION_NOTIFY && holding()) {
            const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
            m_lastPosition = { motion->event_x, motion->event_y };
            m_lastRootPosition = { motion->root_x, motion->root_y };
            m_lastState = motion->state & ~XCB_BUTTON_MASK_1;
            if (!m_widget) {
                giveBack();
                std::free(event);
                continue;
            }
            QWidget* window = m_widget->window();
            const QPointF inWindow = QPointF(m_lastPosition) / window->devicePixelRatioF();
            m_moved(m_widget->mapFrom(window, inWindow), motion->time);
        } else if ((type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) && holding()) {
            const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
            if (type == XCB_BUTTON_RELEASE && button->detail == XCB_BUTTON_INDEX_1)
                finish({ button->event_x, button->event_y }, { button->root_x, button->root_y },
                    button->state & ~XCB_BUTTON_MASK_1, button->time);
            else // another button (a right click pauses, the wheel): Qt's, as without the grab
                sendToQt(*button);
        }
        std::free(event);
    }
}

void StrokePointer::finish(QPoint position, QPoint rootPosition, quint16 state, unsigned long time)
{
    xcb_connection_t* c = m_connection->c;
    if (xcb_connection_t* qt = qtConnection(); qt && m_qtSelection) {
        m_qtSelection->apply(qt, m_window);
        xcb_flush(qt);
    }
    m_qtSelection.reset();
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_button_release_event_t release {};
    release.response_type = XCB_BUTTON_RELEASE;
    release.detail = XCB_BUTTON_INDEX_1;
    release.time = xcb_timestamp_t(time);
    release.root = m_connection->root;
    release.event = m_window;
    release.child = XCB_NONE;
    release.root_x = int16_t(rootPosition.x());
    release.root_y = int16_t(rootPosition.y());
    release.event_x = int16_t(position.x());
    release.event_y = int16_t(position.y());
    release.state = uint16_t(state | XCB_BUTTON_MASK_1); // the state before the event, as the server reports it
    release.same_screen = 1;
    sendToQt(release);
    m_widget = nullptr;
    m_window = 0;
    m_moved = nullptr;
}

// A core event sent with no event mask goes to the window's maker, Qt, which
// takes it as one of its own.
void StrokePointer::sendToQt(const xcb_button_press_event_t& event)
{
    xcb_button_press_event_t copy = event;
    copy.event = m_window;
    xcb_send_event(m_connection->c, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&copy));
    xcb_flush(m_connection->c);
}
