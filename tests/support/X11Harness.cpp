// SPDX-License-Identifier: GPL-3.0-or-later
// The private X server of a test or the demonstration: the server, compositor and tray,
// displays, screenshots and artifacts, and the other application's window.

#include "support/X11Harness.h"
#include "support/XcbRootScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Not an owner. It holds the session constructed last; destroying that one resets it to null
// rather than to an older session that may still be alive.
X11Session* currentSession = nullptr;


// A file that is missing or unreadable gives an empty string, so callers can poll a log before its
// writer has created it.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// A short write counts as failure too.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A mode line the dummy driver accepts for any size: 60 Hz with small fixed blanking.
QStringList modeLine(const QString& name, QSize size)
{
    const int w = size.width(), h = size.height();
    // Pixel clock is total width times total height times 60. For 1280x720 the totals are 1440 and
    // 750, which gives 64.80 MHz; the last horizontal and vertical numbers below must stay equal
    // to these totals or the rate is no longer 60 Hz.
    const double clockMHz = double(w + 160) * double(h + 30) * 60.0 / 1e6;
    return {name, QString::number(clockMHz, 'f', 2),
            QString::number(w), QString::number(w + 48), QString::number(w + 80), QString::number(w + 160),
            QString::number(h), QString::number(h + 3), QString::number(h + 9), QString::number(h + 30),
            "-hsync", "+vsync"};
}

// The pen of X11Options::tabletPen: the server's inputtest driver, an absolute
// pointer with pressure that takes its events from the socket.
QByteArray tabletPenConfig(const QString& socket)
{
    return R"(Section "InputDevice"
    Identifier "Quillmere Test Pen"
    Driver "inputtest"
    Option "DeviceType" "PointerAbsolute"
    Option "PointerHasPressure" "true"
    Option "SocketPath" ")"
        + socket.toLocal8Bit() + R"("
EndSection
Section "ServerLayout"
    Identifier "layout"
    Screen "screen"
    InputDevice "Quillmere Test Pen" "SendCoreEvents"
EndSection
)";
}

// Device hotplug is off so that the machine's real keyboard and mouse cannot disturb a test. The
// sync ranges are wide so that modes from modeLine() pass: 1280x720 needs 45 kHz horizontally and
// 60 Hz vertically.
QByteArray xorgConfig(int depth)
{
    return QByteArray(R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
    Option "AllowMouseOpenFail" "true"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 512000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth )") + QByteArray::number(depth) + R"(
EndSection
)";
}

// A panel with nothing but the system tray, 32 pixels high along the bottom edge; tests that look
// at pixels there will see it.
QByteArray trayHostConfig()
{
    return R"(panel_items = S
panel_size = 100% 32
panel_position = bottom center horizontal
panel_layer = top
panel_background_id = 0
systray_padding = 4 0 4
systray_icon_size = 24
systray_background_id = 0
)";
}

} // namespace

// ---------------------------------------------------------------------------------------------

X11TestClient::X11TestClient(std::unique_ptr<ChildProcess> process, QString logFile)
    : m_process(std::move(process))
    , m_logFile(std::move(logFile))
{
}

X11TestClient::X11TestClient(X11TestClient&&) noexcept = default;
X11TestClient& X11TestClient::operator=(X11TestClient&&) noexcept = default;
X11TestClient::~X11TestClient() = default;

// The file is read afresh on each call, so results grow as the client writes, and two calls in a
// row may differ.
QStringList X11TestClient::lines() const
{
    return readAll(m_logFile).split('\n', Qt::SkipEmptyParts);
}

bool X11TestClient::ready() const
{
    const QStringList all = lines();
    return !all.isEmpty() && all.first().startsWith("ready ");
}

QStringList X11TestClient::events() const
{
    QStringList all = lines();
    if (!all.isEmpty() && all.first().startsWith("ready "))
        all.removeFirst();
    return all;
}

// The id is the second word of the first line, in decimal: "ready 4194305" gives 4194305. It is 0
// until the client has written that line.
quint32 X11TestClient::windowId() const
{
    const QStringList all = lines();
    return all.isEmpty() ? 0 : all.first().section(' ', 1, 1).toUInt();
}

void X11TestClient::stop()
{
    if (m_process)
        m_process->stop();
}

// ---------------------------------------------------------------------------------------------

X11Session::X11Session(const X11Options& options)
    : m_options(options)
    , m_folder(QDir::tempPath() + "/quillmere-x11-XXXXXX")
{
    if (!m_folder.isValid())
        throw std::runtime_error("cannot make a temporary folder for the X server");
    startServer();
    if (m_options.compositor)
        startCompositor();
    if (m_options.trayHost)
        startTrayHost();
    // Set last, so a constructor that throws never leaves current() pointing at a session that
    // does not exist.
    currentSession = this;
}

X11Session::~X11Session()
{
    if (currentSession == this)
        currentSession = nullptr;
    // Newest helper first, and all of them before the server, so they can still leave an X server
    // that is running.
    for (auto it = m_helpers.rbegin(); it != m_helpers.rend(); ++it)
        (*it)->stop();
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_server)
        m_server->stop(5000);
}

int X11Session::serverPid() const
{
    return m_server ? m_server->pid() : 0;
}

int X11Session::compositorPid() const
{
    return m_compositor ? m_compositor->pid() : 0; // env execs xcompmgr in its own place
}

X11Session* X11Session::current()
{
    return currentSession;
}

bool X11Session::showsPenInk(QPoint at) const
{
    const QColor pen(37, 99, 235);
    const QColor seen = screenshot({ at, QSize(1, 1) }).pixelColor(0, 0);
    // Green is not compared. Red must lie in 18 to 56 and blue in 216 to 254, which tolerates
    // slight blending yet rejects white, whose red is 255.
    return std::abs(seen.red() - pen.red()) < 20 && std::abs(seen.blue() - pen.blue()) < 20;
}

bool X11Session::drawUntilInked(QPoint at, int timeoutMs)
{
    return waitFor(
        [&] {
            // Ten steps across 300 pixels move 30 at a time, so the fifth lands exactly on the
            // tested point. Each failed attempt repeats the whole stroke, so several strokes may
            // reach the application before this returns.
            drag(at - QPoint(150, 0), at + QPoint(150, 0), 10);
            return waitFor([&] { return showsPenInk(at); }, 500);
        },
        timeoutMs);
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0.
// Events are processed between tests, so the condition may depend on widgets of this process;
// without an application object it simply sleeps.
bool X11Session::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

QString X11Session::logOf(const QString& name) const
{
    return m_folder.filePath(name + ".log");
}

void X11Session::startServer()
{
    const QString serverLog = logOf("server");
    QStringList arguments;
    if (m_options.server == X11Options::Server::xvfb) {
        const QString screen = QString("%1x%2x%3").arg(m_options.size.width()).arg(m_options.size.height())
                                   .arg(m_options.depth);
        arguments = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    } else {
        const QString config = m_folder.filePath("xorg.conf");
        const QString configDir = m_folder.filePath("xorg.conf.d"); // empty: no system snippets
        QDir().mkpath(configDir);
        QByteArray text = xorgConfig(m_options.depth);
        if (m_options.tabletPen)
            text += tabletPenConfig(m_folder.filePath("pen.socket"));
        if (!writeFile(config, text))
            throw std::runtime_error("cannot write the Xorg configuration");
        arguments = {"Xorg", "-displayfd", "3", "-config", config, "-configdir", configDir, "-noreset",
                     "-nolisten", "tcp", "-novtswitch", "-logfile", m_folder.filePath("Xorg.log")};
    }
    if (!m_options.composite)
        arguments << "-extension" << "Composite";
    m_server = std::make_unique<ChildProcess>(arguments, serverLog, true);
    m_displayNumber = m_server->readDisplayNumber(20000);
    if (m_displayNumber < 0) {
        m_server->stop();
        throw std::runtime_error(("the X server did not start:\n" + readAll(serverLog) +
                                  readAll(m_folder.filePath("Xorg.log")).right(3000)).toStdString());
    }
    m_connection = xcb_connect(display().toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        throw std::runtime_error("cannot connect to the X server " + display().toStdString());
    if (m_options.server == X11Options::Server::xorgDummy) {
        QString error;
        if (!setDisplay(0, m_options.size, &error))
            throw std::runtime_error(("cannot set the first display: " + error).toStdString());
    }
}

void X11Session::startCompositor()
{
    const QString command = QString("DISPLAY=%1").arg(display());
    m_helpers.push_back(std::make_unique<ChildProcess>(
        QStringList{"env", command, "xcompmgr"}, logOf("xcompmgr")));
    // m_helpers owns the process; this is only a second pointer to it, for compositorPid() and
    // stopCompositor().
    m_compositor = m_helpers.back().get();
    // A compositing manager owns this selection while it works, so ownership, not the mere
    // process, shows that it is ready.
    if (!waitFor([&] { return selectionOwner("_NET_WM_CM_S0") != 0; }, 10000))
        throw std::runtime_error(("xcompmgr did not start: " + readAll(logOf("xcompmgr"))).toStdString());
}

void X11Session::stopCompositor()
{
    if (!m_compositor)
        return;
    m_compositor->stop();
    // The stopped process object stays in m_helpers, where the destructor's second stop() does
    // nothing.
    m_compositor = nullptr;
    // The server clears the selection when the owner's connection closes, which may come slightly
    // after the process has ended. A timeout here is not reported.
    waitFor([&] { return selectionOwner("_NET_WM_CM_S0") == 0; }, 10000);
}

void X11Session::startTrayHost()
{
    // tint2 waits for a window manager to announce its workspaces; say there is one.
    setRootCardinal("_NET_NUMBER_OF_DESKTOPS", 1);
    setRootCardinal("_NET_CURRENT_DESKTOP", 0);
    const QString config = m_folder.filePath("tint2rc");
    if (!writeFile(config, trayHostConfig()))
        throw std::runtime_error("cannot write the tint2 configuration");
    m_helpers.push_back(std::make_unique<ChildProcess>(
        QStringList{"env", QString("DISPLAY=%1").arg(display()), "tint2", "-c", config}, logOf("tint2")));
    if (!waitFor([&] { return selectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }, 10000))
        throw std::runtime_error(("tint2 did not start: " + readAll(logOf("tint2"))).toStdString());
}

// Creates the atom if the server does not know it yet; 0 means that the request failed.
quint32 X11Session::atom(const char* name) const
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr);
    const quint32 value = reply ? reply->atom : 0;
    free(reply);
    return value;
}

void X11Session::setRootCardinal(const char* name, quint32 value)
{
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, rootScreen(m_connection)->root, atom(name),
                        XCB_ATOM_CARDINAL, 32, 1, &value);
    // Makes sure the server has the property before a helper on another connection looks for it.
    sync();
}

QString X11Session::display() const
{
    return QString(":%1").arg(m_displayNumber);
}

// Qt reads these when the application object is constructed, so a later call affects child
// processes but not a running QApplication.
void X11Session::exportEnvironment() const
{
    setenv("DISPLAY", display().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

bool X11Session::runClient(const QStringList& arguments, QString* output)
{
    static int runs = 0;
    const QString log = logOf(QString("run-%1").arg(++runs));
    // The local object also cleans up: if the program outlasts the 15 seconds, its destructor
    // stops it and the run counts as failed.
    ChildProcess process(QStringList{"env", QString("DISPLAY=%1").arg(display())} + arguments, log);
    const int status = process.wait(15000);
    if (output)
        *output = readAll(log);
    return status == 0;
}

// Defines the mode, attaches it to the output and switches to it; only the last of the three
// xrandr runs decides the result. For index 1 and 800x600 that is "--output DUMMY1 --mode
// qm800x600 --right-of DUMMY0", so display 0 must already be on.
bool X11Session::setDisplay(int index, QSize size, QString* error)
{
    if (m_options.server != X11Options::Server::xorgDummy) {
        if (error)
            *error = "only the Xorg dummy server has several displays";
        return false;
    }
    const QString name = QString("qm%1x%2").arg(size.width()).arg(size.height());
    const QString output = QString("DUMMY%1").arg(index);
    runClient(QStringList{"xrandr", "--newmode"} + modeLine(name, size)); // fails harmlessly when known
    runClient({"xrandr", "--addmode", output, name});
    QStringList arguments{"xrandr", "--output", output, "--mode", name};
    arguments += index == 0 ? QStringList{"--pos", "0x0", "--primary"}
                            : QStringList{"--right-of", QString("DUMMY%1").arg(index - 1)};
    QString text;
    const bool ok = runClient(arguments, &text);
    if (!ok && error)
        *error = text;
    sync();
    return ok;
}

bool X11Session::plugSecondDisplay(QSize size, QString* error)
{
    return setDisplay(1, size, error);
}

bool X11Session::unplugDisplay(int index, QString* error)
{
    QString text;
    const bool ok = runClient({"xrandr", "--output", QString("DUMMY%1").arg(index), "--off"}, &text);
    if (!ok && error)
        *error = text;
    sync();
    return ok;
}

TabletPen* X11Session::tabletPen()
{
    if (!m_tabletPen && m_options.tabletPen) {
        const xcb_window_t root = rootScreen(m_connection)->root;
        xcb_get_geometry_reply_t* geometry
            = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, root), nullptr);
        if (!geometry)
            return nullptr;
        const QSize size(geometry->width, geometry->height);
        free(geometry);
        m_tabletPen = TabletPen::connect(m_folder.filePath("pen.socket"), size);
    }
    return m_tabletPen.get();
}

QImage X11Session::screenshot(const QRect& area) const
{
    const xcb_window_t root = rootScreen(m_connection)->root;
    QRect wanted = area;
    // An empty area means the whole root window. Its size is asked from the server because
    // displays may have been added or removed since the start.
    if (wanted.isEmpty()) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, root), nullptr);
        if (!geometry)
            return {};
        wanted = QRect(0, 0, geometry->width, geometry->height);
        free(geometry);
    }
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(wanted.x()), qint16(wanted.y()),
                      quint16(wanted.width()), quint16(wanted.height()), ~0u),
        nullptr);
    // The server refuses an area that reaches outside the screen, and the caller then gets a null
    // image.
    if (!reply)
        return {};
    const bool sixteen = reply->depth == 16;
    QImage image(wanted.size(), sixteen ? QImage::Format_RGB16 : QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(reply);
    // Rows are padded, so the stride comes from the data length rather than the width, and each
    // row is copied separately up to the shorter of the two strides. Three 16-bit pixels take 6
    // bytes but fill 8.
    const int sourceLine = xcb_get_image_data_length(reply) / wanted.height();
    const int copied = std::min<int>(sourceLine, int(image.bytesPerLine()));
    for (int y = 0; y < wanted.height(); ++y)
        std::memcpy(image.scanLine(y), data + y * sourceLine, size_t(copied));
    free(reply);
    return image;
}

QString X11Session::artifactsFolder()
{
    const QByteArray configured = qgetenv("QUILLMERE_ARTIFACTS");
    const QString folder = configured.isEmpty() ? QStringLiteral(QUILLMERE_BUILD_DIR "/test-artifacts")
                                                : QString::fromLocal8Bit(configured);
    QDir().mkpath(folder);
    return folder;
}

QString X11Session::saveArtifact(const QImage& image, const QString& name) const
{
    const QString path = QDir(artifactsFolder()).filePath(name + ".png");
    // An empty result means that the image could not be saved.
    return image.save(path, "PNG") ? path : QString();
}

// The returned object owns the client process, so its window disappears when that object is
// destroyed; keep it for as long as the window is needed.
X11TestClient X11Session::startClient(const QRect& geometry, const QColor& color, bool takeFocus)
{
    const int number = ++m_clientCount;
    // Events go to their own file, apart from the process output, so that a warning printed by the
    // client cannot be taken for an event.
    const QString log = m_folder.filePath(QString("client-%1.events").arg(number));
    QStringList arguments{"env", QString("DISPLAY=%1").arg(display()), QStringLiteral(QUILLMERE_X11_TEST_CLIENT),
                          "--geometry",
                          QString("%1x%2+%3+%4").arg(geometry.width()).arg(geometry.height())
                              .arg(geometry.x()).arg(geometry.y()),
                          "--color", color.name(), "--log", log};
    if (takeFocus)
        arguments << "--focus";
    X11TestClient client(std::make_unique<ChildProcess>(arguments, logOf(QString("client-%1").arg(number))),
                         log);
    if (!waitFor([&] { return client.ready(); }, 10000))
        throw std::runtime_error(("the test client did not start: " +
                                  readAll(logOf(QString("client-%1").arg(number)))).toStdString());
    // The window is mapped; one round trip more so that it is drawn before anyone looks.
    sync();
    return client;
}

// Children of the root from bottom to top, so the last one is uppermost. Unmapped windows are
// included, and a failed query gives an empty list.
std::vector<quint32> X11Session::stackingOrder() const
{
    std::vector<quint32> order;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(
        m_connection, xcb_query_tree(m_connection, rootScreen(m_connection)->root), nullptr);
    if (!tree)
        return order;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    order.assign(children, children + xcb_query_tree_children_length(tree));
    free(tree);
    return order;
}

std::optional<QRect> X11Session::shownAtLevel(int level)
{
    for (const quint32 window : stackingOrder()) {
        const QString id = QString::number(window);
        QString property;
        QString info;
        if (!runClient({ "xprop", "-id", id, "_QUILLMERE_WINDOW_LEVEL" }, &property)
            || !property.trimmed().endsWith("= " + QString::number(level))
            || !runClient({ "xwininfo", "-id", id }, &info) || !info.contains("Map State: IsViewable"))
            continue;
        const auto value = [&](const char* name) {
            return QRegularExpression(QString("%1:\\s+(-?\\d+)").arg(name)).match(info).captured(1).toInt();
        };
        return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
    }
    return std::nullopt;
}

// Returns 0 both when nobody owns the selection and when a request fails, so a wait for a helper
// to leave would also end on a broken connection.
quint32 X11Session::selectionOwner(const char* name) const
{
    const quint32 selection = atom(name);
    if (!selection)
        return 0;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
    const quint32 window = owner ? owner->owner : 0;
    free(owner);
    return window;
}
