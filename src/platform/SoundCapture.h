#pragma once
// The computer's sound (the monitor of the default sink of the PulseAudio or
// PipeWire server) and, when asked, the microphone (its default source) mixed
// into it, read in small blocks on the calling thread.

#include <QtGlobal>

#include <memory>
#include <vector>

class SoundCapture {
public:
    virtual ~SoundCapture() = default;

    // Waits for the next block (about 20 ms) of interleaved stereo float
    // samples at 48 kHz; false when the server stopped delivering.
    virtual bool read(std::vector<float>& samples) = 0;
    // How long before the last `read` returned its block's end was heard
    // (the sound server's buffering), in microseconds.
    [[nodiscard]] virtual qint64 delayMicroseconds() = 0;
};

// Connects to the session's sound server (PlatformLoader); null when none is reachable.
[[nodiscard]] std::unique_ptr<SoundCapture> openSoundCapture(bool microphone);
