// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One part of a screen recording: the capture of one display (or an area of
// it) with the computer's sound and, when asked, the microphone, straight
// into one MP4 file until it is told to stop. The recording controller makes
// one per part; tests put a fake in its place.

#include "platform/SoundCapture.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct PartRequest {
    quint32 displayID = 0; // ScreenGrab's display identifier
    double scale = 1; // pixels per point
    std::vector<quint32> excludedWindows; // X window ids left out of the picture
    QString file; // the MP4 to write; must not exist
    bool microphone = false;
    std::optional<QRectF> region; // display points, origin top-left; none: the whole display
    bool showClicks = false; // a ring drawn where the pointer is pressed
};

class PartRecorder {
public:
    virtual ~PartRecorder() = default;

    // Starts capturing; `done` comes later on the main thread, with no error
    // once the capture runs. A display that is gone records the first display.
    virtual void start(const PartRequest& request, std::function<void(const std::optional<QString>& error)> done) = 0;
    // Ends the capture; the completion comes at the latest after the grace
    // period. Does nothing before `start` has answered success.
    virtual void stop() = 0;

    // The completion report, at most once, on the main thread: the file and
    // no error when it was finished, no file and the error when recording failed.
    std::function<void(const std::optional<QString>& file, const std::optional<QString>& error)> onFinish;
    // The part records without sound because no sound server answers.
    std::function<void()> onNoSound;
    // Sounds of the part stopped for good (the server went away, a device was
    // removed): the part goes on with silence in their place. Called again
    // when a further one stops, with all that have.
    std::function<void(const LostSounds& lost)> onSoundLost;
    // The part's file could not be written on (a full disk, `reason` says
    // which): the part ends, and its completion follows, with the file
    // holding what was written whole before, or with no file when nothing is left.
    std::function<void(const QString& reason)> onWriteFailure;
};
