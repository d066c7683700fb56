// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C in a terminal, a
// closed terminal) end the program through its own quit rule, on the main
// thread, instead of killing it where it stands.

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // At most one at a time: the handlers are process-wide.
    explicit QuitSignals(QObject* parent = nullptr);
    // Puts the default handlers back.
    ~QuitSignals() override;

    // Called on the main thread once per signal received.
    std::function<void()> onQuit;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
