// Mutated drawing-data files through the whole reader: each ends read or
// refused with a documented error (asserted for every input), never with a
// crash (the sanitizers watch).
#include "LogCapture.h"
#include "Qdf2Fixtures.h"
#include "Qdf2Pipeline.h"

#include <gtest/gtest.h>
#include <png.h>

#include <exception>
#include <random>
#include <typeinfo>

namespace qdf_conv {
namespace {

// Mixes shapes the parser accepts with ones it leaves out: an image reaching past the page, a
// percentage color with fill opacity, round caps and joins, a group around an empty rect, and an
// image whose file the archive does not hold, so mutations reach many branches.
std::string richPage()
{
    return test::svgPage(
        test::imageElement("background", "bg.png", "-10", "-5") + test::acceptedRect("r") +
        "<ellipse cx=\"5\" cy=\"5\" rx=\"2\" ry=\"3\" fill=\"rgb(10%,20%,30%)\" fill-opacity=\"0.5\" "
        "transform=\"matrix(0.7,0.7,-0.7,0.7,10,20)\"/>"
        "<line x1=\"0\" x2=\"10\" y1=\"0\" y2=\"5\" stroke-linecap=\"round\" transform=\"matrix(1,0,0,1,0,0)\"/>"
        "<polyline points=\"0,0 5,5 10,0\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
        "transform=\"matrix(1,0,0,1,0,0)\"/>"
        "<polygon points=\"0,0 5,5 10,0\" transform=\"matrix(1,0,0,1,0,0)\"/>"
        "<g><rect/></g>" + test::imageElement("gone", "missing.png"));
}

// Makes one to four random edits: flip one bit, replace a byte, cut the input at the position, or
// insert a byte there. A cut can empty the input, which ends the loop since no position is left to
// pick. The caller's bytes are untouched because the input is taken by value.
Bytes mutate(Bytes input, std::mt19937& random)
{
    // random() % 4 gives 0 to 3, so one to four steps.
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps && !input.empty(); ++step) {
        const size_t at = random() % input.size();
        switch (random() % 4) {
        case 0: input[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1: input[at] = static_cast<uint8_t>(random()); break;
        case 2: input.resize(at); break;
        default: input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(random())); break;
        }
    }
    return input;
}

// Runs one read: success when it ends read or refused with one of the
// documented errors (which the pipeline catches); any other exception fails
// with its type and text.
template <typename Read>
::testing::AssertionResult EndsReadOrRefused(Read&& read, test::PipelineOutcome& outcome)
{
    // An exception that leaves read() means the pipeline did not turn the failure into a refusal;
    // typeid and what() name it in the failure text.
    try {
        outcome = read();
        return ::testing::AssertionSuccess();
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure() << "undocumented " << typeid(error).name() << ": " << error.what();
    } catch (...) {
        return ::testing::AssertionFailure() << "an exception of no standard type";
    }
}

class Qdf2RobustnessTest : public ::testing::Test {
protected:
    void SetUp() override { Log::config(); }
    test::LogCapture log; // keeps the records off stderr
};

TEST_F(Qdf2RobustnessTest, MutatedArchives)
{
    const Bytes page = test::bytesOf(richPage());
    const Bytes png = test::patternPng(32, 24, PNG_FORMAT_RGBA);
    // One deflated and one stored archive, the deflated one with an extra bgInfoPage_1 entry; both
    // must read before mutating, so any refusal in the loop comes from a mutation.
    const Bytes deflated = test::buildZip({{"page_1.svg", page}, {"bg.png", png}, {"bgInfoPage_1", {1, 2}}});
    const Bytes stored = test::buildZip({{"page_1.svg", page, true}, {"bg.png", png, true}});
    ASSERT_EQ(test::readQdf2(deflated), test::PipelineOutcome::read);
    ASSERT_EQ(test::readQdf2(stored), test::PipelineOutcome::read);

    // A fixed seed gives the same mutations on every run, so a failure reported with its index can
    // be repeated.
    std::mt19937 random(20261213);
    int refused = 0;
    for (int i = 0; i < 400; ++i) {
        // Cleared on every pass so one mutation's records do not pile up under the next.
        log.clear();
        // Odd indices mutate the deflated archive, even ones the stored archive.
        const Bytes archive = mutate(i % 2 ? deflated : stored, random);
        test::PipelineOutcome outcome{};
        ASSERT_TRUE(EndsReadOrRefused([&] { return test::readQdf2(archive); }, outcome)) << "mutation " << i;
        refused += outcome == test::PipelineOutcome::refused;
    }
    // At least one refusal shows the mutations reached the error paths rather than landing only
    // where nothing reads them.
    EXPECT_GT(refused, 0); // the mutations reached the refusals
}

TEST_F(Qdf2RobustnessTest, MutatedEntriesInValidArchives)
{
    // The archive itself stays valid, so the page, image and text contents
    // reach their parsers.
    const Bytes page = test::bytesOf(richPage());
    const Bytes png = test::patternPng(32, 24, PNG_FORMAT_RGBA);
    std::mt19937 random(7);
    int read = 0;
    for (int i = 0; i < 300; ++i) {
        log.clear();
        // The entries are mutated before the archive is built, so the archive stays valid and the
        // broken bytes reach the page and PNG parsers.
        const Bytes zip = test::buildZip({{"page_1.svg", mutate(page, random)}, {"bg.png", mutate(png, random)}});
        test::PipelineOutcome outcome{};
        ASSERT_TRUE(EndsReadOrRefused([&] { return test::readQdf2(zip); }, outcome)) << "mutation " << i;
        read += outcome == test::PipelineOutcome::read;
    }
    EXPECT_GT(read, 0); // the mutations left some files readable
}

TEST_F(Qdf2RobustnessTest, MutatedPageTexts)
{
    const Bytes page = test::bytesOf(richPage());
    std::mt19937 random(99);
    int outcomes[2] = {0, 0};
    // Page text is fed to the parser directly, with no archive around it.
    for (int i = 0; i < 1000; ++i) {
        log.clear();
        const Bytes text = mutate(page, random);
        test::PipelineOutcome outcome{};
        ASSERT_TRUE(EndsReadOrRefused(
            [&] { return test::parseSvg({reinterpret_cast<const char*>(text.data()), text.size()}); }, outcome))
            << "mutation " << i;
        // Slot 0 counts reads and slot 1 refusals; both must be nonzero at the end.
        ++outcomes[outcome == test::PipelineOutcome::read ? 0 : 1];
    }
    EXPECT_GT(outcomes[0], 0); // some pages still parse
    EXPECT_GT(outcomes[1], 0); // others are refused
}

TEST_F(Qdf2RobustnessTest, OversizedAttributeTexts)
{
    // Each attribute is 100000 characters: a long digit run as a length and inside a percentage, a
    // long transform name with a long argument list, whitespace-only points, and a run of bars
    // followed by unclosed parentheses.
    const std::string longNumber(100000, '9');
    const std::string longRun(100000, 'a');
    const std::string children =
        "<rect x=\"" + longNumber + "\" transform=\"" + longRun + "(" + std::string(100000, ',') + ")\"/>"
        "<polyline points=\"" + std::string(100000, ' ') + "\"/>"
        "<rect fill=\"rgb(" + longNumber + "%,0%,0%)\" transform=\"matrix(1,0,0,1,0,0)\"/>"
        "<rect transform=\"" + std::string(50000, '|') + std::string(50000, '(') + "\"/>";
    test::PipelineOutcome outcome{};
    EXPECT_TRUE(EndsReadOrRefused([&] { return test::parseSvg(test::svgPage(children)); }, outcome));
}

} // namespace
} // namespace qdf_conv
