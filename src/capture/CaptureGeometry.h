// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of area capture as functions over values. Rectangles are y-up
// points (a screen's own coordinates or global ones, as each function says);
// crop rectangles are image pixels with the origin at the top-left.

#include "platform/ScreenInfo.h"

#include <QDateTime>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace CaptureGeometry {

// The picker accepts boxes of at least this size; the flow ignores areas under `minimumArea`.
inline constexpr double minimumBox = 40;
inline constexpr double minimumArea = 8;
// The outline round an area lies this far outside it.
inline constexpr double frameMargin = 3;

// The rectangle spanned by two points: origin at the smaller x and y.
[[nodiscard]] QRectF box(QPointF start, QPointF current);
[[nodiscard]] bool acceptedBox(const QRectF& box);
[[nodiscard]] bool capturedArea(const QRectF& area);

// The pixel rectangle of `area` (screen points) in an image of `imagePixels`
// of a screen of `screenPoints`, each edge rounded half away from zero.
[[nodiscard]] QRect cropRect(QSizeF screenPoints, QSize imagePixels, const QRectF& area);
// The part of the image inside the crop rectangle; nothing when they do not overlap.
[[nodiscard]] std::optional<QRect> clippedCrop(const QRect& crop, QSize imagePixels);

// "W × H" with both sides truncated to whole points.
[[nodiscard]] QString sizeLabel(QSizeF size);

// A screen's rectangle moved into global coordinates and grown by the frame margin.
[[nodiscard]] QRectF frameWindowRect(const QRectF& rect, const ScreenInfo& screen);

// The screen the choice pop-up goes on: the first whose frame intersects the
// area, else the primary (the list's first); nothing without screens.
[[nodiscard]] std::optional<ScreenInfo> choiceScreen(const ScreenList& screens, const QRectF& area);
// The pop-up's lower-left corner (global): centred 10 points below the area,
// above it when it does not fit, and 4 points inside the visible frame.
[[nodiscard]] QPointF choiceOrigin(const QRectF& area, QSizeF popup, const QRectF& visible);

// "Quillmere-yyyyMMdd-HHmmss.png"
[[nodiscard]] QString captureFileName(const QDateTime& time);

} // namespace CaptureGeometry
