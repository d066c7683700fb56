// SPDX-License-Identifier: GPL-3.0-or-later
// Every test binary runs on a session bus and a system bus of its own, on
// which nothing can be started by name: no portal, file manager or login
// service of the machine answers a test, whatever bus the caller had.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(PrivateBus, BothBusesAreTheTestsOwnAndActivateNothing)
{
    const QString runtime = QDir::homePath() + "/runtime/";
    EXPECT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").startsWith("unix:path=" + runtime + "session-bus"));
    EXPECT_TRUE(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS").startsWith("unix:path=" + runtime + "system-bus"));
    for (const QDBusConnection& bus : { QDBusConnection::sessionBus(), QDBusConnection::systemBus() }) {
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
        ASSERT_TRUE(activatable.isValid());
        EXPECT_EQ(activatable.value(), QStringList { "org.freedesktop.DBus" });
        EXPECT_FALSE(bus.interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value());
    }
}

} // namespace
