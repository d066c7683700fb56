// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private sound server for tests and the demonstration, reached through
// PULSE_SERVER by this process and the programs it starts. PulseAudio: a null
// sink "test" is the default sink and its monitor the default source.
// PipeWire: pipewire, wireplumber and pipewire-pulse on a D-Bus session of
// their own (PIPEWIRE_RUNTIME_DIR points at its socket), with wireplumber's
// "Dummy Output" as the default sink.
//
//     PrivateSound sound;
//     sound.playTone(440, 60);   // a sine tone into the sink, through paplay

#include "support/X11Harness.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class PrivateSound {
public:
    enum class Server { pulseAudio, pipeWire };

    // Throws std::runtime_error with the server's log when it cannot start.
    explicit PrivateSound(Server server = Server::pulseAudio);
    ~PrivateSound();
    PrivateSound(const PrivateSound&) = delete;
    PrivateSound& operator=(const PrivateSound&) = delete;

    // Plays a sine tone of `hertz` for `seconds` into the sink (replacing one that plays).
    void playTone(int hertz, int seconds);
    void stopTone();
    // "unix:<socket>", the value of PULSE_SERVER.
    [[nodiscard]] QString server() const { return m_server; }

    // PulseAudio only: ends the server at once (SIGKILL), and starts it again on the same socket.
    void killServer();
    void startServer();
    // A microphone that hears a sine tone of `hertz` (the monitor of a second null sink), made the
    // default source; and its unplugging.
    void plugMicrophone(int hertz);
    void unplugMicrophone();
    // Runs pactl on the server with `arguments`; its standard output, empty on failure.
    QString pactl(const QStringList& arguments) const;

private:
    void startPipeWire();
    // A sine tone's file, made the first time (tones of one pitch share it: the first length holds).
    [[nodiscard]] QString toneFile(int hertz, int seconds) const;
    // Waits until the server answers; throws with `log` when it does not.
    void waitForServer(const QString& log);

    Server m_kind;
    QTemporaryDir m_folder;
    QString m_server;
    std::unique_ptr<ChildProcess> m_daemon;
    std::vector<std::unique_ptr<ChildProcess>> m_pipeWire; // bus, pipewire, wireplumber, pipewire-pulse
    std::unique_ptr<ChildProcess> m_player;
    QString m_microphoneModule;
    std::unique_ptr<ChildProcess> m_microphoneVoice;
};
