// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SessionBusAsk.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace SessionBusAsk {

std::optional<QVariant> property(
    QDBusConnection& bus, const QString& service, const QString& path, const QString& interface, const QString& name)
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant();
}

bool RecentAnswer::operator()(const std::function<bool()>& ask)
{
    if (m_asked.isValid() && m_asked.elapsed() < 5000)
        return m_answer;
    m_asked.start();
    m_answer = ask();
    return m_answer;
}

} // namespace SessionBusAsk
