// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

namespace {

QString requestLog;

QByteArray shellQuoted(QString text)
{
    return ('\'' + text.replace('\'', "'\\''") + '\'').toLocal8Bit();
}

// `folder`/xdg-open and `folder`/gio, which note an open request in the log
// instead of starting a browser or a file manager; gio's other commands go to
// the real gio.
void writeDesktopStubs(const QString& folder)
{
    QDir().mkpath(folder);
    const QByteArray log = shellQuoted(requestLog);
    const QString realGio = QStandardPaths::findExecutable("gio");
    const std::pair<const char*, QByteArray> stubs[] = {
        { "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + log + "\n" },
        { "gio",
            "#!/bin/sh\nif [ \"$1\" = open ]; then shift; printf '%s\\n' \"$*\" >> " + log + "; exit 0; fi\n"
                + (realGio.isEmpty() ? QByteArray("exit 1\n") : "exec " + shellQuoted(realGio) + " \"$@\"\n") },
    };
    for (const auto& [name, script] : stubs) {
        QFile file(folder + "/" + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(script);
            file.close();
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
}

} // namespace

QStringList TestEnvironment::desktopRequests()
{
    QFile log(requestLog);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts);
}

TestEnvironment::TestEnvironment(const QString& keptHome)
    : m_home(QDir::tempPath() + "/quillmere-test-XXXXXX")
    , m_keptHome(keptHome)
{
    if (!m_keptHome.isEmpty())
        m_home.remove();
    const QString home = this->home();
    const auto folder = [&](const QString& name) {
        QDir().mkpath(home + "/" + name);
        return QString(home + "/" + name).toLocal8Bit();
    };
    setenv("HOME", home.toLocal8Bit().constData(), 1);
    // Tests run in the session their binary makes: a Wayland desktop around them changes nothing.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    setenv("XDG_CONFIG_HOME", folder(".config").constData(), 1);
    setenv("XDG_DATA_HOME", folder(".local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", folder(".cache").constData(), 1);
    const QByteArray runtime = folder("runtime");
    QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    // Nothing of the desktop around the tests answers them, and nothing is started for them.
    m_sessionBus = std::make_unique<PrivateBus>(home + "/runtime", "session-bus");
    m_systemBus = std::make_unique<PrivateBus>(home + "/runtime", "system-bus");
    for (const PrivateBus* bus : { m_sessionBus.get(), m_systemBus.get() }) {
        if (!bus->problem().isEmpty())
            std::fprintf(stderr, "no private D-Bus for the tests: %s\n", qPrintable(bus->problem()));
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", m_sessionBus->addressOrNowhere().toLocal8Bit().constData(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus->addressOrNowhere().toLocal8Bit().constData(), 1);
    unsetenv("DBUS_STARTER_ADDRESS");
    unsetenv("DBUS_STARTER_BUS_TYPE");
    requestLog = home + "/.desktop-requests";
    writeDesktopStubs(home + "/.desktop-stubs");
    setenv("PATH", (home + "/.desktop-stubs:" + qEnvironmentVariable("PATH")).toLocal8Bit().constData(), 1);
    folder("Pictures");
    folder("Videos");
    // Recordings start at once, as they would without the 3, 2, 1 the user
    // sees; the countdown's own tests switch it on.
    folder(".config/Quillmere");
    QFile settings(home + "/.config/Quillmere/Quillmere.ini");
    if (!settings.exists() && settings.open(QIODevice::WriteOnly)) {
        settings.write("[General]\nrecording.countdown=false\n");
        settings.close();
    }
    QFile dirs(home + "/.config/user-dirs.dirs");
    if (dirs.open(QIODevice::WriteOnly)) {
        dirs.write("XDG_PICTURES_DIR=\"$HOME/Pictures\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
        dirs.close();
    }
}
