/*
 * Converts mono float audio, pulled on demand from a caller's callback, into packed 8- or 16-bit
 * PCM at another sample rate, using libsamplerate's callback interface. Create checks the output
 * layout and rate ratio, then opens a mono sinc state whose callback data is the converter itself,
 * so the object must keep one heap address for its whole life. Each Fill installs the caller's
 * input callback and context, lets libsamplerate pull frames through SourceCallback into
 * m_resampled, then clears them and packs every frame into each output channel. An input failure
 * is stored during the pull and takes precedence over the frame count.
 */
#include "Platform/Audio/AudioConverter.h"

#include <algorithm>
#include <cmath>
#include <samplerate.h>

#include "Platform/Audio/Audio.h"

namespace lumora::platform {

std::unique_ptr<AudioPcmConverter> AudioPcmConverter::Create(double inputRate, const PcmFormat& output,
                                                             long maxFramesPerStep, int* status)
{
    int ignored = 0;
    // With a null status, the result lands in a local, so later steps can assign it without
    // checking.
    int& result = status ? *status : ignored;
    const bool layoutOk = (output.bitsPerSample == 8 || output.bitsPerSample == 16) &&
                          (output.channels == 1 || output.channels == 2);
    // A non-positive input rate gives a ratio of 0, which src_is_valid_ratio rejects, so this one
    // test covers bad rates and ratios outside libsamplerate's range.
    const double ratio = inputRate > 0 ? output.sampleRate / inputRate : 0;
    if (!layoutOk || maxFramesPerStep <= 0 || src_is_valid_ratio(ratio) == 0) {
        result = kAudioStatusBadFormat;
        return nullptr;
    }
    std::unique_ptr<AudioPcmConverter> converter(new AudioPcmConverter(inputRate, output, maxFramesPerStep));
    int error = 0;
    // One channel: the resampler only handles mono floats, and Fill copies each frame to the
    // output channels itself.
    converter->m_state = src_callback_new(&AudioPcmConverter::SourceCallback, SRC_SINC_FASTEST, 1, &error,
                                          converter.get());
    // Returning here destroys the converter with m_state still null, so the destructor skips
    // src_delete.
    if (!converter->m_state) {
        result = kAudioStatusBadFormat;
        return nullptr;
    }
    result = kAudioStatusOk;
    return converter;
}

AudioPcmConverter::AudioPcmConverter(double inputRate, const PcmFormat& output, long maxFramesPerStep)
    : m_inputRate(inputRate), m_output(output), m_maxFrames(maxFramesPerStep),
      m_resampled(static_cast<size_t>(maxFramesPerStep))
{
}

AudioPcmConverter::~AudioPcmConverter()
{
    if (m_state)
        src_delete(static_cast<SRC_STATE*>(m_state));
}

long AudioPcmConverter::SourceCallback(void* self, float** data)
{
    auto* converter = static_cast<AudioPcmConverter*>(self);
    if (converter->m_failure != 0 || !converter->m_input)
        return 0;
    const float* handed = nullptr;
    // Asks for the input frames the step is still expected to need, but never fewer than 1,
    // because libsamplerate may keep pulling after the estimate is used up.
    const long frames = converter->m_input(converter->m_context, std::max(1L, converter->m_wanted), &handed);
    if (frames < 0) {
        // Returning 0 ends the pull, and Fill reports this stored status instead of the frame
        // count.
        converter->m_failure = frames;
        return 0;
    }
    // libsamplerate reads the frames but does not write them.
    *data = const_cast<float*>(handed);
    converter->m_wanted = std::max(0L, converter->m_wanted - frames);
    return frames;
}

long AudioPcmConverter::Fill(long maxFrames, InputCallback input, void* context, uint8_t* out, long* frames)
{
    maxFrames = std::clamp(maxFrames, 0L, m_maxFrames);
    const double ratio = m_output.sampleRate / m_inputRate;
    m_input = input;
    m_context = context;
    m_failure = 0;
    // Input frames the step should consume: converting 48000 Hz to 24000 Hz gives ratio 0.5, so
    // 100 output frames want ceil(100 / 0.5) = 200 input frames.
    m_wanted = static_cast<long>(std::ceil(static_cast<double>(maxFrames) / ratio));
    const long made = src_callback_read(static_cast<SRC_STATE*>(m_state), ratio, maxFrames, m_resampled.data());
    // Cleared so that a pull outside Fill finds no input and SourceCallback ends it at once.
    m_input = nullptr;
    m_context = nullptr;
    if (frames)
        *frames = std::max(0L, made);
    if (m_failure != 0)
        return m_failure;
    if (made < 0)
        return kAudioStatusBadFormat;

    const int channels = m_output.channels;
    for (long i = 0; i < made; ++i) {
        // Worked case: 0.5 becomes lrint(16383.5) = 16384 in 16-bit, written low byte first as
        // 0x00 then 0x40; in 8-bit it becomes lrint(63.5) + 128 = 192.
        const float sample = std::clamp(m_resampled[static_cast<size_t>(i)], -1.0f, 1.0f);
        for (int c = 0; c < channels; ++c) {
            if (m_output.bitsPerSample == 16) {
                const auto value = static_cast<int16_t>(std::lrint(sample * 32767.0f));
                const auto bits = static_cast<uint16_t>(value);
                *out++ = static_cast<uint8_t>(bits & 0xff);
                *out++ = static_cast<uint8_t>(bits >> 8);
            } else {
                *out++ = static_cast<uint8_t>(std::lrint(sample * 127.0f) + 128);
            }
        }
    }
    return 0;
}

} // namespace lumora::platform
