// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player's playback speeds, from half to double speed, and their titles
// in the speed pop-up.

#include <QString>

#include <array>

inline constexpr std::array<float, 7> playbackSpeeds { 0.5F, 0.75F, 1.0F, 1.25F, 1.5F, 1.75F, 2.0F };
// The index of the normal speed (1×).
inline constexpr int normalSpeedIndex = 2;

// "Speed 1×" for the rate 1, else "Speed " with the shortest decimal form of
// the number, which keeps one decimal for whole numbers ("Speed 2.0×");
// Korean puts "배속 " in front.
[[nodiscard]] QString speedTitle(float rate, bool korean);
