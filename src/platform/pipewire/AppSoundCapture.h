// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound of every other program, without this process's own, on a PipeWire
// server: a capture stream of our own, not linked by the session manager,
// into which we link the output ports of each application's playback stream
// as it comes (PipeWire mixes them), leaving out the streams of this process.
// With nothing playing the stream still runs and delivers silence.

#include "platform/SoundQueue.h"

#include <memory>

class AppSoundCapture {
public:
    // Null when no PipeWire server answers (PIPEWIRE_REMOTE, or pipewire-0 in XDG_RUNTIME_DIR).
    [[nodiscard]] static std::unique_ptr<AppSoundCapture> open();
    virtual ~AppSoundCapture() = default;

    // What the stream delivers; ended when the server went away.
    [[nodiscard]] virtual SoundQueue& queue() = 0;
};
