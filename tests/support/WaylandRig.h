#pragma once
// A private Wayland session for tests: GNOME's compositor (mutter) headless, on a private
// D-Bus session bus, with XWayland.
//
// Usage (a test binary declared with `quillmere_test(... MUTTER)` already has one running
// before its QApplication exists, with this process on XWayland; reach it with
// MutterSession::current(), which is null when the rig cannot start here):
//
//     MutterSession* mutter = MutterSession::current();
//     if (!mutter)
//         GTEST_SKIP() << MutterSession::unavailableReason().toStdString();
//     WaylandTestClient below = mutter->startNativeClient(Qt::red);   // maximized, logs clicks
//     mutter->click({300, 300});                                       // through RemoteDesktop
//     ASSERT_TRUE(X11Session::waitFor([&] { return below.presses().size() == 1; }));
//
// Input goes through mutter's RemoteDesktop D-Bus interface (relative motion from the top
// left corner, where the pointer is first pushed), so it reaches Wayland and X clients alike.
// Coordinates are the compositor's: one monitor at the origin, y down.

#include "support/X11Harness.h"

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A native Wayland client (tests/support/wayland-test-client): a maximized window of one colour
// that logs the mouse buttons it receives.
class WaylandTestClient {
public:
    WaylandTestClient(std::unique_ptr<ChildProcess> process, QString logFile);
    WaylandTestClient(WaylandTestClient&&) noexcept;
    WaylandTestClient& operator=(WaylandTestClient&&) noexcept;
    ~WaylandTestClient();

    [[nodiscard]] bool ready() const;
    // "press <button> <x> <y>" lines in window coordinates, after "ready".
    [[nodiscard]] QStringList presses() const;

private:
    [[nodiscard]] QStringList lines() const;
    std::unique_ptr<ChildProcess> m_process;
    QString m_logFile;
};

class MutterSession {
public:
    // Why the rig cannot start on this machine (not root, a program missing), or the error of
    // the last attempt; empty when nothing stands in the way.
    [[nodiscard]] static QString unavailableReason();
    // Starts the bus, mutter and XWayland and takes a RemoteDesktop session; throws
    // std::runtime_error with the logs when it cannot.
    explicit MutterSession(QSize monitor = {1280, 720});
    ~MutterSession();
    MutterSession(const MutterSession&) = delete;
    MutterSession& operator=(const MutterSession&) = delete;

    // The session made last and still alive, or nullptr.
    static MutterSession* current();
    // TestMain's start of a session for the whole binary; on failure the reason is kept for
    // unavailableReason() and null is returned.
    static std::unique_ptr<MutterSession> startForTests();

    [[nodiscard]] QString waylandDisplay() const { return m_waylandDisplay; }
    [[nodiscard]] QString x11Display() const { return m_x11Display; }
    [[nodiscard]] QString xauthority() const { return m_xauthority; }
    [[nodiscard]] QSize monitor() const { return m_monitor; }
    // WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, DISPLAY, XAUTHORITY and the bus for this process
    // and its children. QT_QPA_PLATFORM is left as it is.
    void exportEnvironment() const;
    // What a program of the desktop's own session sees: the variables above, as "NAME=value".
    [[nodiscard]] QStringList sessionEnvironment() const;

    // Input through RemoteDesktop; each call returns once mutter has taken it.
    void moveMouse(QPoint to);
    void pressButton(int button = 1);
    void releaseButton(int button = 1);
    void click(QPoint at, int button = 1);
    void drag(QPoint from, QPoint to, int steps = 20);

    // Starts a native Wayland client and waits until it is shown.
    WaylandTestClient startNativeClient(const QColor& color);

private:
    void startBus();
    void startCompositor();
    void startRemoteDesktop();
    [[nodiscard]] QString logOf(const QString& name) const;
    void callSession(const char* method, const QList<QVariant>& arguments);

    QSize m_monitor;
    QTemporaryDir m_folder;
    QString m_busAddress;
    QString m_waylandDisplay;
    QString m_x11Display;
    QString m_xauthority;
    QString m_remoteSession; // object path of the RemoteDesktop session
    QPoint m_pointer;
    std::unique_ptr<ChildProcess> m_bus;
    std::unique_ptr<ChildProcess> m_compositor;
    int m_clientCount = 0;
};
