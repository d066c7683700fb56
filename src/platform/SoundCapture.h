// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The computer's sound and, when asked, the microphone (the default source)
// mixed into it, read in small blocks on the calling thread. On a PipeWire
// server the computer's sound is every other program's playback without this
// process's own; on plain PulseAudio it is the monitor of the default sink,
// which holds everything played, ours too.

#include <QtGlobal>

#include <memory>
#include <vector>

// Which sounds have stopped for good during a capture: the sound server went
// away, or the device was removed.
struct LostSounds {
    bool computer = false;
    bool microphone = false;
    [[nodiscard]] bool any() const { return computer || microphone; }
    bool operator==(const LostSounds&) const = default;
};

class SoundCapture {
public:
    virtual ~SoundCapture() = default;

    // Waits for the next block (about 20 ms) of interleaved stereo float
    // samples at 48 kHz, silence where one of two sounds stopped; an empty
    // block when none came within a moment (a server slow to answer); false
    // once every sound has stopped.
    virtual bool read(std::vector<float>& samples) = 0;
    // How long before the last `read` returned its block's end was heard
    // (the sound server's buffering), in microseconds.
    [[nodiscard]] virtual qint64 delayMicroseconds() = 0;
    // The sounds opened that have stopped since.
    [[nodiscard]] virtual LostSounds lost() const = 0;
};

// Connects to the session's sound server (PlatformLoader); null when none is reachable.
[[nodiscard]] std::unique_ptr<SoundCapture> openSoundCapture(bool microphone);
