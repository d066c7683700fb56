// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A D-Bus daemon of the test's own, on which nothing can be started by name:
// it holds only the services the test starts itself. Every test binary, the
// demonstration and the benchmarks run on two of them, one as the session bus
// and one as the system bus, so no test reaches the desktop it runs in (a
// screenshot portal, a file manager, logind) or has one started for it.

#include <QString>

class PrivateBus {
public:
    // Starts dbus-daemon with a socket in `folder`; address() is empty, with
    // the reason in problem(), when it cannot start.
    PrivateBus(const QString& folder, const QString& name);
    ~PrivateBus(); // stops the daemon
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] const QString& address() const { return m_address; }
    [[nodiscard]] const QString& problem() const { return m_problem; }
    // The address, or one of a socket that does not exist when the daemon did
    // not start: either way no other bus is reached.
    [[nodiscard]] QString addressOrNowhere() const;

private:
    QString m_socket;
    QString m_address;
    QString m_problem;
    int m_pid = -1;
};
