// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PrivateSound.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <stdexcept>

#include <csignal>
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

QString contents(const QString& file)
{
    QFile log(file);
    log.open(QIODevice::ReadOnly);
    return QString::fromLocal8Bit(log.readAll());
}

} // namespace

PrivateSound::PrivateSound(Server server)
    : m_kind(server)
{
    const QDir folder(m_folder.path());
    folder.mkpath("run");
    folder.mkpath("home");
    QFile::setPermissions(folder.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (m_kind == Server::pipeWire)
        startPipeWire();
    else
        startServer();
}

PrivateSound::~PrivateSound()
{
    stopTone();
    unplugMicrophone();
    if (m_daemon)
        m_daemon->stop();
    // pipewire-pulse first, the bus last.
    while (!m_pipeWire.empty()) {
        m_pipeWire.back()->stop();
        m_pipeWire.pop_back();
    }
}

void PrivateSound::startServer()
{
    const QDir folder(m_folder.path());
    const QString socket = folder.filePath("run/native");
    QFile::remove(socket);
    m_daemon = std::make_unique<ChildProcess>(
        QStringList { "env", "XDG_RUNTIME_DIR=" + folder.filePath("run"), "HOME=" + folder.filePath("home"),
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr", "-L",
            "module-native-protocol-unix socket=" + socket, "-L", "module-null-sink sink_name=test", "-L",
            "module-always-sink" },
        folder.filePath("pulseaudio.log"));
    m_server = "unix:" + socket;
    setenv("PULSE_SERVER", m_server.toLocal8Bit().constData(), 1);
    waitForServer(folder.filePath("pulseaudio.log"));
}

void PrivateSound::killServer()
{
    kill(m_daemon->pid(), SIGKILL);
    m_daemon->wait(5000);
    m_daemon.reset();
    m_microphoneModule.clear();
}

void PrivateSound::startPipeWire()
{
    const QDir folder(m_folder.path());
    const QString run = folder.filePath("run");
    const QString bus = "unix:path=" + folder.filePath("bus");
    const QStringList environment { "env", "XDG_RUNTIME_DIR=" + run, "HOME=" + folder.filePath("home"),
        "DBUS_SESSION_BUS_ADDRESS=" + bus, "PIPEWIRE_RUNTIME_DIR=" + run };
    m_pipeWire.push_back(std::make_unique<ChildProcess>(
        environment + QStringList { "dbus-daemon", "--session", "--nofork", "--address=" + bus },
        folder.filePath("dbus.log")));
    for (const QString& program : QStringList { "pipewire", "wireplumber", "pipewire-pulse" }) {
        m_pipeWire.push_back(
            std::make_unique<ChildProcess>(environment + QStringList { program }, folder.filePath(program + ".log")));
        if (program == QStringLiteral("pipewire")) // the others connect to its socket
            for (int i = 0; i < 100 && !QFile::exists(folder.filePath("run/pipewire-0")); ++i)
                QThread::msleep(50);
    }
    m_server = "unix:" + folder.filePath("run/pulse/native");
    setenv("PULSE_SERVER", m_server.toLocal8Bit().constData(), 1);
    setenv("PIPEWIRE_RUNTIME_DIR", run.toLocal8Bit().constData(), 1);
    waitForServer(folder.filePath("pipewire-pulse.log"));
    // The session manager's default sink comes a moment after the server answers.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000 && !pactl({ "get-default-sink" }).contains("auto_null"))
        QThread::msleep(100);
}

void PrivateSound::waitForServer(const QString& log)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000) {
        if (quietly("pactl", { "--server", m_server, "info" }))
            return;
        if (m_daemon && !m_daemon->running())
            break;
        QThread::msleep(100);
    }
    throw std::runtime_error("the sound server did not start: " + contents(log).toStdString());
}

QString PrivateSound::pactl(const QStringList& arguments) const
{
    QProcess process;
    process.start("pactl", QStringList { "--server", m_server } + arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

void PrivateSound::plugMicrophone(int hertz)
{
    // A second null sink whose monitor is the microphone, a tone playing into it.
    m_microphoneModule = pactl({ "load-module", "module-null-sink", "sink_name=microphone" });
    pactl({ "set-default-source", "microphone.monitor" });
    m_microphoneVoice = std::make_unique<ChildProcess>(
        QStringList { "paplay", "--server", m_server, "--device=microphone", toneFile(hertz, 60) },
        QDir(m_folder.path()).filePath("paplay-microphone.log"));
}

void PrivateSound::unplugMicrophone()
{
    if (!m_microphoneModule.isEmpty())
        pactl({ "unload-module", m_microphoneModule });
    m_microphoneModule.clear();
    if (m_microphoneVoice)
        m_microphoneVoice->stop(500);
    m_microphoneVoice.reset();
}

QString PrivateSound::toneFile(int hertz, int seconds) const
{
    const QString file = QDir(m_folder.path()).filePath(QString("tone-%1.wav").arg(hertz));
    if (!QFile::exists(file))
        quietly("sox",
            { "-n", "-r", "48000", "-c", "2", file, "synth", QString::number(seconds), "sine", QString::number(hertz),
                "gain", "-6" });
    return file;
}

void PrivateSound::playTone(int hertz, int seconds)
{
    stopTone();
    m_player = std::make_unique<ChildProcess>(QStringList { "paplay", "--server", m_server, toneFile(hertz, seconds) },
        QDir(m_folder.path()).filePath("paplay.log"));
}

void PrivateSound::stopTone()
{
    // Does nothing when no tone was started, so playTone and the destructor can call it
    // unconditionally.
    if (m_player)
        m_player->stop(500);
    m_player.reset();
}
