// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound capture from a PulseAudio server (or PipeWire's pulse server).

#include "platform/SoundCapture.h"

// Null when no server is reachable.
[[nodiscard]] std::unique_ptr<SoundCapture> openPulseSoundCapture(bool microphone);
