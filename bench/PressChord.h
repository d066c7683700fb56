// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Presses keys together and lets them go in the reverse order, as a person plays a shortcut.

#include "support/X11Harness.h"

#include <initializer_list>
#include <vector>

inline void pressChord(X11Session& x11, std::initializer_list<quint32> keysyms)
{
    std::vector<int> codes;
    for (quint32 keysym : keysyms)
        codes.push_back(x11.keycodeOf(keysym));
    for (int code : codes)
        x11.pressKey(code);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        x11.releaseKey(*it);
}
