// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running program on the session bus under its application id: the
// desktop's org.freedesktop.Application (Activate, Open, ActivateAction for
// the desktop entry's actions) and org.quillmere.Quillmere's Run with the
// command line's actions, for shortcut settings, scripts and D-Bus tools.
// Every call goes to the same dispatcher as the socket's commands, and a
// caller of another user is refused, as on the socket.

#include "app/Command.h"

#include <QDBusMessage>
#include <QObject>

#include <functional>

class BusService : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const CommandAnswer&)>;
    std::function<void(const Command&, Reply)> onCommand;

    static constexpr char objectPath[] = "/org/quillmere/Quillmere";

    explicit BusService(QObject* parent = nullptr);
    // Exports the object and takes the name; false with the reason when the
    // session bus or the name cannot be had (the socket still serves).
    bool start(QString* problem);

    // For the interfaces: carries out `command` for `call` and answers it once
    // done, through `answer` (which makes the D-Bus reply from the outcome).
    void perform(const Command& command, const QDBusMessage& call,
        std::function<QDBusMessage(const QDBusMessage&, const CommandAnswer&)> answer);
};
