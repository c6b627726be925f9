/*
 * Tests CToolMac's helpers: engine tick counters taken from the installed clock relative to a
 * stored base, Sleep advancing a manual clock, and text conversions between wide, narrow, CFString
 * and fixed encodings that truncate only at whole characters. Further groups cover OS version
 * parsing, the bundle function table, bits per pixel of a display mode, launching a helper tool
 * through pipes, and writing and naming files. Fakes are installed with ScopedTestHook for one
 * scope only. Output buffers are prefilled with 0xAA, '#' or 'x' so that any write past the stated
 * size, or any write on failure, shows up.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Display/Display.h"
#include "support/Hex.h"
#include "support/TempDir.h"
#include "support/ScopedTestHook.h"

namespace {

using lumora::platform::InstallClockForTesting;
using lumora::platform::ManualClock;
using lumora::test::FromHex;
using lumora::test::ToHex;

class ManualTime : public ::testing::Test {
protected:
    // The hook installs this manual clock for the whole test and restores the previous one when
    // the fixture is destroyed.
    ManualClock clock;
    lumora::test::ScopedTestHook<lumora::platform::Clock*> installed{InstallClockForTesting, &clock};
};

using CToolMacClock = ManualTime;

TEST_F(CToolMacClock, TicksCountFromOneBaseInMillisecondsAndMicroseconds)
{
    const uint64_t ticks = CToolMac::GetTickCount();
    const uint64_t micros = CToolMac::GetMicroTickCount();
    // Ticks are in milliseconds and micro ticks in microseconds from the same base, so ticks ×
    // 1000 never exceeds the micro count.
    EXPECT_LE(ticks * 1000, micros);
    clock.Advance(250000);
    EXPECT_EQ(CToolMac::GetTickCount() - ticks, 250u);
    EXPECT_EQ(CToolMac::GetMicroTickCount() - micros, 250000u);
    clock.Advance(999);
    EXPECT_EQ(CToolMac::GetMicroTickCount() - micros, 250999u);
}

TEST_F(CToolMacClock, SleepTakesItsEngineTimeIn64Bits)
{
    const uint64_t start = clock.NowMicroseconds();
    // Sleep takes milliseconds: 0 leaves the clock alone, and 1500 moves it 1,500,000 µs.
    CToolMac::Sleep(0);
    EXPECT_EQ(clock.NowMicroseconds(), start);
    CToolMac::Sleep(1500);
    EXPECT_EQ(clock.NowMicroseconds() - start, 1500000u);
    // 4294968 ms is more microseconds than 32 bits hold.
    CToolMac::Sleep(4294968u);
    EXPECT_EQ(clock.NowMicroseconds() - start, 1500000u + 4294968000ull);
}

// A clock installed after one that moved far ahead still counts: its ticks
// are not held at 0 by the earlier clock's base, whether it is another object
// or a new clock in the same storage. A clock ahead of the base keeps it.
TEST(CToolMacTickBase, AClockThatStartsBehindTheLastBaseCountsFromItsOwnStart)
{
    // 60 days in microseconds, 5,184,000,000,000.
    constexpr uint64_t kSixtyDays = uint64_t{60} * 24 * 3600 * 1000000;
    std::optional<ManualClock> storage;
    // The far-ahead clock takes the base with one tick read. Its hook ends when the lambda
    // returns.
    auto takeTheBaseFarAhead = [&] {
        storage.emplace(kSixtyDays, false);
        lumora::test::ScopedTestHook installed(InstallClockForTesting, &*storage);
        (void)CToolMac::GetTickCount();
    };
    // Only differences are checked, so this passes whenever ticks move with the clock and do not
    // stay stuck at 0.
    auto expectItCounts = [](ManualClock& clock) {
        lumora::test::ScopedTestHook installed(InstallClockForTesting, &clock);
        const uint64_t ticks = CToolMac::GetTickCount();
        const uint64_t micros = CToolMac::GetMicroTickCount();
        clock.Advance(2500000);
        EXPECT_EQ(CToolMac::GetTickCount() - ticks, 2500u);
        EXPECT_EQ(CToolMac::GetMicroTickCount() - micros, 2500000u);
    };

    takeTheBaseFarAhead();
    ManualClock another(1000000, false);
    expectItCounts(another);

    takeTheBaseFarAhead();
    // The new clock lives at the same address as the far-ahead one. The test expects the base not
    // to carry over just because the address matches.
    storage.emplace(1000000, false);
    expectItCounts(*storage);

    ManualClock later(3000000, false);
    lumora::test::ScopedTestHook installed(InstallClockForTesting, &later);
    // The later clock at 3,000,000 µs is ahead of the 1,000,000 µs base the storage clock took, so
    // that base is kept and the count reads 2,000,000.
    EXPECT_EQ(CToolMac::GetMicroTickCount(), 3000000u - 1000000u); // from the base the last one took
}

TEST(CToolMacScaledClock, SleepRunsFasterOnAScaledClock)
{
    lumora::platform::ScaledClock scaled(1000.0);
    uint64_t elapsed = 0;
    {
        lumora::test::ScopedTestHook installed(InstallClockForTesting, &scaled);
        const uint64_t before = CToolMac::GetTickCount();
        // On a clock scaled by 1000, 2000 engine milliseconds pass in about 2 real ones, yet the
        // tick still advances at least 2000.
        CToolMac::Sleep(2000); // 2 real milliseconds
        elapsed = CToolMac::GetTickCount() - before;
    }
    EXPECT_GE(elapsed, 2000u);
}

// ---- Text conversions -------------------------------------------------------

struct WideToNarrowCase {
    const char* name;
    std::wstring text; // L"" stands for the empty text
    // The output buffer size in bytes, terminator included.
    int size;
    bool result;
    const char* expectedHex; // the whole output buffer afterwards
};

TEST(CToolMacText, WideCharToMultiByte)
{
    // Success requires the whole text plus terminator to fit. On a cut, only characters that fit
    // whole are written, plus a terminator, and false is returned; "abcd" in 4 bytes gives "abc"
    // and 0. Empty text, size 0 and invalid code points write nothing at all.
    const WideToNarrowCase cases[] = {
        {"fits with room", L"abc", 6, true, "61 62 63 00 00 00"},
        {"fits exactly with terminator", L"abc", 4, true, "61 62 63 00"},
        {"cut at the limit", L"abcd", 4, false, "61 62 63 00"},
        {"empty text", L"", 4, false, "AA AA AA AA"},
        {"zero size", L"abc", 0, false, "AA AA AA AA"},
        {"two-byte character", L"a\u00e9", 4, true, "61 C3 A9 00"},
        {"cut would split a two-byte character", L"a\u00e9", 3, false, "61 00 00"},
        {"three-byte characters fill the buffer", L"\u2713\u2713", 7, true, "E2 9C 93 E2 9C 93 00"},
        {"astral character", L"\U0001F600", 5, true, "F0 9F 98 80 00"},
        {"cut would split an astral character", L"x\U0001F600", 5, false, "78 00 00 00 00"},
        {"lone surrogate is not text", std::wstring(1, static_cast<wchar_t>(0xD800)), 4, false, "AA AA AA AA"},
        {"beyond Unicode is not text", std::wstring(1, static_cast<wchar_t>(0x110000)), 4, false, "AA AA AA AA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> expected = FromHex(c.expectedHex);
        // At least 4 bytes, all 0xAA, so bytes the call leaves untouched show as AA.
        std::vector<char> buffer(std::max<size_t>(expected.size(), 4), static_cast<char>(0xAA));
        // Copied so that data() yields a non-const pointer.
        std::wstring text = c.text;
        EXPECT_EQ(CToolMac::WideCharToMultiByte(text.data(), buffer.data(), c.size), c.result);
        EXPECT_EQ(ToHex(reinterpret_cast<uint8_t*>(buffer.data()), expected.size()), ToHex(expected));
    }
    char buffer[4] = {};
    // A null input or a null output gives false.
    EXPECT_FALSE(CToolMac::WideCharToMultiByte(nullptr, buffer, 4));
    wchar_t text[] = L"a";
    EXPECT_FALSE(CToolMac::WideCharToMultiByte(text, nullptr, 4));
}

TEST(CToolMacText, MultiByteToWideChar)
{
    struct Case {
        const char* name;
        const char* text;
        int maxChars;
        bool result;
        std::vector<wchar_t> expected; // the first expected.size() characters
    };
    // maxChars counts wide characters including the terminator, so "abc" with 3 gives "ab" and 0.
    // Invalid, overlong or truncated UTF-8 leaves every slot as '#', so the input is checked
    // before anything is written.
    const Case cases[] = {
        {"empty text gives a lone terminator", "", 3, true, {0, L'#', L'#'}},
        {"ascii", "abc", 4, true, {L'a', L'b', L'c', 0}},
        {"cut at the buffer size", "abc", 3, false, {L'a', L'b', 0}},
        {"astral character is one wide character", "\xF0\x9F\x98\x80", 2, true, {0x1F600, 0}},
        {"invalid UTF-8", "a\xFF", 3, false, {L'#', L'#', L'#'}},
        {"overlong encoding", "\xC0\xAF", 3, false, {L'#', L'#', L'#'}},
        {"truncated sequence", "\xE2\x9C", 3, false, {L'#', L'#', L'#'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<wchar_t> buffer(8, L'#');
        std::string text = c.text;
        EXPECT_EQ(CToolMac::MultiByteToWideChar(text.data(), buffer.data(), c.maxChars), c.result);
        EXPECT_EQ(std::vector<wchar_t>(buffer.begin(), buffer.begin() + c.expected.size()), c.expected);
    }
    wchar_t out[2];
    EXPECT_FALSE(CToolMac::MultiByteToWideChar(nullptr, out, 2));
}

TEST(CToolMacText, StringObjectConversions)
{
    // The returned string is owned by the caller and released with CFRelease.
    CFStringRef abcdef = CToolMac::WCharToCFString(nullptr, L"abcdef");
    ASSERT_NE(abcdef, nullptr);
    char narrow[4];
    std::memset(narrow, 'x', sizeof narrow);
    // Unlike CFStringToWChar, a cut in CFStringToChar still returns true: "abcdef" in 4 bytes
    // gives "abc" and 0.
    EXPECT_TRUE(CToolMac::CFStringToChar(abcdef, narrow, 4));
    EXPECT_EQ(ToHex(reinterpret_cast<uint8_t*>(narrow), 4), "61 62 63 00");

    wchar_t wide[8];
    EXPECT_TRUE(CToolMac::CFStringToWChar(abcdef, wide, 7));
    EXPECT_EQ(std::wstring(wide), L"abcdef");
    std::fill(std::begin(wide), std::end(wide), L'#');
    // A size of 4 covers "abc" and the terminator in wide[0..3], and the call returns false for
    // the cut.
    EXPECT_FALSE(CToolMac::CFStringToWChar(abcdef, wide, 4));
    EXPECT_EQ(std::wstring(wide), L"abc");
    EXPECT_EQ(wide[4], L'#') << "wrote past the given size";
    CFRelease(abcdef);

    EXPECT_EQ(CToolMac::WCharToCFString(nullptr, nullptr), nullptr);
    EXPECT_EQ(CToolMac::WCharToCFString(nullptr, L""), nullptr);
    EXPECT_FALSE(CToolMac::CFStringToWChar(nullptr, wide, 8));

    CFStringRef empty = lumora::platform::StringCreateWithUTF8("");
    std::memset(narrow, 'x', sizeof narrow);
    // An empty string returns false yet still zeroes all four bytes.
    EXPECT_FALSE(CToolMac::CFStringToChar(empty, narrow, 4));
    EXPECT_EQ(ToHex(reinterpret_cast<uint8_t*>(narrow), 4), "00 00 00 00");
    CFRelease(empty);

    // Whole characters only: the two-byte character does not fit in 2 bytes.
    CFStringRef accented = lumora::platform::StringCreateWithUTF8("a\xC3\xA9");
    std::memset(narrow, 'x', sizeof narrow);
    // "a" plus two bytes plus a terminator needs 4 bytes, so only "a" is written and the rest is
    // zero.
    EXPECT_TRUE(CToolMac::CFStringToChar(accented, narrow, 3));
    EXPECT_EQ(ToHex(reinterpret_cast<uint8_t*>(narrow), 3), "61 00 00");
    CFRelease(accented);
}

std::string Repeat(const std::string& hex, int count)
{
    // Repeat("41 00", 2) gives "41 00 41 00 ", with a trailing space.
    std::string out;
    for (int i = 0; i < count; ++i)
        out += hex + " ";
    return out;
}

TEST(CToolMacText, ConvertToEncoding)
{
    struct Case {
        const char* name;
        CFStringEncoding from;
        CFStringEncoding to;
        std::string sourceHex;
        unsigned int outputSize;
        bool result;
        std::string expectedHex; // bytes written (and reported)
    };
    // The limit is 1020 bytes. 600 UTF-32 characters would need 1200 bytes as UTF-16, so 510 units
    // are written, and 300 UTF-16 characters fill 255 × 4 = 1020. After 509 units (1018 bytes) a
    // 4-byte pair would reach 1022, so it is dropped whole and the 'B' after it is not written
    // either. Three bytes cannot hold one UTF-32 character.
    const Case cases[] = {
        {"ab from UTF-16 to UTF-32", kCFStringEncodingUTF16LE, kCFStringEncodingUTF32LE, "61 00 62 00", 1020, true,
         "61 00 00 00 62 00 00 00"},
        {"surrogate pair to one UTF-32 character", kCFStringEncodingUTF16LE, kCFStringEncodingUTF32LE,
         "3D D8 00 DE", 1020, true, "00 F6 01 00"},
        {"astral character to a surrogate pair", kCFStringEncodingUTF32LE, kCFStringEncodingUTF16LE,
         "00 F6 01 00 41 00 00 00", 1020, true, "3D D8 00 DE 41 00"},
        {"600 characters against the 1020-byte limit", kCFStringEncodingUTF32LE, kCFStringEncodingUTF16LE,
         Repeat("41 00 00 00", 600), 1020, true, Repeat("41 00", 510)},
        {"a pair that would straddle the limit is dropped whole", kCFStringEncodingUTF32LE,
         kCFStringEncodingUTF16LE, Repeat("41 00 00 00", 509) + "00 F6 01 00 42 00 00 00", 1020, true,
         Repeat("41 00", 509)},
        {"UTF-16 to UTF-32 stops at the limit", kCFStringEncodingUTF16LE, kCFStringEncodingUTF32LE,
         Repeat("41 00", 300), 1020, true, Repeat("41 00 00 00", 255)},
        {"empty source", kCFStringEncodingUTF16LE, kCFStringEncodingUTF32LE, "", 1020, false, ""},
        {"lone high surrogate", kCFStringEncodingUTF16LE, kCFStringEncodingUTF32LE, "3D D8 41 00", 1020, false, ""},
        {"lone low surrogate", kCFStringEncodingUTF16LE, kCFStringEncodingUTF32LE, "00 DE", 1020, false, ""},
        {"odd byte count", kCFStringEncodingUTF16LE, kCFStringEncodingUTF32LE, "61 00 62", 1020, false, ""},
        {"UTF-32 surrogate code point", kCFStringEncodingUTF32LE, kCFStringEncodingUTF16LE, "00 D8 00 00", 1020,
         false, ""},
        {"no room for one character", kCFStringEncodingUTF16LE, kCFStringEncodingUTF32LE, "61 00", 3, false, ""},
        {"unknown encoding", kCFStringEncodingUTF16LE, 0x0600, "61 00", 1020, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> source = FromHex(c.sourceHex);
        // 1024 bytes leave output[outputSize] in range for both 1020 and 3, for the overrun check
        // below.
        std::vector<uint8_t> output(1024, 0xAA);
        // On failure the count must still read 12345, so nothing is reported.
        unsigned int written = 12345;
        EXPECT_EQ(CToolMac::ConvertToEncoding(c.from, c.to, source.data(), static_cast<unsigned int>(source.size()),
                                              output.data(), c.outputSize, &written),
                  c.result);
        std::vector<uint8_t> expected = FromHex(c.expectedHex);
        if (c.result) {
            EXPECT_EQ(written, expected.size());
            EXPECT_EQ(ToHex(output.data(), expected.size()), ToHex(expected));
        } else {
            EXPECT_EQ(written, 12345u) << "the count must stay as it was";
        }
        EXPECT_EQ(output[c.outputSize], 0xAA) << "wrote past the output size";
    }
}

// ---- System queries -----------------------------------------------------------

TEST(CToolMacSystem, ReportedVersionTakesTheCurrentPaths)
{
    // Repeated calls return the same value. The word packs major, minor and patch one byte each,
    // so 0x0A0600 is 10.6.
    const uint32_t version = CFGetOSVersion();
    EXPECT_EQ(version, kReportedOSVersion);
    EXPECT_EQ(CFGetOSVersion(), version);
    // Thresholds the engine compares with: pixel encodings (10.6), display
    // streams (10.7), current audio calls (10.8, 10.9); outside the 10.10.x
    // special case.
    for (uint32_t threshold : {0x0A0600u, 0x0A0700u, 0x0A0800u, 0x0A0900u})
        EXPECT_GE(version, threshold);
    EXPECT_FALSE(version >= 0x0A0A00u && version < 0x0A0B00u);
}

TEST(CToolMacSystem, ParseOSVersion)
{
    struct Case {
        const char* text;
        uint32_t word;
    };
    // Missing parts become 0. Only the low 8 bits of each part are kept: 300 is 0x12C, which
    // leaves 0x2C in the top byte. Empty text and null both give 0.
    const Case cases[] = {{"10.15.7", 0x0A0F07}, {"11.2", 0x0B0200}, {"10.6", 0x0A0600},
                          {"12", 0x0C0000},      {"", 0},             {"300.1.2", 0x2C0102}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseOSVersion(c.text), c.word) << c.text;
    EXPECT_EQ(ParseOSVersion(nullptr), 0u);
}

TEST(CToolMacSystem, IsMartenModeOnlyForTheDongleKinds)
{
    // Across -1 to 8, only kinds 3 and 4 are in that mode.
    for (int kind = -1; kind <= 8; ++kind)
        EXPECT_EQ(CTool::IsMartenMode(kind), kind == 3 || kind == 4) << kind;
}

TEST(CToolMacSystem, BundleFunctionTable)
{
    // Lookups give null until InitializeBundleRefList builds the list. Afterwards indices outside
    // 0 to 2, the unused entry, unknown names and a null name still give null, and names work as
    // either char* or CFString. After ReleaseBundleRefList lookups give null again, and a second
    // release does no harm.
    EXPECT_EQ(GetBundleFunctionPtr(kBundleIndexAudio, "pa_context_new"), nullptr) << "list not made yet";
    CToolMac::InitializeBundleRefList();
    // The audio entry works although the middle entry has no library.
    EXPECT_NE(GetBundleFunctionPtr(kBundleIndexAudio, "pa_context_new"), nullptr);
    EXPECT_NE(GetBundleFunctionPtr(kBundleIndexDisplay, "XOpenDisplay"), nullptr);
    EXPECT_EQ(GetBundleFunctionPtr(kBundleIndexUnused, "XOpenDisplay"), nullptr);
    EXPECT_EQ(GetBundleFunctionPtr(kBundleIndexAudio, "no_such_function_here"), nullptr);
    EXPECT_EQ(GetBundleFunctionPtr(3, "pa_context_new"), nullptr);
    EXPECT_EQ(GetBundleFunctionPtr(-1, "pa_context_new"), nullptr);
    EXPECT_EQ(GetBundleFunctionPtr(kBundleIndexAudio, static_cast<const char*>(nullptr)), nullptr);
    CFStringRef name = lumora::platform::StringCreateWithUTF8("pa_context_new");
    EXPECT_NE(GetBundleFunctionPtr(kBundleIndexAudio, name), nullptr);
    CFRelease(name);
    CToolMac::ReleaseBundleRefList();
    EXPECT_EQ(GetBundleFunctionPtr(kBundleIndexAudio, "pa_context_new"), nullptr);
    CToolMac::ReleaseBundleRefList();
}

TEST(CToolMacSystem, BitsPerPixelFromTheDisplayMode)
{
    lumora::platform::FakeDisplaySystem displays;
    displays.SetDisplay(1, {1920, 1080, lumora::platform::kPixelEncoding32Bit});
    displays.SetDisplay(2, {1024, 768, lumora::platform::kPixelEncoding16Bit});
    displays.SetDisplay(3, {640, 480, lumora::platform::kPixelEncoding8Bit});
    displays.SetDisplay(4, {640, 480, "RRRRRGGGGGGBBBBB"});
    displays.SetDisplay(5, {640, 480, ""});
    lumora::test::ScopedTestHook installed(lumora::platform::InstallDisplaySystemForTesting, &displays);
    // The 32, 16 and 8 bit encodings map to those depths. An unrecognized or empty encoding, and
    // display ids 6 and 0 with no mode, give 0.
    const std::pair<unsigned int, int> cases[] = {{1, 32}, {2, 16}, {3, 8}, {4, 0}, {5, 0}, {6, 0}, {0, 0}};
    for (const auto& [display, bits] : cases)
        EXPECT_EQ(BitsPerPixelFromDisplayID(display), bits) << display;
}

TEST(CToolMacSystem, BitsPerPixelOfTheX11Display)
{
    // The test skips without an X display or when one cannot be opened, so it only runs where a
    // real server exists.
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    auto x11 = lumora::platform::OpenX11DisplaySystem();
    if (!x11)
        GTEST_SKIP() << "the X display cannot be opened";
    lumora::test::ScopedTestHook installed(lumora::platform::InstallDisplaySystemForTesting, x11.get());
    auto displays = x11->ActiveDisplays();
    ASSERT_FALSE(displays.empty());
    const int bits = BitsPerPixelFromDisplayID(displays.front());
    EXPECT_TRUE(bits == 32 || bits == 16 || bits == 8) << bits;
    EXPECT_EQ(BitsPerPixelFromDisplayID(static_cast<unsigned int>(displays.size() + 1)), 0);
}

// ---- Helper tool and files ------------------------------------------------------

std::string Bytes(CFDataRef data)
{
    // The bytes are copied with their length, so embedded zero bytes survive the comparison.
    return std::string(reinterpret_cast<const char*>(lumora::platform::DataBytes(data)),
                       lumora::platform::DataLength(data));
}

TEST(CToolMacLaunch, FeedsLargeInputWhileDrainingOutput)
{
    // Far more than a pipe holds: writing it all before reading would hang.
    std::string input(4 * 1024 * 1024, '\0');
    // The pattern varies with both the low and the high bits of the index, so lost, repeated or
    // reordered chunks change the output.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>(i * 7 + (i >> 12));
    CFDataRef data = lumora::platform::DataCreate(input.data(), input.size());
    const char* argv[] = {"cat", nullptr};
    CFDataRef output = CToolMac::LanchApp("/bin/cat", argv, data);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(Bytes(output) == input) << "output of " << lumora::platform::DataLength(output) << " bytes differs";
    CFRelease(output);
    CFRelease(data);
}

TEST(CToolMacLaunch, SkipsTheProgramNameAndPassesTheArguments)
{
    // argv[0] is not passed on: echo prints only "hello" and "two words", the latter kept as one
    // argument.
    const char* argv[] = {"ignored-name", "hello", "two words", nullptr};
    CFDataRef output = CToolMac::LanchApp("/bin/echo", argv, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(Bytes(output), "hello two words\n");
    CFRelease(output);
}

TEST(CToolMacLaunch, MissingToolGivesNoData)
{
    const char* argv[] = {"x", nullptr};
    // A path that does not exist, or a null path, gives no data.
    EXPECT_EQ(CToolMac::LanchApp("/nonexistent/tool", argv, nullptr), nullptr);
    EXPECT_EQ(CToolMac::LanchApp(nullptr, argv, nullptr), nullptr);
}

TEST_F(CToolMacClock, ToolOutlivingThePollsIsStillReadToItsEnd)
{
    // On the manual clock the 30 one-second polls pass at once; the output
    // is then read until the tool closes it.
    const uint64_t start = clock.NowMicroseconds();
    const char* argv[] = {"sh", "-c", "sleep 0.3; echo done", nullptr};
    CFDataRef output = CToolMac::LanchApp("/bin/sh", argv, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(Bytes(output), "done\n");
    // On the manual clock the polling sleeps add exactly 30 s, yet the output still comes out
    // whole.
    EXPECT_EQ(clock.NowMicroseconds() - start, 30u * 1000000u);
    CFRelease(output);
}

TEST(CToolMacFiles, WriteToFileReplacesTheFileWhole)
{
    lumora::test::TempDir dir;
    std::filesystem::path target = dir / "out.bin";
    std::wstring path = target.wstring();
    std::string first = "first content";
    CToolMac::WriteToFile(reinterpret_cast<unsigned char*>(first.data()), static_cast<int>(first.size()), path.data());
    std::string second(100000, 'z');
    // The embedded zero shows that the given length is written in full, rather than stopping at
    // the first zero byte.
    second[5] = '\0';
    CToolMac::WriteToFile(reinterpret_cast<unsigned char*>(second.data()), static_cast<int>(second.size()),
                          path.data());
    std::ifstream in(target, std::ios::binary);
    std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(read == second);
    // Only one regular file may remain, so no temporary file is left next to the target.
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1) << "a temporary file was left behind";
    // umask can only be read by setting it, so it is set and restored. The file must carry 0666
    // without the masked bits.
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              static_cast<std::filesystem::perms>(0666 & ~mask));

    std::wstring missing = (dir / "no/such/folder/out.bin").wstring();
    CToolMac::WriteToFile(reinterpret_cast<unsigned char*>(first.data()), static_cast<int>(first.size()),
                          missing.data());
    // A target in missing folders creates no folders.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(CToolMacFiles, UniqueNameAndSavePath)
{
    wchar_t name[32];
    CToolMac::GetUniqName(name, 32);
    std::wstring text(name);
    // The name is 14 digits, an underscore, then 3 digits.
    EXPECT_TRUE(std::regex_match(std::string(text.begin(), text.end()), std::regex("[0-9]{14}_[0-9]{3}")));

    lumora::test::TempDir home;
    lumora::test::ScopedEnv homeVariable("HOME", home.path().c_str());
    // Both HOME and XDG_CONFIG_HOME point into the temporary home, so nothing outside it affects
    // the path. The save path is expected under the home's Desktop/RWD_LOG.
    lumora::test::ScopedEnv config("XDG_CONFIG_HOME", (home / "config").c_str());
    wchar_t path[260];
    CToolMac::GetSavePathName(path, 260);
    EXPECT_EQ(std::wstring(path), (home / "Desktop/RWD_LOG").wstring());
}

} // namespace
