/*
 * Checks ByteWriter by writing into buffers filled with 0xEE and comparing the bytes that result.
 * Each good case gets room for exactly its record, and four guard bytes after that room must stay
 * untouched. The failure cases check three things: a write that does not fit writes none of its
 * bytes, the position stays at zero, and every later write is refused. Further tests cover a null
 * buffer, which reports no room, and sub(), which hands out a bounded part and moves the parent
 * past it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Base/ByteWriter.h"
#include "support/Hex.h"

namespace {

using lumora::test::FromHex;
using lumora::test::ToHex;

// Any byte still 0xEE after a write was never written; the skip case expects it in the gap, which
// shows skip only moves the position.
constexpr uint8_t kUntouched = 0xEE;

// Each value's bytes are written down in the order they go on the wire.
struct Case {
    const char* name;
    std::function<bool(ByteWriter&)> write;
    const char* expected;
};

// Expected text is hex in wire order, so u16le(0x1234) gives the low byte 0x34 first; the bytes
// case passes a count of 4, which takes in the literal's terminating zero.
const Case kCases[] = {
    {"u8", [](ByteWriter& w) { return w.u8(0xA5); }, "A5"},
    {"u16le", [](ByteWriter& w) { return w.u16le(0x1234); }, "34 12"},
    {"u16be", [](ByteWriter& w) { return w.u16be(0x1234); }, "12 34"},
    {"u16le top bit", [](ByteWriter& w) { return w.u16le(0x8001); }, "01 80"},
    {"u32le", [](ByteWriter& w) { return w.u32le(0x12345678); }, "78 56 34 12"},
    {"u32be", [](ByteWriter& w) { return w.u32be(0x12345678); }, "12 34 56 78"},
    {"u32be top bit", [](ByteWriter& w) { return w.u32be(0x80000001); }, "80 00 00 01"},
    {"u64le", [](ByteWriter& w) { return w.u64le(0x0102030405060708); }, "08 07 06 05 04 03 02 01"},
    {"u64le top bit", [](ByteWriter& w) { return w.u64le(0x8000000000000001); }, "01 00 00 00 00 00 00 80"},
    {"bytes", [](ByteWriter& w) { return w.write("FC5", 4); }, "46 43 35 00"},
    {"fields in a row",
     [](ByteWriter& w) { return w.u8(1) && w.u16be(0x0203) && w.u32le(0x07060504) && w.u16le(0x0908); },
     "01 02 03 04 05 06 07 08 09"},
    {"skip keeps what the gap held", [](ByteWriter& w) { return w.u8(1) && w.skip(2) && w.u8(4); },
     "01 EE EE 04"},
};

TEST(ByteWriter, WritesEachValueInItsByteOrder)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> expected = FromHex(c.expected);
        // Room for exactly the record, then a guard the write must not reach.
        std::vector<uint8_t> buffer(expected.size() + 4, kUntouched);
        ByteWriter writer(buffer.data(), expected.size());
        // ASSERT returns from the whole test, so a failing case stops the cases after it from
        // running.
        ASSERT_TRUE(c.write(writer));
        EXPECT_TRUE(writer.ok());
        EXPECT_EQ(writer.position(), expected.size());
        EXPECT_EQ(writer.remaining(), 0u);
        std::vector<uint8_t> guarded = expected;
        guarded.insert(guarded.end(), 4, kUntouched);
        EXPECT_EQ(ToHex(buffer), ToHex(guarded));
    }
}

// A write that does not fit whole writes none of its bytes, and the writer
// refuses every write after it, even one that would fit.
TEST(ByteWriter, RefusesAWritePastTheEndAndStaysFailed)
{
    struct Overrun {
        const char* name;
        size_t room;
        std::function<bool(ByteWriter&)> write;
    };
    const Overrun overruns[] = {
        {"u8 into nothing", 0, [](ByteWriter& w) { return w.u8(1); }},
        {"u16le into one byte", 1, [](ByteWriter& w) { return w.u16le(0x0102); }},
        {"u16be into one byte", 1, [](ByteWriter& w) { return w.u16be(0x0102); }},
        {"u32le into three bytes", 3, [](ByteWriter& w) { return w.u32le(0x01020304); }},
        {"u32be into three bytes", 3, [](ByteWriter& w) { return w.u32be(0x01020304); }},
        {"u64le into seven bytes", 7, [](ByteWriter& w) { return w.u64le(1); }},
        {"bytes into three", 3, [](ByteWriter& w) { return w.write("ABCD", 4); }},
        {"skip past the end", 3, [](ByteWriter& w) { return w.skip(4); }},
        {"sub past the end", 3, [](ByteWriter& w) { return w.sub(4).ok(); }},
    };
    for (const Overrun& o : overruns) {
        SCOPED_TRACE(o.name);
        // The buffer is always 8 bytes while the room is smaller, so a partial write of the bytes
        // that did fit would show up in the comparison below.
        std::vector<uint8_t> buffer(8, kUntouched);
        ByteWriter writer(buffer.data(), o.room);
        EXPECT_FALSE(o.write(writer));
        EXPECT_FALSE(writer.ok());
        EXPECT_EQ(writer.position(), 0u);
        EXPECT_FALSE(writer.u8(0x11)) << "a failed writer takes nothing more";
        EXPECT_EQ(ToHex(buffer), ToHex(std::vector<uint8_t>(8, kUntouched)));
    }
}

TEST(ByteWriter, RefusesAtTheEndAfterFieldsThatFit)
{
    uint8_t buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), kUntouched);
    ByteWriter writer(buffer, sizeof buffer);
    EXPECT_TRUE(writer.u32be(0x01020304));
    // Only two bytes remain, so the second u32 is refused whole and the last two bytes stay 0xEE.
    EXPECT_FALSE(writer.u32be(0x05060708));
    EXPECT_EQ(writer.position(), 4u);
    EXPECT_EQ(ToHex(buffer, sizeof buffer), "01 02 03 04 EE EE");
}

TEST(ByteWriter, NoBufferHasNoRoom)
{
    ByteWriter writer(nullptr, 16);
    // A null buffer reports size 0 whatever size is passed; a zero-length write still succeeds,
    // while a one-byte write fails and leaves the writer failed.
    EXPECT_EQ(writer.size(), 0u);
    EXPECT_TRUE(writer.write(nullptr, 0));
    EXPECT_FALSE(writer.u8(1));
    EXPECT_FALSE(writer.ok());
}

// A part handed out covers only its own bytes; the whole writer moves past it.
TEST(ByteWriter, SubWriterIsBoundedToItsPart)
{
    uint8_t buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), kUntouched);
    ByteWriter writer(buffer, sizeof buffer);
    // sub(2) advances the parent by two at once. The part refuses a third byte without failing the
    // parent, whose next byte lands at offset 2.
    ByteWriter part = writer.sub(2);
    EXPECT_EQ(writer.position(), 2u);
    EXPECT_TRUE(part.u16le(0x0201));
    EXPECT_FALSE(part.u8(3));
    EXPECT_TRUE(writer.ok());
    EXPECT_TRUE(writer.u8(3));
    EXPECT_EQ(ToHex(buffer, sizeof buffer), "01 02 03 EE EE EE");
}

} // namespace
