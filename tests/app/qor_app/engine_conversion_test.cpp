// The conversions between the application's texts and the engine's wide
// arrays and byte arrays, and the field-length refusals.
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

#include "app/qor_app/Entity/quorv_utils_param.h"
#include "app/qor_app/Utility/wchar_utils.h"

namespace {

using namespace lumora::app;

// Collects the units up to and including the first zero, so each expected vector ends in 0; the
// loop has no bound and relies on the native text being terminated.
std::vector<uint32_t> Native(const std::string& text)
{
    NativeText native = toNativeWChar(text);
    std::vector<uint32_t> units;
    for (size_t index = 0;; ++index) {
        units.push_back(static_cast<uint32_t>(native[index]));
        if (native[index] == 0)
            return units;
    }
}

std::vector<uint32_t> Array(const std::string& text, size_t size)
{
    // Prefilling with 0x7777 shows which slots toArrayWChar left untouched; for example, "abc"
    // into four slots leaves slot 3 at 0x7777, proving no terminator is written.
    std::vector<wchar_t> array(size, 0x7777);
    toArrayWChar(text, array);
    return std::vector<uint32_t>(array.begin(), array.end());
}

TEST(EngineConversion, TextsToTheEngine)
{
    const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600
    struct Case {
        const char* what;
        std::vector<uint32_t> actual;
        std::vector<uint32_t> expected;
    };
    // The same emoji gives one unit, 0x1F600, in the native text but the surrogate pair 0xD83D
    // 0xDE00 in the array.
    const std::vector<Case> cases{
        {"native: empty text is only the terminator", Native(""), {0}},
        {"native: one unit per code point", Native("a" + emoji + "\xC3\xA9"), {0x61, 0x1F600, 0xE9, 0}},
        {"array: UTF-16 units, no terminator written", Array("a" + emoji, 5), {0x61, 0xD83D, 0xDE00, 0x7777, 0x7777}},
        {"array: empty text writes nothing", Array("", 2), {0x7777, 0x7777}},
        {"array: fills up to the terminator's place", Array("abc", 4), {0x61, 0x62, 0x63, 0x7777}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(testCase.actual, testCase.expected) << testCase.what;
}

TEST(EngineConversion, TextsFromTheEngine)
{
    // Zeros inside the run are skipped rather than ending the text, so A, B, 0, C, 0, 0 reads as
    // "ABC".
    const wchar_t runs[] = {L'A', L'B', 0, L'C', 0, 0};
    EXPECT_EQ(convertArrayWChartoString(runs, 6), "ABC");
    // A surrogate pair and a direct 32-bit code point both decode to a four-byte UTF-8 character.
    const wchar_t pair[] = {0xD83D, 0xDE00, 0x1F601, 0};
    EXPECT_EQ(convertArrayWChartoString(pair, 4), "\xF0\x9F\x98\x80\xF0\x9F\x98\x81");
    // The lone high surrogate and the out-of-range 0x110000 each become U+FFFD (EF BF BD), while
    // the valid 'x' is kept.
    const wchar_t bad[] = {0xD800, static_cast<wchar_t>(0x110000), L'x'};
    EXPECT_EQ(convertArrayWChartoString(bad, 3), "\xEF\xBF\xBD\xEF\xBF\xBDx");

    const uint8_t random[6] = {0x41, 0x00, 0x42, 0x00, 0x00, 0x43};
    EXPECT_EQ(convertArrayUnsignedCharToStr(random), "ABC");
    // Byte 0xE9 is taken as the code point U+00E9 and re-encoded as the two UTF-8 bytes C3 A9.
    const uint8_t high[6] = {0xE9, 0x30, 0, 0, 0, 0};
    EXPECT_EQ(convertArrayUnsignedCharToStr(high), "\xC3\xA9" "0");
}

TEST(EngineConversion, UniqueInformationBothWays)
{
    // Each byte prints as two lowercase hex digits, with the six groups joined by dashes.
    const uint8_t bytes[6] = {0x00, 0x1a, 0xff, 0x10, 0x02, 0x03};
    EXPECT_EQ(convertArrayUnsignedCharToStrUniqueInfo(bytes), "00-1a-ff-10-02-03");
    uint8_t back[6] = {9, 9, 9, 9, 9, 9};
    convertStrUniqueInfoToArrayUnsignedChar("00-1a-ff-10-02-03", back);
    EXPECT_EQ(std::memcmp(back, bytes, 6), 0);
    // Uppercase digits are accepted, "1ff" keeps its low byte 0xff, and "2" and "3" need no
    // leading zero.
    convertStrUniqueInfoToArrayUnsignedChar("00-1A-1ff-10-2-3", back); // low byte of each group
    EXPECT_EQ(std::memcmp(back, bytes, 6), 0);

    uint8_t random[6] = {};
    // The literals join into "00012", copied as ASCII characters; the sixth byte keeps its zero.
    convertStrToArrayUnsignedChar("000" "12", random);
    const uint8_t expected[6] = {'0', '0', '0', '1', '2', 0};
    EXPECT_EQ(std::memcmp(random, expected, 6), 0);
}

TEST(EngineConversion, InputLongerThanItsFieldIsRefused)
{
    NativeRecord<_PjInfo> record;
    NativeRecord<_ConnectInfo> request;
    NativeRecord<_ConnectPreSearchInfo> preSearch;
    NativePjInfo pj(record.get());
    NativeConnectInfo connect(request.get());
    NativeConnectPreSearchInfo pre(preSearch.get());
    struct Case {
        const char* field;
        std::span<wchar_t> array;
        size_t limit;
    };
    // Each limit is the field's capacity less one unit for the terminator; for example, ssid takes
    // 127 characters with index 127 left 0, and 128 characters throw.
    const std::vector<Case> cases{{"ssid", pj.ssid(), 127},         {"name", pj.name(), 63},
                                  {"ipAddress", pj.ipAddress(), 45}, {"userName", connect.userName(), 255},
                                  {"keyword", connect.keyword(), 15}, {"wszPassPhrase", pre.wszPassPhrase(), 63}};
    for (const auto& testCase : cases) {
        EXPECT_NO_THROW(toArrayWChar(std::string(testCase.limit, 'x'), testCase.array)) << testCase.field;
        EXPECT_EQ(testCase.array[testCase.limit], 0) << testCase.field << " keeps its terminator";
        EXPECT_THROW(toArrayWChar(std::string(testCase.limit + 1, 'x'), testCase.array), FieldTooLong)
            << testCase.field;
    }
    // A character outside the basic plane counts two units.
    EXPECT_THROW(toArrayWChar(std::string(14, 'x') + "\xF0\x9F\x98\x80", connect.keyword()), FieldTooLong);
    // Seven characters cannot fit the six-byte random field.
    EXPECT_THROW(convertStrToArrayUnsignedChar("1234567", pj.randomData()), FieldTooLong);
    EXPECT_THROW(convertStrUniqueInfoToArrayUnsignedChar("1-2-3-4-5-6-7", pj.uniqInfo()), FieldTooLong);
    // A non-hex group and an empty group are rejected with std::invalid_argument rather than
    // FieldTooLong.
    EXPECT_THROW(convertStrUniqueInfoToArrayUnsignedChar("00-zz-00-00-00-00", pj.uniqInfo()), std::invalid_argument);
    EXPECT_THROW(convertStrUniqueInfoToArrayUnsignedChar("00--00", pj.uniqInfo()), std::invalid_argument);
}

TEST(EngineConversion, RecordViewsMatchTheDocumentedOffsets)
{
    NativeRecord<_PjInfo> record;
    auto* base = reinterpret_cast<uint8_t*>(record.get());
    NativePjInfo view(record.get());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(view.ssid().data()) - base, 4);
    // 516 = 4 + 128 × 4, which matches a 128-unit ssid of four-byte wchar_t; likewise 772 = 516 +
    // 64 × 4 for name.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(view.name().data()) - base, 516);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(view.ipAddress().data()) - base, 772);
    EXPECT_EQ(view.uniqInfo().data() - base, 956);
    EXPECT_EQ(view.randomData().data() - base, 988);
    view.nRWDVersion() = 0x01020304;
    EXPECT_EQ(base[1000], 0x04); // little-endian at 1000
    // The flag is checked through its single byte at offset 984, just before randomData at 988.
    view.bNetworkPathWireless() = 1;
    EXPECT_EQ(base[984], 1);
}

} // namespace
