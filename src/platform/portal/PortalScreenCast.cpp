// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/portal/PortalScreenCast.h"

#include "platform/Defaults.h"
#include "platform/SessionBusAsk.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString restoreTokenKey = QStringLiteral("recording.screenCastToken");

constexpr uint monitorSource = 1;
constexpr uint cursorHidden = 1;
constexpr uint cursorEmbedded = 2;
constexpr uint keptUntilRevoked = 2;

// Runs `work` on the main thread and waits for it (QSettings is not shared between threads).
void onMainThread(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

QVariant portalProperty(QDBusConnection& bus, const QString& name)
{
    return SessionBusAsk::property(bus, service, desktopPath, screenCastInterface, name).value_or(QVariant());
}

// One portal request after another on the calling thread: each answer is a Response signal on a
// request object whose path follows from our bus name and the token, so the signal is watched
// before the call is made.
class Requests : public QObject {
    Q_OBJECT
public:
    Requests()
        : m_bus(QDBusConnection::sessionBus())
    {
    }

    [[nodiscard]] bool connected() const { return m_bus.isConnected(); }
    QDBusConnection& bus() { return m_bus; }

    // Calls `method` with `arguments` and then `options` (a handle token added), and waits for its
    // response until `deadline`. The response's code (0 granted, 1 refused, 2 failed), or nothing.
    std::optional<uint> ask(const QString& method, QList<QVariant> arguments, QVariantMap options,
        const QElapsedTimer& clock, int timeoutMs, QVariantMap* results, QString* detail)
    {
        static std::atomic<int> counter = 0;
        const QString token = QStringLiteral("quillmere_cast%1").arg(++counter);
        options.insert(QStringLiteral("handle_token"), token);
        QString sender = m_bus.baseService().mid(1);
        sender.replace('.', '_');
        m_code.reset();
        watch(desktopPath + QStringLiteral("/request/") + sender + '/' + token);

        QDBusMessage call = QDBusMessage::createMethodCall(service, desktopPath, screenCastInterface, method);
        arguments << options;
        call.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, std::max(1, timeoutMs - int(clock.elapsed())));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            *detail = reply.errorName() + ": " + reply.errorMessage();
            unwatch();
            return uint(2);
        }
        // Older portals chose the path themselves.
        const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
        if (path != m_watched)
            watch(path);
        if (!m_code) {
            QEventLoop loop;
            m_loop = &loop;
            QTimer::singleShot(std::max(1, timeoutMs - int(clock.elapsed())), &loop, &QEventLoop::quit);
            loop.exec();
            m_loop = nullptr;
        }
        unwatch();
        if (m_code)
            *results = m_results;
        return m_code;
    }

private Q_SLOTS:
    void response(uint code, const QVariantMap& results)
    {
        m_code = code;
        m_results = results;
        if (m_loop)
            m_loop->quit();
    }

private:
    void watch(const QString& path)
    {
        unwatch();
        m_watched = path;
        m_bus.connect(
            service, path, requestInterface, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    }

    void unwatch()
    {
        if (!m_watched.isEmpty())
            m_bus.disconnect(service, m_watched, requestInterface, QStringLiteral("Response"), this,
                SLOT(response(uint, QVariantMap)));
        m_watched.clear();
    }

    QDBusConnection m_bus;
    QString m_watched;
    QEventLoop* m_loop = nullptr;
    std::optional<uint> m_code;
    QVariantMap m_results;
};

// The first stream of a Start response (a(ua{sv})): its node, and the monitor's place and size.
std::optional<PortalScreenCast::Session> firstStream(const QVariant& streams)
{
    if (!streams.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = streams.value<QDBusArgument>();
    PortalScreenCast::Session session;
    bool found = false;
    argument.beginArray();
    while (!argument.atEnd()) {
        uint node = 0;
        QVariantMap properties;
        argument.beginStructure();
        argument >> node >> properties;
        argument.endStructure();
        if (found)
            continue;
        found = true;
        session.node = node;
        const auto pair = [&](const QString& key) -> std::optional<QPoint> {
            const QVariant value = properties.value(key);
            if (!value.canConvert<QDBusArgument>())
                return std::nullopt;
            const QDBusArgument values = value.value<QDBusArgument>();
            int first = 0;
            int second = 0;
            values.beginStructure();
            values >> first >> second;
            values.endStructure();
            return QPoint(first, second);
        };
        session.position = pair(QStringLiteral("position"));
        if (const std::optional<QPoint> size = pair(QStringLiteral("size")))
            session.size = QSize(size->x(), size->y());
    }
    argument.endArray();
    if (!found)
        return std::nullopt;
    return session;
}

QString answerOf(const QString& step, std::optional<uint> code)
{
    return code ? QStringLiteral("%1 answered %2").arg(step).arg(*code) : step + QStringLiteral(" had no answer");
}

PortalScreenCast::Outcome outcomeOf(std::optional<uint> code)
{
    if (!code)
        return PortalScreenCast::Outcome::noAnswer;
    return *code == 1 ? PortalScreenCast::Outcome::refused : PortalScreenCast::Outcome::unavailable;
}

} // namespace

namespace PortalScreenCast {

Result start(int timeoutMs, Pointer pointer)
{
    QElapsedTimer clock;
    clock.start();
    Requests requests;
    if (!requests.connected())
        return { Outcome::unavailable, std::nullopt, QStringLiteral("no session bus") };
    QString restoreToken;
    onMainThread([&] { restoreToken = Defaults::string(restoreTokenKey).value_or(QString()); });

    QVariantMap results;
    QString detail;
    // Each session its own name: the portal refuses a second one of the same name.
    static std::atomic<int> sessions = 0;
    std::optional<uint> code = requests.ask(QStringLiteral("CreateSession"), {},
        { { QStringLiteral("session_handle_token"), QStringLiteral("quillmere%1").arg(++sessions) } }, clock, timeoutMs,
        &results, &detail);
    if (code != 0u)
        return { outcomeOf(code), std::nullopt, detail.isEmpty() ? answerOf("CreateSession", code) : detail };
    const QString handle = results.value(QStringLiteral("session_handle")).toString();
    const QDBusObjectPath sessionPath(handle);
    QString step;
    const auto failed = [&](std::optional<uint> answer) {
        close(handle);
        return Result { outcomeOf(answer), std::nullopt, detail.isEmpty() ? answerOf(step, answer) : detail };
    };

    const uint cursorModes = portalProperty(requests.bus(), QStringLiteral("AvailableCursorModes")).toUInt();
    QVariantMap selection { { QStringLiteral("types"), monitorSource }, { QStringLiteral("multiple"), false },
        { QStringLiteral("cursor_mode"),
            pointer == Pointer::drawn && (cursorModes & cursorEmbedded) ? cursorEmbedded : cursorHidden },
        { QStringLiteral("persist_mode"), keptUntilRevoked } };
    if (!restoreToken.isEmpty())
        selection.insert(QStringLiteral("restore_token"), restoreToken);
    step = QStringLiteral("SelectSources");
    code = requests.ask(step, { QVariant::fromValue(sessionPath) }, selection, clock, timeoutMs, &results, &detail);
    if (code != 0u)
        return failed(code);

    step = QStringLiteral("Start");
    code = requests.ask(step, { QVariant::fromValue(sessionPath), QString() }, {}, clock, timeoutMs, &results, &detail);
    if (code != 0u)
        return failed(code);
    std::optional<Session> session = firstStream(results.value(QStringLiteral("streams")));
    if (!session) {
        detail = QStringLiteral("the portal started no stream");
        return failed(2u);
    }
    // A token is good for one session: the next one comes with each start.
    const QString nextToken = results.value(QStringLiteral("restore_token")).toString();
    if (!nextToken.isEmpty())
        onMainThread([&] { Defaults::set(restoreTokenKey, nextToken); });

    QDBusMessage open = QDBusMessage::createMethodCall(
        service, desktopPath, screenCastInterface, QStringLiteral("OpenPipeWireRemote"));
    open << QVariant::fromValue(sessionPath) << QVariantMap();
    const QDBusMessage remote
        = requests.bus().call(open, QDBus::Block, std::max(1000, timeoutMs - int(clock.elapsed())));
    if (remote.type() != QDBusMessage::ReplyMessage || remote.arguments().isEmpty()) {
        detail = remote.errorName() + ": " + remote.errorMessage();
        return failed(2u);
    }
    // The message's descriptor closes with it: ours is a duplicate.
    const int fd = remote.arguments().first().value<QDBusUnixFileDescriptor>().fileDescriptor();
    session->remote = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    if (session->remote < 0) {
        detail = QStringLiteral("the portal handed no PipeWire connection");
        return failed(2u);
    }
    session->handle = handle;
    return { Outcome::started, session, {} };
}

void close(const QString& handle)
{
    if (handle.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, handle, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
    QDBusConnection::sessionBus().send(call);
}

bool available()
{
    static SessionBusAsk::RecentAnswer recent;
    return recent([] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return (portalProperty(bus, QStringLiteral("AvailableSourceTypes")).toUInt() & monitorSource) != 0;
    });
}

bool allowedBefore()
{
    return !keptToken().isEmpty();
}

QString keptToken()
{
    return Defaults::string(restoreTokenKey).value_or(QString());
}

} // namespace PortalScreenCast

#include "PortalScreenCast.moc"
