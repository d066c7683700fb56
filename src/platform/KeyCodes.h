// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Key positions and modifier bits as the logic uses them.
//
// A key is named by its position on an ANSI keyboard (S = 1, D = 2, Z = 6,
// X = 7, C = 8, Escape = 53, ...), so a shortcut follows the key's place, not
// the letter a layout prints on it. X11 key codes (evdev + 8) map to these.

#include <Qt>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace KeyPosition {
constexpr std::uint16_t a = 0, s = 1, d = 2, f = 3, h = 4, g = 5, z = 6, x = 7, c = 8, v = 9, b = 11, q = 12,
                        w = 13, e = 14, r = 15, y = 16, t = 17, o = 31, u = 32, i = 34, p = 35, returnKey = 36,
                        l = 37, j = 38, k = 40, n = 45, m = 46, tab = 48, space = 49, deleteKey = 51, escape = 53;
} // namespace KeyPosition

namespace ModifierFlag {
constexpr std::uint64_t shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000;
// Every modifier bit except Caps Lock, numeric pad and function.
constexpr std::uint64_t relevantMask = 0xFF5E0000;
} // namespace ModifierFlag

namespace KeyCodes {

// The key position of an X11 key code, if it is a key of the ANSI block.
[[nodiscard]] std::optional<std::uint16_t> positionFromX11(std::uint32_t x11KeyCode);
// Shift, Control, Alt (Option) and Super (Command) bits of an X11 modifier state.
[[nodiscard]] std::uint64_t flagsFromX11State(std::uint32_t state);
// Flags of Qt's modifiers: on Linux Ctrl is Control, Alt is Option, Meta is Command.
[[nodiscard]] std::uint64_t flagsFromQt(Qt::KeyboardModifiers modifiers);
// A key event's position: from its native X11 key code when it has one, else
// from the Qt key (offscreen tests, input methods).
[[nodiscard]] std::optional<std::uint16_t> positionOf(const QKeyEvent& event);

} // namespace KeyCodes
