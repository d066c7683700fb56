// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound samples handed from a sound server's thread to the reader: interleaved
// stereo floats at 48 kHz, with when the newest of them was heard on the
// steady clock, and whether the source has stopped for good (its server went
// away or its device was removed).

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

class SoundQueue {
public:
    static constexpr int channels = 2;

    [[nodiscard]] static qint64 nowMicroseconds()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Called by the server's thread: `frames` samples, the last one heard at `heardUs` (nowMicroseconds' clock).
    void push(const float* samples, size_t frames, qint64 heardUs)
    {
        std::lock_guard lock(m_mutex);
        m_samples.insert(m_samples.end(), samples, samples + frames * channels);
        // A reader that fell far behind loses the oldest sound rather than memory.
        const size_t most = size_t(maximumFrames) * channels;
        if (m_samples.size() > most)
            m_samples.erase(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(m_samples.size() - most));
        m_heardUs = heardUs;
        m_changed.notify_all();
    }

    // The source delivers nothing more.
    void end()
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    [[nodiscard]] bool ended() const
    {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }

    // Waits up to `timeout` for `frames` samples (or the end); whether they are there.
    bool waitFor(size_t frames, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_ended || m_samples.size() >= frames * channels; })
            && m_samples.size() >= frames * channels;
    }

    // Takes up to `frames` samples from the front into `into`, added to what
    // is there when `mix`; answers how many, and when the last one taken was
    // heard (the newest's time less what still waits behind it).
    size_t take(float* into, size_t frames, bool mix, qint64* heardUs = nullptr)
    {
        std::lock_guard lock(m_mutex);
        const size_t taken = std::min(frames, m_samples.size() / channels);
        for (size_t i = 0; i < taken * channels; ++i)
            into[i] = mix ? into[i] + m_samples[i] : m_samples[i];
        m_samples.erase(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(taken * channels));
        if (heardUs)
            *heardUs = m_heardUs - qint64(m_samples.size() / channels) * 1000000 / rate;
        return taken;
    }

    // Drops the oldest samples past `frames`.
    void keepAtMost(size_t frames)
    {
        std::lock_guard lock(m_mutex);
        if (m_samples.size() > frames * channels)
            m_samples.erase(
                m_samples.begin(), m_samples.begin() + std::ptrdiff_t(m_samples.size() - frames * channels));
    }

private:
    static constexpr int rate = 48000;
    // Servers hand over their buffer in bursts (PulseAudio's null sink well over a second).
    static constexpr int maximumFrames = 10 * rate;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<float> m_samples;
    qint64 m_heardUs = 0;
    bool m_ended = false;
};
