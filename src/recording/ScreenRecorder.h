// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real part recorder: pictures from ScreenFrames on a capture thread,
// sound from SoundCapture on a sound thread, both encoded into a VideoFile on
// an encoder thread. The main thread only starts, stops and hears the end;
// while two pictures wait for a slow encoder, capture leaves frames out
// rather than taking pictures only to throw them away.

#include "recording/PartRecorder.h"

#include <QObject>

#include <memory>

class ScreenRecorder : public QObject, public PartRecorder {
public:
    // How long `stop` waits for the file to be finished before it reports the part itself.
    static constexpr int graceMs = 2000;

    ScreenRecorder();
    ~ScreenRecorder() override;

    void start(const PartRequest& request, std::function<void(const std::optional<QString>& error)> done) override;
    void stop() override;

    // Pictures written, and frames left out while the screen changed because the encoder was behind.
    [[nodiscard]] int framesWritten() const;
    [[nodiscard]] int framesDropped() const;

    // The one completion report: the first caller wins (the worker's end of
    // the file, or the end of the grace period), later ones are silent.
    void report(const std::optional<QString>& file, const std::optional<QString>& error);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    QString m_file;
    bool m_running = false; // start answered success
};
