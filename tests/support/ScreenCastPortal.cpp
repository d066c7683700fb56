// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ScreenCastPortal.h"

#include "support/X11Harness.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QTimer>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct IntPair {
    int first = 0;
    int second = 0;
};

struct CastStream {
    uint node = 0;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const IntPair& pair)
{
    argument.beginStructure();
    argument << pair.first << pair.second;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IntPair& pair)
{
    argument.beginStructure();
    argument >> pair.first >> pair.second;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const CastStream& stream)
{
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, CastStream& stream)
{
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(IntPair)
Q_DECLARE_METATYPE(CastStream)

namespace {

const QString mutterService = QStringLiteral("org.gnome.Mutter.ScreenCast");
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

SilentVideoSource::SilentVideoSource()
{
    pw_init(nullptr, nullptr);
    m_loop = pw_thread_loop_new("silent-screen", nullptr);
    m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
    pw_thread_loop_start(m_loop);
    pw_thread_loop_lock(m_loop);
    m_core = pw_context_connect(m_context, nullptr, 0);
    if (m_core) {
        m_stream = pw_stream_new(m_core, "silent screen",
            pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", nullptr));
        uint8_t buffer[512];
        spa_pod_builder builder {};
        spa_pod_builder_init(&builder, buffer, sizeof buffer);
        spa_video_info_raw format {};
        format.format = SPA_VIDEO_FORMAT_BGRx;
        format.size = { 1280, 720 };
        format.framerate = { 30, 1 };
        const spa_pod* params[] = { spa_format_video_raw_build(&builder, SPA_PARAM_EnumFormat, &format) };
        // The driver of its own graph, whose clock never asks for a frame while nothing is queued.
        pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    }
    pw_thread_loop_unlock(m_loop);
}

SilentVideoSource::~SilentVideoSource()
{
    pw_thread_loop_stop(m_loop);
    if (m_stream)
        pw_stream_destroy(m_stream);
    if (m_core)
        pw_core_disconnect(m_core);
    pw_context_destroy(m_context);
    pw_thread_loop_destroy(m_loop);
}

std::optional<uint> SilentVideoSource::node()
{
    std::optional<uint> id;
    X11Session::waitFor(
        [&] {
            pw_thread_loop_lock(m_loop);
            if (m_stream && pw_stream_get_node_id(m_stream) != SPA_ID_INVALID)
                id = pw_stream_get_node_id(m_stream);
            pw_thread_loop_unlock(m_loop);
            return id.has_value();
        },
        10000);
    return id;
}

ScreenCastPortal::ScreenCastPortal(QSize monitor)
    : m_monitor(monitor)
    , m_screenshots(new ScreenshotForwarder(this))
{
    qDBusRegisterMetaType<IntPair>();
    qDBusRegisterMetaType<CastStream>();
    qDBusRegisterMetaType<QList<CastStream>>();
}

ScreenCastPortal::~ScreenCastPortal()
{
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(portalService);
    bus.unregisterObject(portalPath);
}

bool ScreenCastPortal::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_registered
        = bus.registerObject(portalPath, this,
              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties | QDBusConnection::ExportAdaptors)
        && bus.registerService(portalService);
    return m_registered;
}

QDBusObjectPath ScreenshotForwarder::Screenshot(
    const QString& parentWindow, const QVariantMap& options, const QDBusMessage& message)
{
    const QString sender = message.service();
    QString part = sender.mid(1);
    part.replace('.', '_');
    const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                .arg(part, options.value("handle_token").toString());
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.desktop.gnome"),
        portalPath, QStringLiteral("org.freedesktop.impl.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QVariant::fromValue(QDBusObjectPath(request)) << QString() << parentWindow
         << QVariantMap { { QStringLiteral("interactive"), false },
                { QStringLiteral("permission_store_checked"), true } };
    auto* answer = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 20000), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, sender, request](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        uint code = 2;
        QVariantMap results;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
            code = reply.arguments().at(0).toUInt();
            results = qdbus_cast<QVariantMap>(reply.arguments().at(1));
        }
        taken += code == 0 ? 1 : 0;
        QDBusMessage response = QDBusMessage::createTargetedSignal(
            sender, request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        QDBusConnection::sessionBus().send(response);
    });
    return QDBusObjectPath(request);
}

QDBusObjectPath ScreenCastPortal::CreateSession(const QVariantMap& options)
{
    const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                .arg(senderPart(), options.value("session_handle_token").toString());
    respond(options, 0, { { QStringLiteral("session_handle"), session } });
    return requestPath(options);
}

QDBusObjectPath ScreenCastPortal::SelectSources(const QDBusObjectPath& session, const QVariantMap& options)
{
    // A monitor, the pointer drawn in or hidden, kept until revoked: anything else is refused.
    const uint cursor = options.value("cursor_mode").toUInt();
    const bool wanted = options.value("types").toUInt() == 1 && (cursor == 1 || cursor == 2)
        && options.value("persist_mode").toUInt() == 2;
    restoreTokensSeen << options.value("restore_token").toString();
    m_pointerDrawn[session.path()] = cursor == 2;
    respond(options, wanted ? 0 : 2, {});
    return requestPath(options);
}

QDBusObjectPath ScreenCastPortal::Start(const QDBusObjectPath& session, const QString&, const QVariantMap& options)
{
    const bool pointerDrawn = m_pointerDrawn.value(session.path(), true);
    const std::optional<uint> node = silent ? silent->node() : mutterStream(pointerDrawn);
    if (!node) {
        respond(options, 2, {});
        return requestPath(options);
    }
    ++sessionsStarted;
    sessionsWithoutPointer += pointerDrawn ? 0 : 1;
    const CastStream stream { *node,
        { { QStringLiteral("position"), QVariant::fromValue(IntPair { 0, 0 }) },
            { QStringLiteral("size"), QVariant::fromValue(IntPair { m_monitor.width(), m_monitor.height() }) },
            { QStringLiteral("source_type"), 1u } } };
    respond(options, 0,
        { { QStringLiteral("streams"), QVariant::fromValue(QList<CastStream> { stream }) },
            { QStringLiteral("restore_token"), QStringLiteral("token-%1").arg(sessionsStarted) } });
    return requestPath(options);
}

QDBusUnixFileDescriptor ScreenCastPortal::OpenPipeWireRemote(const QDBusObjectPath&, const QVariantMap&)
{
    // The PipeWire server of the rig, which mutter's streams are on.
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/pipewire-0";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        sendErrorReply(QDBusError::Failed, "no PipeWire server");
        return {};
    }
    QDBusUnixFileDescriptor remote(fd);
    ::close(fd);
    return remote;
}

QString ScreenCastPortal::senderPart() const
{
    QString sender = message().service().mid(1);
    return sender.replace('.', '_');
}

QDBusObjectPath ScreenCastPortal::requestPath(const QVariantMap& options) const
{
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                               .arg(senderPart(), options.value("handle_token").toString()));
}

// The Response signal, after the call's own reply.
void ScreenCastPortal::respond(const QVariantMap& options, uint code, const QVariantMap& results)
{
    QDBusMessage response = QDBusMessage::createTargetedSignal(message().service(), requestPath(options).path(),
        QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << code << results;
    QTimer::singleShot(50, this, [response] { QDBusConnection::sessionBus().send(response); });
}

std::optional<uint> ScreenCastPortal::mutterStream(bool pointerDrawn)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const auto call
        = [&](const QString& path, const QString& interface, const QString& method, const QList<QVariant>& arguments) {
              QDBusMessage message = QDBusMessage::createMethodCall(mutterService, path, interface, method);
              message.setArguments(arguments);
              return bus.call(message, QDBus::Block, 10000);
          };
    const QDBusMessage session = call(QStringLiteral("/org/gnome/Mutter/ScreenCast"), mutterService,
        QStringLiteral("CreateSession"), { QVariantMap() });
    if (session.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    const QString sessionPath = session.arguments().first().value<QDBusObjectPath>().path();
    const QDBusMessage stream = call(sessionPath, mutterService + ".Session", QStringLiteral("RecordMonitor"),
        { QString(), QVariantMap { { QStringLiteral("cursor-mode"), pointerDrawn ? 1u : 0u } } });
    if (stream.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    m_node.reset();
    bus.connect(mutterService, stream.arguments().first().value<QDBusObjectPath>().path(), mutterService + ".Stream",
        QStringLiteral("PipeWireStreamAdded"), this, SLOT(streamAdded(uint)));
    if (call(sessionPath, mutterService + ".Session", QStringLiteral("Start"), {}).type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    QEventLoop wait;
    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
    m_waiting = &wait;
    if (!m_node)
        wait.exec();
    m_waiting = nullptr;
    return m_node;
}

void ScreenCastPortal::streamAdded(uint node)
{
    m_node = node;
    if (m_waiting)
        m_waiting->quit();
}
