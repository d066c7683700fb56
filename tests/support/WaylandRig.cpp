// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WaylandRig.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

MutterSession* currentMutter = nullptr;
SwaySession* currentSway = nullptr;
KWinSession* currentKWin = nullptr;
QString lastMutterFailure;
QString lastSwayFailure;
QString lastKWinFailure;
constexpr char kwinBusName[] = "quillmere-kwin-rig";

// A session made with its defaults; null on failure, with the reason kept in `failure`.
template <class Rig>
std::unique_ptr<Rig> startKeepingFailure(QString& failure)
{
    try {
        return std::make_unique<Rig>();
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
        return nullptr;
    }
}
constexpr char swayUser[] = "quillmere-rig";

constexpr int settleMs = 50; // three frames at 60 Hz
// The name Qt files the connection under, not a name on the bus. startRemoteDesktop() registers it
// and callSession() finds the same connection by it.
constexpr char busName[] = "quillmere-mutter-rig";
constexpr char remoteDesktopService[] = "org.gnome.Mutter.RemoteDesktop";

QString readAll(const QString& path)
{
    // A file that cannot be opened reads as empty, so the polling loops can start before the child
    // process has created it.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QString runtimeDir()
{
    return QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
}

// mutter starts XWayland only when /tmp/.X11-unix is writable by everyone, as on any desktop; a
// server started earlier under a tight umask may have left it 0755.
void ensureX11SocketFolder()
{
    const QByteArray folder = "/tmp/.X11-unix";
    // The umask narrows the mode given here: 01777 under a umask of 022 becomes 01755. The chmod
    // below restores the missing bits. If the folder exists, mkdir fails and changes nothing.
    mkdir(folder.constData(), 01777);
    struct stat info {};
    if (stat(folder.constData(), &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 01777) != 01777)
        chmod(folder.constData(), 01777);
}

bool x11Reachable(const QString& display)
{
    // xcb_connect returns a connection object even on failure, and it has to be released with
    // xcb_disconnect either way. A server that refuses the authorization counts as unreachable
    // too, so this also tests the access set up for root.
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool reachable = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return reachable;
}

// Linux input codes of the mouse buttons.
quint32 evdevButton(int button)
{
    // Takes X11 button numbers, where 1 is left, 2 middle and 3 right. Numbers other than 2 and 3
    // become the left button.
    switch (button) {
    case 2:
        return 0x112; // BTN_MIDDLE
    case 3:
        return 0x111; // BTN_RIGHT
    default:
        return 0x110; // BTN_LEFT
    }
}

// What stands in the way on this machine, before anything is tried.
QString machineBlocker(const QString& rig, const QStringList& programs)
{
    if (geteuid() != 0)
        return QStringLiteral("the headless %1 rig runs as root").arg(rig);
    for (const QString& program : programs) {
        // A program given with a leading slash is checked at that very path, as the portal's
        // programs lie outside PATH; the others are searched for in PATH.
        const bool found = program.startsWith('/') ? QFileInfo(program).isExecutable()
                                                   : !QStandardPaths::findExecutable(program).isEmpty();
        if (!found)
            return QStringLiteral("%1 is not installed (scripts/setup.sh installs it)").arg(program);
    }
    if (runtimeDir().isEmpty())
        return QStringLiteral("XDG_RUNTIME_DIR is not set");
    return {};
}

QString mutterBlocker(MutterSession::Desktop desktop)
{
    if (desktop == MutterSession::Desktop::gnomeShell)
        return machineBlocker(QStringLiteral("gnome-shell"),
            { "gnome-shell", "Xwayland", "dbus-daemon", "pipewire", "wireplumber", "/usr/libexec/xdg-desktop-portal",
                "/usr/libexec/xdg-desktop-portal-gnome" });
    return machineBlocker(QStringLiteral("mutter"), {"mutter", "Xwayland", "dbus-daemon"});
}

// An empty system bus: gnome-shell asks logind, accounts and others there, and takes no answer
// as "not here".
constexpr char systemBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

QString swayBlocker()
{
    return machineBlocker(QStringLiteral("sway"),
                          {"sway", "Xwayland", "xhost", "dbus-daemon", "pipewire", "setpriv", "useradd",
                           "/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-wlr"});
}

QString kwinBlocker()
{
    return machineBlocker(QStringLiteral("KWin"), { "kwin_wayland", "Xwayland", "dbus-daemon" });
}

// A desktop entry that names `program` by its full path, as KWin looks programs up.
void writeEntry(const QString& file, const QString& program, const QString& fields)
{
    QFile entry(file);
    if (!entry.open(QIODevice::WriteOnly)
        || entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nNoDisplay=true\n%3\n")
                           .arg(QFileInfo(program).fileName(), program, fields)
                           .toUtf8())
            <= 0)
        throw std::runtime_error("cannot write a desktop entry for KWin");
}

// The system user sway runs as (it refuses root); made once, kept for later runs.
std::pair<uint, uint> rigUser()
{
    // useradd fails when the user exists from an earlier run. Its result is ignored, and the id
    // calls below decide whether there is a user.
    QProcess::execute("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", swayUser});
    QProcess id;
    id.start("id", {"-u", swayUser});
    id.waitForFinished(5000);
    const uint uid = id.readAllStandardOutput().trimmed().toUInt();
    id.start("id", {"-g", swayUser});
    id.waitForFinished(5000);
    const uint gid = id.readAllStandardOutput().trimmed().toUInt();
    // toUInt gives 0 when id printed no number. 0 is also root's id, which sway refuses, so both
    // cases end here.
    if (!uid)
        throw std::runtime_error("cannot make the user sway runs as");
    return {uid, gid};
}

void setVariables(const QStringList& variables)
{
    for (const QString& variable : variables) {
        // Only the first equals sign separates name and value, so
        // DBUS_SESSION_BUS_ADDRESS=unix:path=/x/bus keeps unix:path=/x/bus as its value.
        const qsizetype equals = variable.indexOf('=');
        setenv(variable.left(equals).toLocal8Bit().constData(), variable.mid(equals + 1).toLocal8Bit().constData(), 1);
    }
}

} // namespace

QList<QRect> viewableProgramWindows()
{
    QProcess tree;
    tree.start("xwininfo", { "-root", "-children" });
    if (!tree.waitForFinished(10000))
        return {};
    static const QRegularExpression line(
        R"re(^\s+(0x[0-9a-f]+) .*\("quillmere" "[^"]*"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re",
        QRegularExpression::MultilineOption);
    QList<QRect> places;
    for (auto match = line.globalMatch(QString::fromLocal8Bit(tree.readAllStandardOutput())); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        QProcess state;
        state.start("xwininfo", { "-id", found.captured(1) });
        if (state.waitForFinished(10000) && state.readAllStandardOutput().contains("Map State: IsViewable"))
            places << QRect(found.captured(4).toInt(), found.captured(5).toInt(), found.captured(2).toInt(),
                found.captured(3).toInt());
    }
    return places;
}

WaylandTestClient::WaylandTestClient(std::unique_ptr<ChildProcess> process, QString logFile)
    : m_process(std::move(process))
    , m_logFile(std::move(logFile))
{
}

WaylandTestClient::WaylandTestClient(WaylandTestClient&&) noexcept = default;
WaylandTestClient& WaylandTestClient::operator=(WaylandTestClient&&) noexcept = default;
WaylandTestClient::~WaylandTestClient() = default;

QStringList WaylandTestClient::lines() const
{
    // The log is read afresh on each call, so a caller that polls sees lines written since the
    // last one.
    return readAll(m_logFile).split('\n', Qt::SkipEmptyParts);
}

bool WaylandTestClient::ready() const
{
    const QStringList all = lines();
    return !all.isEmpty() && all.first().startsWith("ready ");
}

QStringList WaylandTestClient::presses() const
{
    return lines().filter(QRegularExpression(QStringLiteral("^press ")));
}

void WaylandTestClient::setColor(const QColor& color)
{
    const QString path = m_logFile + QStringLiteral(".color");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(color.name().toLatin1()) < 0 || !file.commit())
        throw std::runtime_error("the Wayland test client's colour could not be written");
    // The client may run as another user (sway's).
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther);
}

bool WaylandTestClient::painted(const QColor& color) const
{
    return lines().contains(QStringLiteral("painted ") + color.name());
}

WaylandRig::WaylandRig(QSize monitor)
    : m_monitor(monitor)
{
}

WaylandRig::~WaylandRig() = default;

QString WaylandRig::logOf(const QString& name) const
{
    return m_folder.filePath(name + ".log");
}

QString WaylandRig::logText(const QString& name) const
{
    return readAll(logOf(name));
}

void WaylandRig::startBus(const QStringList& environment)
{
    const QString socket = m_folder.filePath("bus");
    m_busAddress = "unix:path=" + socket;
    // The env program sets the given variables for the daemon alone. Services that the bus starts
    // on demand inherit them, which is how they learn of the session's display.
    QStringList command{"env"};
    command << environment << "dbus-daemon" << "--session" << "--nofork" << "--address=" + m_busAddress;
    m_bus = std::make_unique<ChildProcess>(command, logOf("dbus"));
    // The wait also ends when the daemon dies, so a failed start does not cost the full 10
    // seconds. The second check tells the two outcomes apart.
    if (!X11Session::waitFor([&] { return QFileInfo::exists(socket) || !m_bus->running(); }, 10000) ||
        !m_bus->running())
        throw std::runtime_error(("the D-Bus session did not start: " + readAll(logOf("dbus"))).toStdString());
}

QStringList WaylandRig::sessionEnvironment() const
{
    QStringList variables{"WAYLAND_DISPLAY=" + m_waylandDisplay, QStringLiteral("XDG_SESSION_TYPE=wayland"),
                          "DISPLAY=" + m_x11Display, "DBUS_SESSION_BUS_ADDRESS=" + m_busAddress};
    // Left out when empty, as in the sway session, where root gets in through an xhost rule and
    // needs no authority file.
    if (!m_xauthority.isEmpty())
        variables << "XAUTHORITY=" + m_xauthority;
    return variables + m_desktopEnvironment;
}

void WaylandRig::exportEnvironment() const
{
    // setVariables() only adds or replaces, so an authority file inherited from the caller's
    // environment has to be removed separately.
    if (m_xauthority.isEmpty())
        unsetenv("XAUTHORITY");
    setVariables(sessionEnvironment());
}

WaylandTestClient WaylandRig::startNativeClient(const QColor& color)
{
    // Each client gets a number of its own, starting at 1, so that several clients write to
    // separate files. The .events file is passed to the client for its events, while the .log file
    // goes to its ChildProcess.
    const int number = ++m_clientCount;
    const QString log = m_folder.filePath(QStringLiteral("wayland-client-%1.events").arg(number));
    auto process = std::make_unique<ChildProcess>(
        QStringList{"env", "WAYLAND_DISPLAY=" + m_waylandDisplay, "QT_QPA_PLATFORM=wayland",
                    QStringLiteral(QUILLMERE_WAYLAND_TEST_CLIENT), log, color.name()},
        logOf(QStringLiteral("wayland-client-%1").arg(number)));
    // The client owns the process from here on, so the throw below also releases it.
    WaylandTestClient client(std::move(process), log);
    if (!X11Session::waitFor([&] { return client.ready(); }, 20000))
        throw std::runtime_error(
            ("the Wayland test client did not show: " + readAll(logOf(QStringLiteral("wayland-client-%1").arg(number))))
                .toStdString());
    return client;
}

QString MutterSession::unavailableReason(Desktop desktop)
{
    const QString blocker = mutterBlocker(desktop);
    return blocker.isEmpty() ? lastMutterFailure : blocker;
}

MutterSession::MutterSession(QSize monitor, Desktop desktop)
    : WaylandRig(monitor)
    , m_desktop(desktop)
{
    if (const QString reason = mutterBlocker(desktop); !reason.isEmpty())
        throw std::runtime_error(reason.toStdString());
    m_waylandDisplay = QStringLiteral("quillmere-%1").arg(getpid());
    if (desktop == Desktop::gnomeShell) {
        startSystemBus();
        // The portal picks its GNOME backend by the desktop's name; the services the bus starts
        // show their dialogs on this display.
        m_desktopEnvironment = { QStringLiteral("XDG_CURRENT_DESKTOP=GNOME") };
        startBus({ "WAYLAND_DISPLAY=" + m_waylandDisplay, QStringLiteral("XDG_CURRENT_DESKTOP=GNOME"),
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_folder.filePath("system-bus") });
    } else {
        startBus({});
    }
    startCompositor();
    if (desktop == Desktop::gnomeShell)
        startPortals();
    currentMutter = this;
}

void MutterSession::startSystemBus()
{
    const QString socket = m_folder.filePath("system-bus");
    QFile config(m_folder.filePath("system-bus.conf"));
    if (!config.open(QIODevice::WriteOnly)
        || config.write(QByteArray(systemBusConfig).replace("@SOCKET@", socket.toLocal8Bit())) <= 0)
        throw std::runtime_error("cannot write the system bus configuration");
    config.close();
    m_systemBus = std::make_unique<ChildProcess>(
        QStringList { "dbus-daemon", "--nofork", "--config-file=" + config.fileName() }, logOf("system-bus"));
    if (!X11Session::waitFor([&] { return QFileInfo::exists(socket) || !m_systemBus->running(); }, 10000)
        || !m_systemBus->running())
        throw std::runtime_error(
            ("the private system bus did not start: " + readAll(logOf("system-bus"))).toStdString());
}

// PipeWire and WirePlumber, which the ScreenCast portal needs; the portal itself and its GNOME
// backend start on the bus when first asked. The screenshot permission for programs outside a
// sandbox (application id "") is set as the portal sets it after the user allowed it once.
void MutterSession::startPortals()
{
    const QStringList environment { "env", "DBUS_SESSION_BUS_ADDRESS=" + m_busAddress };
    m_pipewire = std::make_unique<ChildProcess>(environment + QStringList { "pipewire" }, logOf("pipewire"));
    m_wireplumber = std::make_unique<ChildProcess>(environment + QStringList { "wireplumber" }, logOf("wireplumber"));
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("quillmere-gnome-rig"));
    // gnome-shell starts in the overview, as after a login; the user leaves it.
    const auto overviewCall = [&](const QString& method, const QList<QVariant>& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
            QStringLiteral("/org/gnome/Shell"), QStringLiteral("org.freedesktop.DBus.Properties"), method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, 10000);
    };
    const bool leftOverview = X11Session::waitFor(
        [&] {
            overviewCall(QStringLiteral("Set"),
                { QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive"),
                    QVariant::fromValue(QDBusVariant(false)) });
            const QDBusMessage active = overviewCall(
                QStringLiteral("Get"), { QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive") });
            return active.type() == QDBusMessage::ReplyMessage && !active.arguments().isEmpty()
                && !active.arguments().first().value<QDBusVariant>().variant().toBool();
        },
        20000);
    if (!leftOverview)
        throw std::runtime_error("gnome-shell stays in its overview");
    QDBusMessage allow = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
        QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("SetPermission"));
    allow.setArguments({ QStringLiteral("screenshot"), true, QStringLiteral("screenshot"), QString(),
        QStringList { QStringLiteral("yes") } });
    const QDBusMessage reply = bus.call(allow, QDBus::Block, 20000);
    QDBusConnection::disconnectFromBus(QStringLiteral("quillmere-gnome-rig"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error(("the portal's permission store: " + reply.errorMessage()).toStdString());
}

MutterSession::~MutterSession()
{
    if (currentMutter == this)
        currentMutter = nullptr;
    m_wireplumber.reset();
    m_pipewire.reset();
    // The RemoteDesktop session ends with mutter; the portals end with the bus.
    m_compositor.reset();
    m_bus.reset();
    m_systemBus.reset();
}

MutterSession* MutterSession::current()
{
    return currentMutter;
}

std::unique_ptr<MutterSession> MutterSession::startForTests()
{
    return startKeepingFailure<MutterSession>(lastMutterFailure);
}

std::unique_ptr<MutterSession> MutterSession::startGnomeShellForTests()
{
    try {
        return std::make_unique<MutterSession>(QSize(1280, 720), Desktop::gnomeShell);
    } catch (const std::exception& error) {
        lastMutterFailure = QString::fromLocal8Bit(error.what());
        return nullptr;
    }
}

void MutterSession::startCompositor()
{
    ensureX11SocketFolder();
    const QString log = logOf("mutter");
    QStringList command { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS=" + m_busAddress };
    if (m_desktop == Desktop::gnomeShell)
        command << "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_folder.filePath("system-bus")
                << QStringLiteral("XDG_CURRENT_DESKTOP=GNOME") << QStringLiteral("gnome-shell");
    else
        command << QStringLiteral("mutter");
    command << "--headless"
            << "--wayland"
            << "--virtual-monitor" << QStringLiteral("%1x%2").arg(m_monitor.width()).arg(m_monitor.height())
            << "--wayland-display" << m_waylandDisplay;
    m_compositor = std::make_unique<ChildProcess>(command, log);
    const QRegularExpression publicDisplay(QStringLiteral("Using public X11 display (:\\d+)"));
    const bool announced = X11Session::waitFor(
        [&] {
            const QRegularExpressionMatch match = publicDisplay.match(readAll(log));
            if (match.hasMatch())
                m_x11Display = match.captured(1);
            return match.hasMatch() || !m_compositor->running();
        },
        30000);
    const QString socket = QDir(runtimeDir()).filePath(m_waylandDisplay);
    const auto fail = [&](const char* what) {
        throw std::runtime_error((QString::fromLatin1(what) + ":\n" + readAll(log).right(3000)).toStdString());
    };
    if (!announced || !m_compositor->running() || m_x11Display.isEmpty())
        fail("mutter did not start with XWayland");
    if (!X11Session::waitFor([&] { return QFileInfo::exists(socket); }, 10000))
        fail("mutter's Wayland socket did not appear");
    const QFileInfoList auth
        = QDir(runtimeDir()).entryInfoList({".mutter-Xwaylandauth.*"}, QDir::Files | QDir::Hidden, QDir::Time);
    if (auth.isEmpty())
        fail("mutter wrote no XWayland auth file");
    m_xauthority = auth.first().absoluteFilePath();
    setenv("XAUTHORITY", m_xauthority.toLocal8Bit().constData(), 1);
    if (!X11Session::waitFor([&] { return x11Reachable(m_x11Display); }, 20000))
        fail("XWayland does not answer");
}

void MutterSession::callSession(const char* method, const QList<QVariant>& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(remoteDesktopService), m_remoteSession,
                                                       QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                                                       QString::fromLatin1(method));
    call.setArguments(arguments);
    // Looks up the connection registered by startRemoteDesktop(), which must have run before. The
    // call blocks for up to 10 seconds, and an error reply, a timeout included, becomes an
    // exception.
    const QDBusMessage reply = QDBusConnection(QString::fromLatin1(busName)).call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw std::runtime_error(("RemoteDesktop " + QString::fromLatin1(method) + ": " + reply.errorMessage())
                                     .toStdString());
}

// The session lives as long as the bus connection that made it; the pointer starts in the
// top left corner, pushed there from wherever it was.
void MutterSession::startRemoteDesktop()
{
    if (!m_remoteSession.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QString::fromLatin1(busName));
    if (!bus.isConnected())
        throw std::runtime_error("cannot connect to the rig's D-Bus session");
    QDBusMessage create = QDBusMessage::createMethodCall(QString::fromLatin1(remoteDesktopService),
                                                         QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                                         QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                                         QStringLiteral("CreateSession"));
    QDBusMessage reply;
    // mutter takes its bus name a moment after XWayland is up.
    X11Session::waitFor(
        [&] {
            reply = bus.call(create, QDBus::Block, 10000);
            return reply.type() == QDBusMessage::ReplyMessage;
        },
        20000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw std::runtime_error(("RemoteDesktop CreateSession: " + reply.errorMessage()).toStdString());
    m_remoteSession = reply.arguments().first().value<QDBusObjectPath>().path();
    callSession("Start", {});
    // One axis at a time: a motion past a corner stops where it first meets an edge. The bottom
    // left corner, away from the top left one first (where the pointer starts), as gnome-shell
    // opens its overview when the pointer pushes into that one.
    callSession("NotifyPointerMotionRelative", {m_monitor.width() / 2.0, m_monitor.height() / 2.0});
    QTest::qWait(settleMs);
    callSession("NotifyPointerMotionRelative", {-4.0 * m_monitor.width(), 0.0});
    QTest::qWait(settleMs);
    callSession("NotifyPointerMotionRelative", {0.0, 4.0 * m_monitor.height()});
    QTest::qWait(settleMs);
    m_pointer = {0, m_monitor.height() - 1};
}

// mutter picks the surface under a moved pointer on its next frame: a button sent at once would
// still go to the surface it left, so each move gives it a few frames.
void MutterSession::moveMouse(QPoint to)
{
    startRemoteDesktop();
    // From (100, 50) to (130, 40) the motion is (30, -10). The target must lie on the monitor: the
    // pointer stops at an edge, and m_pointer would then no longer match it.
    const QPoint by = to - m_pointer;
    callSession("NotifyPointerMotionRelative", {double(by.x()), double(by.y())});
    m_pointer = to;
    QTest::qWait(settleMs);
}

void MutterSession::pressButton(int button)
{
    startRemoteDesktop();
    // The type held by each QVariant decides the D-Bus signature of the call, hence the cast from
    // quint32 to int.
    callSession("NotifyPointerButton", {int(evdevButton(button)), true});
}

void MutterSession::releaseButton(int button)
{
    startRemoteDesktop();
    callSession("NotifyPointerButton", {int(evdevButton(button)), false});
}

void MutterSession::click(QPoint at, int button)
{
    moveMouse(at);
    pressButton(button);
    releaseButton(button);
}

void MutterSession::drag(QPoint from, QPoint to, int steps)
{
    moveMouse(from);
    pressButton();
    // Multiplying before dividing keeps rounding errors from adding up, and the last step lands
    // exactly on the target. A 10 pixel drag in 3 steps moves to 3, 7 and 10.
    for (int step = 1; step <= steps; ++step)
        moveMouse(from + (to - from) * step / steps);
    releaseButton();
}

QString SwaySession::unavailableReason()
{
    const QString blocker = swayBlocker();
    return blocker.isEmpty() ? lastSwayFailure : blocker;
}

SwaySession::SwaySession(QSize output)
    : WaylandRig(output)
{
    if (const QString reason = swayBlocker(); !reason.isEmpty())
        throw std::runtime_error(reason.toStdString());
    // Test runs of other worktrees may start this rig at the same time.
    m_lock = open("/tmp/quillmere-sway-rig.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (m_lock < 0 || flock(m_lock, LOCK_EX) != 0)
        throw std::runtime_error("cannot take the sway rig's lock");
    startCompositor();
    // The portal's wlroots backend reads the screen through sway's socket, and needs PipeWire;
    // WirePlumber links a recording's stream to the screen cast's node. The backend shares the
    // one output without asking, as its configuration says.
    m_desktopEnvironment = {QStringLiteral("XDG_CURRENT_DESKTOP=sway")};
    m_pipewire = std::make_unique<ChildProcess>(QStringList{"pipewire"}, logOf("pipewire"));
    m_wireplumber = std::make_unique<ChildProcess>(QStringList{"wireplumber"}, logOf("wireplumber"));
    const QString portalConfig = m_folder.filePath("xdg-desktop-portal-wlr.config");
    QFile config(portalConfig);
    if (!config.open(QIODevice::WriteOnly)
        || config.write("[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\n") <= 0)
        throw std::runtime_error("cannot write the wlroots portal's configuration");
    config.close();
    startBus({"WAYLAND_DISPLAY=" + m_waylandDisplay, QStringLiteral("XDG_CURRENT_DESKTOP=sway")});
    // Started here rather than by the bus, so that its configuration and its log are the rig's.
    m_portalBackend = std::make_unique<ChildProcess>(
        QStringList{"env", "DBUS_SESSION_BUS_ADDRESS=" + m_busAddress, "WAYLAND_DISPLAY=" + m_waylandDisplay,
                    QStringLiteral("XDG_CURRENT_DESKTOP=sway"), "/usr/libexec/xdg-desktop-portal-wlr", "-l", "INFO",
                    "-c", portalConfig},
        logOf("portal-wlr"));
    currentSway = this;
}

SwaySession::~SwaySession()
{
    if (currentSway == this)
        currentSway = nullptr;
    m_portalBackend.reset();
    m_bus.reset();
    m_wireplumber.reset();
    m_pipewire.reset();
    m_compositor.reset();
    if (m_lock >= 0)
        close(m_lock); // and with it the lock
}

SwaySession* SwaySession::current()
{
    return currentSway;
}

std::unique_ptr<SwaySession> SwaySession::startForTests()
{
    return startKeepingFailure<SwaySession>(lastSwayFailure);
}

void SwaySession::pointer(const QStringList& actions)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("WAYLAND_DISPLAY", m_waylandDisplay);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(QUILLMERE_WAYLAND_POINTER),
        QStringList { QString::number(m_monitor.width()), QString::number(m_monitor.height()) } + actions);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw std::runtime_error("the virtual pointer failed: " + tool.readAllStandardError().toStdString());
}

void SwaySession::moveMouse(QPoint to)
{
    pointer({ "move", QString::number(to.x()), QString::number(to.y()) });
}

void SwaySession::click(QPoint at, int button)
{
    pointer({ "move", QString::number(at.x()), QString::number(at.y()), "wait", "30", "press", QString::number(button),
        "wait", "30", "release", QString::number(button) });
}

void SwaySession::drag(QPoint from, QPoint to, int steps)
{
    QStringList actions { "move", QString::number(from.x()), QString::number(from.y()), "wait", "30", "press", "1" };
    for (int step = 1; step <= steps; ++step) {
        const QPoint at = from + (to - from) * step / steps;
        actions << "wait"
                << "10"
                << "move" << QString::number(at.x()) << QString::number(at.y());
    }
    actions << "wait"
            << "30"
            << "release"
            << "1";
    pointer(actions);
}

void SwaySession::dragAlong(const QList<QPoint>& path, int gapMs)
{
    if (path.isEmpty())
        return;
    QStringList actions { "move", QString::number(path.front().x()), QString::number(path.front().y()), "wait", "30",
        "press", "1" };
    for (const QPoint& at : path.mid(1))
        actions << "wait" << QString::number(gapMs) << "move" << QString::number(at.x()) << QString::number(at.y());
    actions << "wait" << "30" << "release" << "1";
    pointer(actions);
}

int SwaySession::compositorPid() const
{
    return m_compositor ? m_compositor->pid() : -1;
}

std::unique_ptr<ChildProcess> SwaySession::startInputMethod(const QStringList& actions, const QString& logFile)
{
    return std::make_unique<ChildProcess>(
        QStringList { "env", "WAYLAND_DISPLAY=" + m_waylandDisplay, QStringLiteral(QUILLMERE_WAYLAND_INPUT_METHOD) }
            + actions,
        logFile);
}

void SwaySession::pressKey(const QString& name)
{
    QProcess wtype;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("WAYLAND_DISPLAY", m_waylandDisplay);
    wtype.setProcessEnvironment(environment);
    // The rig has no keyboard until wtype makes one: clients must see it appear before the key.
    wtype.start("wtype", { "-s", "500", "-k", name });
    if (!wtype.waitForFinished(10000) || wtype.exitCode() != 0)
        throw std::runtime_error("wtype failed: " + wtype.readAllStandardError().toStdString());
}

QImage SwaySession::screenshot()
{
    const QString file = m_folder.filePath(QStringLiteral("grim.png"));
    QFile::remove(file);
    QProcess grim;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("WAYLAND_DISPLAY", m_waylandDisplay);
    grim.setProcessEnvironment(environment);
    grim.start("grim", { file });
    if (!grim.waitForFinished(10000) || grim.exitCode() != 0)
        return {};
    return QImage(file);
}

bool SwaySession::swaymsg(const QString& command)
{
    const QFileInfoList sockets
        = QDir(m_folder.filePath("sway-runtime")).entryInfoList({ "sway-ipc.*.sock" }, QDir::System);
    if (sockets.isEmpty())
        return false;
    QProcess message;
    message.start("swaymsg", { "-s", sockets.front().absoluteFilePath(), command });
    return message.waitForFinished(10000) && message.exitStatus() == QProcess::NormalExit && message.exitCode() == 0;
}

void SwaySession::startCompositor()
{
    const auto [uid, gid] = rigUser();
    // The rig's folder is root's: sway's user may pass through it into a runtime folder of its own.
    QFile::setPermissions(m_folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ExeGroup | QFileDevice::ExeOther);
    const QString runtime = m_folder.filePath("sway-runtime");
    QDir().mkpath(runtime);
    if (chown(runtime.toLocal8Bit().constData(), uid, gid) != 0)
        throw std::runtime_error("cannot give sway its runtime folder");
    // Set after the change of owner, which root may still do. The folder is then open to sway's
    // user alone, as a runtime folder has to be.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Serves as the start signal: it gets its content only after XWayland runs and root has been
    // let in.
    const QString displayFile = runtime + "/x11-display";
    const QString config = m_folder.filePath("sway.config");
    {
        // The enclosing block closes the file, and so flushes it, before sway is started to read
        // it.
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write sway's configuration");
        // The xhost rule admits local root without an authority file. Because of the && the
        // display name is written only when that succeeded, so a filled file means access is
        // granted.
        file.write(QStringLiteral("xwayland enable\n"
                                  "output HEADLESS-1 resolution %1x%2\n"
                                  "exec sh -c 'xhost +si:localuser:root && echo \"$DISPLAY\" > %3'\n")
                       .arg(m_monitor.width())
                       .arg(m_monitor.height())
                       .arg(displayFile)
                       .toUtf8());
    }
    // The file belongs to root, so sway's user reads it through the permission for others.
    QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const QString log = logOf("sway");
    // setpriv switches user and group before env clears the environment, so sway sees only the
    // variables listed here. The headless backend needs no screen, and the pixman renderer draws
    // in software without a GPU.
    m_compositor = std::make_unique<ChildProcess>(
        QStringList{"setpriv", QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                    "--clear-groups", "env", "-i", "PATH=/usr/bin:/bin", "HOME=" + runtime,
                    "XDG_RUNTIME_DIR=" + runtime, "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                    "WLR_RENDERER=pixman", "sway", "-c", config},
        log);
    const auto fail = [&](const char* what) {
        throw std::runtime_error((QString::fromLatin1(what) + ":\n" + readAll(log).right(3000)).toStdString());
    };
    const bool shown = X11Session::waitFor(
        [&] { return !readAll(displayFile).trimmed().isEmpty() || !m_compositor->running(); }, 30000);
    if (!shown || !m_compositor->running())
        fail("sway did not start with XWayland");
    m_x11Display = readAll(displayFile).trimmed();
    // Sockets are neither plain files nor folders to QDir, so they are listed only with
    // QDir::System.
    const QFileInfoList sockets = QDir(runtime).entryInfoList({"wayland-*"}, QDir::System);
    for (const QFileInfo& socket : sockets) {
        // Keeps wayland-1 and skips wayland-1.lock. The full path is stored because sway's runtime
        // folder is not the XDG_RUNTIME_DIR of this process, where a bare name would be looked up.
        if (!socket.fileName().endsWith(".lock"))
            m_waylandDisplay = socket.absoluteFilePath();
    }
    if (m_waylandDisplay.isEmpty())
        fail("sway's Wayland socket did not appear");
    // Root comes in through the xhost rule, so an authority file inherited for another display is
    // not wanted. m_xauthority stays empty for the same reason.
    unsetenv("XAUTHORITY");
    if (!X11Session::waitFor([&] { return x11Reachable(m_x11Display); }, 20000))
        fail("XWayland does not let root in");
}

QString KWinSession::unavailableReason()
{
    const QString blocker = kwinBlocker();
    return blocker.isEmpty() ? lastKWinFailure : blocker;
}

KWinSession::KWinSession(QSize output)
    : WaylandRig(output)
{
    if (const QString reason = kwinBlocker(); !reason.isEmpty())
        throw std::runtime_error(reason.toStdString());
    installEntries();
    m_desktopEnvironment = { QStringLiteral("XDG_CURRENT_DESKTOP=KDE"),
        "XDG_DATA_DIRS=" + m_folder.filePath("share") + ":/usr/local/share:/usr/share" };
    startBus(m_desktopEnvironment);
    startCompositor();
    currentKWin = this;
}

KWinSession::~KWinSession()
{
    if (currentKWin == this)
        currentKWin = nullptr;
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kwinBusName));
    m_compositor.reset();
    m_bus.reset();
}

KWinSession* KWinSession::current()
{
    return currentKWin;
}

std::unique_ptr<KWinSession> KWinSession::startForTests()
{
    return startKeepingFailure<KWinSession>(lastKWinFailure);
}

// What an installed program has: the repository's entry for the built program, which lists
// ScreenShot2, and entries for the rig's pointer and for this test binary.
void KWinSession::installEntries()
{
    const QString folder = m_folder.filePath("share/applications");
    QDir().mkpath(folder);
    QFile source(QStringLiteral(QUILLMERE_DESKTOP_ENTRY));
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the program's desktop entry");
    QByteArray entry = source.readAll();
    entry.replace("\nExec=quillmere %F\n", "\nExec=" + QByteArray(QUILLMERE_PROGRAM) + " %F\n");
    QFile installed(folder + "/" + QFileInfo(source).fileName());
    if (!installed.open(QIODevice::WriteOnly) || installed.write(entry) != entry.size())
        throw std::runtime_error("cannot install the program's desktop entry");
    writeEntry(folder + "/quillmere-rig-pointer.desktop", QStringLiteral(QUILLMERE_WAYLAND_POINTER),
        QStringLiteral("X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input"));
    writeEntry(folder + "/quillmere-rig-test.desktop", QFileInfo("/proc/self/exe").canonicalFilePath(),
        QStringLiteral("X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2"));
}

void KWinSession::startCompositor()
{
    ensureX11SocketFolder();
    // Debian's kwin_wayland carries a file capability (cap_sys_resource), which a root without
    // it in its bounding set may not execute: a copy has none.
    const QString kwin = m_folder.filePath("kwin_wayland");
    if (!QFile::copy(QStandardPaths::findExecutable("kwin_wayland"), kwin))
        throw std::runtime_error("cannot copy kwin_wayland");
    const QString runtime = m_folder.filePath("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // KWin starts the programs named after its options once XWayland is up, with its displays.
    const QString displayFile = m_folder.filePath("x11-display");
    const QString announce = m_folder.filePath("announce.sh");
    {
        QFile script(announce);
        if (!script.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the rig's start script");
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > %1.part && mv %1.part %1\n")
                .arg(displayFile)
                .toUtf8());
    }
    QFile::setPermissions(announce, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString socket = QStringLiteral("quillmere-kwin-%1").arg(getpid());
    const QString log = logOf("kwin");
    QStringList command { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
        "DBUS_SESSION_BUS_ADDRESS=" + m_busAddress, "XDG_RUNTIME_DIR=" + runtime };
    command << m_desktopEnvironment << kwin << "--virtual"
            << "--width" << QString::number(m_monitor.width()) << "--height" << QString::number(m_monitor.height())
            << "--socket" << socket << "--xwayland" << announce;
    m_compositor = std::make_unique<ChildProcess>(command, log);
    const auto fail = [&](const char* what) {
        throw std::runtime_error((QString::fromLatin1(what) + ":\n" + readAll(log).right(3000)).toStdString());
    };
    if (!X11Session::waitFor([&] { return QFileInfo::exists(displayFile) || !m_compositor->running(); }, 30000)
        || !m_compositor->running())
        fail("KWin did not start with XWayland");
    const QStringList displays = readAll(displayFile).split('\n');
    m_x11Display = displays.value(0);
    m_xauthority = displays.value(1);
    m_waylandDisplay = runtime + "/" + socket;
    if (m_x11Display.isEmpty() || !QFileInfo::exists(m_waylandDisplay))
        fail("KWin announced no displays");
    if (m_xauthority.isEmpty())
        unsetenv("XAUTHORITY");
    else
        setenv("XAUTHORITY", m_xauthority.toLocal8Bit().constData(), 1);
    if (!X11Session::waitFor([&] { return x11Reachable(m_x11Display); }, 20000))
        fail("XWayland does not answer");
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QString::fromLatin1(kwinBusName));
    const bool screenshots = X11Session::waitFor(
        [&] { return bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin.ScreenShot2")).value(); },
        20000);
    if (!screenshots)
        fail("KWin offers no ScreenShot2");
}

QDBusMessage KWinSession::call(const QDBusMessage& message)
{
    return QDBusConnection(QString::fromLatin1(kwinBusName)).call(message, QDBus::Block, 10000);
}

QImage KWinSession::screenshot()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    QByteArray pixels;
    // KWin may write before it answers: the pipe is read meanwhile.
    std::thread reader([&] {
        char block[65536];
        for (;;) {
            const ssize_t count = read(ends[0], block, sizeof block);
            if (count > 0)
                pixels.append(block, count);
            else if (count == 0 || errno != EINTR)
                break;
        }
    });
    QDBusMessage reply;
    {
        QDBusMessage capture = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"),
            QStringLiteral("/org/kde/KWin/ScreenShot2"), QStringLiteral("org.kde.KWin.ScreenShot2"),
            QStringLiteral("CaptureArea"));
        capture << 0 << 0 << uint(m_monitor.width()) << uint(m_monitor.height())
                << QVariantMap { { QStringLiteral("native-resolution"), true } }
                << QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
        close(ends[1]);
        reply = call(capture);
    }
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // No answer means KWin holds the pipe's other end: nothing more will come.
        reader.detach();
        qWarning("ScreenShot2: %s", qPrintable(reply.errorMessage()));
        return {};
    }
    reader.join();
    close(ends[0]);
    const QVariantMap layout = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = layout.value("width").toInt();
    const int height = layout.value("height").toInt();
    const int stride = layout.value("stride").toInt();
    const auto format = QImage::Format(layout.value("format").toInt());
    if (width <= 0 || height <= 0 || pixels.size() < qsizetype(stride) * height)
        return {};
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride, format)
        .convertToFormat(QImage::Format_RGB32);
}

void KWinSession::pointer(const QStringList& actions)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("WAYLAND_DISPLAY", m_waylandDisplay);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(QUILLMERE_WAYLAND_POINTER),
        QStringList { QString::number(m_monitor.width()), QString::number(m_monitor.height()) } + actions);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw std::runtime_error("KWin's fake input failed: " + tool.readAllStandardError().toStdString());
}

void KWinSession::moveMouse(QPoint to)
{
    pointer({ "move", QString::number(to.x()), QString::number(to.y()), "wait", "30" });
}

void KWinSession::click(QPoint at, int button)
{
    pointer({ "move", QString::number(at.x()), QString::number(at.y()), "wait", "50", "press", QString::number(button),
        "wait", "30", "release", QString::number(button), "wait", "30" });
}

void KWinSession::drag(QPoint from, QPoint to, int steps)
{
    QStringList actions { "move", QString::number(from.x()), QString::number(from.y()), "wait", "50", "press", "1" };
    for (int step = 1; step <= steps; ++step) {
        const QPoint at = from + (to - from) * step / steps;
        actions << "wait"
                << "10"
                << "move" << QString::number(at.x()) << QString::number(at.y());
    }
    actions << "wait"
            << "30"
            << "release"
            << "1"
            << "wait"
            << "30";
    pointer(actions);
}

void KWinSession::pressKeys(const QList<int>& codes)
{
    QStringList actions;
    for (int code : codes)
        actions << "keydown" << QString::number(code) << "wait"
                << "20";
    for (auto code = codes.crbegin(); code != codes.crend(); ++code)
        actions << "keyup" << QString::number(*code) << "wait"
                << "20";
    pointer(actions);
}
