// SPDX-License-Identifier: GPL-3.0-or-later
// How well a recording's sound keeps time with its picture, on a private
// 1920 x 1080 X server and PulseAudio server: a full-screen window turns
// white at the very moments a 5 ms click is heard (written into the server,
// the window filled when the server says the click plays), about every two
// seconds for 60 s; the onsets of white pictures and of loud sound are then
// found in the MP4 and paired. Prints every offset (sound after picture is
// positive), the median and the worst.
//
//     bench_recording_sync [--seconds N]

#include "platform/ScreenGrab.h"
#include "platform/Screens.h"
#include "recording/ScreenRecorder.h"
#include "support/MediaProbe.h"
#include "support/PrivateSound.h"
#include "support/X11Harness.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <pulse/simple.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rate = 48000;
constexpr int blockFrames = rate / 200; // 5 ms: the click is one block

// A full-screen window of its own connection, filled dark or white and synced
// with the server, so it has changed when `fill` returns.
class FlashWindow {
public:
    explicit FlashWindow(const QString& display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = { 1 };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, screen->width_in_pixels,
            screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
            values);
        m_gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, m_gc, m_window, 0, nullptr);
        m_size = { screen->width_in_pixels, screen->height_in_pixels };
        xcb_map_window(m_connection, m_window);
        fill(false);
    }
    ~FlashWindow() { xcb_disconnect(m_connection); }

    void fill(bool white)
    {
        const uint32_t colour[] = { white ? 0xffffffu : 0x1e1e1eu };
        xcb_change_gc(m_connection, m_gc, XCB_GC_FOREGROUND, colour);
        const xcb_rectangle_t all { 0, 0, uint16_t(m_size.width()), uint16_t(m_size.height()) };
        xcb_poly_fill_rectangle(m_connection, m_window, m_gc, 1, &all);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
    QSize m_size;
};

// Plays silence without a break and, `clicks` times about two seconds apart, a
// click; the window turns white when the click is heard and dark 300 ms later.
class Stimulus {
public:
    Stimulus(const QString& display, int clicks)
        : m_window(display)
        , m_clicks(clicks)
    {
        pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, rate, 2 };
        pa_buffer_attr buffer {};
        buffer.maxlength = uint32_t(-1);
        buffer.tlength = uint32_t(4 * blockFrames * 2 * sizeof(float));
        buffer.prebuf = uint32_t(-1);
        buffer.minreq = uint32_t(blockFrames * 2 * sizeof(float));
        m_stream = pa_simple_new(
            nullptr, "sync bench", PA_STREAM_PLAYBACK, nullptr, "clicks", &spec, nullptr, &buffer, nullptr);
    }
    ~Stimulus()
    {
        m_stop = true;
        m_wake.notify_all();
        if (m_player.joinable())
            m_player.join();
        if (m_flasher.joinable())
            m_flasher.join();
        if (m_stream)
            pa_simple_free(m_stream);
    }
    [[nodiscard]] bool ready() const { return m_stream; }

    void start()
    {
        m_flasher = std::thread([this] { flashes(); });
        m_player = std::thread([this] { play(); });
    }
    [[nodiscard]] bool done() const { return m_done; }

private:
    void play()
    {
        std::vector<float> silence(size_t(blockFrames) * 2, 0.0f);
        std::vector<float> click(silence.size());
        for (int i = 0; i < blockFrames; ++i)
            click[2 * i] = click[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 1000 * i / rate));
        Clock::time_point next = Clock::now() + std::chrono::seconds(2);
        int played = 0;
        while (!m_stop && played < m_clicks) {
            const bool now = Clock::now() >= next;
            const std::vector<float>& block = now ? click : silence;
            pa_simple_write(m_stream, block.data(), block.size() * sizeof(float), nullptr);
            if (!now)
                continue;
            // The click's start is heard the server's latency less its own length from now.
            const pa_usec_t latency = pa_simple_get_latency(m_stream, nullptr);
            {
                std::lock_guard lock(m_mutex);
                m_flashAt = Clock::now() + std::chrono::microseconds(latency) - std::chrono::milliseconds(5);
            }
            m_wake.notify_all();
            ++played;
            // Apart by 1.9 to 2.3 s, so the flashes fall at every phase of a 30 frames a second grab.
            next += std::chrono::milliseconds(1900 + (played * 137) % 400);
        }
        pa_simple_drain(m_stream, nullptr);
        m_done = true;
    }

    void flashes()
    {
        for (;;) {
            Clock::time_point at;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || m_flashAt != Clock::time_point {}; });
                if (m_stop)
                    return;
                at = m_flashAt;
                m_flashAt = {};
            }
            std::this_thread::sleep_until(at);
            m_window.fill(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m_window.fill(false);
        }
    }

    FlashWindow m_window;
    int m_clicks;
    pa_simple* m_stream = nullptr;
    std::thread m_player;
    std::thread m_flasher;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    Clock::time_point m_flashAt;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_done = false;
};

// Records from before the first click until the last one was heard.
bool recordOurs(const QString& file, Stimulus& stimulus)
{
    const ScreenInfo screen = Screens::all().front();
    PartRequest request;
    request.displayID = ScreenGrab::displayID(screen).value_or(0);
    request.scale = screen.scale;
    request.file = file;
    ScreenRecorder recorder;
    bool started = false;
    bool finished = false;
    recorder.onFinish = [&](const std::optional<QString>&, const std::optional<QString>&) { finished = true; };
    recorder.start(request, [&](const std::optional<QString>& error) {
        started = !error;
        if (error)
            std::printf("recorder: %s\n", qPrintable(*error));
    });
    if (!X11Session::waitFor([&] { return started; }, 10000))
        return false;
    stimulus.start();
    X11Session::waitFor([&] { return stimulus.done(); }, 600000);
    QTest::qWait(500);
    recorder.stop();
    return X11Session::waitFor([&] { return finished; }, 20000);
}

// Each flash paired with the sound onset nearest to it: their offsets in milliseconds.
std::vector<double> offsets(const QString& file)
{
    const std::vector<double> pictures = MediaProbe::whitePictureOnsets(file);
    const std::vector<double> sounds = MediaProbe::loudSoundOnsets(file);
    std::vector<double> found;
    for (const double picture : pictures) {
        const auto nearest = std::min_element(sounds.begin(), sounds.end(),
            [&](double a, double b) { return std::abs(a - picture) < std::abs(b - picture); });
        if (nearest != sounds.end() && std::abs(*nearest - picture) < 0.5)
            found.push_back((*nearest - picture) * 1000);
    }
    std::printf("  %zu white onsets, %zu loud onsets\n", pictures.size(), sounds.size());
    return found;
}

void report(const char* who, std::vector<double> values, int clicks)
{
    std::printf("%s: %zu of %d flashes paired; offsets in ms:", who, values.size(), clicks);
    for (const double value : values)
        std::printf(" %+.0f", value);
    std::printf("\n");
    if (values.empty())
        return;
    const double worst
        = *std::max_element(values.begin(), values.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    std::sort(values.begin(), values.end());
    std::printf("  %s median %+.1f ms, from %+.0f to %+.0f, worst %+.0f ms\n", who, values[values.size() / 2],
        values.front(), values.back(), worst);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QString(argv[i]) == "--seconds")
            seconds = std::max(6, atoi(argv[i + 1]));
    }
    const int clicks = (seconds - 2) / 2;
    QTemporaryDir folder;
    qputenv("HOME", folder.path().toLocal8Bit());
    X11Session x({ .size = { 1920, 1080 }, .compositor = true });
    x.exportEnvironment();
    PrivateSound sound;
    QApplication app(argc, argv);
    std::printf("%d clicks and flashes in %d s on %s, 1920 x 1080, PulseAudio's null sink\n", clicks, seconds,
        qPrintable(x.display()));

    {
        Stimulus stimulus(x.display(), clicks);
        if (!stimulus.ready())
            return std::printf("no playback stream\n"), 1;
        QTest::qWait(500);
        const QString file = folder.filePath("ours.mp4");
        if (!recordOurs(file, stimulus))
            std::printf("ours: the recording did not finish\n");
        report("ours", offsets(file), clicks);
    }
    return 0;
}
