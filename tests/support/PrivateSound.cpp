/*
 * Starts a PulseAudio daemon in a temporary folder and plays sox-made sine tones into it through
 * paplay. The constructor returns only once the server answers pactl, so playTone can use m_server
 * right away. Daemon and player are separate child processes, and teardown ends the player before
 * the server it is connected to.
 */
#include "support/PrivateSound.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <stdexcept>

#include <cstdlib>

namespace {

// Runs a tool without letting its output through; whether it succeeded.
bool quietly(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A tool that does not start, runs past 30 seconds, crashes or exits with a nonzero code
    // counts as failed.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

PrivateSound::PrivateSound()
{
    const QDir folder(m_folder.path());
    folder.mkpath("run");
    folder.mkpath("home");
    QFile::setPermissions(folder.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = folder.filePath("run/native");
    m_daemon = std::make_unique<ChildProcess>(
        QStringList { "env", "XDG_RUNTIME_DIR=" + folder.filePath("run"), "HOME=" + folder.filePath("home"),
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr", "-L",
            "module-native-protocol-unix socket=" + socket, "-L", "module-null-sink sink_name=test", "-L",
            "module-always-sink" },
        folder.filePath("pulseaudio.log"));
    m_server = "unix:" + socket;
    setenv("PULSE_SERVER", m_server.toLocal8Bit().constData(), 1);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000) {
        // The socket file can exist before the server answers on it, so pactl must succeed as
        // well.
        if (QFile::exists(socket) && quietly("pactl", { "--server", m_server, "info" }))
            return;
        // A daemon that has died will not answer any more, so its log is reported at once instead
        // of after 15 seconds.
        if (!m_daemon->running())
            break;
        QThread::msleep(100);
    }
    QFile log(folder.filePath("pulseaudio.log"));
    log.open(QIODevice::ReadOnly);
    throw std::runtime_error("pulseaudio did not start: " + log.readAll().toStdString());
}

PrivateSound::~PrivateSound()
{
    stopTone();
    m_daemon->stop();
}

void PrivateSound::playTone(int hertz, int seconds)
{
    stopTone();
    const QString file = QDir(m_folder.path()).filePath(QString("tone-%1.wav").arg(hertz));
    if (!QFile::exists(file))
        quietly("sox",
            { "-n", "-r", "48000", "-c", "2", file, "synth", QString::number(seconds), "sine", QString::number(hertz),
                "gain", "-6" });
    m_player = std::make_unique<ChildProcess>(
        QStringList { "paplay", "--server", m_server, file }, QDir(m_folder.path()).filePath("paplay.log"));
}

void PrivateSound::stopTone()
{
    // Does nothing when no tone was started, so playTone and the destructor can call it
    // unconditionally.
    if (m_player)
        m_player->stop(500);
    m_player.reset();
}
