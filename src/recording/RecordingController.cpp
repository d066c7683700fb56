// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingController.h"

#include "capture/RegionFrame.h"
#include "formats/VideoFile.h"
#include "memo/MemoController.h"
#include "memo/MemoMessages.h"
#include "pages/SafeFile.h"
#include "platform/Defaults.h"
#include "platform/Permissions.h"
#include "platform/PlatformLoader.h"
#include "platform/ScreenFrames.h"
#include "platform/ScreenGrab.h"
#include "recording/RecordingCountdown.h"
#include "recording/RecordingPlan.h"
#include "recording/ScreenRecorder.h"
#include "shell/Language.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

namespace {

constexpr int tickIntervalMs = 500;

const QString okButton()
{
    return localized("확인", "OK");
}

} // namespace

RecordingController::Services RecordingController::systemServices()
{
    return Services {
        .makeRecorder = [] { return std::make_unique<ScreenRecorder>(); },
        .canRecord = [] { return ScreenRecording::available(); },
        .picturesHoldOurWindows = [] { return !ScreenRecording::leavesOutOurWindows(); },
        .displayID = [](const ScreenInfo& screen) { return ScreenGrab::displayID(screen); },
        .join = [](const std::vector<QString>& parts, const QString& to) { return VideoFile::join(parts, to); },
        .now = [] { return QDateTime::currentDateTime(); },
        .seconds =
            [] {
                static QElapsedTimer clock = [] {
                    QElapsedTimer started;
                    started.start();
                    return started;
                }();
                return double(clock.nsecsElapsed()) / 1e9;
            },
        .endSharing = [] { ScreenRecording::endSharing(); },
        .countsDown = [] { return Defaults::boolean(recordingCountdownKey).value_or(true); },
    };
}

RecordingController::RecordingController(
    MemoController& memo, Permissions& permissions, MemoMessages& messages, Workspace& workspace, Services services)
    : m_memo(memo)
    , m_permissions(permissions)
    , m_messages(messages)
    , m_workspace(workspace)
    , m_services(std::move(services))
{
    m_timer.setInterval(tickIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

RecordingController::~RecordingController()
{
    if (m_countdown)
        m_countdown->cancel();
}

QString RecordingController::folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)).filePath("Quillmere");
}

void RecordingController::start(const ScreenInfo& screen, bool microphone, const std::vector<quint32>& exclude,
    const std::optional<QRectF>& region, RecordingReply told)
{
    // Told before any alert, which waits for the user.
    const auto refuse = [&told](const QString& why) {
        if (told)
            told({ false, why });
    };
    if (m_finalFile || m_finishing) {
        refuse(m_finishing ? localized("지난 녹화를 아직 저장하고 있어요", "The last recording is still being saved")
                           : localized("이미 녹화하고 있어요", "A recording is running already"));
        return;
    }
    if (!m_services.canRecord() && PlatformLoader::xSeesOnlyXPrograms()) {
        // A toast, not a dialog that would take the clicks meant for the windows below.
        const QString why = localized(
            "이 Wayland 세션에서는 화면을 녹화할 수 없어요", "Screen recording does not work in this Wayland session");
        refuse(why);
        m_messages.showToast(why);
        return;
    }
    if (!m_services.canRecord()) {
        const QString title = localized("화면 녹화를 쓸 수 없어요", "Screen recording is not available");
        const QString why = localized("동영상 녹화에는 Composite 확장이 있는 X11 화면이 필요해요. Xorg 세션에서 "
                                      "다시 시도해 주세요.",
            "Recording needs an X11 display with the Composite extension. Try again in "
            "an Xorg session.");
        refuse(title + ": " + why);
        m_messages.showAlert(title, why, { okButton() });
        return;
    }
    if (!m_memo.ensureScreenPermission(refuse))
        return;
    if (told)
        m_partWaiters.push_back(std::move(told));
    m_startNotes.clear();
    QDir().mkpath(folder()); // a failure shows when the part cannot be written
    m_finalFile = QDir(folder()).filePath(RecordingPlan::finalName(m_services.now()));
    m_screen = screen;
    m_exclude = exclude;
    m_sourceRect.reset();
    if (region) {
        m_sourceRect = RecordingPlan::fromBottomLeft(*region, screen.frame.height());
        // The frame round the area is shown, and left out of the picture.
        if (const quint32 frame = RegionFrame::show(*region, screen))
            m_exclude.push_back(frame);
    }
    m_segments.clear();
    m_doneSeconds = 0;
    m_toldNoSound = false;
    m_writeFailure.reset();
    const auto begin = [this, microphone] {
        if (!m_finalFile || m_finishing)
            return;
        m_useMic = false;
        if (microphone) {
            m_useMic = m_permissions.granted(Permission::microphone) || m_permissions.request(Permission::microphone);
            if (!m_useMic) {
                m_startNotes << localized(
                    "마이크 권한이 없어 컴퓨터 소리만 녹화해요", "No microphone permission: computer sound only");
                m_messages.showToast(m_startNotes.back());
            }
        }
        startPart();
    };
    if (!m_services.countsDown || !m_services.countsDown()) {
        QTimer::singleShot(0, this, begin);
        return;
    }
    const QPointer<RecordingController> self(this);
    m_countdown = RecordingCountdown::run(screen, [self, begin](bool go) {
        if (!self)
            return;
        self->m_countdown = nullptr;
        if (go) {
            begin();
            return;
        }
        answer(self->m_partWaiters,
            { true, localized("녹화를 시작하기 전에 취소했어요", "The recording was cancelled before it started") });
        self->reset();
    });
}

void RecordingController::startPart()
{
    if (!m_screen || !m_finalFile || m_recorder)
        return;
    const std::optional<quint32> display = m_services.displayID(*m_screen);
    const QString file = nextPartFile();
    m_recorder = m_services.makeRecorder();
    const QPointer<RecordingController> self(this);
    m_recorder->onFinish = [self](const std::optional<QString>& finished, const std::optional<QString>& error) {
        QTimer::singleShot(0, self, [self, finished, error] {
            if (self)
                self->partFinished(finished, error);
        });
    };
    m_recorder->onNoSound = [self] {
        if (!self || self->m_toldNoSound)
            return;
        self->m_toldNoSound = true;
        self->m_startNotes << localized(
            "소리 서버를 찾지 못해 소리 없이 녹화해요", "No sound server found: recording without sound");
        self->m_messages.showToast(self->m_startNotes.back());
    };
    m_recorder->onSoundLost = [self](const LostSounds& lost) {
        if (self && lost.any())
            self->m_messages.showToast(RecordingPlan::lostSoundText(lost));
    };
    m_recorder->onWriteFailure = [self](const QString& reason) {
        if (self)
            self->stopAfterWriteFailure(reason);
    };
    m_partStarting = true;
    // A display the screen no longer names still records: the recorder then takes the first display.
    PartRequest request {
        .displayID = display.value_or(0),
        .scale = m_screen->scale,
        .excludedWindows = m_exclude,
        .file = file,
        .microphone = m_useMic,
        .region = m_sourceRect,
        .showClicks = Defaults::boolean(recordingClicksKey).value_or(false),
    };
    m_recorder->start(request, [self, file](const std::optional<QString>& error) {
        QTimer::singleShot(0, self, [self, file, error] {
            if (self)
                self->partStarted(file, error);
        });
    });
}

QString RecordingController::nextPartFile() const
{
    // Part N follows the N-1 parts recorded; a name something else holds
    // (a file, a planted link) moves on to the next number.
    const QString finalName = QFileInfo(*m_finalFile).fileName();
    for (int number = int(m_segments.size()) + 1;; ++number) {
        const QString file = QDir(folder()).filePath(RecordingPlan::partName(finalName, number));
        if (!SafeFile::taken(file))
            return file;
    }
}

void RecordingController::partStarted(const QString& file, const std::optional<QString>& error)
{
    m_partStarting = false;
    answer(m_partWaiters,
        error ? RecordingOutcome { false,
            localized("녹화를 시작하지 못했어요", "Could not start recording") + ": " + *error }
              : RecordingOutcome { true, std::exchange(m_startNotes, {}).join(' ') });
    if (!error) {
        m_segments.push_back(file);
        if (m_finishing) {
            // Stopped while the part was starting: it ends now, and its end joins the parts.
            stopRecorder();
            return;
        }
        m_partStart = m_services.seconds();
        if (!m_timer.isActive())
            m_timer.start();
        tick();
        return;
    }
    m_recorder.reset();
    const bool ended = m_segments.empty();
    if (ended)
        reset();
    else if (m_finishing)
        joinParts();
    else
        tick();
    m_messages.showAlert(localized("녹화를 시작하지 못했어요", "Could not start recording"), *error, { okButton() });
    if (ended)
        finished();
}

void RecordingController::partFinished(const std::optional<QString>& file, const std::optional<QString>& error)
{
    m_recorder.reset();
    const QString stopped = localized("녹화가 멈췄어요", "Recording stopped");
    if (!file && error)
        answer(m_pauseWaiters, { false, stopped + ": " + *error });
    else if (m_writeFailure)
        answer(m_pauseWaiters, { false, stopped + ": " + *m_writeFailure });
    else
        answer(m_pauseWaiters, { true, {} });
    if (!file && error) {
        if (!m_segments.empty() && !QFile::exists(m_segments.back()))
            m_segments.pop_back();
        if (!m_finishing && m_partStart) {
            closeRunningPart();
            m_messages.showAlert(stopped, *error, { okButton() });
        }
    }
    if (m_finishing)
        QTimer::singleShot(0, this, [this] { joinParts(); });
    else
        tick();
}

void RecordingController::stopRecorder()
{
    // The recorder may be gone by the time this runs, so it is checked then and not before.
    QTimer::singleShot(0, this, [this] {
        if (m_recorder)
            m_recorder->stop();
    });
}

// With 30 s done and a part begun at 100 s, closing at 112.5 s gives 42.5 s. The start time is
// then cleared, which is what makes the recording count as paused; a second call adds nothing.
void RecordingController::closeRunningPart()
{
    if (!m_partStart)
        return;
    m_doneSeconds += m_services.seconds() - *m_partStart;
    m_partStart.reset();
}

void RecordingController::pause(RecordingReply told)
{
    if (!isRecording() || !m_partStart || !m_recorder) {
        if (told)
            told({ false, localized("지금은 녹화를 일시 정지할 수 없어요", "The recording cannot be paused now") });
        return;
    }
    closeRunningPart();
    if (told)
        m_pauseWaiters.push_back(std::move(told));
    stopRecorder();
    tick();
}

void RecordingController::resume(RecordingReply told)
{
    const auto refuse = [&told](const QString& why) {
        if (told)
            told({ false, why });
    };
    if (!isRecording() || m_partStart || m_countdown) {
        refuse(localized("지금은 녹화를 이어 갈 수 없어요", "The recording cannot be resumed now"));
        return;
    }
    // The previous part may still be ending (its grace period).
    if (m_recorder) {
        refuse(localized("일시 정지한 조각을 아직 저장하고 있어요. 잠시 뒤에 다시 해 주세요.",
            "The paused part is still being saved; try again in a moment."));
        return;
    }
    if (told)
        m_partWaiters.push_back(std::move(told));
    startPart();
}

void RecordingController::finishRecording()
{
    closeRunningPart();
    m_finishing = true;
    m_timer.stop();
    if (m_onTick)
        m_onTick(std::nullopt);
}

void RecordingController::stopAfterWriteFailure(const QString& reason)
{
    if (!m_finalFile || m_writeFailure)
        return;
    // Nothing more can be written: the recording ends with what the disk holds.
    // The part's completion follows and joins, unless the user stopped already.
    const bool wasFinishing = m_finishing;
    finishRecording();
    m_writeFailure = reason;
    m_stoppedAt = m_doneSeconds;
    if (!wasFinishing && !m_recorder)
        QTimer::singleShot(0, this, [this] { joinParts(); });
}

void RecordingController::stop(RecordingReply told)
{
    if (!isRecording()) {
        // Being finished already (stopped, or the disk filled): the same ending answers.
        if (m_finishing && told)
            m_stopWaiters.push_back(std::move(told));
        else if (told)
            told({ false, localized("녹화하고 있지 않아요", "Nothing is being recorded") });
        return;
    }
    if (m_countdown) { // nothing recorded yet
        if (told)
            told({ true, localized("녹화가 시작되기 전에 멈췄어요", "The recording was stopped before it started") });
        m_countdown->cancel();
        return;
    }
    if (told)
        m_stopWaiters.push_back(std::move(told));
    finishRecording();
    m_messages.showToast(localized("동영상 저장 중…", "Saving video…"));
    if (!m_recorder)
        QTimer::singleShot(0, this, [this] { joinParts(); });
    else if (!m_partStarting)
        stopRecorder();
    // else: the part is still starting; partStarted stops it once it runs.
}

void RecordingController::openVideo()
{
    if (onOpenVideo)
        onOpenVideo();
}

void RecordingController::tick()
{
    if (!m_onTick)
        return;
    // No value tells the toolbar that nothing is being recorded.
    if (!m_finalFile || m_finishing) {
        m_onTick(std::nullopt);
        return;
    }
    const double running = m_partStart ? m_services.seconds() - *m_partStart : 0;
    m_onTick(RecordingPlan::runningTime(m_doneSeconds + running, isPaused()));
}

void RecordingController::whenFinished(std::function<void()> then)
{
    if (m_finishing)
        m_whenFinished.push_back(std::move(then));
    else
        then();
}

void RecordingController::answer(std::vector<RecordingReply>& waiting, const RecordingOutcome& outcome)
{
    for (const RecordingReply& told : std::exchange(waiting, {}))
        told(outcome);
}

void RecordingController::finished()
{
    const RecordingOutcome ended { false, localized("녹화가 끝났어요", "The recording ended") };
    answer(m_partWaiters, ended);
    answer(m_pauseWaiters, ended);
    answer(m_stopWaiters, ended);
    for (const std::function<void()>& then : std::exchange(m_whenFinished, {}))
        then();
}

void RecordingController::reset()
{
    RegionFrame::hide();
    m_sourceRect.reset();
    m_timer.stop();
    m_recorder.reset();
    m_partStarting = false;
    m_segments.clear();
    m_finalFile.reset();
    m_partStart.reset();
    m_doneSeconds = 0;
    m_finishing = false;
    m_writeFailure.reset();
    m_startNotes.clear();
    m_services.endSharing();
    if (m_onTick)
        m_onTick(std::nullopt);
}
