// SPDX-License-Identifier: GPL-3.0-or-later
// Screen recording against ffmpeg's own screen grabber, in one run on a
// private 1920 x 1080 X server with a compositor:
//  - CPU seconds per recorded second (our process, the X server and the
//    compositor, from /proc) for 20 s of a still screen with a text window and
//    of a window repainting the whole screen 30 times a second, the frames each
//    tool dropped (its own count) and the numbered pictures the window painted
//    that each file lacks (bench/FrameStamp.h), and the files' bit rates (the
//    same encoder, preset and CRF);
//  - the sound's offset from the picture after 60 s recorded in 11 parts (10
//    pauses): a white flash and a beep made at the same moment at the end;
//  - joining 3 parts against `ffmpeg -f concat -c copy`.
//
//     bench_recording [--seconds N] [--only cpu|join|av]

#include "FrameStamp.h"
#include "ProcessCpu.h"
#include "formats/VideoFile.h"
#include "memo/MemoController.h"
#include "memo/MemoMessages.h"
#include "platform/Permissions.h"
#include "platform/ScreenGrab.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "recording/RecordingController.h"
#include "recording/ScreenRecorder.h"
#include "support/MediaProbe.h"
#include "support/PrivateSound.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// utime + stime of a process in seconds.
double cpuSeconds(int pid)
{
    // A process with no readable stat file counts as 0 seconds.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QString line = QString::fromLatin1(stat.readAll());
    // The process name in field 2 may itself hold spaces or brackets, so the split starts after
    // the last ')', and + 2 skips it and the space. Index 0 is then field 3, which puts utime
    // (field 14) at index 11 and stime (field 15) at 12.
    const QStringList fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The kernel counts these times in clock ticks; at 100 ticks a second, 250 ticks are 2.5 s.
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// CPU seconds of the three processes a recording loads, either as a reading since their start or
// as the difference of two readings.
struct Cpu {
    double self = 0;
    double server = 0;
    double compositor = 0;
    [[nodiscard]] double total() const { return self + server + compositor; }
};

// Takes its first reading on construction, so the place where a meter is declared is where the
// measured span begins; since() subtracts that reading from a fresh one and can be called
// repeatedly.
class CpuMeter {
public:
    CpuMeter(int self, int server, int compositor)
        : m_pids { self, server, compositor }
        , m_start(read())
    {
    }
    [[nodiscard]] Cpu since() const
    {
        const Cpu now = read();
        return { now.self - m_start.self, now.server - m_start.server, now.compositor - m_start.compositor };
    }

private:
    [[nodiscard]] Cpu read() const { return { cpuSeconds(m_pids[0]), cpuSeconds(m_pids[1]), cpuSeconds(m_pids[2]) }; }
    // Must stay declared before m_start: members are initialised in this order, and m_start's
    // initialiser calls read(), which uses the pids.
    int m_pids[3];
    Cpu m_start;
};

// The windows of a scene run in a process of their own, so our process's CPU is the recorder's.
int runScene(const QString& name)
{
    int argc = 1;
    char program[] = "scene";
    char* argv[] = { program, nullptr };
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    if (name == "text") {
        window.setGeometry(0, 0, 1920, 1080);
        window.setStyleSheet("background: white; color: black; font-size: 16px");
        auto* text = new QLabel(&window);
        QString lines;
        for (int i = 0; i < 50; ++i)
            lines
                += QString("%1  The quick brown fox jumps over the lazy dog; 0123456789 — 다람쥐 헌 쳇바퀴에 타고파\n")
                       .arg(i);
        text->setText(lines);
        text->setGeometry(20, 20, 1880, 1040);
        window.show();
        return app.exec();
    }
    // Full-screen motion at 30 frames a second, each picture numbered.
    class Motion : public QWidget {
    public:
        int frame = 0;
        int painted = 0;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            QLinearGradient gradient(0, 0, width(), height());
            gradient.setColorAt(0, QColor::fromHsv((frame * 3) % 360, 200, 230));
            gradient.setColorAt(1, QColor::fromHsv((frame * 3 + 180) % 360, 200, 120));
            painter.fillRect(rect(), gradient);
            painter.setBrush(Qt::white);
            for (int i = 0; i < 12; ++i)
                painter.drawEllipse(
                    QPointF((frame * 17 + i * 160) % width(), 540 + 400 * std::sin((frame + i * 10) / 15.0)), 60, 60);
            FrameStamp::paint(painter, ++painted);
        }
    } motion;
    motion.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    motion.setGeometry(0, 0, 1920, 1080);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &motion, [&] {
        ++motion.frame;
        motion.update();
    });
    timer.start(33);
    motion.show();
    return app.exec();
}

struct Quiet : MemoMessages {
    void showToast(const QString&) override { }
    int showAlert(const QString&, const QString&, const QStringList&, QWidget*) override { return 0; }
};
struct Granted : Permissions {
    bool granted(Permission) override { return true; }
    bool request(Permission) override { return true; }
    bool openSettings(Permission) override { return false; }
};
// Reports opened links and revealed files as done without starting another program, which would
// add windows and load to the measured desktop.
struct NoDesktop : Workspace {
    bool openUrl(const QUrl&) override { return true; }
    bool revealFile(const QString&) override { return true; }
    QString moveToTrash(const QString&) override { return {}; }
    bool restart(const QStringList&) override { return false; }
};

struct Run {
    Cpu cpu;
    double seconds = 0;
    int written = 0;
    int dropped = 0; // by the tool's own count
    int repeated = -1; // ffmpeg's: pictures written again as no new one came in time
    FrameStamp::Kept kept; // of the numbered pictures painted while it recorded
    double megabitsPerSecond = 0;
};

// The file's size over its length.
double megabitsPerSecond(const QString& file)
{
    const double length = MediaProbe::duration(file);
    return length > 0 ? double(QFileInfo(file).size()) * 8 / 1e6 / length : 0;
}

// Needs at least one screen, since it takes the first of the list.
PartRequest wholeScreen(const QString& file)
{
    const ScreenInfo screen = Screens::all().front();
    PartRequest request;
    request.displayID = ScreenGrab::displayID(screen).value_or(0);
    request.scale = screen.scale;
    request.file = file;
    return request;
}

// Our recorder for `seconds`; the CPU counted from the running start to the stop.
Run recordOurs(const QString& file, int seconds, const int pids[3])
{
    ScreenRecorder recorder;
    bool started = false;
    bool finished = false;
    recorder.onFinish = [&](const std::optional<QString>&, const std::optional<QString>&) { finished = true; };
    recorder.start(wholeScreen(file), [&](const std::optional<QString>& error) {
        started = !error;
        if (error)
            std::printf("recorder: %s\n", qPrintable(*error));
    });
    if (!X11Session::waitFor([&] { return started; }, 10000))
        return {};
    const CpuMeter meter(pids[0], pids[1], pids[2]);
    QTest::qWait(seconds * 1000);
    Run run;
    run.cpu = meter.since();
    run.seconds = seconds;
    recorder.stop();
    X11Session::waitFor([&] { return finished; }, 10000);
    run.written = recorder.framesWritten();
    run.dropped = recorder.framesDropped();
    run.kept = FrameStamp::keptIn(file);
    run.megabitsPerSecond = megabitsPerSecond(file);
    return run;
}

Run recordFfmpeg(const X11Session& x, const QString& file, int seconds, const int pids[3], const QString& log)
{
    ChildProcess ffmpeg({ "ffmpeg", "-y", "-f", "x11grab", "-framerate", "30", "-video_size", "1920x1080", "-i",
                            x.display(), "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", file },
        log);
    QTest::qWait(1500); // its start-up, as ours is left out
    const CpuMeter meter(ffmpeg.pid(), pids[1], pids[2]);
    QTest::qWait(seconds * 1000);
    Run run;
    run.cpu = meter.since();
    run.seconds = seconds;
    ffmpeg.stop(10000);
    QFile text(log);
    text.open(QIODevice::ReadOnly);
    const QString output = QString::fromUtf8(text.readAll());
    const auto last = [&](const char* key) {
        const auto matches = QRegularExpression(QString(key) + "=\\s*(\\d+)").globalMatch(output);
        int value = 0;
        for (auto it = matches; it.hasNext();)
            value = it.next().captured(1).toInt();
        return value;
    };
    run.written = last("frame");
    run.dropped = last("drop");
    run.repeated = last("dup");
    run.kept = FrameStamp::keptIn(file);
    run.megabitsPerSecond = megabitsPerSecond(file);
    return run;
}

void printRun(const char* who, const Run& run)
{
    std::printf(
        "  %-8s CPU s per recorded s: %.3f (process %.3f, X server %.3f, compositor %.3f); frames %d, dropped %d; "
        "%.2f Mbit/s\n",
        who, run.cpu.total() / run.seconds, run.cpu.self / run.seconds, run.cpu.server / run.seconds,
        run.cpu.compositor / run.seconds, run.written, run.dropped, run.megabitsPerSecond);
    if (run.repeated >= 0)
        std::printf("           frames repeated: %d\n", run.repeated);
    if (run.kept.painted() > 0)
        std::printf("           painted pictures in the file: %d of %d (%d missing)\n", run.kept.kept,
            run.kept.painted(), run.kept.dropped());
}

// Sorts its own copy and takes the middle element, index 2 of five; the list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QString(argv[1]) == "--scene")
        return runScene(argv[2]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure shows as it is measured
    int seconds = 20;
    QString only; // "cpu", "join" or "av": that part alone
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QString(argv[i]) == "--seconds")
            seconds = std::max(2, atoi(argv[i + 1]));
        else if (QString(argv[i]) == "--only")
            only = argv[i + 1];
    }
    const auto wanted = [&](const char* part) { return only.isEmpty() || only == part; };

    QTemporaryDir folder;
    qputenv("HOME", folder.path().toLocal8Bit());
    X11Session x({ .size = { 1920, 1080 }, .compositor = true });
    x.exportEnvironment();
    PrivateSound sound;
    QApplication app(argc, argv);
    const int pids[3] = { int(getpid()), x.serverPid(), x.compositorPid() };
    std::printf("Recording 1920 x 1080 on %s for %d s each; ffmpeg: -f x11grab -framerate 30 -c:v libx264 -preset "
                "veryfast -crf 23; load averages %s\n",
        qPrintable(x.display()), seconds, bench::loadAverages().c_str());

    const QString program = QCoreApplication::applicationFilePath();
    for (const QString& scene : wanted("cpu") ? QStringList { "text", "motion" } : QStringList {}) {
        ChildProcess windows({ program, "--scene", scene }, folder.filePath(scene + ".log"));
        QTest::qWait(2000);
        std::printf(
            "%s:\n", scene == "text" ? "Still screen with a text window" : "Full-screen motion at 30 frames a second");
        const Run ours = recordOurs(folder.filePath(scene + "-ours.mp4"), seconds, pids);
        const Run theirs = recordFfmpeg(
            x, folder.filePath(scene + "-ffmpeg.mp4"), seconds, pids, folder.filePath(scene + "-ffmpeg.log"));
        printRun("ours", ours);
        printRun("ffmpeg", theirs);
        std::printf("  load averages after: %s\n", bench::loadAverages().c_str());
        std::printf("  ratio ours / ffmpeg: CPU %.2f, file size %.2f\n",
            ours.cpu.total() / std::max(1e-6, theirs.cpu.total()),
            ours.megabitsPerSecond / std::max(1e-6, theirs.megabitsPerSecond));
        windows.stop();
    }

    // Joining three parts of 5 s of motion.
    if (wanted("join")) {
        ChildProcess windows({ program, "--scene", "motion" }, folder.filePath("join-scene.log"));
        QTest::qWait(2000);
        std::vector<QString> parts;
        for (int i = 1; i <= 3; ++i) {
            parts.push_back(folder.filePath(QString("part%1.mp4").arg(i)));
            (void)recordOurs(parts.back(), 5, pids);
        }
        windows.stop();
        QFile list(folder.filePath("parts.txt"));
        list.open(QIODevice::WriteOnly);
        for (const QString& part : parts)
            list.write(QString("file '%1'\n").arg(part).toUtf8());
        list.close();
        std::vector<double> ourTimes;
        std::vector<double> theirTimes;
        for (int i = 0; i < 5; ++i) {
            const QString joined = folder.filePath(QString("joined%1.mp4").arg(i));
            QElapsedTimer timer;
            timer.start();
            if (VideoFile::join(parts, joined) != WriteOutcome::written)
                std::printf("join failed\n");
            ourTimes.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            QProcess::execute("ffmpeg",
                { "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list.fileName(), "-c", "copy", "-movflags",
                    "+faststart", folder.filePath("concat.mp4") });
            theirTimes.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf(
            "Joining 3 parts of 5 s (median of 5): ours %.1f ms, ffmpeg -f concat -c copy %.1f ms, ratio %.2f\n",
            median(ourTimes), median(theirTimes), median(ourTimes) / median(theirTimes));
    }

    // A/V offset after 60 s recorded in 11 parts.
    if (wanted("av")) {
        Granted permissions;
        Quiet messages;
        NoDesktop workspace;
        MemoController memo(permissions, messages);
        RecordingController recording(memo, permissions, messages, workspace);
        QWidget dark;
        dark.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        dark.setStyleSheet("background: rgb(30, 30, 30)");
        dark.setGeometry(0, 0, 1920, 1080);
        dark.show();
        QTest::qWait(500);
        const auto running = [&] { return recording.isRecording() && !recording.isPaused(); };
        recording.start(Screens::all().front(), false, {}, std::nullopt);
        X11Session::waitFor(running, 10000);
        const double part = 60.0 / 11;
        for (int pause = 0; pause < 10; ++pause) {
            QTest::qWait(int(part * 1000));
            recording.pause();
            X11Session::waitFor([&] { return !recording.recorder(); }, 10000);
            recording.resume();
            X11Session::waitFor(running, 10000);
        }
        QTest::qWait(int(part * 1000) - 1500);
        // The beep, written to pacat through a file it reads as it plays.
        std::vector<qint16> beep(48000 / 2 * 2);
        for (size_t i = 0; i < beep.size() / 2; ++i)
            beep[2 * i] = beep[2 * i + 1] = qint16(12000 * std::sin(2 * M_PI * 1000 * double(i) / 48000));
        QProcess pacat;
        pacat.start("pacat",
            { "--server", sound.server(), "--latency-msec=10", "--rate=48000", "--channels=2", "--format=s16le" });
        pacat.waitForStarted();
        QTest::qWait(500);
        // Painted and flushed to the server at once, so the picture changes as the beep is written.
        dark.setStyleSheet("background: white");
        dark.repaint();
        pacat.write(reinterpret_cast<const char*>(beep.data()), qint64(beep.size() * sizeof(qint16)));
        QTest::qWait(1000);
        recording.stop();
        X11Session::waitFor([&] { return !recording.finalFile() && !recording.finishing(); }, 30000);
        pacat.closeWriteChannel();
        pacat.waitForFinished(3000);
        const QStringList files = QDir(RecordingController::folder()).entryList({ "*.mp4" }, QDir::Files);
        if (files.size() == 1) {
            const QString file = QDir(RecordingController::folder()).filePath(files.front());
            const double length = MediaProbe::duration(file);
            const double from = std::max(0.0, length - 4);
            const double flashAt = MediaProbe::firstWhitePicture(file, from);
            const double beepAt = MediaProbe::firstLoudSound(file, from);
            std::printf("A/V after %.1f s in 11 parts: the flash at %.3f s, the beep at %.3f s: offset %.0f ms "
                        "(sound after picture is positive; includes the sound server's playback latency)\n",
                length, flashAt, beepAt, (beepAt - flashAt) * 1000);
        } else {
            std::printf("A/V: the recording was not saved\n");
        }
    }
    return 0;
}
