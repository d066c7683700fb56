#pragma once
// Whether a PulseAudio (or PipeWire's pulse) server is reachable and has an
// input source to record from. Blocks for at most the timeout.

#include <chrono>

enum class SoundInput { available, noServer, noSource };

[[nodiscard]] SoundInput checkSoundInput(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
