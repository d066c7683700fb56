#pragma once
// A private PulseAudio server for tests and the demonstration: a null sink
// "test" is the default sink and its monitor the default source. PULSE_SERVER
// points this process and the programs it starts at it.
//
//     PrivateSound sound;
//     sound.playTone(440, 60);   // a sine tone into the sink, through paplay

#include "support/X11Harness.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class PrivateSound {
public:
    // Throws std::runtime_error with the server's log when it cannot start.
    PrivateSound();
    ~PrivateSound();
    PrivateSound(const PrivateSound&) = delete;
    PrivateSound& operator=(const PrivateSound&) = delete;

    // Plays a sine tone of `hertz` for `seconds` into the sink (replacing one that plays).
    void playTone(int hertz, int seconds);
    void stopTone();
    // "unix:<socket>", the value of PULSE_SERVER.
    [[nodiscard]] QString server() const { return m_server; }

private:
    QTemporaryDir m_folder;
    QString m_server;
    std::unique_ptr<ChildProcess> m_daemon;
    std::unique_ptr<ChildProcess> m_player;
};
