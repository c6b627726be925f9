// Command messages against bytes written down from the frame tables: building,
// two-pass serialisation, and parsing of received messages.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CIPAddress.h"
#include "support/Hex.h"

using lumora::test::FromHex;
using lumora::test::ToHex;
using Bytes = std::vector<uint8_t>;

namespace {

const uint8_t kUnique[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// The 48-byte block is a 4-byte word followed by these 44 bytes.
const std::string kZeroBlockTail(44 * 2, '0'); // 44 zero bytes of a command block

// Two-pass use: a null buffer fails and reports the needed length, and the exact buffer then
// succeeds.
Bytes Serialise(CEasyCommand& command)
{
    int length = 0;
    EXPECT_FALSE(command.GetCreateCmdData(nullptr, &length));
    Bytes out(static_cast<size_t>(length));
    int given = length;
    EXPECT_TRUE(command.GetCreateCmdData(out.data(), &given));
    EXPECT_EQ(given, length); // the caller's length keeps its value
    return out;
}

// Parses from an exact-size heap copy, so a read past the bytes is caught.
std::unique_ptr<CEasyCommand> Parse(const Bytes& bytes)
{
    // One byte is allocated for empty input so a real buffer is still passed, with 0 as its
    // length.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    if (!bytes.empty())
        std::memcpy(exact.get(), bytes.data(), bytes.size());
    return std::unique_ptr<CEasyCommand>(
        CEasyCommand::ParseReceivedCommand(exact.get(), static_cast<int>(bytes.size())));
}

// The header is 20 bytes: the first two words are fixed, a sender word, the command id, and the
// body length, all given as hex.
std::string Header(const char* id, const char* length) { return std::string("54514C53 30313030 0A000002 ") + id + " " + length; }

} // namespace

TEST(CEasyCommandBuild, HeaderOnlyKeepAlive)
{
    // An IPv4 sender is written in network byte order; the IPv6 sender below leaves that word
    // zero.
    CIPAddress sender("192.168.1.10", 0);
    CEasyCommand keepAlive(10, sender);
    EXPECT_EQ(ToHex(Serialise(keepAlive)), ToHex(FromHex("54514C53 30313030 C0A8010A 0A000000 00000000")));

    CIPAddress v6("fe80::1", 0);
    CEasyCommand fromV6(10, v6);
    EXPECT_EQ(ToHex(Serialise(fromV6)), ToHex(FromHex("54514C53 30313030 00000000 0A000000 00000000")));
}

TEST(CEasyCommandBuild, TwoPassSizing)
{
    CIPAddress sender("10.0.0.2", 0);
    CEasyCommand command(262, sender);
    command.AddCommand(nullptr);
    ASSERT_TRUE(command.AddRecord(kUnique, "KEY", 7));
    int length = 0;
    EXPECT_FALSE(command.GetCreateCmdData(nullptr, &length));
    // 20-byte header + 48-byte block + one 26-byte record.
    EXPECT_EQ(length, 20 + 48 + 26);
    Bytes shortBuffer(static_cast<size_t>(length - 1), 0xEE);
    int shortLength = length - 1;
    // A short buffer fails, gets the needed length back in shortLength, and is left untouched.
    EXPECT_FALSE(command.GetCreateCmdData(shortBuffer.data(), &shortLength));
    EXPECT_EQ(shortLength, length);
    EXPECT_EQ(shortBuffer[0], 0xEE); // nothing written
    // A larger buffer is zero-filled over its whole length.
    Bytes larger(static_cast<size_t>(length + 6), 0xEE);
    int largerLength = length + 6;
    EXPECT_TRUE(command.GetCreateCmdData(larger.data(), &largerLength));
    EXPECT_EQ(largerLength, length + 6);
    EXPECT_EQ(larger.back(), 0);
    // A null length pointer fails even with a buffer.
    EXPECT_FALSE(command.GetCreateCmdData(larger.data(), nullptr));
}

TEST(CEasyCommandBuild, CommandWithoutBuilderThenOneRecord)
{
    CIPAddress sender("10.0.0.2", 0);
    CEasyCommand command(262, sender);
    command.AddCommand(nullptr);
    // Command 262 with no record serialises as the 20-byte header only.
    EXPECT_EQ(Serialise(command).size(), 20u);

    CIPAddress projector("192.168.1.20", 0);
    ASSERT_TRUE(command.AddRecord(kUnique, "KEY", projector));
    // Body 0x4A = 74 = 48 + 26; the record is 6 unique bytes, a 16-byte zero-padded name and the
    // projector address in network order.
    const Bytes expected = FromHex(Header("06010000", "4A000000") + " 01000000 " + kZeroBlockTail +
                                   "001122334455 4B4559000000000000000000000000 00 C0A80114");
    EXPECT_EQ(ToHex(Serialise(command)), ToHex(expected));
}

TEST(CEasyCommandBuild, RecordWithAnEmptyElement)
{
    CIPAddress sender("10.0.0.2", 0);
    CEasyCommand command(262, sender);
    command.AddCommand(nullptr);
    ASSERT_TRUE(command.AddRecord(kUnique, "KEY", 0x0500000Au));
    ASSERT_TRUE(command.AddExtParamObject(new CVaskExtParam(VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION)));
    // The integer value is written little-endian; the block word gains the extension flag, and the
    // section is an 8 length word followed by element 17 with no data, so the length is 48 + 26 +
    // 4 + 8 = 86.
    const Bytes expected = FromHex(Header("06010000", "56000000") + " 01010000 " + kZeroBlockTail +
                                   "001122334455 4B4559000000000000000000000000 00 0A000005"
                                   "08000000 11000000 00000000");
    EXPECT_EQ(ToHex(Serialise(command)), ToHex(expected));
    EXPECT_EQ(command.GetVaskHeader()->length, 48u + 26 + 4 + 8);
    // A parameter without data is not added.
    EXPECT_FALSE(command.AddExtParamObject(new CVaskExtParam(16, uint32_t{1})));
    EXPECT_FALSE(command.AddExtParamObject(nullptr));
}

TEST(CEasyCommandBuild, SixteenCharacterNameHasNoTerminator)
{
    CIPAddress sender("10.0.0.2", 0);
    CEasyCommand command(262, sender);
    // A name over 16 characters is cut to exactly 16 with no terminator.
    ASSERT_TRUE(command.AddRecord(kUnique, "ABCDEFGHIJKLMNOPQRS", 1));
    const Bytes bytes = Serialise(command);
    // The record starts after the header and block: 20 + 48 = 68.
    const Bytes record(bytes.begin() + 68, bytes.end());
    EXPECT_EQ(ToHex(record), ToHex(FromHex("001122334455 4142434445464748494A4B4C4D4E4F50 01000000")));

    auto parsed = Parse(bytes);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->GetRecordNum(), 1);
    EXPECT_EQ(std::string(parsed->GetVaskRecord(0)->name, 16), "ABCDEFGHIJKLMNOP");
    // Indexes outside the record count give null.
    EXPECT_EQ(parsed->GetVaskRecord(1), nullptr);
    EXPECT_EQ(parsed->GetVaskRecord(-1), nullptr);
}

TEST(CEasyCommandBuild, BuilderCommandKeepsABody)
{
    CIPAddress sender("10.0.0.2", 0);
    CEasyCommand command(264, sender);
    command.AddCommand(nullptr);
    EXPECT_FALSE(command.IsHeaderOnly());
    // Command 264 keeps its 48-byte block with no record: 20 + 48 = 68; Clear returns it to a
    // header-only message with no record.
    EXPECT_EQ(Serialise(command).size(), 68u);
    command.Clear();
    EXPECT_TRUE(command.IsHeaderOnly());
    EXPECT_EQ(command.GetRecordNum(), 0);
}

TEST(CEasyCommandParse, MagicAndVersion)
{
    struct Case {
        const char* version;
        bool accepted;
    };
    // Only the first two version bytes must match; any last two are accepted.
    const Case cases[] = {{"30313030", true}, {"30313939", true}, {"3031FFFF", true},
                          {"30323030", false}, {"31313030", false}, {"00000000", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.version);
        const Bytes bytes = FromHex(std::string("54514C53 ") + test.version + " 0A000002 0A000000 00000000");
        EXPECT_EQ(Parse(bytes) != nullptr, test.accepted);
        vask_header header;
        EXPECT_EQ(CEasyCommand::AnalysisHeader(header, bytes.data(), static_cast<int>(bytes.size())), test.accepted);
        if (!test.accepted) {
            // A refused header leaves the command id of the output header at 0.
            EXPECT_EQ(header.commandId, 0u);
        }
    }
    // Wrong magic, a 19-byte header and a 3-byte input are all refused, as is null data.
    EXPECT_EQ(Parse(FromHex("54514C58 30313030 0A000002 0A000000 00000000")), nullptr);
    EXPECT_EQ(Parse(FromHex("54514C53 30313030 0A000002 0A000000 000000")), nullptr);
    EXPECT_EQ(Parse(FromHex("54514C")), nullptr);
    vask_header header;
    EXPECT_FALSE(CEasyCommand::AnalysisHeader(header, nullptr, 20));
}

TEST(CEasyCommandParse, CapabilityReplyOf1070Bytes)
{
    // The reply has no block: a 26-byte record follows the header directly, then a 1024-byte
    // capability block, 20 + 26 + 1024 = 1070; it parses although the length word is all ones.
    Bytes bytes = FromHex("54514C53 30313030 C0A80114 15000000 FFFFFFFF"
                          "001122334455 50726F6A6563746F72000000000000 00 C0A80114");
    for (int i = 0; i < 1024; ++i)
        bytes.push_back(static_cast<uint8_t>(i * 7));
    ASSERT_EQ(bytes.size(), 1070u);
    auto parsed = Parse(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->GetVaskCommandID(), 21u);
    ASSERT_EQ(parsed->GetRecordNum(), 1);
    EXPECT_EQ(std::string(parsed->GetVaskRecord(0)->name), "Projector");
    // The bytes C0 A8 01 14 read as a little-endian word give 0x1401A8C0.
    EXPECT_EQ(uint32_t{parsed->GetVaskRecord(0)->value}, 0x1401A8C0u); // packed: compared by value
    EXPECT_EQ(parsed->GetVaskCapability()[1], 7);
    EXPECT_EQ(parsed->GetVaskCapability()[1023], static_cast<uint8_t>(1023 * 7));

    // One byte short of the capability block: refused, not read past the end.
    bytes.pop_back();
    EXPECT_EQ(Parse(bytes), nullptr);
}

TEST(CEasyCommandParse, DisconnectWithAndWithoutBlock)
{
    // A header-only command 8 parses with the default block 0, 1, 1 in its first three words.
    auto bare = Parse(FromHex("54514C53 30313030 C0A80114 08000000 00000000"));
    ASSERT_TRUE(bare);
    const uint8_t* block = reinterpret_cast<const uint8_t*>(bare->GetVaskCommand());
    EXPECT_EQ(ToHex(block, 12), "00 00 00 00 01 00 00 00 01 00 00 00");

    auto withBlock = Parse(FromHex(Header("08000000", "30000000") + " 00000000 05000000 00000000" +
                                   std::string(36 * 2, '0')));
    ASSERT_TRUE(withBlock);
    EXPECT_EQ(withBlock->GetVaskCommand()->data[0], 5);
    // A body of 48 announced but only 4 present is refused.
    EXPECT_EQ(Parse(FromHex(Header("08000000", "30000000") + " 00000000")), nullptr);
}

TEST(CEasyCommandParse, ExtensionSections)
{
    // Block with no record and the extension flag, then the section.
    const std::string block = " 00010000 " + kZeroBlockTail;
    struct Case {
        const char* name;
        std::string section;
        std::vector<uint32_t> kept;
    };
    // Each section starts with its length word; each element is an id word, a length word and that
    // many data bytes, and only ids kept on receipt stay in order.
    const Case cases[] = {
        {"unknown element between two known ones",
         "22000000 0F000000 04000000 04000000 09000000 02000000 AABB 10000000 04000000 02000000", {15, 16}},
        {"last element truncated", "1C000000 0F000000 04000000 04000000 10000000 04000000 0200", {15}},
        {"section declares more than received", "FF000000 0F000000 04000000 04000000", {15}},
        {"section declares less than its elements", "0C000000 0F000000 04000000 04000000 10000000 04000000 02000000",
         {15}},
        {"nested ids and ids not kept on receipt are skipped",
         "1E000000 0D000000 04000000 02000000 01000000 02000000 4100 11000000 00000000", {17}},
        {"a cut length word", "06000000 0F0000", {}},
        {"no section bytes", "", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto parsed = Parse(FromHex(Header("0E010000", "FFFFFFFF") + block + test.section));
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->GetExtParamNum(), static_cast<int>(test.kept.size()));
        for (size_t i = 0; i < test.kept.size(); ++i)
            EXPECT_EQ(parsed->GetExtParamAt(static_cast<int>(i))->GetParameterID(), test.kept[i]);
    }
    auto parsed = Parse(FromHex(Header("0E010000", "FFFFFFFF") + block + cases[0].section));
    // Element 16 carries the data word 2 in the first case.
    EXPECT_EQ(*parsed->GetExtParamObject(16)->GetExtParamCurrentUserNum(), 2u);
}

// Records that run past the received bytes: the message is refused whole.
TEST(CEasyCommandParse, RecordsRunningPastTheEndAreRefused)
{
    const std::string record = "001122334455 4B4559000000000000000000000000 00 C0A80114";
    struct Case {
        const char* name;
        std::string hex;
        bool accepted;
        int records;
    };
    const Case cases[] = {
        {"two of two records", Header("06010000", "64000000") + " 02000000 " + kZeroBlockTail + record + record, true, 2},
        {"three announced, two received", Header("06010000", "7E000000") + " 03000000 " + kZeroBlockTail + record + record,
         false, 0},
        {"second record cut", Header("06010000", "64000000") + " 02000000 " + kZeroBlockTail + record + "0011223344",
         false, 0},
        {"block cut", Header("06010000", "30000000") + " 00000000", false, 0},
        {"header announces a body that is missing", Header("06010000", "30000000"), false, 0},
        {"bare header", Header("06010000", "00000000"), true, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto parsed = Parse(FromHex(test.hex));
        EXPECT_EQ(parsed != nullptr, test.accepted);
        if (parsed) {
            EXPECT_EQ(parsed->GetRecordNum(), test.records);
        }
    }
    // The parsing constructor itself leaves an empty message for refused bytes.
    const Bytes refused = FromHex(cases[1].hex);
    CEasyCommand direct(refused.data(), static_cast<int>(refused.size()));
    EXPECT_EQ(direct.GetRecordNum(), 0);
    EXPECT_EQ(direct.GetVaskCommandID(), 0u);
}

TEST(CEasyCommandParse, ParsedLengthFollowsTheRecords)
{
    const std::string record = "001122334455 4B4559000000000000000000000000 00 C0A80114";
    // The trailing four bytes are not a record; the parsed length is recomputed from the record as
    // 48 + 26, not taken from the 0x64 in the header.
    auto parsed = Parse(FromHex(Header("06010000", "64000000") + " 01000000 " + kZeroBlockTail + record + "DEADBEEF"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->GetVaskHeader()->length, 48u + 26);
    EXPECT_EQ(uint32_t{parsed->GetVaskRecord(0)->value}, 0x1401A8C0u); // packed: compared by value
}

TEST(CEasyCommandBuild, SerialisesEveryWrittenKind)
{
    CIPAddress sender("10.0.0.2", 0);
    CEasyCommand command(262, sender);
    command.AddCommand(nullptr);
    ASSERT_TRUE(command.AddRecord(kUnique, "KEY", 1));
    VASK_SERVER_OS_INFO os{2, "1.0"};
    VASK_PARAM_SECURERWD secure;
    secure.publicKey = {1, 2, 3};
    const uint8_t octets[] = {9, 9, 9};
    CVaskExtParam* parameters[] = {
        new CVaskExtParam(13, uint32_t{2}),   new CVaskExtParam(14, uint8_t{1}), new CVaskExtParam(15, uint32_t{4}),
        new CVaskExtParam(17),                new CVaskExtParam(18, uint8_t{1}), new CVaskExtParam(27, octets, 3),
        new CVaskExtParam(28),                new CVaskExtParam(37),             new CVaskExtParam(38, uint32_t{1}, uint32_t{0}),
        new CVaskExtParam(42, secure),        new CVaskExtParam(45, uint32_t{1}), new CVaskExtParam(46, uint8_t{1}),
        new CVaskExtParam(os),                new CVaskExtParam(5),              new CVaskExtParam(30),
    };
    for (CVaskExtParam* parameter : parameters)
        ASSERT_TRUE(command.AddExtParamObject(parameter));
    const Bytes bytes = Serialise(command);
    // The serialised size is the header plus the length the header reports.
    EXPECT_EQ(bytes.size(), 20u + command.GetVaskHeader()->length);
    // The element 5 of an empty user has an empty name; every other kind is written as sized.
    auto parsed = Parse(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_NE(parsed->GetExtParamObject(14), nullptr);
    EXPECT_NE(parsed->GetExtParamObject(37), nullptr);
    // Id 13 is serialised but dropped when parsed, like the unkept ids in the extension cases.
    EXPECT_EQ(parsed->GetExtParamObject(13), nullptr); // written, not kept on receipt
}

// Every invoice element is written from the first invoice; a second invoice of
// another size must fail the serialisation before anything is written past it.
TEST(CEasyCommandBuild, SecondInvoiceOfAnotherSizeFailsCleanly)
{
    VASK_USER_ID alice;
    alice.name = L"Alice";
    alice.uniqueID = 1;
    VASK_USER_ID bo;
    bo.name = L"Bo";
    bo.uniqueID = 2;
    struct Case {
        const char* name;
        std::vector<VASK_USER_ID> first, second;
        bool written;
    };
    const Case cases[] = {
        {"first larger", {alice, alice, alice}, {bo}, false},
        {"first smaller", {bo}, {alice, alice}, false},
        {"same size", {alice}, {alice}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CIPAddress sender("10.0.0.2", 0);
        CEasyCommand command(278, sender);
        // An empty name and value 0 are still accepted as a record.
        ASSERT_TRUE(command.AddRecord(kUnique, "", 0));
        for (const auto* users : {&test.first, &test.second}) {
            auto* invoice = new CVaskExtParam(VASK_PARAM_INVOICE);
            invoice->GetExtParamInvoice()->from = bo;
            invoice->GetExtParamInvoice()->toList = *users;
            ASSERT_TRUE(command.AddExtParamObject(invoice));
        }
        int length = 0;
        // The sizing pass is taken from the first invoice; the second call succeeds only when both
        // invoices have the same size.
        EXPECT_FALSE(command.GetCreateCmdData(nullptr, &length));
        // An exact-size buffer on the heap: a write past it is caught.
        std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(length)]);
        int given = length;
        EXPECT_EQ(command.GetCreateCmdData(out.get(), &given), test.written);
    }
}
