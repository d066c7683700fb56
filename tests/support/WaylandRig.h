// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Private Wayland sessions for tests, each on a private D-Bus session bus with XWayland:
// GNOME's compositor (mutter) headless, alone or as gnome-shell with the GNOME portal, and
// sway headless with the screenshot portal.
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
// Input goes through mutter's RemoteDesktop D-Bus interface (relative motion from the bottom
// left corner, where the pointer is first pushed), so it reaches Wayland and X clients alike.
// Coordinates are the compositor's: one monitor at the origin, y down.
//
// `quillmere_test(... SWAY)` runs the binary in a SwaySession instead (SwaySession::current()):
// sway refuses to run as root, so it runs as a system user the rig creates, and this process
// reaches its sockets (XWayland through `xhost +si:localuser:root`). The bus runs
// xdg-desktop-portal with its wlroots backend, which answers the Screenshot portal without a
// dialog and shares the output for ScreenCast without asking, and PipeWire with WirePlumber,
// which that backend needs. Input goes through the compositor's
// virtual-pointer protocol (tests/support/WaylandPointer.cpp), in output pixels, y down.
//
// `quillmere_test(... KWIN)` runs it in a KWinSession (KWinSession::current()): KDE's compositor
// `kwin_wayland --virtual` with XWayland, on the bus KDE's services are on (KWin serves its
// ScreenShot2 and the global shortcuts of kglobalaccel itself). KWin gives its guarded
// interfaces only to programs whose installed desktop entry lists them: the rig installs one
// for the built program (the repository's entry, Exec naming the build), for its pointer (KWin's
// fake-input protocol) and for the test binary (its screenshots come through ScreenShot2).

#include "support/X11Harness.h"

#include <QColor>
#include <QDBusMessage>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The places of the viewable top-level X windows of class "quillmere" on this process's X
// display (XWayland), as xwininfo reports them.
QList<QRect> viewableProgramWindows();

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
    // Paints the whole window in `color` from now on; painted() once it did.
    void setColor(const QColor& color);
    [[nodiscard]] bool painted(const QColor& color) const;

private:
    [[nodiscard]] QStringList lines() const;
    std::unique_ptr<ChildProcess> m_process;
    QString m_logFile;
};

// What both rigs share: the folder, the bus, the displays and the native clients.
class WaylandRig {
public:
    virtual ~WaylandRig();
    WaylandRig(const WaylandRig&) = delete;
    WaylandRig& operator=(const WaylandRig&) = delete;

    // WAYLAND_DISPLAY (a socket path for sway), DISPLAY and XAUTHORITY when there is one.
    [[nodiscard]] QString waylandDisplay() const { return m_waylandDisplay; }
    [[nodiscard]] QString x11Display() const { return m_x11Display; }
    [[nodiscard]] QSize monitor() const { return m_monitor; }
    // What a program of the desktop's own session sees, as "NAME=value": the displays,
    // XDG_SESSION_TYPE=wayland and the bus.
    [[nodiscard]] QStringList sessionEnvironment() const;
    // The same for this process and its children. QT_QPA_PLATFORM is left as it is.
    void exportEnvironment() const;

    // What a service of the rig wrote ("dbus": the bus and the services it started, "pipewire").
    [[nodiscard]] QString logText(const QString& name) const;

    // Starts a native Wayland client and waits until it is shown.
    WaylandTestClient startNativeClient(const QColor& color);

protected:
    explicit WaylandRig(QSize monitor);
    // A dbus-daemon whose activated services get `environment` too.
    void startBus(const QStringList& environment);
    [[nodiscard]] QString logOf(const QString& name) const;

    QSize m_monitor;
    QTemporaryDir m_folder;
    QString m_busAddress;
    QString m_waylandDisplay;
    QString m_x11Display;
    QString m_xauthority;
    QStringList m_desktopEnvironment; // more "NAME=value" pairs of the session
    std::unique_ptr<ChildProcess> m_bus;
    int m_clientCount = 0;
};

class MutterSession : public WaylandRig {
public:
    // Bare mutter, or the desktop GNOME users have: gnome-shell (mutter inside) on an empty
    // private system bus, with xdg-desktop-portal and its GNOME backend, PipeWire and WirePlumber
    // on the session bus, and the screenshot permission already given in the portal's
    // permission store, as a user's first "Allow" leaves it.
    enum class Desktop { mutter, gnomeShell };

    // Why the rig cannot start on this machine (not root, a program missing), or the error of
    // the last attempt; empty when nothing stands in the way.
    [[nodiscard]] static QString unavailableReason(Desktop desktop = Desktop::mutter);
    // Starts the bus, mutter and XWayland and takes a RemoteDesktop session; throws
    // std::runtime_error with the logs when it cannot.
    explicit MutterSession(QSize monitor = { 1280, 720 }, Desktop desktop = Desktop::mutter);
    ~MutterSession() override;

    // The session made last and still alive, or nullptr.
    static MutterSession* current();
    // TestMain's start of a session for the whole binary; on failure the reason is kept for
    // unavailableReason() and null is returned.
    static std::unique_ptr<MutterSession> startForTests();
    // The same with gnome-shell (`quillmere_test(... GNOME)`).
    static std::unique_ptr<MutterSession> startGnomeShellForTests();

    // Input through RemoteDesktop; each call returns once mutter has taken it.
    void moveMouse(QPoint to);
    void pressButton(int button = 1);
    void releaseButton(int button = 1);
    void click(QPoint at, int button = 1);
    void drag(QPoint from, QPoint to, int steps = 20);

private:
    void startCompositor();
    void startSystemBus();
    void startPortals();
    void startRemoteDesktop();
    void callSession(const char* method, const QList<QVariant>& arguments);

    Desktop m_desktop;
    QString m_remoteSession; // object path of the RemoteDesktop session
    QPoint m_pointer;
    std::unique_ptr<ChildProcess> m_systemBus;
    std::unique_ptr<ChildProcess> m_compositor;
    std::unique_ptr<ChildProcess> m_pipewire;
    std::unique_ptr<ChildProcess> m_wireplumber;
    std::unique_ptr<ChildProcess> m_portalBackend;
};

class SwaySession : public WaylandRig {
public:
    // As MutterSession::unavailableReason, for sway, XWayland and the portal.
    [[nodiscard]] static QString unavailableReason();
    // Starts sway as the rig's user, XWayland, the bus with the portal and PipeWire; throws
    // std::runtime_error with the logs when it cannot.
    explicit SwaySession(QSize output = { 1280, 720 });
    ~SwaySession() override;

    static SwaySession* current();
    static std::unique_ptr<SwaySession> startForTests();

    // Input through a virtual pointer; each call returns once sway has taken it.
    void moveMouse(QPoint to);
    void click(QPoint at, int button = 1);
    void drag(QPoint from, QPoint to, int steps = 20);
    // A held-button drag along `path`, one motion every `gapMs` (the compositor has each before
    // the wait for the next starts).
    void dragAlong(const QList<QPoint>& path, int gapMs);
    // The compositor's process, for its CPU time.
    [[nodiscard]] int compositorPid() const;
    // A key pressed and released through a virtual keyboard (wtype), by its keysym name.
    void pressKey(const QString& name);
    // The seat's input method (tests/support/wayland-input-method): once a text input is
    // activated, it sends `actions` ("preedit TEXT", "commit TEXT"...) and logs "sent".
    [[nodiscard]] std::unique_ptr<ChildProcess> startInputMethod(const QStringList& actions, const QString& logFile);
    // The output as the compositor shows it, native windows and layers too (grim); null on failure.
    [[nodiscard]] QImage screenshot();
    // A command to the running sway (swaymsg), "output HEADLESS-1 transform 90" say; whether
    // sway carried it out.
    bool swaymsg(const QString& command);

private:
    void pointer(const QStringList& actions);
    void startCompositor();

    int m_lock = -1; // held while the rig runs: the wlroots portal writes every picture to /tmp/out.png
    std::unique_ptr<ChildProcess> m_compositor;
    std::unique_ptr<ChildProcess> m_pipewire;
    std::unique_ptr<ChildProcess> m_wireplumber;
    std::unique_ptr<ChildProcess> m_portalBackend;
};

class KWinSession : public WaylandRig {
public:
    // As MutterSession::unavailableReason, for KWin and XWayland.
    [[nodiscard]] static QString unavailableReason();
    // Installs the desktop entries, starts the bus, KWin and XWayland; throws std::runtime_error
    // with the logs when it cannot.
    explicit KWinSession(QSize output = { 1280, 720 });
    ~KWinSession() override;

    static KWinSession* current();
    static std::unique_ptr<KWinSession> startForTests();

    // Input through KWin's fake input; each call returns once KWin has taken it.
    void moveMouse(QPoint to);
    void click(QPoint at, int button = 1);
    void drag(QPoint from, QPoint to, int steps = 20);
    // Keys pressed in order and released in reverse, by their Linux input codes (KEY_LEFTSHIFT 42).
    void pressKeys(const QList<int>& codes);
    // The output as KWin composes it (ScreenShot2, our own surfaces too); null on failure.
    [[nodiscard]] QImage screenshot();
    // A call on the rig's session bus; the reply, or the error as a message.
    QDBusMessage call(const QDBusMessage& message);

private:
    void installEntries();
    void startCompositor();
    void pointer(const QStringList& actions);

    std::unique_ptr<ChildProcess> m_compositor;
};
