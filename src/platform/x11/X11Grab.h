#pragma once
// Pictures of the X screen for ScreenGrab, on a connection of our own (its
// errors and events never reach Qt's queue). Every function answers nothing
// or a null image when the server cannot give what was asked.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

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

} // namespace X11Grab
