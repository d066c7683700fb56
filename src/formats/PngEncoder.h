// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PNG files of screen-sized pictures, made for speed: zlib level 2 over rows
// filtered against the row above, which keeps text, flat areas and gradients
// small at about half the time of Qt's writer at the same level. The rows are
// filtered straight from the picture's pixels, a band at a time, with none of
// a general writer's per-row transforms. Every viewer reads them (8-bit RGB,
// or RGBA where the picture has an alpha channel).

#include <QByteArray>
#include <QImage>

#include <optional>

namespace PngEncoder {

// The PNG file of `image`, or nothing for a null image or when encoding fails.
[[nodiscard]] std::optional<QByteArray> encode(const QImage& image);

} // namespace PngEncoder
