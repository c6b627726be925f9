/*
 * Runs each picture through a codec's compress and decode, compares the decoded bytes component by
 * component with the expected colours, and describes the first kinds of mismatch found.
 * RoundTripsWithinBounds gathers these descriptions over a picture set into one gtest result.
 * WithFlippedByte wraps a codec's compressor so that it corrupts its own output, giving a codec
 * the check should reject.
 */
#include "support/CodecHarness.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <sstream>

namespace lumora::test {

void PrintTo(const PictureCodec& codec, std::ostream* out)
{
    *out << codec.name;
}

CodecBytes ColoursOf(const ScreenImage& image)
{
    return image.Pixels(3);
}

namespace {

// Empty when the round trip holds, else why not.
std::string CheckOne(const PictureCodec& codec, const ScreenImage& image)
{
    std::optional<CodecBytes> compressed;
    std::optional<CodecBytes> decoded;
    // An exception from either step becomes a failure message, so one bad picture does not end the
    // run.
    try {
        compressed = codec.compress(image);
        if (!compressed)
            return "the compressor failed";
        decoded = codec.decode(*compressed, image);
    } catch (const std::exception& error) {
        return std::string("threw: ") + error.what();
    }
    if (!decoded)
        return "its output does not decode";
    const CodecBytes wanted = codec.expected ? codec.expected(image) : ColoursOf(image);
    // Sizes are compared first, so the loop below can index both buffers alike.
    if (decoded->size() != wanted.size())
        return "decoded " + std::to_string(decoded->size()) + " bytes for " + std::to_string(wanted.size());
    int worst = 0;
    size_t worstAt = 0;
    uint64_t total = 0;
    for (size_t i = 0; i < wanted.size(); ++i) {
        const int difference = std::abs(int((*decoded)[i]) - int(wanted[i]));
        total += static_cast<uint64_t>(difference);
        // The strict comparison keeps the first index of the largest difference.
        if (difference > worst) {
            worst = difference;
            worstAt = i;
        }
    }
    const double mean = wanted.empty() ? 0.0 : static_cast<double>(total) / static_cast<double>(wanted.size());

    std::ostringstream why;
    const bool bounded = std::find(codec.sizeOnly.begin(), codec.sizeOnly.end(), image.content) == codec.sizeOnly.end();
    // This return comes after the size check, so sizeOnly contents still need the right size.
    if (!bounded)
        return {};
    if (worst > codec.maxError) {
        // There are three components per pixel, stored row by row: with width 10, worstAt 76 gives
        // pixel 25, component 1, at (5, 2).
        const size_t pixel = worstAt / 3;
        why << "component " << worstAt % 3 << " of pixel (" << pixel % image.width << ", " << pixel / image.width
            << ") is off by " << worst << " (allowed " << codec.maxError << ")";
    }
    // The mean bound applies only to lossy codecs. A lossless one (maxError 0) is judged by its
    // worst difference alone.
    if (codec.maxError > 0 && mean > codec.meanError)
        why << (why.tellp() > 0 ? "; " : "") << "mean difference " << mean << " (allowed " << codec.meanError << ")";
    return why.str();
}

} // namespace

::testing::AssertionResult RoundTripsWithinBounds(const PictureCodec& codec, const std::vector<ScreenImage>& images)
{
    std::ostringstream failures;
    int failed = 0;
    for (const ScreenImage& image : images) {
        const std::string why = CheckOne(codec, image);
        if (why.empty())
            continue;
        // Every failure is counted, but only the first eight are described.
        if (++failed <= 8)
            failures << "\n  " << image.name << ": " << why;
    }
    if (failed == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << codec.name << ": " << failed << " of " << images.size()
                                         << " pictures do not round trip" << failures.str();
}

PictureCodec WithFlippedByte(PictureCodec codec)
{
    // The original compressor is copied into the lambda, so the wrapper calls it and not itself.
    // For 7 output bytes the flipped index is 3. Empty or failed output passes through unchanged.
    auto compress = codec.compress;
    codec.name += " with a flipped byte";
    codec.compress = [compress](const ScreenImage& image) -> std::optional<CodecBytes> {
        std::optional<CodecBytes> bytes = compress(image);
        if (bytes && !bytes->empty())
            (*bytes)[bytes->size() / 2] ^= 0xFF;
        return bytes;
    };
    return codec;
}

} // namespace lumora::test
