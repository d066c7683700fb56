// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A drag of the left button on one of our windows, read straight from the X
// server on the main thread. Qt reads its X connection on a thread of its own
// that wakes the main thread for every event; for the hundreds of motions a
// second of a pen stroke, that thread alone costs about as much as a toolkit
// that reads on its main thread spends on the whole stroke. Here the drag's
// motions come on a connection of ours, which holds the pointer until the
// button goes up; the release is then handed to Qt as a button release, so
// that Qt ends the drag as its own and its idea of the held buttons stays
// right.

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;
struct xcb_button_press_event_t;
struct xcb_get_motion_events_reply_t;

class StrokePointer : public QObject {
public:
    // A motion in the widget's coordinates, with the server's time in ms.
    using Moved = std::function<void(QPointF position, unsigned long time)>;

    // Null when the display is not X11 or cannot be reached.
    static std::unique_ptr<StrokePointer> create();
    ~StrokePointer() override;

    enum class Taken {
        holding, // the drag's motions reach `moved` until the release, which Qt then delivers
        over, // the drag had ended: its motions were passed, and some of the hovering after it
        refused, // another program holds the pointer: it stays with Qt
    };
    // Takes the pointer from Qt for the left-button drag that `widget` has
    // just seen begin with a press at server time `pressTime` and at
    // `pressPosition`, in the widget's coordinates. Motions made between the
    // press and the grab come first, from the server's history of the
    // pointer (Qt may have merged them into one).
    Taken take(QWidget* widget, unsigned long pressTime, QPointF pressPosition, Moved moved);
    // Ends a taken drag before its release (its window goes away): Qt is
    // told the button went up.
    void giveBack();
    [[nodiscard]] bool holding() const { return m_window != 0; }

private:
    struct Connection;
    struct Selection;
    explicit StrokePointer(std::unique_ptr<Connection> connection);
    void readEvents();
    // Releases the pointer and sends Qt a release at `position` (window pixels).
    void finish(QPoint position, QPoint rootPosition, quint16 state, unsigned long time);
    void passHistory(const xcb_get_motion_events_reply_t& motions, unsigned long pressTime, QPointF pressPosition,
        QPoint windowOrigin);
    void sendToQt(const xcb_button_press_event_t& event);

    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<Selection> m_qtSelection; // Qt's on the window, set back at the release
    std::unique_ptr<QSocketNotifier> m_notifier;
    QPointer<QWidget> m_widget;
    quint32 m_window = 0;
    Moved m_moved;
    QPoint m_lastPosition, m_lastRootPosition; // window and root pixels of the last motion
    quint16 m_lastState = 0;
};
