#pragma once
// Pull conversion from the capture's mono 32-bit float to a projector's PCM
// (libsamplerate's callback interface): each step asks its input callback for
// float frames as it needs them, resamples, and writes interleaved packed
// PCM, signed 16-bit little-endian or unsigned 8-bit, the mono signal copied
// to every channel.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/LumoraExport.h"

namespace lumora::platform {

struct PcmFormat {
    double sampleRate = 0;
    int bitsPerSample = 16; // 16: signed little-endian; 8: unsigned
    int channels = 1;
    int BytesPerFrame() const { return channels * (bitsPerSample / 8); }
};

class LUMORA_EXPORT AudioPcmConverter {
public:
    // Hands mono float frames: answers how many stand at *data (valid until
    // the next call), or a negative status that ends the step as a failure.
    // `wantedFrames` is how many input frames the step still needs, at least 1.
    using InputCallback = long (*)(void* context, long wantedFrames, const float** data);

    // Null with *status kAudioStatusBadFormat for rates or layouts it cannot
    // convert (bits other than 8 or 16, channels other than 1 or 2).
    static std::unique_ptr<AudioPcmConverter> Create(double inputRate, const PcmFormat& output,
                                                      long maxFramesPerStep, int* status);
    ~AudioPcmConverter();
    AudioPcmConverter(const AudioPcmConverter&) = delete;
    AudioPcmConverter& operator=(const AudioPcmConverter&) = delete;

    // Converts up to `maxFrames` (at most the step size given to Create)
    // output frames into `out`, which holds maxFrames × BytesPerFrame bytes.
    // Answers 0 with *frames made, or the input's negative status.
    long Fill(long maxFrames, InputCallback input, void* context, uint8_t* out, long* frames);

    const PcmFormat& Output() const { return m_output; }
    double InputRate() const { return m_inputRate; }

private:
    AudioPcmConverter(double inputRate, const PcmFormat& output, long maxFramesPerStep);
    static long SourceCallback(void* self, float** data);

    double m_inputRate;
    PcmFormat m_output;
    long m_maxFrames;
    void* m_state = nullptr; // SRC_STATE
    std::vector<float> m_resampled;
    InputCallback m_input = nullptr;
    void* m_context = nullptr;
    long m_wanted = 0;
    long m_failure = 0;
};

} // namespace lumora::platform
