// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a compositing manager runs on the X screen (one owns the selection
// _NET_WM_CM_S<screen>), watched while the program runs: `changed` is
// emitted when one starts or stops. Without one, translucent windows show
// black where they are transparent. Off X11 it reports one running.

#include <QObject>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

class CompositorWatch : public QObject {
    Q_OBJECT
public:
    explicit CompositorWatch(QObject* parent = nullptr);
    ~CompositorWatch() override;

    [[nodiscard]] bool running() const { return m_running; }

signals:
    void changed(bool running);

private:
    void readEvents();
    [[nodiscard]] bool ownerExists() const;

    xcb_connection_t* m_connection = nullptr;
    quint32 m_selection = 0;
    quint32 m_root = 0;
    QSocketNotifier* m_notifier = nullptr;
    bool m_running = true;
};
