// The pull converter: byte rates and layouts of the projector formats, the
// tone's frequency kept, and an input failure ending the step.
#include <gtest/gtest.h>

#include "AudioTestSignals.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Audio/AudioConverter.h"

using namespace lumora::platform;

namespace {

// Input for the converter's pull callback: the samples, the read position, and a nonzero failWith
// that turns every pull into that return value.
struct Source {
    std::vector<float> samples;
    size_t at = 0;
    long failWith = 0;
};

// Returns failWith when it is set. Otherwise it hands out up to min(wanted, 2204) frames from the
// read position and advances it. For example, with at = 44000 and wanted = 1024 it returns 1024.
// Once the samples are used up it returns 0.
long Pull(void* context, long wanted, const float** data)
{
    auto* source = static_cast<Source*>(context);
    if (source->failWith)
        return source->failWith;
    const size_t left = source->samples.size() - source->at;
    const size_t n = std::min<size_t>(left, static_cast<size_t>(std::min(wanted, 2204L)));
    *data = source->samples.data() + source->at;
    source->at += n;
    return static_cast<long>(n);
}

struct Case {
    PcmFormat format;
};

class AudioConverterFormats : public ::testing::TestWithParam<PcmFormat> {};

TEST_P(AudioConverterFormats, KeepsRateLayoutAndFrequency)
{
    const PcmFormat format = GetParam();
    int status = -1;
    // The status out-parameter is printed when Create fails, so a failed format shows its reason.
    auto converter = AudioPcmConverter::Create(44100, format, 1024, &status);
    ASSERT_TRUE(converter) << status;
    // Two seconds of tone are supplied while the loop only consumes one, so the converter never
    // finds its input exhausted mid-test.
    Source source{lumora::test::Tone(1000, 44100, 44100 * 2)};
    std::vector<uint8_t> pcm, step(1024 * static_cast<size_t>(format.BytesPerFrame()));
    // One second of input.
    while (source.at < 44100) {
        long frames = 0;
        // Fill writes into step and reports how many frames it produced; only that many frames'
        // bytes are appended, since step is sized for a full 1024.
        ASSERT_EQ(converter->Fill(1024, &Pull, &source, step.data(), &frames), 0);
        pcm.insert(pcm.end(), step.begin(), step.begin() + frames * format.BytesPerFrame());
    }
    // For {22050, 16, 1} one second is 22050 × 2 = 44100 bytes, so seconds is 1.0. The 0.06
    // tolerance absorbs input pulled in pieces of up to 2204 frames past the one-second mark.
    const double seconds = static_cast<double>(pcm.size()) / (format.sampleRate * format.BytesPerFrame());
    EXPECT_NEAR(seconds, 1.0, 0.06);
    auto channel = lumora::test::PcmChannel(pcm, format.bitsPerSample, format.channels);
    // Only the first fifth of a second is analysed, which keeps the correlation short. For 22050
    // Hz that is 4410 samples.
    channel.resize(static_cast<size_t>(format.sampleRate / 5));
    EXPECT_NEAR(lumora::test::DominantFrequency(channel, format.sampleRate), 1000, 20);
    // For stereo, the first channel's sample bytes in each frame must equal the second channel's,
    // byte for byte.
    if (format.channels == 2) {
        const size_t sample = static_cast<size_t>(format.bitsPerSample / 8);
        for (size_t i = 0; i + 2 * sample <= pcm.size(); i += 2 * sample)
            ASSERT_TRUE(std::equal(pcm.begin() + i, pcm.begin() + i + sample, pcm.begin() + i + sample))
                << "mono copied to both channels";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioConverterFormats,
                         ::testing::Values(PcmFormat{22050, 16, 1}, PcmFormat{44100, 16, 2}, PcmFormat{11025, 8, 1},
                                           PcmFormat{22050, 8, 2}));

TEST(AudioConverterTest, InputFailureEndsTheStep)
{
    auto converter = AudioPcmConverter::Create(44100, PcmFormat{22050, 16, 1}, 1024, nullptr);
    ASSERT_TRUE(converter);
    // failWith is -1, so the very first pull fails before any samples are handed out.
    Source source{{}, 0, -1};
    std::vector<uint8_t> out(2048);
    // frames starts at a nonzero value so the test can see that Fill resets it to 0 on failure.
    long frames = 7;
    EXPECT_EQ(converter->Fill(1024, &Pull, &source, out.data(), &frames), -1);
    EXPECT_EQ(frames, 0);
}

TEST(AudioConverterTest, RefusesLayoutsItCannotWrite)
{
    // These are a 12-bit sample size, a three-channel layout and a zero rate; each must be refused
    // with the same status.
    for (const PcmFormat format : {PcmFormat{22050, 12, 1}, PcmFormat{22050, 16, 3}, PcmFormat{0, 16, 1}}) {
        int status = 0;
        EXPECT_EQ(AudioPcmConverter::Create(44100, format, 1024, &status), nullptr);
        EXPECT_EQ(status, kAudioStatusBadFormat);
    }
}

} // namespace
