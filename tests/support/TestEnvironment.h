#pragma once

#include "support/PrivateBus.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A private home for one test process: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_RUNTIME_DIR and the Pictures and Movies folders; no Wayland session;
// DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS at private buses (PrivateBus) that
// live as long as this.
// With a folder given, that folder is the home and is kept afterwards.
class TestEnvironment {
public:
    explicit TestEnvironment(const QString& keptHome = {});
    [[nodiscard]] QString home() const { return m_keptHome.isEmpty() ? m_home.path() : m_keptHome; }

private:
    QTemporaryDir m_home;
    QString m_keptHome;
    std::unique_ptr<PrivateBus> m_sessionBus;
    std::unique_ptr<PrivateBus> m_systemBus;
};
