// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/PrivateBus.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private home for one test process: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_RUNTIME_DIR and the Pictures and Movies folders; no Wayland session;
// DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS at private buses (PrivateBus) that
// live as long as this; and PATH led by a folder whose xdg-open and `gio open` only note what
// they were asked to open (desktopRequests()), so no test starts the user's programs.
// With a folder given, that folder is the home and is kept afterwards.
class TestEnvironment {
public:
    explicit TestEnvironment(const QString& keptHome = {});
    [[nodiscard]] QString home() const { return m_keptHome.isEmpty() ? m_home.path() : m_keptHome; }

    // What this process and its children asked the desktop to open (the
    // arguments of each xdg-open or `gio open`, one request a line), oldest first.
    [[nodiscard]] static QStringList desktopRequests();

private:
    QTemporaryDir m_home;
    QString m_keptHome;
    std::unique_ptr<PrivateBus> m_sessionBus;
    std::unique_ptr<PrivateBus> m_systemBus;
};
