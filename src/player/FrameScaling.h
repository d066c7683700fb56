// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A video frame turned into the picture shown for it, at the size shown.
//
// A decoded frame of a large movie is big (an 8000x8000 frame is 96 MB of
// YUV, 256 MB as an RGB image), so the picture is made straight from the
// frame's planes at the size it is drawn: each pixel the average of the
// frame's pixels it covers. The 4:2:0 formats decoders give (planar and
// semi-planar YUV) and the 32-bit RGB formats are read this way; any other
// format goes through a full-size image first.

#include <QImage>
#include <QSize>
#include <QVideoFrame>

namespace FrameScaling {

// The frame's size fitted into `box`, keeping its aspect, never enlarged and
// never empty for a frame that has a size; empty for an empty box.
[[nodiscard]] QSize shownSize(QSize frame, QSize box);

// The frame's picture at shownSize(frame.size(), box); null for a frame that
// cannot be read or an empty box.
[[nodiscard]] QImage picture(const QVideoFrame& frame, QSize box);

} // namespace FrameScaling
