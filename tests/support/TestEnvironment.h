#pragma once

#include <QString>
#include <QTemporaryDir>

// A private home for one test process: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_RUNTIME_DIR and the Pictures and Movies folders.
class TestEnvironment {
public:
    TestEnvironment();
    [[nodiscard]] QString home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};
