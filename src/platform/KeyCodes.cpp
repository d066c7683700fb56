// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/KeyCodes.h"

#include <QKeyEvent>

#include <array>

namespace {

// One row ties both names of a key to its position: A has evdev code 30, so X11 code 38, and
// position 0. The first match wins, so a code or Qt key should stand in one row only. The array's
// size must equal the number of rows, since a row left zeroed would match key code 0 and answer
// position 0.
struct AnsiKey {
    std::uint32_t x11KeyCode; // evdev code + 8
    int qtKey;                // the key as a US layout reports it
    int qtOtherKey;           // the key with Shift, or another name Qt gives it; 0 if none
    std::uint16_t position;
};

// The ANSI block: letters, digits, punctuation, Return, Tab, Space, Backspace, Escape.
constexpr std::array<AnsiKey, 51> ansiKeys{{
    {38, Qt::Key_A, 0, 0},
    {39, Qt::Key_S, 0, 1},
    {40, Qt::Key_D, 0, 2},
    {41, Qt::Key_F, 0, 3},
    {43, Qt::Key_H, 0, 4},
    {42, Qt::Key_G, 0, 5},
    {52, Qt::Key_Z, 0, 6},
    {53, Qt::Key_X, 0, 7},
    {54, Qt::Key_C, 0, 8},
    {55, Qt::Key_V, 0, 9},
    {56, Qt::Key_B, 0, 11},
    {24, Qt::Key_Q, 0, 12},
    {25, Qt::Key_W, 0, 13},
    {26, Qt::Key_E, 0, 14},
    {27, Qt::Key_R, 0, 15},
    {29, Qt::Key_Y, 0, 16},
    {28, Qt::Key_T, 0, 17},
    {10, Qt::Key_1, Qt::Key_Exclam, 18},
    {11, Qt::Key_2, Qt::Key_At, 19},
    {12, Qt::Key_3, Qt::Key_NumberSign, 20},
    {13, Qt::Key_4, Qt::Key_Dollar, 21},
    {15, Qt::Key_6, Qt::Key_AsciiCircum, 22},
    {14, Qt::Key_5, Qt::Key_Percent, 23},
    {21, Qt::Key_Equal, Qt::Key_Plus, 24},
    {18, Qt::Key_9, Qt::Key_ParenLeft, 25},
    {16, Qt::Key_7, Qt::Key_Ampersand, 26},
    {20, Qt::Key_Minus, Qt::Key_Underscore, 27},
    {17, Qt::Key_8, Qt::Key_Asterisk, 28},
    {19, Qt::Key_0, Qt::Key_ParenRight, 29},
    {35, Qt::Key_BracketRight, Qt::Key_BraceRight, 30},
    {32, Qt::Key_O, 0, 31},
    {30, Qt::Key_U, 0, 32},
    {34, Qt::Key_BracketLeft, Qt::Key_BraceLeft, 33},
    {31, Qt::Key_I, 0, 34},
    {33, Qt::Key_P, 0, 35},
    {36, Qt::Key_Return, Qt::Key_Enter, 36},
    {46, Qt::Key_L, 0, 37},
    {44, Qt::Key_J, 0, 38},
    {48, Qt::Key_Apostrophe, Qt::Key_QuoteDbl, 39},
    {45, Qt::Key_K, 0, 40},
    {47, Qt::Key_Semicolon, Qt::Key_Colon, 41},
    {51, Qt::Key_Backslash, Qt::Key_Bar, 42},
    {59, Qt::Key_Comma, Qt::Key_Less, 43},
    {61, Qt::Key_Slash, Qt::Key_Question, 44},
    {57, Qt::Key_N, 0, 45},
    {58, Qt::Key_M, 0, 46},
    {60, Qt::Key_Period, Qt::Key_Greater, 47},
    {23, Qt::Key_Tab, Qt::Key_Backtab, 48},
    {65, Qt::Key_Space, 0, 49},
    {49, Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, 50},
    {22, Qt::Key_Backspace, 0, 51},
}};

// evdev code 1 + 8. The table has no row for Escape, so both lookups test for it first.
constexpr std::uint32_t x11Escape = 9;

// X11 modifier state bits.
constexpr std::uint32_t shiftMask = 1 << 0, controlMask = 1 << 2, mod1Mask = 1 << 3, mod4Mask = 1 << 6;

// Goes by what the key produced, not by its place, so the answer is right for a US layout only: a
// French keyboard reports Key_A from the place of Q and gets position 0 instead of 12.
std::optional<std::uint16_t> positionFromQtKey(int key)
{
    if (key == Qt::Key_Escape)
        return KeyPosition::escape;
    for (const AnsiKey& ansi : ansiKeys) {
        // The test for a second name keeps a key of 0 from matching the rows that have none.
        if (ansi.qtKey == key || (ansi.qtOtherKey && ansi.qtOtherKey == key))
            return ansi.position;
    }
    return std::nullopt;
}

} // namespace

namespace KeyCodes {

std::optional<std::uint16_t> positionFromX11(std::uint32_t x11KeyCode)
{
    if (x11KeyCode == x11Escape)
        return KeyPosition::escape;
    for (const AnsiKey& ansi : ansiKeys) {
        if (ansi.x11KeyCode == x11KeyCode)
            return ansi.position;
    }
    return std::nullopt;
}

// Other bits of the state, such as Caps Lock and held mouse buttons, are dropped. Shift with
// Control is state 5 and gives 0x60000.
std::uint64_t flagsFromX11State(std::uint32_t state)
{
    std::uint64_t flags = 0;
    if (state & shiftMask)
        flags |= ModifierFlag::shift;
    if (state & controlMask)
        flags |= ModifierFlag::control;
    if (state & mod1Mask)
        flags |= ModifierFlag::option;
    if (state & mod4Mask)
        flags |= ModifierFlag::command;
    return flags;
}

// The keypad modifier has no flag here and is dropped.
std::uint64_t flagsFromQt(Qt::KeyboardModifiers modifiers)
{
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlag::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlag::control;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlag::option;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlag::command;
    return flags;
}

std::optional<std::uint16_t> positionOf(const QKeyEvent& event)
{
    // A native code without a row ends the search, with no second try by Qt key. Otherwise the
    // keypad's 1, which Qt also reports as Key_1, would pass for the digit key.
    if (event.nativeScanCode() != 0)
        return positionFromX11(event.nativeScanCode());
    return positionFromQtKey(event.key());
}

} // namespace KeyCodes
