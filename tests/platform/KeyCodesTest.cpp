// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/KeyCodes.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <string>

namespace {

// An empty position marks a key that has none, and the lookups must then answer nullopt rather
// than some default. Position 0 is a real one (the A key), so it can't stand for "no key".
struct KeyCase {
    std::uint32_t x11KeyCode;
    Qt::Key qtKey;
    std::optional<std::uint16_t> position;
};

// Rows across the whole block: corners, digits in their odd order, punctuation, the named keys,
// and keys outside the ANSI block.
const KeyCase keyCases[] = {
    {38, Qt::Key_A, 0},          {39, Qt::Key_S, 1},          {40, Qt::Key_D, 2},
    {43, Qt::Key_H, 4},          {42, Qt::Key_G, 5},          {52, Qt::Key_Z, 6},
    {54, Qt::Key_C, 8},          {56, Qt::Key_B, 11},         {24, Qt::Key_Q, 12},
    {29, Qt::Key_Y, 16},         {28, Qt::Key_T, 17},         {10, Qt::Key_1, 18},
    {15, Qt::Key_6, 22},         {14, Qt::Key_5, 23},         {21, Qt::Key_Equal, 24},
    {16, Qt::Key_7, 26},         {20, Qt::Key_Minus, 27},     {19, Qt::Key_0, 29},
    {35, Qt::Key_BracketRight, 30}, {34, Qt::Key_BracketLeft, 33}, {33, Qt::Key_P, 35},
    {36, Qt::Key_Return, 36},    {48, Qt::Key_Apostrophe, 39}, {47, Qt::Key_Semicolon, 41},
    {51, Qt::Key_Backslash, 42}, {59, Qt::Key_Comma, 43},     {61, Qt::Key_Slash, 44},
    {58, Qt::Key_M, 46},         {60, Qt::Key_Period, 47},    {23, Qt::Key_Tab, 48},
    {65, Qt::Key_Space, 49},     {49, Qt::Key_QuoteLeft, 50}, {22, Qt::Key_Backspace, 51},
    {9, Qt::Key_Escape, 53},
    {67, Qt::Key_F1, std::nullopt}, {37, Qt::Key_Control, std::nullopt}, {119, Qt::Key_Delete, std::nullopt},
};

} // namespace

// The trace names the X11 code of the failing row, since the expectations inside the loop are the
// same for the whole table.
TEST(KeyCodes, X11KeyCodesAndQtKeysNameTheSamePositions)
{
    for (const KeyCase& key : keyCases) {
        SCOPED_TRACE("X11 key code " + std::to_string(key.x11KeyCode));
        EXPECT_EQ(KeyCodes::positionFromX11(key.x11KeyCode), key.position);
        // The fourth argument is the native scan code, which carries the X11 key code.
        const QKeyEvent native(QEvent::KeyPress, key.qtKey, Qt::NoModifier, key.x11KeyCode, 0, 0);
        EXPECT_EQ(KeyCodes::positionOf(native), key.position);
        // This constructor leaves the scan code at 0, so the position has to come from the Qt key.
        const QKeyEvent withoutScanCode(QEvent::KeyPress, key.qtKey, Qt::NoModifier);
        EXPECT_EQ(KeyCodes::positionOf(withoutScanCode), key.position);
    }
}

TEST(KeyCodes, PositionFollowsThePlaceNotTheLetter)
{
    // On a French AZERTY layout the key at the place of Q types "A": its scan code decides.
    const QKeyEvent azertyA(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 24, 0, 0);
    // Going by the Qt key would give 0, the position of A; code 24 gives 12, that of Q.
    EXPECT_EQ(KeyCodes::positionOf(azertyA), KeyPosition::q);
    // Shifted symbols without a scan code still find their key.
    EXPECT_EQ(KeyCodes::positionOf(QKeyEvent(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier)), 18);
    // The question mark is looked up as the slash key it shares on a US layout, hence 44, just as
    // the exclamation mark gives the 18 of the digit 1.
    EXPECT_EQ(KeyCodes::positionOf(QKeyEvent(QEvent::KeyPress, Qt::Key_Question, Qt::ShiftModifier)), 44);
    EXPECT_EQ(KeyCodes::positionOf(QKeyEvent(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier)), std::nullopt);
}

// Both sources must end in the same flags. In the mixed X11 case the mask is 286, of which just 4
// and 8 count.
TEST(KeyCodes, ModifierFlags)
{
    using namespace ModifierFlag;
    EXPECT_EQ(KeyCodes::flagsFromX11State(0), 0u);
    EXPECT_EQ(KeyCodes::flagsFromX11State(1), shift);
    EXPECT_EQ(KeyCodes::flagsFromX11State(4), control);
    EXPECT_EQ(KeyCodes::flagsFromX11State(8), option);
    EXPECT_EQ(KeyCodes::flagsFromX11State(64), command);
    // Caps Lock (2), Num Lock (Mod2, 16) and button bits add nothing.
    EXPECT_EQ(KeyCodes::flagsFromX11State(2 | 16 | 256 | 4 | 8), control | option);

    EXPECT_EQ(KeyCodes::flagsFromQt(Qt::NoModifier), 0u);
    EXPECT_EQ(KeyCodes::flagsFromQt(Qt::ShiftModifier), shift);
    // Control stays control and Meta becomes command; the two are not swapped on the way.
    EXPECT_EQ(KeyCodes::flagsFromQt(Qt::ControlModifier), control);
    EXPECT_EQ(KeyCodes::flagsFromQt(Qt::AltModifier), option);
    EXPECT_EQ(KeyCodes::flagsFromQt(Qt::MetaModifier), command);
    // The keypad modifier tells where a key sits, not what is held, so it adds no flag.
    EXPECT_EQ(KeyCodes::flagsFromQt(Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier), control | option);
}
