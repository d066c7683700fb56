// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transient message bubble: one window for the whole process, reused by
// every toast, shown over everything without taking focus, letting clicks
// through, and hidden 1.6 s after the newest toast.

#include "platform/ScreenInfo.h"

#include <QPointF>
#include <QString>

#include <optional>

class QWidget;

namespace Toast {

inline constexpr double height = 40;
inline constexpr double horizontalPadding = 20;
inline constexpr double bottomOffset = 60;
inline constexpr int hideDelayMs = 1600;

void show(const QString& text);

// The bubble's lower-left corner in y-up global points: centred on the visible
// frame of the first screen whose frame holds the mouse (else the primary),
// 60 points above its bottom. Nothing when there is no screen.
[[nodiscard]] std::optional<QPointF> origin(const ScreenList& screens, QPointF mouse, double width);

// The bubble's width for a text: its width in the toast's font + 40.
[[nodiscard]] double widthFor(const QString& text);

// The toast window, absent until the first toast.
[[nodiscard]] QWidget* window();
// How many toasts were shown in this process.
[[nodiscard]] int shownCount();

} // namespace Toast
