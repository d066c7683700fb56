// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/portal/PortalScreenshot.h"

#include "platform/SessionBusAsk.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// One request: the portal answers with a Response signal on a request object whose path
// follows from our bus name and the token, so the signal is watched before the call is made.
class Request : public QObject {
    Q_OBJECT
public:
    Request(std::function<void(const PortalScreenshot::Result&)> onDone, int timeoutMs)
        : QObject(qApp)
        , m_onDone(std::move(onDone))
        , m_bus(QDBusConnection::sessionBus())
    {
        static int counter = 0;
        m_token = QStringLiteral("quillmere%1").arg(++counter);
        QTimer::singleShot(timeoutMs, this, [this] { finish({ {}, PortalScreenshot::Outcome::noAnswer }); });
    }

    void start()
    {
        if (!m_bus.isConnected()) {
            finishLater({ {}, PortalScreenshot::Outcome::unavailable });
            return;
        }
        QString sender = m_bus.baseService().mid(1);
        sender.replace('.', '_');
        watch(desktopPath + QStringLiteral("/request/") + sender + '/' + m_token);

        QDBusMessage call
            = QDBusMessage::createMethodCall(service, desktopPath, screenshotInterface, QStringLiteral("Screenshot"));
        const QVariantMap options { { QStringLiteral("handle_token"), m_token },
            { QStringLiteral("interactive"), false } };
        call << QString() << options;
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
            answer->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *answer;
            if (reply.isError()) {
                finish({ {}, PortalScreenshot::Outcome::unavailable });
                return;
            }
            // Older portals chose the path themselves.
            if (reply.value().path() != m_watched)
                watch(reply.value().path());
        });
    }

private Q_SLOTS:
    void response(uint code, const QVariantMap& results)
    {
        if (code != 0) {
            finish({ {}, PortalScreenshot::Outcome::refused });
            return;
        }
        const QString file = QUrl(results.value(QStringLiteral("uri")).toString()).toLocalFile();
        QImage picture(file);
        if (!file.isEmpty())
            QFile::remove(file);
        if (picture.isNull())
            finish({ {}, PortalScreenshot::Outcome::unreadable });
        else
            finish({ picture.convertToFormat(QImage::Format_RGB32), PortalScreenshot::Outcome::taken });
    }

private:
    void watch(const QString& path)
    {
        if (!m_watched.isEmpty())
            m_bus.disconnect(service, m_watched, requestInterface, QStringLiteral("Response"), this,
                SLOT(response(uint, QVariantMap)));
        m_watched = path;
        m_bus.connect(
            service, path, requestInterface, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    }

    void finishLater(PortalScreenshot::Result result)
    {
        QTimer::singleShot(0, this, [this, result] { finish(result); });
    }

    void finish(const PortalScreenshot::Result& result)
    {
        if (m_done)
            return;
        m_done = true;
        if (!m_watched.isEmpty())
            m_bus.disconnect(service, m_watched, requestInterface, QStringLiteral("Response"), this,
                SLOT(response(uint, QVariantMap)));
        m_onDone(result);
        deleteLater();
    }

    std::function<void(const PortalScreenshot::Result&)> m_onDone;
    QDBusConnection m_bus;
    QString m_token;
    QString m_watched;
    bool m_done = false;
};

} // namespace

namespace PortalScreenshot {

void take(std::function<void(const Result&)> onDone, int timeoutMs)
{
    (new Request(std::move(onDone), timeoutMs))->start();
}

bool available()
{
    static SessionBusAsk::RecentAnswer recent;
    return recent([] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return SessionBusAsk::property(bus, service, desktopPath, screenshotInterface, QStringLiteral("version"))
            .has_value();
    });
}

} // namespace PortalScreenshot

#include "PortalScreenshot.moc"
