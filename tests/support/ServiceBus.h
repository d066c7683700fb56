// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A session bus of the test's own that starts services by name, as a desktop's
// does (the accessibility bus, for one), for tests of the running program that
// talk to it over D-Bus. The tests' own private buses start nothing.

#include <QProcess>
#include <QString>

#include <csignal>

class ServiceBus {
public:
    ServiceBus()
    {
        QProcess daemon;
        daemon.start("dbus-daemon", { "--session", "--fork", "--print-address=1", "--print-pid=1" });
        daemon.waitForFinished(10000);
        const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if (lines.size() >= 2) {
            m_address = lines[0].trimmed();
            m_pid = lines[1].trimmed().toInt();
        }
    }
    ~ServiceBus()
    {
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
    }
    ServiceBus(const ServiceBus&) = delete;
    ServiceBus& operator=(const ServiceBus&) = delete;

    // Empty when dbus-daemon did not start.
    [[nodiscard]] const QString& address() const { return m_address; }

private:
    QString m_address;
    int m_pid = 0;
};
