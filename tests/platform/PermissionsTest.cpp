// Runs against a private X server and a private sound server.

#include "platform/Permissions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(Permissions, ScreenAndInputAreGrantedOnAReadableDisplay)
{
    EXPECT_TRUE(systemPermissions().granted(Permission::screenCapture));
    EXPECT_TRUE(systemPermissions().granted(Permission::trustedInput));
    // Checking twice works: the test grab was released.
    EXPECT_TRUE(systemPermissions().request(Permission::trustedInput));
}

TEST(Permissions, MicrophoneFollowsTheSoundServer)
{
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("PULSE_SERVER"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(systemPermissions().granted(Permission::microphone));
    EXPECT_LT(clock.elapsed(), 1500);

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start("pulseaudio",
        { "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-L", "module-native-protocol-unix", "-L",
            "module-null-sink sink_name=test", "-L", "module-always-sink" });
    ASSERT_TRUE(server.waitForStarted(5000));
    bool granted = false;
    for (int attempt = 0; attempt < 50 && !granted; ++attempt) {
        granted = systemPermissions().granted(Permission::microphone);
        if (!granted)
            QThread::msleep(100);
    }
    EXPECT_TRUE(granted);
    server.terminate();
    server.waitForFinished(5000);
}

} // namespace
