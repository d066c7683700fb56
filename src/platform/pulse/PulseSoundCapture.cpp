#include "platform/pulse/PulseSoundCapture.h"

#include "formats/VideoFile.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

namespace {

constexpr int blockFrames = VideoFile::soundRate / 50; // 20 ms

struct SimpleFree {
    void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};
using Stream = std::unique_ptr<pa_simple, SimpleFree>;

Stream openStream(const char* device, const char* description)
{
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, uint32_t(VideoFile::soundRate),
        uint8_t(VideoFile::soundChannels) };
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(blockFrames * VideoFile::soundChannels * sizeof(float));
    int error = 0;
    return Stream(pa_simple_new(
        nullptr, "Quillmere", PA_STREAM_RECORD, device, description, &spec, nullptr, &attributes, &error));
}

class PulseSoundCapture : public SoundCapture {
public:
    PulseSoundCapture(Stream computer, Stream microphone)
        : m_computer(std::move(computer))
        , m_microphone(std::move(microphone))
    {
    }

    bool read(std::vector<float>& samples) override
    {
        const size_t count = size_t(blockFrames) * VideoFile::soundChannels;
        samples.resize(count);
        int error = 0;
        if (pa_simple_read(m_computer.get(), samples.data(), count * sizeof(float), &error) < 0)
            return false;
        if (m_microphone) {
            m_voice.resize(count);
            if (pa_simple_read(m_microphone.get(), m_voice.data(), count * sizeof(float), &error) < 0) {
                m_microphone.reset(); // the microphone went away: computer sound goes on
            } else {
                for (size_t i = 0; i < count; ++i)
                    samples[i] = std::clamp(samples[i] + m_voice[i], -1.0f, 1.0f);
            }
        }
        return true;
    }

    qint64 delayMicroseconds() override
    {
        int error = 0;
        const pa_usec_t latency = pa_simple_get_latency(m_computer.get(), &error);
        return latency == pa_usec_t(-1) ? 0 : qint64(latency);
    }

private:
    Stream m_computer;
    Stream m_microphone;
    std::vector<float> m_voice;
};

} // namespace

std::unique_ptr<SoundCapture> openPulseSoundCapture(bool microphone)
{
    Stream computer = openStream("@DEFAULT_MONITOR@", "Computer sound");
    if (!computer)
        return nullptr;
    Stream voice = microphone ? openStream("@DEFAULT_SOURCE@", "Microphone") : nullptr;
    return std::make_unique<PulseSoundCapture>(std::move(computer), std::move(voice));
}
