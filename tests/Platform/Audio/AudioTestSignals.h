#pragma once
// Signal helpers of the audio tests: tones and the dominant frequency of PCM.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace lumora::test {

inline std::vector<float> Tone(double frequency, double rate, size_t frames, double amplitude = 0.5)
{
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate));
    return samples;
}

// Signed 16-bit little-endian (or unsigned 8-bit) interleaved PCM, first
// channel, as floats.
inline std::vector<double> PcmChannel(const std::vector<uint8_t>& pcm, int bits, int channels)
{
    std::vector<double> out;
    const size_t frameBytes = static_cast<size_t>(channels * bits / 8);
    for (size_t at = 0; at + frameBytes <= pcm.size(); at += frameBytes) {
        if (bits == 16)
            out.push_back(static_cast<int16_t>(pcm[at] | (pcm[at + 1] << 8)) / 32768.0);
        else
            out.push_back((pcm[at] - 128) / 128.0);
    }
    return out;
}

// The frequency (in steps of `step` Hz between `low` and `high`) with the
// most energy, by a direct correlation.
inline double DominantFrequency(const std::vector<double>& samples, double rate, double low = 100,
                                double high = 5000, double step = 10)
{
    double best = 0, bestPower = -1;
    for (double f = low; f <= high; f += step) {
        double re = 0, im = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            const double phase = 2 * std::numbers::pi * f * i / rate;
            re += samples[i] * std::cos(phase);
            im += samples[i] * std::sin(phase);
        }
        const double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

} // namespace lumora::test
