// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rings where the pointer was pressed, drawn into a recording's pictures so
// that viewers see each click: a ring grows and fades out within half a second.

#include <QImage>
#include <QPoint>

#include <vector>

class ClickRings {
public:
    static constexpr qint64 lifeMs = 500;

    // A press at `at` (the picture's pixels) at `ms` on the recording's clock.
    void add(QPoint at, qint64 ms);
    // Whether the picture at `ms` differs from one without rings: a ring is
    // alive, or the last picture drawn held one that has ended since.
    [[nodiscard]] bool showing(qint64 ms) const;
    // Draws the rings alive at `ms` and forgets those that ended.
    void drawOnto(QImage& picture, qint64 ms);

private:
    struct Ring {
        QPoint at;
        qint64 since;
    };
    std::vector<Ring> m_rings;
    bool m_drawn = false; // the last picture drawn holds rings
};
