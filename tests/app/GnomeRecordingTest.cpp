// Recording on GNOME (headless gnome-shell): the program as a user starts it records through the
// ScreenCast portal and reads the shared monitor from PipeWire, so the MP4 shows a native Wayland
// window; a stream that gives no picture stops the recording with a message and leaves no file.
//
// GNOME's portal backend asks the user in a dialog which monitor to share until a restore token
// it made itself is kept, and headless gnome-shell has nobody to answer it. So the portal here is
// this test's own: it answers ScreenCast on the rig's bus as xdg-desktop-portal does and gets
// its stream from mutter's org.gnome.Mutter.ScreenCast, which is what GNOME's backend asks too.

#include "platform/Defaults.h"
#include "recording/RecordingController.h"
#include "support/MediaProbe.h"
#include "support/WaylandRig.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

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

// A screen's video node on the rig's PipeWire server that agrees a format and then never sends a
// frame, as a stuck screen cast does.
class SilentVideoSource {
public:
    SilentVideoSource()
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

    ~SilentVideoSource()
    {
        pw_thread_loop_stop(m_loop);
        if (m_stream)
            pw_stream_destroy(m_stream);
        if (m_core)
            pw_core_disconnect(m_core);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }

    // The node's id once the server made it.
    std::optional<uint> node()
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

private:
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
};

// org.freedesktop.portal.ScreenCast as xdg-desktop-portal offers it, the monitor shared without a
// dialog; with `silent` set the stream it hands out is that node, which never gives a frame.
class TestPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint AvailableSourceTypes READ sourceTypes)
    Q_PROPERTY(uint AvailableCursorModes READ cursorModes)
    Q_PROPERTY(uint version READ version)
public:
    explicit TestPortal(QSize monitor)
        : m_monitor(monitor)
    {
        qDBusRegisterMetaType<IntPair>();
        qDBusRegisterMetaType<CastStream>();
        qDBusRegisterMetaType<QList<CastStream>>();
    }

    SilentVideoSource* silent = nullptr;
    int sessionsStarted = 0;
    QStringList restoreTokensSeen;

    uint sourceTypes() const { return 1; }
    uint cursorModes() const { return 1 | 2; }
    uint version() const { return 4; }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options)
    {
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                    .arg(senderPart(), options.value("session_handle_token").toString());
        respond(options, 0, { { QStringLiteral("session_handle"), session } });
        return requestPath(options);
    }

    QDBusObjectPath SelectSources(const QDBusObjectPath&, const QVariantMap& options)
    {
        const bool wanted = options.value("types").toUInt() == 1 && options.value("cursor_mode").toUInt() == 2
            && options.value("persist_mode").toUInt() == 2;
        restoreTokensSeen << options.value("restore_token").toString();
        respond(options, wanted ? 0 : 2, {});
        return requestPath(options);
    }

    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options)
    {
        const std::optional<uint> node = silent ? silent->node() : mutterStream();
        if (!node) {
            respond(options, 2, {});
            return requestPath(options);
        }
        ++sessionsStarted;
        const CastStream stream { *node,
            { { QStringLiteral("position"), QVariant::fromValue(IntPair { 0, 0 }) },
                { QStringLiteral("size"), QVariant::fromValue(IntPair { m_monitor.width(), m_monitor.height() }) },
                { QStringLiteral("source_type"), 1u } } };
        respond(options, 0,
            { { QStringLiteral("streams"), QVariant::fromValue(QList<CastStream> { stream }) },
                { QStringLiteral("restore_token"), QStringLiteral("token-%1").arg(sessionsStarted) } });
        return requestPath(options);
    }

    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath&, const QVariantMap&)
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

private:
    QString senderPart() const
    {
        QString sender = message().service().mid(1);
        return sender.replace('.', '_');
    }

    QDBusObjectPath requestPath(const QVariantMap& options) const
    {
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                   .arg(senderPart(), options.value("handle_token").toString()));
    }

    // The Response signal, after the call's own reply.
    void respond(const QVariantMap& options, uint code, const QVariantMap& results)
    {
        QDBusMessage response = QDBusMessage::createTargetedSignal(message().service(), requestPath(options).path(),
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        QTimer::singleShot(50, this, [response] { QDBusConnection::sessionBus().send(response); });
    }

    // A stream of mutter's primary monitor with the pointer drawn in: its PipeWire node.
    std::optional<uint> mutterStream()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const auto call = [&](const QString& path, const QString& interface, const QString& method,
                              const QList<QVariant>& arguments) {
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
            { QString(), QVariantMap { { QStringLiteral("cursor-mode"), 1u } } });
        if (stream.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        m_node.reset();
        bus.connect(mutterService, stream.arguments().first().value<QDBusObjectPath>().path(),
            mutterService + ".Stream", QStringLiteral("PipeWireStreamAdded"), this, SLOT(streamAdded(uint)));
        if (call(sessionPath, mutterService + ".Session", QStringLiteral("Start"), {}).type()
            != QDBusMessage::ReplyMessage)
            return std::nullopt;
        QEventLoop wait;
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        m_waiting = &wait;
        if (!m_node)
            wait.exec();
        m_waiting = nullptr;
        return m_node;
    }

private Q_SLOTS:
    void streamAdded(uint node)
    {
        m_node = node;
        if (m_waiting)
            m_waiting->quit();
    }

private:
    QSize m_monitor;
    std::optional<uint> m_node;
    QEventLoop* m_waiting = nullptr;
};

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
        && std::abs(a.blue() - b.blue()) < 24;
}

QStringList recordings()
{
    return QDir(RecordingController::folder()).entryList({ "*.mp4" }, QDir::Files);
}

class GnomeRecording : public testing::Test {
protected:
    void SetUp() override
    {
        shell = MutterSession::current();
        if (!shell)
            GTEST_SKIP() << MutterSession::unavailableReason(MutterSession::Desktop::gnomeShell).toStdString();
        portal = std::make_unique<TestPortal>(shell->monitor());
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal.get(),
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
            << bus.lastError().message().toStdString();
        Defaults::set("permissions.dontShow", true); // the guide's window would cover the screen
        QDir(RecordingController::folder()).removeRecursively();
    }

    void TearDown() override
    {
        if (program) {
            command("quit");
            EXPECT_EQ(program->wait(20000), 0) << log();
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    }

    QStringList environment() const
    {
        return QStringList { "-u", "QT_QPA_PLATFORM", "LANGUAGE=en" } + shell->sessionEnvironment();
    }

    // The program as a user starts it, ready once it answers a command.
    void start()
    {
        program = std::make_unique<ChildProcess>(
            QStringList { "env" } + environment() + QStringList { QUILLMERE_EXECUTABLE }, logs.filePath("program.log"));
        ASSERT_TRUE(X11Session::waitFor([&] { return command("pause-recording") == 0; }, 60000)) << log();
    }

    // `quillmere ACTION`, with this process's event loop running meanwhile (the portal is ours).
    int command(const QString& action)
    {
        QProcess process;
        process.start("env", environment() + QStringList { QUILLMERE_EXECUTABLE, action });
        if (!X11Session::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitCode();
    }

    [[nodiscard]] std::string log() const { return readText(logs.filePath("program.log")).toStdString(); }

    MutterSession* shell = nullptr;
    std::unique_ptr<TestPortal> portal;
    QTemporaryDir logs;
    std::unique_ptr<ChildProcess> program;
};

TEST_F(GnomeRecording, FourSecondsOfANativeWindowThroughTheScreenCastPortal)
{
    const QColor nativeColor("#30a050");
    WaylandTestClient below = shell->startNativeClient(nativeColor);
    start();
    ASSERT_EQ(command("record"), 0);
    ASSERT_TRUE(X11Session::waitFor([&] { return portal->sessionsStarted == 1; }, 20000)) << log();
    QTest::qWait(4000);
    ASSERT_EQ(command("stop-recording"), 0);
    QStringList files;
    ASSERT_TRUE(X11Session::waitFor(
        [&] {
            files = recordings();
            return files.size() == 1 && !files.front().contains(".part");
        },
        30000))
        << log() << files.join(", ").toStdString();
    const QString file = QDir(RecordingController::folder()).filePath(files.front());
    EXPECT_EQ(MediaProbe::videoSize(file), shell->monitor());
    EXPECT_GT(MediaProbe::duration(file), 3.0);
    EXPECT_TRUE(MediaProbe::decodeErrors(file).isEmpty()) << MediaProbe::decodeErrors(file).toStdString();
    const QImage picture = MediaProbe::frameAt(file, 2.0);
    ASSERT_FALSE(picture.isNull());
    picture.save(QDir(X11Session::artifactsFolder()).filePath("gnome-recording.png"));
    // Away from our toolbar in its corner the picture is the native window, not black.
    EXPECT_TRUE(near(picture.pixelColor(400, 300), nativeColor)) << picture.pixelColor(400, 300).name().toStdString();
    EXPECT_TRUE(near(picture.pixelColor(900, 500), nativeColor)) << picture.pixelColor(900, 500).name().toStdString();
    // The toolbar is in the picture, so it keeps to its folded start button for the recording.
    EXPECT_TRUE(near(picture.pixelColor(1100, 690), nativeColor)) << picture.pixelColor(1100, 690).name().toStdString();

    // The monitor chosen once is kept: the next session names the token the last one gave.
    ASSERT_EQ(command("record"), 0);
    ASSERT_TRUE(X11Session::waitFor([&] { return portal->sessionsStarted == 2; }, 20000)) << log();
    EXPECT_EQ(portal->restoreTokensSeen.value(1), "token-1");
    QTest::qWait(1000);
    ASSERT_EQ(command("stop-recording"), 0);
    EXPECT_TRUE(X11Session::waitFor([&] { return recordings().size() == 2; }, 30000)) << log();
}

TEST_F(GnomeRecording, AStreamWithoutPicturesStopsWithAMessageAndNoFile)
{
    SilentVideoSource source;
    ASSERT_TRUE(source.node());
    portal->silent = &source;
    start();
    ASSERT_EQ(command("record"), 0);
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(X11Session::waitFor([&] { return portal->sessionsStarted == 1; }, 20000)) << log();
    EXPECT_TRUE(X11Session::waitFor(
        [&] { return readText(logs.filePath("program.log")).contains("sent no picture within 2 seconds"); }, 20000))
        << log();
    EXPECT_GE(waited.elapsed(), 1900) << "the stream was given its two seconds";
    QTest::qWait(1000);
    EXPECT_TRUE(recordings().isEmpty()) << recordings().join(", ").toStdString();
    EXPECT_TRUE(QDir(RecordingController::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(RecordingController::folder()).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
}

} // namespace

#include "GnomeRecordingTest.moc"
