/*
 * Tests CapBase header reading: parse takes type, header size and payload size from the leading
 * bytes, and its bounded form fails on short or null input and leaves the outputs unchanged. It
 * also checks the shared null object, the base serialize that writes the type and one size byte,
 * and CapAllCapability's four-byte round trip with its text, dump and print output. CapCalc's gcd,
 * lcm, min, max and all-same checks run over a vector of values, including empty input, zero
 * operands and saturation at INT_MAX.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Engine/common/Capability/CapBase.h"
#include "Engine/common/Capability/CapCalc.h"
#include "CapTestSupport.h"

using namespace captest;

TEST(CapBaseTest, HeaderRuleGivesSizeByType)
{
    struct Case {
        const char* bytes;
        int type, headerSize, payloadSize;
    } cases[] = {
        {"05 2C", 5, 2, 44},    {"0B 05 00", 11, 3, 5},  {"00 69 00", 0, 3, 105},
        {"09 10 01", 9, 3, 272}, {"20 04 00", 32, 3, 4}, {"08 FF", 8, 2, 255},
    };
    for (const Case& c : cases) {
        Bytes bytes = hex(c.bytes);
        int type = -1, headerSize = -1, payloadSize = -1;
        CapBase::parse(bytes.data(), &type, &headerSize, &payloadSize);
        EXPECT_EQ(type, c.type) << c.bytes;
        EXPECT_EQ(headerSize, c.headerSize) << c.bytes;
        EXPECT_EQ(payloadSize, c.payloadSize) << c.bytes;

        type = headerSize = payloadSize = -1;
        // Given the full length, the bounded overload succeeds and gives the same size.
        EXPECT_TRUE(CapBase::parse(bytes.data(), bytes.size(), &type, &headerSize, &payloadSize));
        EXPECT_EQ(payloadSize, c.payloadSize) << c.bytes;
    }
}

TEST(CapBaseTest, BoundedHeaderReadFailsWhenHeaderIsCut)
{
    const Bytes bytes = hex("0B 05 00");
    int payloadSize = -1;
    // Two bytes are too few for type 11's three-byte header, so parsing fails and payloadSize
    // keeps its -1.
    EXPECT_FALSE(CapBase::parse(bytes.data(), 2, nullptr, nullptr, &payloadSize));
    EXPECT_EQ(payloadSize, -1);
    EXPECT_FALSE(CapBase::parse(bytes.data(), 0, nullptr, nullptr, &payloadSize));
    EXPECT_FALSE(CapBase::parse(nullptr, 3, nullptr, nullptr, &payloadSize));
    EXPECT_TRUE(CapBase::parse(hex("05 2C").data(), 2, nullptr, nullptr, &payloadSize));
}

TEST(CapBaseTest, NullItemIsTheOneSharedObject)
{
    // getNullObject returns the same pointer on every call; a default CapBase serializes
    // identically but does not report itself as the null object.
    const CapBase* nullItem = CapBase::getNullObject();
    EXPECT_TRUE(nullItem->isNullObject());
    EXPECT_EQ(nullItem, CapBase::getNullObject());
    EXPECT_EQ(hexOf(nullItem->serialize()), "FF 00");
    EXPECT_EQ(nullItem->toString(), "[type=0xff size=00000] ");

    CapBase other;
    EXPECT_FALSE(other.isNullObject());
    EXPECT_EQ(hexOf(other.serialize()), "FF 00");
}

TEST(CapBaseTest, BaseReadsTwoByteHeaderAndCopiesThroughWireForm)
{
    Bytes bytes = hex("05 2C");
    CapBase item(bytes.data());
    EXPECT_EQ(item.getCapabilityType(), 5);
    EXPECT_EQ(item.getHeaderSize(), 2);
    EXPECT_EQ(item.getPayloadSize(), 44);
    CapBase copy(item);
    EXPECT_EQ(hexOf(copy.serialize()), "05 2C");
    // 300 is 0x12C, so only its low byte 0x2C is written.
    CapBase sized(9, 3, 300);
    EXPECT_EQ(hexOf(sized.serialize()), "09 2C"); // the base writes the low size byte only
}

TEST(CapAllCapabilityTest, ReadsWritesAndPrintsTheBlockHead)
{
    // Three header bytes give type 0 and size 105, and the fourth byte is the reserved field.
    const Bytes bytes = hex("00 69 00 00");
    CapAllCapability head(bytes);
    EXPECT_EQ(head.getCapabilityType(), 0);
    EXPECT_EQ(head.getHeaderSize(), 3);
    EXPECT_EQ(head.getPayloadSize(), 105);
    EXPECT_EQ(head.getReserved1(), 0);
    EXPECT_EQ(head.serialize(), bytes);
    EXPECT_EQ(head.toString(), "[type=0x00 size=00105] (AllCapability)\nheaderSize=3, payloadSize=105");
    // dump writes each byte as two hex digits on its own line, and print writes toString plus a
    // newline.
    EXPECT_EQ(captured([&](FILE* f) { head.dump(f); }), "00\n69\n00\n00\n");
    EXPECT_EQ(captured([&](FILE* f) { head.print(f); }), head.toString() + "\n");

    CapAllCapability defaults;
    EXPECT_EQ(hexOf(defaults.serialize()), "00 00 00 00");
    CapAllCapability copy(head);
    EXPECT_EQ(copy.serialize(), bytes);
}

TEST(CapCalcTest, CombinesCollectedValues)
{
    struct Case {
        std::vector<int32_t> values;
        int gcd, lcm, min, max;
        bool allSame;
    } cases[] = {
        {{8, 12}, 4, 24, 8, 12, false},
        {{}, 0, 0, 0, 0, false},
        {{5}, 5, 5, 5, 5, true},
        {{-3, 2}, 1, 6, -3, 2, false},
        {{7, 7, 7}, 7, 7, 7, 7, true},
        {{16, 4, 8}, 4, 16, 4, 16, false},
        // A zero operand makes the least common multiple 0 instead of a
        // division by zero.
        {{0, 4}, 4, 0, 0, 4, false},
        {{0}, 0, 0, 0, 0, true},
        // Products past the int range saturate.
        {{65536, 65537}, 1, INT_MAX, 65536, 65537, false},
        {{-6, 4}, 2, 12, -6, 4, false},
    };
    for (const Case& c : cases) {
        CapCalc calc;
        // values is a public vector that the calc methods read directly.
        calc.values = c.values;
        SCOPED_TRACE(::testing::PrintToString(c.values));
        EXPECT_EQ(calc.calcGcd(), c.gcd);
        EXPECT_EQ(calc.calcLcm(), c.lcm);
        EXPECT_EQ(calc.calcMin(), c.min);
        EXPECT_EQ(calc.calcMax(), c.max);
        EXPECT_EQ(calc.isAllValueSame(), c.allSame);
    }
}

TEST(CapCalcTest, PairOperations)
{
    CapCalc calc;
    EXPECT_EQ(calc.gcd(0, 7), 7);
    EXPECT_EQ(calc.gcd(7, 0), 7);
    EXPECT_EQ(calc.gcd(12, 18), 6);
    EXPECT_EQ(calc.gcd(-4, 6), 2); // terminates for mixed signs
    EXPECT_EQ(calc.lcm(4, 6), 12);
    EXPECT_EQ(calc.lcm(0, 0), 0);
    EXPECT_EQ(calc.lcm(0, 9), 0);
    // Both operands are odd and differ by 2, so they are coprime, and their product 2147581563 is
    // past INT_MAX, so the result saturates.
    EXPECT_EQ(calc.lcm(46341, 46343), INT_MAX);
    // 65535 * 65535 would be past INT_MAX, yet equal operands give 65535 without saturating.
    EXPECT_EQ(calc.lcm(65535, 65535), 65535);
}
