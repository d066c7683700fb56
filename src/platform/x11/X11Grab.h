// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of the X screen for ScreenGrab, on a connection of our own (its
// errors and events never reach Qt's queue). Every function answers nothing
// or a null image when the server cannot give what was asked.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace X11Grab {

// The RandR output with that name, when it drives a display now; else the
// RandR monitor of that name (`xrandr --setmonitor` splits a wide screen into
// several, each a display of its own).
[[nodiscard]] std::optional<quint32> outputID(const QString& name);
// The root-window pixels the output or monitor shows; nothing when it is off or gone.
[[nodiscard]] std::optional<QRect> outputRect(quint32 output);

// Whether the server can composite window pixmaps (Composite 0.2 and RENDER).
[[nodiscard]] bool canComposite();

// The display area composited from the windows' own pixmaps, leaving out the
// top-level windows that are or contain the excluded ids, scaled on the
// server to `target`.
[[nodiscard]] QImage composite(const QRect& display, const std::vector<quint32>& excluded, QSize target);

// The display area as the root window shows it now.
[[nodiscard]] QImage root(const QRect& display);

// One display area composed again and again for a recording, on a connection
// of its own (use it from one thread). The windows' pixmaps and pictures are
// kept between pictures and made again only when a window maps, unmaps,
// moves, restacks or changes its shape; Damage tells when anything drawn
// changed, so an unchanged screen costs one cursor query a call.
class LiveScreen {
public:
    // `area`: root pixels. Left out: the top-level windows that are or contain
    // `excluded`, and our floating windows whose level lies above
    // `levelLimit`, also those that appear later.
    LiveScreen(const QRect& area, const std::vector<quint32>& excluded, int levelLimit);
    ~LiveScreen();
    LiveScreen(const LiveScreen&) = delete;
    LiveScreen& operator=(const LiveScreen&) = delete;

    // Whether the server can compose the area (Composite, RENDER, XFixes, Damage).
    [[nodiscard]] bool isOpen() const;
    // Reads what the server reported since the last call: whether the picture
    // (windows or pointer) may differ from the last one. False once the
    // connection broke.
    [[nodiscard]] bool changed();
    // Waits at most `milliseconds` for something drawn to change; whether it did.
    [[nodiscard]] bool waitForDrawing(int milliseconds);
    // The area as the user sees it now, with the pointer drawn in; null when
    // the server cannot give it (the display went away).
    [[nodiscard]] QImage picture();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace X11Grab
