// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/ScreenRecorder.h"

#include "formats/TemporaryFiles.h"
#include "formats/VideoFile.h"
#include "platform/PointerClicks.h"
#include "platform/ScreenFrames.h"
#include "platform/ScreenGrab.h"
#include "platform/Screens.h"
#include "platform/SoundCapture.h"
#include "recording/ClickRings.h"
#include "recording/RecordingPlan.h"
#include "shell/Language.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;

struct ScreenRecorder::Shared {
    std::atomic<bool> stopping = false;
    std::atomic<bool> finished = false;
    std::atomic<int> written = 0;
    std::atomic<int> dropped = 0;
};

namespace {

// Runs `work` on the main thread, dropped when the recorder is gone by then.
void onMain(const QPointer<ScreenRecorder>& recorder, std::function<void(ScreenRecorder&)> work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [recorder, work = std::move(work)] {
            if (recorder)
                work(*recorder);
        },
        Qt::QueuedConnection);
}

qint64 millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

qint64 microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// What the capture and sound threads hand to the encoder thread.
class Mailbox {
public:
    // Whether as many pictures wait for the encoder as it may fall behind by:
    // a slow frame or two is caught up on, and past that no picture is taken.
    [[nodiscard]] bool full()
    {
        std::lock_guard lock(m_mutex);
        return m_pictures.size() >= waitingPictures;
    }

    void putPicture(QImage picture, qint64 ms)
    {
        std::lock_guard lock(m_mutex);
        m_pictures.emplace_back(std::move(picture), ms);
        m_ready.notify_one();
    }

    // The last picture once more, shown from `ms`; not while pictures wait.
    void repeatPicture(qint64 ms)
    {
        std::lock_guard lock(m_mutex);
        if (!m_pictures.empty())
            return;
        m_pictures.emplace_back(QImage(), ms);
        m_ready.notify_one();
    }

    // `heardFrames`: when the block's end was heard, on the part's clock in samples.
    void putSound(std::vector<float> block, qint64 heardFrames)
    {
        std::lock_guard lock(m_mutex);
        m_sound.emplace_back(std::move(block), heardFrames);
        m_ready.notify_one();
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_ready.notify_one();
    }

    struct Batch {
        std::deque<std::pair<QImage, qint64>> pictures; // with their times; null: the last one again
        std::deque<std::pair<std::vector<float>, qint64>> sound;
        bool last = false;
    };

    Batch take()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_closed || !m_pictures.empty() || !m_sound.empty(); });
        Batch batch;
        batch.pictures.swap(m_pictures);
        batch.sound.swap(m_sound);
        batch.last = m_closed;
        return batch;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    static constexpr size_t waitingPictures = 2;
    std::deque<std::pair<QImage, qint64>> m_pictures;
    std::deque<std::pair<std::vector<float>, qint64>> m_sound;
    bool m_closed = false;
};

// Writes what the mailbox brings until it closes; sound kept in step with the
// picture's clock: the first block is put exactly where it was heard (sound
// the server kept from before the part's start, while the files were being
// opened, is left out), later ones within the tolerance. The first write that
// fails ends the part: capture stops, and nothing more is written.
void encode(Mailbox& mailbox, VideoFileWriter& writer, ScreenRecorder::Shared& shared)
{
    constexpr int channels = VideoFile::soundChannels;
    qint64 soundWritten = 0;
    std::vector<float> silence;
    for (;;) {
        Mailbox::Batch batch = mailbox.take();
        for (const auto& [picture, ms] : batch.pictures) {
            if (picture.isNull()) {
                writer.repeatFrame(ms);
            } else {
                writer.writeFrame(picture, ms);
                ++shared.written;
            }
        }
        for (auto& [block, heardFrames] : batch.sound) {
            const qint64 frames = qint64(block.size()) / channels;
            const RecordingPlan::SoundFix fix = soundWritten == 0
                ? RecordingPlan::soundFix(heardFrames, soundWritten, frames, 0)
                : RecordingPlan::soundFix(heardFrames, soundWritten, frames);
            if (fix.silence > 0) {
                silence.assign(size_t(fix.silence) * channels, 0.0f);
                writer.writeSound(silence.data(), int(fix.silence));
                soundWritten += fix.silence;
            }
            const qint64 kept = frames - fix.drop;
            if (kept > 0) {
                writer.writeSound(block.data() + fix.drop * channels, int(kept));
                soundWritten += kept;
            }
        }
        if (batch.last)
            return;
        if (writer.outcome() != WriteOutcome::written) {
            shared.stopping = true;
            return;
        }
    }
}

// The whole life of one part on its own thread: open, report the start, capture until stopped, finish the file.
// Why no picture can be had, as the user reads it.
QString framesProblemText(ScreenFramesProblem problem)
{
    switch (problem) {
    case ScreenFramesProblem::sharingRefused:
        return localized(
            "화면 공유를 허락하지 않아 녹화하지 않아요.", "Screen sharing was not allowed, so nothing is recorded.");
    case ScreenFramesProblem::sharingUnanswered:
        return localized(
            "데스크톱이 화면 공유 요청에 답하지 않았어요.", "The desktop did not answer the screen sharing request.");
    case ScreenFramesProblem::sharingUnavailable:
        return localized("데스크톱이 화면 공유를 시작하지 못했어요.", "The desktop could not start screen sharing.");
    case ScreenFramesProblem::streamUnopened:
        return localized("화면 공유 스트림을 열지 못했어요.", "Could not open the screen sharing stream.");
    case ScreenFramesProblem::noPicture:
        return localized("화면 공유 스트림이 2초 안에 화면을 보내지 않아 녹화를 멈췄어요.",
            "The screen sharing stream sent no picture within 2 seconds, so the recording stopped.");
    case ScreenFramesProblem::onlyBlack:
        return localized("화면 공유 스트림이 검은 화면만 보내서 녹화를 멈췄어요.",
            "The screen sharing stream sent only black pictures, so the recording stopped.");
    case ScreenFramesProblem::noFrame:
        return localized("데스크톱이 화면을 2초 안에 보내지 않아 녹화하지 않아요.",
            "The desktop gave no picture of the screen within 2 seconds, so nothing is recorded.");
    case ScreenFramesProblem::none:
    case ScreenFramesProblem::notComposable:
        break;
    }
    return localized("이 화면은 녹화할 수 없어요 (X 서버에 Composite 확장이 없어요).",
        "This display cannot be recorded (the X server has no Composite extension).");
}

void recordPart(std::shared_ptr<ScreenRecorder::Shared> shared, QPointer<ScreenRecorder> recorder, QRect area,
    QRect display, PartRequest request, std::function<void(const std::optional<QString>&)> done)
{
    const auto started = [&](const std::optional<QString>& error, bool withSound) {
        onMain(recorder, [done, error, withSound](ScreenRecorder& r) {
            if (!error && !withSound && r.onNoSound)
                r.onNoSound();
            done(error);
        });
    };
    ScreenFramesProblem problem = ScreenFramesProblem::none;
    std::unique_ptr<ScreenFrames> frames
        = ScreenRecording::open(area, display, request.excludedWindows, RecordingPlan::levelLimit, &problem);
    if (!frames) {
        const QString text = framesProblemText(problem);
        qWarning("The recording did not start: %s", qPrintable(text));
        started(text, false);
        return;
    }
    std::unique_ptr<SoundCapture> sound = openSoundCapture(request.microphone);
    QString why;
    std::unique_ptr<VideoFileWriter> writer = VideoFile::create(request.file, area.size(), bool(sound), &why);
    if (!writer) {
        started(localized("동영상 파일을 만들지 못했어요: ", "Could not create the video file: ") + why, false);
        return;
    }
    // Held while the part is written, so that the recovery of unfinished recordings keeps off it.
    FileLock partLock = FileLock::tryLock(request.file);
    started(std::nullopt, bool(sound));

    Mailbox mailbox;
    const Clock::time_point start = Clock::now();
    std::thread encoder([&] { encode(mailbox, *writer, *shared); });
    std::thread listener;
    if (sound) {
        listener = std::thread([&] {
            std::vector<float> block;
            LostSounds told;
            bool going = true;
            while (!shared->stopping && going) {
                going = sound->read(block);
                if (going && !block.empty()) {
                    const qint64 heardUs = microsecondsSince(start) - sound->delayMicroseconds();
                    mailbox.putSound(block, heardUs * VideoFile::soundRate / 1000000);
                }
                if (const LostSounds lost = sound->lost(); lost != told) {
                    told = lost;
                    onMain(recorder, [lost](ScreenRecorder& r) {
                        if (r.onSoundLost)
                            r.onSoundLost(lost);
                    });
                }
            }
            // Every sound stopped: the rest of the part is silent, so its sound lasts as long as its picture.
            block.assign(size_t(VideoFile::soundRate / 50) * VideoFile::soundChannels, 0.0f);
            while (!shared->stopping) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                mailbox.putSound(block, microsecondsSince(start) * VideoFile::soundRate / 1000000);
            }
        });
    }

    std::optional<QString> failure;
    const std::unique_ptr<PointerClicks> clicks = request.showClicks ? PointerClicks::open() : nullptr;
    ClickRings rings;
    qint64 lastPictureMs = -RecordingPlan::longestFrameGapMs;
    qint64 lastSentMs = 0;
    bool pictureDue = false; // something changed that no picture shows yet
    while (!shared->stopping) {
        const qint64 now = millisecondsSince(start);
        if (clicks) {
            for (const QPoint at : clicks->read())
                rings.add(at - area.topLeft(), now);
        }
        pictureDue = pictureDue || frames->changed() || rings.showing(now)
            || now - lastPictureMs >= RecordingPlan::longestFrameGapMs;
        if (pictureDue && mailbox.full()) {
            // The encoder is behind: this frame is left out instead of being taken to be thrown away, so the
            // time the picture would cost goes to the encoder.
            ++shared->dropped;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(now + RecordingPlan::frameIntervalMs));
        } else if (pictureDue) {
            pictureDue = false;
            QImage picture = frames->picture();
            if (picture.isNull()) {
                failure = localized("녹화하던 화면이 사라졌어요.", "The recorded display went away.");
                break;
            }
            rings.drawOnto(picture, now);
            lastPictureMs = lastSentMs = now;
            mailbox.putPicture(std::move(picture), now);
            // The next picture a frame later at the soonest (behind: at once, no burst to catch up).
            std::this_thread::sleep_until(start + std::chrono::milliseconds(now + RecordingPlan::frameIntervalMs));
        } else if (now - lastSentMs >= RecordingPlan::repeatAfterMs) {
            lastSentMs = now;
            mailbox.repeatPicture(now);
        } else {
            // A drawing after a still moment is taken as it comes; the pointer is looked at every frame.
            (void)frames->waitForDrawing(
                int(std::min<qint64>(RecordingPlan::frameIntervalMs, lastSentMs + RecordingPlan::repeatAfterMs - now)));
        }
    }
    shared->stopping = true;
    // Before the part's end is told: a resume that follows finds what the pictures kept open.
    frames.reset();
    if (listener.joinable())
        listener.join();
    mailbox.close();
    encoder.join();
    writer->endAt(millisecondsSince(start));
    const bool whole = writer->finish();
    const WriteOutcome outcome = writer->outcome();
    writer.reset();
    partLock = {};
    const QString file = request.file;
    if (outcome != WriteOutcome::written) {
        // The file keeps what reached the disk whole, or is gone: the part ends there.
        const QString reason = outcome == WriteOutcome::diskFull
            ? localized("디스크가 가득 찼어요.", "The disk is full.")
            : localized("동영상 파일을 쓰지 못했어요.", "The video file could not be written.");
        onMain(recorder, [reason](ScreenRecorder& r) {
            if (r.onWriteFailure)
                r.onWriteFailure(reason);
        });
        if (!failure && !QFileInfo::exists(file))
            failure = reason;
    } else if (!whole && !failure) {
        failure = localized("동영상 파일을 끝까지 쓰지 못했어요.", "Could not finish writing the video file.");
    }
    onMain(recorder,
        [failure, file](ScreenRecorder& r) { r.report(failure ? std::nullopt : std::optional(file), failure); });
}

} // namespace

ScreenRecorder::ScreenRecorder()
    : m_shared(std::make_shared<Shared>())
{
}

ScreenRecorder::~ScreenRecorder()
{
    // A part still being written ends on its own thread; nothing reaches this object any more.
    m_shared->stopping = true;
}

void ScreenRecorder::start(const PartRequest& request, std::function<void(const std::optional<QString>& error)> done)
{
    std::optional<QRect> output = ScreenRecording::displayPixels(request.displayID);
    for (const ScreenInfo& screen : Screens::all()) {
        if (output)
            break;
        if (const std::optional<quint32> id = ScreenGrab::displayID(screen))
            output = ScreenRecording::displayPixels(*id);
    }
    const QRect area = output ? RecordingPlan::recordedArea(*output, request.scale, request.region) : QRect();
    const QPointer<ScreenRecorder> self(this);
    auto answer = [self, done = std::move(done)](const std::optional<QString>& error) {
        if (!self)
            return;
        self->m_running = !error;
        done(error);
    };
    if (area.isEmpty()) {
        onMain(self, [answer](ScreenRecorder&) { answer(localized("화면을 찾지 못했어요.", "No display found.")); });
        return;
    }
    m_file = request.file;
    std::thread(recordPart, m_shared, self, area, output.value_or(QRect()), request, std::move(answer)).detach();
}

void ScreenRecorder::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_shared->stopping = true;
    QTimer::singleShot(graceMs, this, [this] { report(m_file, std::nullopt); });
}

void ScreenRecorder::report(const std::optional<QString>& file, const std::optional<QString>& error)
{
    if (m_shared->finished.exchange(true))
        return;
    if (onFinish)
        onFinish(file, error);
}

int ScreenRecorder::framesWritten() const
{
    return m_shared->written;
}

int ScreenRecorder::framesDropped() const
{
    return m_shared->dropped;
}
