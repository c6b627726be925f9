// Every picture compressor of the capture path through the one codec
// harness: the same screen-like pictures, an exact round trip for the
// lossless forms, an error bound for the lossy ones, and a compressor with
// one flipped output byte that the harness must catch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <turbojpeg.h>
#include <vector>

#include "CPictureCompressorJPEGMac.h"
#include "CPictureCompressorRawMac.h"
#include "CPictureCompressorZVQMac.h"
#include "codec/Zvq.h"
#include "support/CodecHarness.h"

namespace {

using lumora::test::CodecBytes;
using lumora::test::PictureCodec;
using lumora::test::ScreenContent;
using lumora::test::ScreenImage;

// FC5 codes every pixel the lossless-first coder cannot keep, and every pixel
// of the lossy coder, as a quantised step from the previous one: by the
// format's offset table and bounds no step misses by more than 47.
constexpr int kFc5StepError = 47;
constexpr double kFc5MeanError = 10.0;
// JPEG at the compressor's quality (50, 4:2:0) is bounded on the content it
// is used for (text, user interface, photos, empty frames) by its mean; the
// sharp edges of text still miss by much at single pixels.
constexpr double kJpegMeanError = 12.0;

size_t PixelCount(const ScreenImage& image)
{
    return static_cast<size_t>(image.width) * image.height;
}

std::optional<CodecBytes> Compress(CPictureCompressor& compressor, CodecBytes input, const ScreenImage& image,
                                   int depth, size_t capacity)
{
    CodecBytes out(capacity);
    const int size = compressor.compress(out.data(), input.data(), image.width, image.height, depth);
    if (size <= 0)
        return std::nullopt;
    out.resize(static_cast<size_t>(size));
    return out;
}

std::optional<CodecBytes> DecodeFc5(const CodecBytes& stream, const ScreenImage& image)
{
    if (stream.size() < ZVQV_HEADER_SIZE)
        return std::nullopt;
    CodecBytes out(PixelCount(image) * 3);
    if (ZvqvDecChecked(image.width, image.height, stream.data() + ZVQV_HEADER_SIZE, stream.size() - ZVQV_HEADER_SIZE,
                       out.data(), out.size()) != ZVQV_DEC_OK)
        return std::nullopt;
    return out;
}

// 16-bit pixels x1-5-5-5 (s2 high, s0 low), as the capture gives them.
CodecBytes To1555(const ScreenImage& image)
{
    CodecBytes words;
    const CodecBytes colours = lumora::test::ColoursOf(image);
    for (size_t i = 0; i < colours.size(); i += 3) {
        const unsigned word = (colours[i + 2] >> 3) << 10 | (colours[i + 1] >> 3) << 5 | colours[i] >> 3;
        words.push_back(static_cast<uint8_t>(word));
        words.push_back(static_cast<uint8_t>(word >> 8));
    }
    return words;
}

uint8_t Widen5(unsigned value)
{
    return static_cast<uint8_t>(value << 3 | value >> 2);
}

// 16-bit words back to 3 bytes per pixel; green of 5-6-5 words loses its low bit.
std::optional<CodecBytes> Widen16(const CodecBytes& words, const ScreenImage& image, bool rgb565)
{
    if (words.size() != PixelCount(image) * 2)
        return std::nullopt;
    CodecBytes out;
    for (size_t i = 0; i < words.size(); i += 2) {
        const unsigned word = words[i] | words[i + 1] << 8;
        const unsigned high = rgb565 ? word >> 11 : word >> 10 & 31;
        const unsigned middle = rgb565 ? (word >> 5 & 63) >> 1 : word >> 5 & 31;
        out.push_back(Widen5(word & 31));
        out.push_back(Widen5(middle));
        out.push_back(Widen5(high));
    }
    return out;
}

CodecBytes Reduced16(const ScreenImage& image)
{
    return *Widen16(To1555(image), image, false);
}

std::vector<PictureCodec> Codecs()
{
    std::vector<PictureCodec> codecs;
    codecs.push_back({"FC5 lossless (ZVQ compressor)",
                      [](const ScreenImage& image) {
                          CPictureCompressorZVQMac zvq;
                          const size_t capacity = CPictureCompressorZVQMac::MaxStreamBytes(image.width, image.height);
                          zvq.setOutputCapacity(capacity);
                          return Compress(zvq, image.Pixels(4), image, 32, capacity);
                      },
                      DecodeFc5, nullptr, kFc5StepError, kFc5MeanError});
    codecs.push_back({"FC5 lossy",
                      [](const ScreenImage& image) -> std::optional<CodecBytes> {
                          CodecBytes stream(ZvqvEncMaxBytes(image.width, image.height));
                          const CodecBytes pixels = image.Pixels(4);
                          const int size = ZvqvEnc(image.width, image.height, pixels.data(), stream.data(), 1, 32);
                          if (size <= 0)
                              return std::nullopt;
                          stream.resize(static_cast<size_t>(size));
                          return stream;
                      },
                      DecodeFc5, nullptr, kFc5StepError, kFc5MeanError});
    codecs.push_back({"JPEG",
                      [](const ScreenImage& image) {
                          CPictureCompressorJPEGMac jpeg;
                          const size_t capacity = std::max<size_t>(PixelCount(image) * 16, 64 * 1024);
                          jpeg.setOutputCapacity(capacity);
                          return Compress(jpeg, image.Pixels(4), image, 32, capacity);
                      },
                      [](const CodecBytes& file, const ScreenImage& image) -> std::optional<CodecBytes> {
                          std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
                          int width = 0, height = 0, subsampling = 0, colourspace = 0;
                          auto* data = const_cast<unsigned char*>(file.data());
                          if (!decoder || tjDecompressHeader3(decoder.get(), data, file.size(), &width, &height,
                                                              &subsampling, &colourspace) != 0 ||
                              width != image.width || height != image.height)
                              return std::nullopt;
                          CodecBytes out(PixelCount(image) * 3);
                          if (tjDecompress2(decoder.get(), data, file.size(), out.data(), width, 0, height, TJPF_BGR,
                                            0) != 0)
                              return std::nullopt;
                          return out;
                      },
                      nullptr, 255, kJpegMeanError,
                      {ScreenContent::Gradient, ScreenContent::Noise, ScreenContent::DictionaryColours,
                       ScreenContent::Runs}});
    codecs.push_back({"RAW32",
                      [](const ScreenImage& image) {
                          CPictureCompressorRAW32Mac raw;
                          return Compress(raw, image.Pixels(4), image, 32, PixelCount(image) * 4);
                      },
                      [](const CodecBytes& out, const ScreenImage& image) -> std::optional<CodecBytes> {
                          if (out.size() != PixelCount(image) * 4)
                              return std::nullopt;
                          CodecBytes colours;
                          for (size_t i = 0; i < out.size(); i += 4)
                              colours.insert(colours.end(), out.begin() + i, out.begin() + i + 3);
                          return colours;
                      },
                      nullptr, 0, 0});
    codecs.push_back({"RAWEX",
                      [](const ScreenImage& image) {
                          CPictureCompressorRAWEXMac raw;
                          return Compress(raw, image.Pixels(3), image, 24, PixelCount(image) * 3);
                      },
                      [](const CodecBytes& out, const ScreenImage& image) -> std::optional<CodecBytes> {
                          if (out.size() != PixelCount(image) * 3)
                              return std::nullopt;
                          return out;
                      },
                      nullptr, 0, 0});
    codecs.push_back({"RAWEX16",
                      [](const ScreenImage& image) {
                          CPictureCompressorRAWEX16Mac raw;
                          return Compress(raw, To1555(image), image, 16, PixelCount(image) * 2);
                      },
                      [](const CodecBytes& out, const ScreenImage& image) { return Widen16(out, image, false); },
                      Reduced16, 0, 0});
    codecs.push_back({"RAW16",
                      [](const ScreenImage& image) {
                          CPictureCompressorRAW16Mac raw;
                          return Compress(raw, To1555(image), image, 16, PixelCount(image) * 2);
                      },
                      [](const CodecBytes& out, const ScreenImage& image) { return Widen16(out, image, true); },
                      Reduced16, 0, 0});
    return codecs;
}

const std::vector<ScreenImage>& Corpus()
{
    static const std::vector<ScreenImage> corpus = lumora::test::CodecCorpus();
    return corpus;
}

class PictureCodecHarness : public testing::TestWithParam<PictureCodec> {};

TEST_P(PictureCodecHarness, RoundTripsEveryScreenPicture)
{
    EXPECT_TRUE(lumora::test::RoundTripsWithinBounds(GetParam(), Corpus()));
}

TEST_P(PictureCodecHarness, CatchesACompressorWithAFlippedByte)
{
    EXPECT_FALSE(lumora::test::RoundTripsWithinBounds(lumora::test::WithFlippedByte(GetParam()), Corpus()));
}

std::string CodecName(const testing::TestParamInfo<PictureCodec>& info)
{
    std::string name;
    for (char c : info.param.name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Compressors, PictureCodecHarness, testing::ValuesIn(Codecs()), CodecName);

} // namespace
