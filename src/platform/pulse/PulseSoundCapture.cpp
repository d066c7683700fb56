// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pulse/PulseSoundCapture.h"

#include "formats/VideoFile.h"
#include "platform/SoundQueue.h"
#include "platform/pipewire/AppSoundCapture.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace {

constexpr size_t blockFrames = VideoFile::soundRate / 50; // 20 ms
// How long a read waits before it answers with nothing, so its reader never hangs on a stuck server.
constexpr std::chrono::milliseconds longestWait(200);
// The sound that does not set the pace keeps at most this much waiting (its device may run faster).
constexpr size_t mostWaitingFrames = VideoFile::soundRate;

// One record stream of the server into a queue. It never moves to another
// device: a removed device ends it (a microphone unplugged must not go on as
// some other input).
class PulseStream {
public:
    PulseStream(pa_threaded_mainloop* loop, pa_context* context)
        : m_loop(loop)
        , m_context(context)
    {
    }

    // With the loop locked. False when the device is missing or the server refuses.
    bool connect(const char* device, const char* name)
    {
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, uint32_t(VideoFile::soundRate),
            uint8_t(VideoFile::soundChannels) };
        m_stream = pa_stream_new(m_context, name, &spec, nullptr);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(m_stream, onState, this);
        pa_stream_set_read_callback(m_stream, onReadable, this);
        pa_buffer_attr attributes {};
        attributes.maxlength = uint32_t(-1);
        attributes.fragsize = uint32_t(blockFrames * VideoFile::soundChannels * sizeof(float));
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE
            | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_record(m_stream, device, &attributes, flags) < 0)
            return false;
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY)
                return true;
            if (!PA_STREAM_IS_GOOD(state))
                return false;
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    // With the loop locked.
    void close()
    {
        if (!m_stream)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    SoundQueue& queue() { return m_queue; }

private:
    static void onState(pa_stream* stream, void* data)
    {
        auto& self = *static_cast<PulseStream*>(data);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            self.m_queue.end();
        pa_threaded_mainloop_signal(self.m_loop, 0);
    }

    static void onReadable(pa_stream* stream, size_t, void* data)
    {
        auto& self = *static_cast<PulseStream*>(data);
        const void* samples = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &samples, &bytes) == 0 && bytes > 0) {
            const size_t frames = bytes / (sizeof(float) * VideoFile::soundChannels);
            if (samples) {
                self.push(static_cast<const float*>(samples), frames);
            } else { // a hole: the server lost that stretch
                self.m_silence.assign(frames * VideoFile::soundChannels, 0.0f);
                self.push(self.m_silence.data(), frames);
            }
            pa_stream_drop(stream);
        }
    }

    // The stream's latency runs from the start of the fragment being read
    // (what is buffered from there on, and the source's own latency). A
    // monitor's sound counts as heard when it comes, also when its sink
    // hands it over ahead of playing it (a negative latency): sound rendered
    // ahead before the stream started never reaches it, so going by the
    // sink would begin each part with as much silence.
    void push(const float* samples, size_t frames)
    {
        const qint64 now = SoundQueue::nowMicroseconds();
        refreshEarlyTiming(now);
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(m_stream, &latency, &negative) < 0 || negative)
            latency = 0;
        const qint64 length = qint64(frames) * 1000000 / VideoFile::soundRate;
        m_queue.push(samples, frames, now - std::max<qint64>(0, qint64(latency) - length));
    }

    // In the stream's first second its timing is asked for every 50 ms
    // rather than after the server's automatic second or so: the server
    // lowers the monitored sink's latency for the stream once it starts, and
    // until then the stream's timing counts the old one (some 200 ms off).
    void refreshEarlyTiming(qint64 now)
    {
        constexpr qint64 earlyUs = 1000000;
        constexpr qint64 everyUs = 50000;
        if (m_firstSoundUs == 0)
            m_firstSoundUs = now;
        if (now - m_firstSoundUs > earlyUs || (m_refreshedUs != 0 && now - m_refreshedUs < everyUs))
            return;
        m_refreshedUs = now;
        if (pa_operation* operation = pa_stream_update_timing_info(m_stream, nullptr, nullptr))
            pa_operation_unref(operation);
    }

    pa_threaded_mainloop* m_loop;
    pa_context* m_context;
    pa_stream* m_stream = nullptr;
    SoundQueue m_queue;
    std::vector<float> m_silence;
    qint64 m_firstSoundUs = 0;
    qint64 m_refreshedUs = 0;
};

class PulseSoundCapture : public SoundCapture {
public:
    ~PulseSoundCapture() override
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_monitor)
            m_monitor->close();
        if (m_microphone)
            m_microphone->close();
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    bool open(bool microphone)
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0)
            return false;
        pa_threaded_mainloop_lock(m_loop);
        const bool connected = connect();
        if (connected && microphone) {
            m_microphone = std::make_unique<PulseStream>(m_loop, m_context);
            if (!m_microphone->connect(nullptr, "Microphone")) {
                m_microphone->close();
                m_microphone.reset(); // no voice, computer sound still
            }
        }
        std::string server;
        if (connected)
            server = serverName();
        pa_threaded_mainloop_unlock(m_loop);
        if (!connected)
            return false;
        // PipeWire leaves our own playback out; plain PulseAudio's monitor cannot.
        if (server.find("PipeWire") != std::string::npos)
            m_apps = AppSoundCapture::open();
        if (!m_apps) {
            pa_threaded_mainloop_lock(m_loop);
            m_monitor = std::make_unique<PulseStream>(m_loop, m_context);
            const bool monitoring = m_monitor->connect("@DEFAULT_MONITOR@", "Computer sound");
            if (!monitoring) {
                m_monitor->close();
                m_monitor.reset();
            }
            pa_threaded_mainloop_unlock(m_loop);
            if (!monitoring)
                return false;
        }
        return true;
    }

    bool read(std::vector<float>& samples) override
    {
        samples.clear();
        SoundQueue* computer = m_apps ? &m_apps->queue() : &m_monitor->queue();
        SoundQueue* voice = m_microphone ? &m_microphone->queue() : nullptr;
        // Whichever sound has a whole block first sets the pace (a sink's monitor
        // delivers nothing while nothing plays); the other is mixed in as far as it came.
        SoundQueue* lead = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + longestWait;
        while (!lead) {
            const bool computerGoes = !computer->ended();
            const bool voiceGoes = voice && !voice->ended();
            if (!computerGoes && !voiceGoes)
                return false;
            if (std::chrono::steady_clock::now() > deadline)
                return true; // nothing yet
            const std::chrono::milliseconds step(voiceGoes ? 5 : 50);
            if (computerGoes && computer->waitFor(blockFrames, step))
                lead = computer;
            else if (voiceGoes && voice->waitFor(blockFrames, computerGoes ? std::chrono::milliseconds(0) : step))
                lead = voice;
        }
        samples.assign(blockFrames * VideoFile::soundChannels, 0.0f);
        qint64 heardUs = 0;
        lead->take(samples.data(), blockFrames, false, &heardUs);
        m_delayUs = std::max<qint64>(0, SoundQueue::nowMicroseconds() - heardUs);
        if (SoundQueue* other = lead == computer ? voice : computer) {
            other->take(samples.data(), blockFrames, true);
            other->keepAtMost(mostWaitingFrames);
        }
        for (float& sample : samples)
            sample = std::clamp(sample, -1.0f, 1.0f);
        return true;
    }

    qint64 delayMicroseconds() override { return m_delayUs; }

    LostSounds lost() const override
    {
        const SoundQueue& computer = m_apps ? m_apps->queue() : m_monitor->queue();
        return { computer.ended(), m_microphone && m_microphone->queue().ended() };
    }

private:
    // With the loop locked.
    bool connect()
    {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quillmere");
        if (!m_context)
            return false;
        pa_context_set_state_callback(
            m_context,
            [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
            m_loop);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                return true;
            if (!PA_CONTEXT_IS_GOOD(state))
                return false;
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    // With the loop locked: "PulseAudio (on PipeWire 0.3.65)" or "pulseaudio".
    std::string serverName()
    {
        struct Query {
            pa_threaded_mainloop* loop;
            std::string name;
            bool done = false;
        } query { m_loop, {}, false };
        pa_operation* operation = pa_context_get_server_info(
            m_context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto& q = *static_cast<Query*>(data);
                if (info && info->server_name)
                    q.name = info->server_name;
                q.done = true;
                pa_threaded_mainloop_signal(q.loop, 0);
            },
            &query);
        if (!operation)
            return {};
        while (!query.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(m_loop);
        pa_operation_unref(operation);
        return query.name;
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::unique_ptr<AppSoundCapture> m_apps;
    std::unique_ptr<PulseStream> m_monitor;
    std::unique_ptr<PulseStream> m_microphone;
    qint64 m_delayUs = 0;
};

} // namespace

std::unique_ptr<SoundCapture> openPulseSoundCapture(bool microphone)
{
    auto capture = std::make_unique<PulseSoundCapture>();
    if (!capture->open(microphone))
        return nullptr;
    return capture;
}
