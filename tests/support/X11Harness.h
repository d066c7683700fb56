// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private X server for tests and scripted demonstrations.
//
// Usage (a test binary declared with `quillmere_test(... X11 [XORG] [COMPOSITOR] [TRAY] [NOCOMPOSITE] [TABLET])`
// already has one running before its QApplication exists; reach it with X11Session::current()):
//
//     X11Session& x = *X11Session::current();
//     X11TestClient other = x.startClient({100, 100, 300, 200}, Qt::red);   // "another application"
//     x.click(150, 150);                                                       // XTest, button 1
//     ASSERT_TRUE(X11Session::waitFor([&] { return other.events().contains("ButtonPress 1 50 50"); }));
//     x.saveArtifact(x.screenshot(), "after-click");                           // PNG in the artifacts folder
//
// In a program of its own (a demonstration), make the session before the QApplication:
//
//     X11Session x({.server = X11Options::Server::xorgDummy, .compositor = true});
//     x.exportEnvironment();          // DISPLAY and QT_QPA_PLATFORM=xcb
//     QApplication app(argc, argv);
//     x.plugSecondDisplay({1920, 1080});
//
// Everything it starts (the server, xcompmgr, tint2, test clients) stops when the session is
// destroyed, and also dies with this process if it crashes. Coordinates here are X's own:
// root-window pixels, origin top left, y down. Screenshots and input use them directly.
// Artifacts go to $QUILLMERE_ARTIFACTS, else <build>/test-artifacts.

#include <QImage>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/TabletPen.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

struct X11Options {
    enum class Server { xvfb, xorgDummy };
    Server server = Server::xvfb;
    // The first display (Xvfb's only screen; Xorg's DUMMY0 at the origin).
    QSize size{1440, 900};
    int depth = 24;
    // xcompmgr, so that translucent windows are composited.
    bool compositor = false;
    // The Composite extension; false starts the server with "-extension Composite",
    // as on a server that has none.
    bool composite = true;
    // tint2 with a panel that shows only a system tray (an XEmbed tray host).
    bool trayHost = false;
    // Xorg only: a tablet pen with a pressure axis, driven through tabletPen().
    bool tabletPen = false;
};

// A child process started with fork/exec; it is sent SIGTERM when this process dies.
class ChildProcess {
public:
    // Output goes to `logFile`. `displayFd`, when wanted, receives the write end of a pipe as
    // file descriptor 3 of the child, and the read end is returned by readDisplayNumber().
    ChildProcess(const QStringList& arguments, const QString& logFile, bool displayFd = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] bool running();
    // Reads the display number the server writes on -displayfd; -1 on timeout or exit.
    [[nodiscard]] int readDisplayNumber(int timeoutMs);
    // SIGTERM, then SIGKILL after `graceMs`; waits for the process.
    void stop(int graceMs = 3000);
    // Waits for the process to end; its exit status, or -1 on timeout or a signal.
    int wait(int timeoutMs);
    [[nodiscard]] int pid() const { return m_pid; }

private:
    int m_pid = -1;
    int m_displayPipe = -1;
};

// A plain xcb window of another program (tests/support/x11-test-client) that logs every
// ButtonPress, ButtonRelease, KeyPress and KeyRelease it receives, one line each:
// "ButtonPress <button> <x> <y>" (window coordinates), "KeyPress <keycode> <state>".
class X11TestClient {
public:
    X11TestClient(std::unique_ptr<ChildProcess> process, QString logFile);
    X11TestClient(X11TestClient&&) noexcept;
    X11TestClient& operator=(X11TestClient&&) noexcept;
    ~X11TestClient();

    // The logged lines after "ready" (which is written once the window is mapped).
    [[nodiscard]] QStringList events() const;
    [[nodiscard]] bool ready() const;
    // The client's X window id, once ready.
    [[nodiscard]] quint32 windowId() const;
    void stop();

private:
    [[nodiscard]] QStringList lines() const;
    std::unique_ptr<ChildProcess> m_process;
    QString m_logFile;
};

class X11Session {
public:
    // Starts the server and the helpers asked for; throws std::runtime_error with the
    // server's log when it cannot.
    explicit X11Session(const X11Options& options = {});
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // The session made last and still alive, or nullptr.
    static X11Session* current();
    // Processes Qt events (when there is an application) until `done` or the timeout.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);

    [[nodiscard]] QString display() const;   // ":93"
    [[nodiscard]] const X11Options& options() const { return m_options; }
    // Sets DISPLAY and QT_QPA_PLATFORM=xcb for this process and its children.
    void exportEnvironment() const;
    // The harness's own connection (not Qt's).
    [[nodiscard]] xcb_connection_t* connection() const { return m_connection; }
    // Process ids of the server and of xcompmgr (0 without one), for benchmarks
    // that count their CPU time.
    [[nodiscard]] int serverPid() const;
    [[nodiscard]] int compositorPid() const;

    // Xorg-dummy only: sets output DUMMY<index> to `size`, right of DUMMY<index-1>
    // (index 0 sits at the origin). Returns false with the reason in `error`.
    bool setDisplay(int index, QSize size, QString* error = nullptr);
    bool plugSecondDisplay(QSize size = {1920, 1080}, QString* error = nullptr);
    bool unplugDisplay(int index, QString* error = nullptr);
    // Runs xrandr (or another X client) against this display; output in `output`.
    bool runClient(const QStringList& arguments, QString* output = nullptr);

    // XTest input. Every call waits until the server has handled it.
    void moveMouse(int x, int y);
    void pressButton(int button = 1);
    void releaseButton(int button = 1);
    void click(int x, int y, int button = 1);
    // Presses `button` at `from`, moves to `to` in `steps` even steps (letting Qt handle
    // events for `stepDelayMs` after each) and releases it there.
    void drag(QPoint from, QPoint to, int steps = 20, int stepDelayMs = 0, int button = 1);
    void pressKey(int keycode);
    void releaseKey(int keycode);
    void tapKey(int keycode);
    // The key code that produces `keysym` (in its first or shifted column), or 0.
    [[nodiscard]] int keycodeOf(quint32 keysym) const;
    // Types printable ASCII text, pressing Shift where the character needs it.
    void type(const QString& text);
    [[nodiscard]] QPoint pointer() const;
    // The default pen's blue is on the screen at `at`.
    [[nodiscard]] bool showsPenInk(QPoint at) const;
    // Drags a horizontal pen stroke through `at` again and again until its ink shows there
    // (writing starts in another process a moment after it was asked for); false after
    // `timeoutMs`.
    bool drawUntilInked(QPoint at, int timeoutMs);

    // The tablet pen (X11Options::tabletPen), connected on first use; nullptr
    // without one.
    [[nodiscard]] TabletPen* tabletPen();

    // The root window's content (or a rectangle of it) as an RGB32 image.
    [[nodiscard]] QImage screenshot(const QRect& area = {}) const;
    // Saves `image` as <artifacts>/<name>.png and returns the path (empty on failure).
    QString saveArtifact(const QImage& image, const QString& name) const;
    [[nodiscard]] static QString artifactsFolder();

    // Starts "another application" with a window of `color` at `geometry`, and waits until it
    // is mapped. `takeFocus` gives it the keyboard focus.
    X11TestClient startClient(const QRect& geometry, const QColor& color, bool takeFocus = false);

    // Top-level windows of the root in stacking order, bottom first.
    [[nodiscard]] std::vector<quint32> stackingOrder() const;
    // The frame of a mapped window of the program at `level` (its _QUILLMERE_WINDOW_LEVEL), if one is shown.
    [[nodiscard]] std::optional<QRect> shownAtLevel(int level);
    // The window owning an X selection such as "_NET_WM_CM_S0", or 0.
    [[nodiscard]] quint32 selectionOwner(const char* name) const;
    // Starts xcompmgr (also while a test runs) and waits until it owns its selection.
    void startCompositor();
    // Stops the xcompmgr this session started, as on a desktop without one.
    void stopCompositor();

private:
    void startServer();
    void startTrayHost();
    void sync() const;
    [[nodiscard]] quint32 atom(const char* name) const;
    void setRootCardinal(const char* name, quint32 value);
    void fakeInput(quint8 type, quint8 detail, int x = 0, int y = 0);
    [[nodiscard]] QString logOf(const QString& name) const;

    X11Options m_options;
    QTemporaryDir m_folder;
    int m_displayNumber = -1;
    std::unique_ptr<ChildProcess> m_server;
    std::vector<std::unique_ptr<ChildProcess>> m_helpers;
    ChildProcess* m_compositor = nullptr; // one of m_helpers while it runs
    xcb_connection_t* m_connection = nullptr;
    int m_clientCount = 0;
    std::unique_ptr<TabletPen> m_tabletPen;
};
