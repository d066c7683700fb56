// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a PulseAudio (or PipeWire's pulse) server is reachable and has an
// input source to record from, and whether it is PipeWire (whose computer
// sound can leave our own playback out). Blocks for at most the timeout.

#include <chrono>

enum class SoundInput { available, noServer, noSource };

struct SoundServerCheck {
    SoundInput input = SoundInput::noServer;
    bool pipeWire = false; // the server names itself "PulseAudio (on PipeWire x.y)"
};

[[nodiscard]] SoundServerCheck checkSoundInput(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
