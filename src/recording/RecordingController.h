// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One screen recording at a time, as the user sees it: start, pause, resume,
// stop and the running time. Underneath, a recording is a list of parts:
// every start and resume begins a new part file written by a fresh
// PartRecorder, every pause closes it, and stopping closes the last part and
// joins them all into one MP4 in Videos/Quillmere (RecordingJoin.cpp).
// All state is touched on the main thread only.

#include "formats/VideoFile.h"
#include "platform/ScreenInfo.h"
#include "recording/PartRecorder.h"
#include "toolbar/ToolbarRecording.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MemoController;
class RecordingCountdown;
class MemoMessages;
class Permissions;
class Workspace;

class RecordingController : public QObject, public ToolbarRecording {
public:
    // What the controller uses of the system; tests put fakes in.
    struct Services {
        std::function<std::unique_ptr<PartRecorder>()> makeRecorder;
        std::function<bool()> canRecord; // the display can be recorded at all
        // The recording holds our own floating windows (a monitor the desktop shares).
        std::function<bool()> picturesHoldOurWindows = [] { return false; };
        std::function<std::optional<quint32>(const ScreenInfo&)> displayID;
        // Joins parts into one new file without re-encoding; runs on a worker thread.
        std::function<WriteOutcome(const std::vector<QString>&, const QString&)> join;
        std::function<QDateTime()> now; // names the files
        std::function<double()> seconds; // a steady clock for the running time
        // The recording is over: the screen sharing its parts kept open between them ends.
        std::function<void()> endSharing = [] {};
        std::function<bool()> countsDown; // 3, 2, 1 on screen before a recording starts
    };
    [[nodiscard]] static Services systemServices();

    // `memo` tells about a missing screen permission; messages and the
    // workspace show the toasts, alerts and the finished file.
    RecordingController(MemoController& memo, Permissions& permissions, MemoMessages& messages, Workspace& workspace,
        Services services = systemServices());
    ~RecordingController() override;

    // --- ToolbarRecording ---
    [[nodiscard]] bool isRecording() const override { return m_finalFile && !m_finishing; }
    [[nodiscard]] bool isPaused() const override { return isRecording() && !m_partStart; }
    [[nodiscard]] bool toolbarInPicture() const override
    {
        return isRecording() && m_services.picturesHoldOurWindows();
    }
    void start(const ScreenInfo& screen, bool microphone, const std::vector<quint32>& exclude,
        const std::optional<QRectF>& region, RecordingReply told = {}) override;
    void pause(RecordingReply told = {}) override;
    // A part that is still being closed (the recorder's grace period) is not
    // resumed: `told` hears so, and the user resumes again later.
    void resume(RecordingReply told = {}) override;
    // While the recording is being finished already, `told` hears how that ends.
    void stop(RecordingReply told = {}) override;
    void openVideo() override;
    void setOnTick(std::function<void(const std::optional<QString>& label)> onTick) override
    {
        m_onTick = std::move(onTick);
    }

    // Filled by the player: asks for a recording and plays it.
    std::function<void()> onOpenVideo;

    // The running time to the toolbar; the timer runs it every 0.5 s.
    void tick();

    // Runs `then` once the recording is no longer being finished: at once when
    // it is not, else after its parts were joined and the user was told.
    void whenFinished(std::function<void()> then);

    // <Videos>/Quillmere.
    [[nodiscard]] static QString folder();

    // Joins the parts that recordings which never finished (the program was
    // killed, the power went) left in the folder into the MP4 each would have
    // become, named by its start time, off the main thread, and says so in a
    // toast (RecordingRecovery.cpp). Parts that anyone holds locked (a
    // recorder writing them) are left alone. For the start of the one running
    // Quillmere, before any recording can start.
    void recoverUnfinished();

    // The state the rules work on.
    [[nodiscard]] const std::vector<QString>& segments() const { return m_segments; }
    [[nodiscard]] const std::optional<QString>& finalFile() const { return m_finalFile; }
    [[nodiscard]] bool finishing() const { return m_finishing; }
    [[nodiscard]] bool timerRunning() const { return m_timer.isActive(); }
    [[nodiscard]] const std::vector<quint32>& excluded() const { return m_exclude; }
    [[nodiscard]] const std::optional<QRectF>& sourceRect() const { return m_sourceRect; }
    [[nodiscard]] PartRecorder* recorder() const { return m_recorder.get(); }

private:
    void startPart();
    void partStarted(const QString& file, const std::optional<QString>& error);
    void partFinished(const std::optional<QString>& file, const std::optional<QString>& error);
    void stopRecorder();
    void closeRunningPart();
    void finishRecording();
    void stopAfterWriteFailure(const QString& reason);
    [[nodiscard]] QString nextPartFile() const;
    void reset();
    // Calls the ones waiting in whenFinished, after the reset and the message;
    // whoever waits on a part still hears that the recording ended.
    void finished();
    static void answer(std::vector<RecordingReply>& waiting, const RecordingOutcome& outcome);
    // --- joining (RecordingJoin.cpp) ---
    void joinParts();
    void joined(const std::vector<QString>& parts, const std::optional<QString>& placed, WriteOutcome outcome);
    [[nodiscard]] static QString joinFailureText(WriteOutcome outcome);
    // "Videos/Quillmere", as the user finds the folder.
    [[nodiscard]] static QString shownFolder();
    // --- recovery (RecordingRecovery.cpp) ---
    void showRecovered(const QStringList& recovered, int failed);

    MemoController& m_memo;
    Permissions& m_permissions;
    MemoMessages& m_messages;
    Workspace& m_workspace;
    Services m_services;

    std::unique_ptr<PartRecorder> m_recorder;
    QPointer<RecordingCountdown> m_countdown; // shown between start and the first part
    bool m_partStarting = false; // the recorder's start has not answered yet
    std::vector<QString> m_segments;
    std::optional<QString> m_finalFile;
    bool m_useMic = false;
    std::optional<ScreenInfo> m_screen;
    std::vector<quint32> m_exclude;
    std::optional<QRectF> m_sourceRect;
    double m_doneSeconds = 0;
    std::optional<double> m_partStart;
    QTimer m_timer;
    bool m_finishing = false;
    bool m_toldNoSound = false;
    // Why writing stopped the recording (a full disk), and when.
    std::optional<QString> m_writeFailure;
    double m_stoppedAt = 0;
    std::vector<std::function<void()>> m_whenFinished;
    // Those waiting for the next part to run (start, resume), for the running
    // part to close (pause) and for the video (stop).
    std::vector<RecordingReply> m_partWaiters;
    std::vector<RecordingReply> m_pauseWaiters;
    std::vector<RecordingReply> m_stopWaiters;
    // What the toasts said while the first part started (no microphone, no sound).
    QStringList m_startNotes;
    std::function<void(const std::optional<QString>&)> m_onTick;
};
