// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frames of one PipeWire video node (a screen cast), read on a PipeWire thread of its own.
// Only shared-memory buffers are asked for (no DMA-BUF), in BGRx or RGBx or their alpha forms;
// each frame that comes is copied, cut to a part of the frame, into a picture of our own.

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

class PipeWireVideoStream {
public:
    // Connects over `remote` (a connected socket to the PipeWire server, taken over and closed
    // with the stream) to `node`, asking for at most `maxFramesPerSecond` frames a second when
    // it is not 0. Null with `why` when the stream cannot be made.
    [[nodiscard]] static std::unique_ptr<PipeWireVideoStream> open(
        int remote, uint32_t node, QString* why, int maxFramesPerSecond = 0);
    virtual ~PipeWireVideoStream() = default;

    // The part of each frame kept: `part` of a picture of `whole`'s size, scaled to the frames'
    // size (a monitor's pixels on the desktop may be fewer than its frames'); the whole frame
    // while empty.
    virtual void setCut(const QRect& part, const QSize& whole) = 0;
    // The frames' size once the format is agreed; empty before.
    [[nodiscard]] virtual QSize frameSize() const = 0;
    // Waits at most `milliseconds` for a frame newer than the last one taken; whether one came.
    [[nodiscard]] virtual bool waitForFrame(int milliseconds) = 0;
    [[nodiscard]] virtual bool hasNewFrame() const = 0;
    // The newest frame, cut (null before the first); from now on it is the last one taken.
    [[nodiscard]] virtual QImage takeFrame() = 0;
    // The node went away, or the stream failed.
    [[nodiscard]] virtual bool ended() const = 0;
    // Stops or starts the frames coming (a stopped stream costs the desktop nothing). A frame
    // taken after a start came after it; the one before counts as taken.
    virtual void setActive(bool active) = 0;
};
