// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Presses of the pointer's buttons anywhere on the desktop, whichever program
// they go to, read on the thread that opened them: a recording shows them.

#include <QPoint>

#include <memory>
#include <vector>

class PointerClicks {
public:
    virtual ~PointerClicks() = default;

    // Where the pointer was pressed (root pixels) since the last read; never blocks.
    [[nodiscard]] virtual std::vector<QPoint> read() = 0;

    // Through the session's backend (PlatformLoader); null where no backend sees
    // other programs' clicks.
    static std::unique_ptr<PointerClicks> open();
};
