#pragma once

#include <QString>
#include <QTemporaryDir>

// A private home for one test process: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_RUNTIME_DIR and the Pictures and Movies folders; no Wayland session.
// With a folder given, that folder is the home and is kept afterwards.
class TestEnvironment {
public:
    explicit TestEnvironment(const QString& keptHome = {});
    [[nodiscard]] QString home() const { return m_keptHome.isEmpty() ? m_home.path() : m_keptHome; }

private:
    QTemporaryDir m_home;
    QString m_keptHome;
};
