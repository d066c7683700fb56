// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ScreenCast portal for tests and benchmarks on the GNOME rig (support/WaylandRig.h).
//
// GNOME's portal backend asks the user in a dialog which monitor to share until a restore token
// it made itself is kept, and headless gnome-shell has nobody to answer it. So this process
// answers org.freedesktop.portal.ScreenCast on the rig's bus as xdg-desktop-portal does, without
// a dialog, and gets its stream from mutter's org.gnome.Mutter.ScreenCast, which is what GNOME's
// backend asks too:
//
//     ScreenCastPortal portal(shell->monitor());
//     ASSERT_TRUE(portal.registerOnSessionBus());
//     ... the program records; portal.sessionsStarted counts the sessions it started ...

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QEventLoop;
struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

// A screen's video node on the rig's PipeWire server that agrees a format and then never sends a
// frame, as a stuck screen cast does.
class SilentVideoSource {
public:
    SilentVideoSource();
    ~SilentVideoSource();
    SilentVideoSource(const SilentVideoSource&) = delete;
    SilentVideoSource& operator=(const SilentVideoSource&) = delete;

    // The node's id once the server made it.
    [[nodiscard]] std::optional<uint> node();

private:
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
};

// The Screenshot portal beside it, which the same bus name must answer now: each request is
// handed to GNOME's own backend (xdg-desktop-portal-gnome) as xdg-desktop-portal hands it once
// the user's "Allow" is in the permission store, so pictures come from gnome-shell as on a desktop.
class ScreenshotForwarder : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    explicit ScreenshotForwarder(QObject* portal)
        : QDBusAbstractAdaptor(portal)
    {
    }
    [[nodiscard]] uint version() const { return 2; }
    int taken = 0;

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options, const QDBusMessage& message);
};

class ScreenCastPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint AvailableSourceTypes READ sourceTypes)
    Q_PROPERTY(uint AvailableCursorModes READ cursorModes)
    Q_PROPERTY(uint version READ version)
public:
    explicit ScreenCastPortal(QSize monitor);
    ~ScreenCastPortal() override;

    // Takes the portal's name and object on this process's session bus.
    [[nodiscard]] bool registerOnSessionBus();

    // A stream of mutter's primary monitor, the pointer drawn in or not: its PipeWire node.
    [[nodiscard]] std::optional<uint> mutterStream(bool pointerDrawn = true);

    // When set, sessions share this node instead of mutter's.
    SilentVideoSource* silent = nullptr;
    int sessionsStarted = 0;
    int sessionsWithoutPointer = 0; // of those, the ones that asked to leave the pointer out
    [[nodiscard]] int screenshotsTaken() const { return m_screenshots->taken; }
    QStringList restoreTokensSeen; // as each SelectSources named it ("" for none)

    [[nodiscard]] uint sourceTypes() const { return 1; }
    [[nodiscard]] uint cursorModes() const { return 1 | 2; }
    [[nodiscard]] uint version() const { return 4; }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options);
    QDBusObjectPath SelectSources(const QDBusObjectPath& session, const QVariantMap& options);
    QDBusObjectPath Start(const QDBusObjectPath& session, const QString& parentWindow, const QVariantMap& options);
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath& session, const QVariantMap& options);

private Q_SLOTS:
    void streamAdded(uint node);

private:
    [[nodiscard]] QString senderPart() const;
    [[nodiscard]] QDBusObjectPath requestPath(const QVariantMap& options) const;
    void respond(const QVariantMap& options, uint code, const QVariantMap& results);

    QSize m_monitor;
    bool m_registered = false;
    std::optional<uint> m_node;
    QEventLoop* m_waiting = nullptr;
    QMap<QString, bool> m_pointerDrawn; // by session, as SelectSources asked
    ScreenshotForwarder* m_screenshots = nullptr; // a child
};
