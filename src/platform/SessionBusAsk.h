// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asking the desktop's services on the session bus whether they are there:
// a property read with a short limit, and an answer kept a few seconds,
// since every picture asks but services seldom come and go.

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace SessionBusAsk {

// The property's value; nothing when the bus, the service or the property does not answer within 3 s.
[[nodiscard]] std::optional<QVariant> property(
    QDBusConnection& bus, const QString& service, const QString& path, const QString& interface, const QString& name);

// An answer asked again at most every 5 s.
class RecentAnswer {
public:
    bool operator()(const std::function<bool()>& ask);

private:
    QElapsedTimer m_asked;
    bool m_answer = false;
};

} // namespace SessionBusAsk
