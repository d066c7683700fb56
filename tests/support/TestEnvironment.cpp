#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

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
