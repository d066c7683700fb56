// SPDX-License-Identifier: GPL-3.0-or-later
// Runs against a private X server and a private sound server.

#include "platform/Permissions.h"
#include "support/PrivateSound.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(Permissions, ScreenAndInputAreGrantedOnAReadableDisplay)
{
    EXPECT_EQ(systemPermissions().state(Permission::screenCapture), PermissionState { true });
    EXPECT_EQ(systemPermissions().state(Permission::trustedInput), PermissionState { true });
    EXPECT_TRUE(systemPermissions().request(Permission::screenCapture));
}

TEST(Permissions, AWaylandSessionTurnsScreenAndInputOff)
{
    // The variable is changed in this process after startup, so the test holds only if the
    // permissions read the environment at each call and not once.
    qputenv("XDG_SESSION_TYPE", "wayland");
    for (const Permission permission : { Permission::screenCapture, Permission::trustedInput }) {
        EXPECT_EQ(
            systemPermissions().state(permission), (PermissionState { false, PermissionProblem::waylandSession }));
    }
    // The loop uses EXPECT, which goes on after a failure, so this line is still reached and the
    // variable does not leak into later tests. The check after it shows that the refusal ends with
    // the variable.
    qunsetenv("XDG_SESSION_TYPE");
    EXPECT_TRUE(systemPermissions().granted(Permission::screenCapture));
}

// A private sound server with these modules; stopped when it goes.
class SoundServer {
public:
    // The -n option skips the default startup script, so the server has just the modules named
    // here, and the native protocol module gives clients a socket to connect to. Without
    // daemonizing, the server stays the direct child that the destructor can stop.
    explicit SoundServer(const QStringList& modules)
    {
        QStringList arguments { "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-L",
            "module-native-protocol-unix" };
        for (const QString& module : modules)
            arguments << "-L" << module;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start("pulseaudio", arguments);
    }
    ~SoundServer()
    {
        // The wait lets the old server go before a test starts the next one.
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    // True means that the process runs, not that its socket answers yet; microphoneOnceReachable
    // bridges that gap.
    [[nodiscard]] bool started() { return m_process.waitForStarted(5000); }

private:
    QProcess m_process;
};

PermissionState microphoneOnceReachable()
{
    PermissionState state;
    // Up to 50 tries with 100 ms between them give the server about five seconds, plus the time of
    // the queries. If it never answers, the last state is returned and the caller's comparison
    // shows noSoundServer.
    for (int attempt = 0; attempt < 50; ++attempt) {
        state = systemPermissions().state(Permission::microphone);
        if (state.problem != PermissionProblem::noSoundServer)
            break;
        QThread::msleep(100);
    }
    return state;
}

TEST(Permissions, MicrophoneFollowsTheSoundServerAndItsSources)
{
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("PULSE_SERVER"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(systemPermissions().state(Permission::microphone),
        (PermissionState { false, PermissionProblem::noSoundServer }));
    EXPECT_LT(clock.elapsed(), 1500);
    {
        SoundServer withoutDevices({});
        ASSERT_TRUE(withoutDevices.started());
        EXPECT_EQ(microphoneOnceReachable(), (PermissionState { false, PermissionProblem::noInputSource }));
    }
    SoundServer withASource({ "module-null-sink sink_name=test", "module-always-sink" });
    ASSERT_TRUE(withASource.started());
    // Plain PulseAudio: on, with the note that its computer sound holds our own sounds too.
    EXPECT_EQ(microphoneOnceReachable(), (PermissionState { true, PermissionProblem::ownSoundRecorded }));
}

TEST(Permissions, OnPipeWireTheMicrophoneIsOnWithoutANote)
{
    PrivateSound pipeWire(PrivateSound::Server::pipeWire);
    EXPECT_EQ(microphoneOnceReachable(), PermissionState { true });
    qunsetenv("PULSE_SERVER");
    qunsetenv("PIPEWIRE_RUNTIME_DIR");
}

} // namespace
