// The search client's parser and bookkeeping, fed with messages written down
// byte by byte from the command protocol's tables; and its UDP sends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "SearchTestSupport.h"
#include "Engine/common/CVaskClient.h"
#include "PrivateNetwork.h"
#include "support/Hex.h"
#include "support/LoopbackBlock.h"

using lumora::test::FromHex;

using lumora::test::HexZeros;

namespace {

constexpr const char* kOwn = "127.0.0.1";
constexpr const char* kProjectorA = "127.0.0.2";
constexpr const char* kProjectorB = "127.0.0.3";

// Search reply 3 of projector "PJ-A" (127.0.0.2, unique 0A0B0C0D0E01):
// status 1, type 5, flags byte 44 = 0x0A, two mirrors, max users 4,
// current users 1, dynamic client resolution, random data 112233445566.
const std::string kReplyA =
    "54 51 4C 53 30 31 30 30 7F 00 00 02 03 00 00 00 EC 00 00 00 "   // header: from 127.0.0.2, id 3, 236 bytes
    "01 01 00 00 "                                                    // 1 record, elements follow
    "50 4A 2D 41 " + HexZeros(28) +                                      // name "PJ-A" (bytes 4-35)
    "01 00 05 00 00 00 00 00 0A 00 00 00 "                            // bytes 36-47
    "0A 0B 0C 0D 0E 01 50 4A 2D 41 " + HexZeros(12) + "7F 00 00 02 "    // record 0
    "9E 00 00 00 "                                                    // elements: 158 bytes
    "04 00 00 00 68 00 00 00 02 00 00 00 "                            // element 4: two projectors
    "03 00 00 00 2A 00 00 00 0A 0B 0C 0D 0E 11 7F 00 00 0B 4D 31 " + HexZeros(30) +
    "03 00 00 00 2A 00 00 00 0A 0B 0C 0D 0E 12 7F 00 00 0C 4D 32 " + HexZeros(30) +
    "0F 00 00 00 04 00 00 00 04 00 00 00 "                            // element 15: 4
    "10 00 00 00 04 00 00 00 01 00 00 00 "                            // element 16: 1
    "11 00 00 00 00 00 00 00 "                                        // element 17
    "31 00 00 00 06 00 00 00 11 22 33 44 55 66";                      // element 49

// The same projector's reply without elements (74-byte body).
const std::string kPlainReplyA =
    "54 51 4C 53 30 31 30 30 7F 00 00 02 03 00 00 00 4A 00 00 00 "
    "01 00 00 00 50 4A 2D 41 " + HexZeros(28) +
    "01 00 05 00 00 00 00 00 0A 00 00 00 "
    "0A 0B 0C 0D 0E 01 50 4A 2D 41 " + HexZeros(12) + "7F 00 00 02";

// An older projector "OLD" (127.0.0.3, unique 0A0B0C0D0E02), type 2, not-break byte set.
const std::string kReplyOld =
    "54 51 4C 53 30 31 30 30 7F 00 00 03 03 00 00 00 4A 00 00 00 "
    "01 00 00 00 4F 4C 44 00 " + HexZeros(28) +
    "03 01 02 01 07 09 08 06 00 00 00 00 "
    "0A 0B 0C 0D 0E 02 4F 4C 44 " + HexZeros(13) + "7F 00 00 03";

// Capability reply 21 of PJ-A: record 0, then a block whose first item is
// the client identifier with platform 5.
const std::string kCapabilityA =
    "54 51 4C 53 30 31 30 30 7F 00 00 02 15 00 00 00 1A 04 00 00 "   // id 21, 1050 bytes
    "0A 0B 0C 0D 0E 01 50 4A 2D 41 " + HexZeros(12) + "00 00 00 00 "    // record 0
    "00 17 00 00 01 04 05 00 00 00 02 06 41 42 43 44 00 00 03 06 80 07 38 04 00 00 " + HexZeros(1024 - 26);

// Break-into information from another PC (127.0.0.9) naming 127.0.0.2 and 127.0.0.3.
const std::string kBreakInto =
    "54 51 4C 53 30 31 30 30 7F 00 00 09 11 00 00 00 30 00 00 00 "
    "00 00 00 00 02 00 00 00 7F 00 00 09 7F 00 00 02 7F 00 00 03 " + HexZeros(28);

// Headers alone, sent by another PC; both are flagged with notReply 1 and never create a record.
const std::string kSearchBroadcast = "54 51 4C 53 30 31 30 30 7F 00 00 09 01 00 00 00 00 00 00 00";
const std::string kKeepAlive = "54 51 4C 53 30 31 30 30 7F 00 00 09 0A 00 00 00 00 00 00 00";

// The same six bytes open record 0 in the matching replies, and records are looked up by them.
const unsigned char kUniqueA[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x01};
const unsigned char kUniqueOld[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x02};

// at() throws on an offset past the message, so a wrong offset fails the test instead of writing
// beyond the vector.
std::vector<uint8_t> Patched(const std::string& hex, size_t offset, uint8_t value)
{
    std::vector<uint8_t> bytes = FromHex(hex);
    bytes.at(offset) = value;
    return bytes;
}

class SearchClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Initialize resets the client; the network settings that follow are copied into every
        // record a reply creates, which FirstReplyFillsANewRecord checks field by field, and
        // searching must be on for replies to be kept.
        client.Initialize(0, nullptr);
        CIPAddress own(kOwn, 0);
        CIPAddress mask("255.0.0.0", 0);
        CIPAddress router("127.0.0.254", 0);
        CIPAddress broadcast("127.255.255.255", 0);
        client.SetSvrIPAddr(own, mask, router, broadcast);
        ASSERT_TRUE(client.SetESSID("office-net", true, 7, false, true));
        client.SetRSSI(-40);
        client.SetSearchFlg(true);
    }

    _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION Feed(std::vector<uint8_t> bytes, const char* sender = kProjectorA,
                                               const char* local = kOwn)
    {
        CIPAddress localAddress(local, 0);
        CIPAddress senderAddress(sender, 3620);
        // Both option fields start at 0xFF, so an expected 0 or 1 shows the parser actually wrote
        // them.
        _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION option{0xFF, 0xFF};
        client.AnalysisVaskSearchData(localAddress, senderAddress, bytes.data(), static_cast<int>(bytes.size()), &option);
        return option;
    }
    _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION Feed(const std::string& hex, const char* sender = kProjectorA,
                                               const char* local = kOwn)
    {
        return Feed(FromHex(hex), sender, local);
    }

    CLIENTINFO Record(const unsigned char* unique)
    {
        CLIENTINFO info;
        // A missing record fails the test through EXPECT_TRUE and a default-constructed CLIENTINFO
        // is returned.
        EXPECT_TRUE(client.GetClientInfoByUniqInfo(unique, &info));
        return info;
    }

    void ClearUpdatedFlags()
    {
        // Holds the clients lock for the whole loop and clears every updated flag, so the next
        // expectation sees only what the following message changed.
        auto clients = client.LockClients();
        for (int index = 0; index < clients.Count(); ++index)
            clients.ClearUpdated(index);
    }

    CVaskClient client;
};

TEST_F(SearchClient, OtherSearchesAndKeepAlivesAreFlaggedAndChangeNothing)
{
    // With searching off, other PCs' messages are still flagged and a reply is told apart from
    // them (notReply 0) without being merged.
    client.SetSearchFlg(false);
    for (const std::string& message : {kSearchBroadcast, kKeepAlive}) {
        const auto option = Feed(message, "127.0.0.9", "127.0.0.50");
        EXPECT_EQ(option.notReply, 1);
        EXPECT_EQ(option.mergedReply, 0);
    }
    EXPECT_EQ(client.GetClientCount(), 0);
    const auto reply = Feed(kReplyA);
    EXPECT_EQ(reply.notReply, 0);
    EXPECT_EQ(reply.mergedReply, 0);
}

TEST_F(SearchClient, RepliesThatAreNotForThisSearchAreIgnored)
{
    Feed(kReplyA, kProjectorA, "127.0.0.50");   // arrived on another local address
    EXPECT_EQ(client.GetClientCount(), 0);
    client.SetSearchFlg(false);
    Feed(kReplyA);
    EXPECT_EQ(client.GetClientCount(), 0);
    client.SetSearchFlg(true);
    Feed(Patched(kReplyA, 0, 'X'));   // wrong magic
    Feed(Patched(kReplyA, 12, 4));    // another command
    EXPECT_EQ(client.GetClientCount(), 0);
    // Once every condition holds, the same reply makes one record.
    Feed(kReplyA);
    EXPECT_EQ(client.GetClientCount(), 1);
}

TEST_F(SearchClient, FirstReplyFillsANewRecord)
{
    const auto option = Feed(kReplyA);
    EXPECT_EQ(option.mergedReply, 0);
    ASSERT_EQ(client.GetClientCount(), 1);
    CLIENTINFO info;
    ASSERT_TRUE(client.GetClientInfo(0, &info));
    // flags 1 marks a record filled from a search reply; a capability reply adds 2, giving 3 when
    // both are in and 2 for a capability-only record.
    EXPECT_EQ(info.flags, 1u);
    EXPECT_EQ(std::memcmp(info.uniqueInfo, kUniqueA, 6), 0);
    EXPECT_STREQ(info.name, "PJ-A");
    EXPECT_STREQ(info.pjAddress.GetString(), kProjectorA);
    EXPECT_EQ(info.status, 1u);
    EXPECT_FALSE(info.replyByte37);
    EXPECT_EQ(info.type, 5u);
    EXPECT_FALSE(info.notBreak);
    EXPECT_TRUE(info.replyBit1);
    EXPECT_FALSE(info.replyBit2);
    EXPECT_TRUE(info.replyBit3);
    EXPECT_STREQ(info.ssid, "office-net");
    EXPECT_EQ(info.networkNumber, 7u);
    EXPECT_TRUE(info.networkFlag1);
    EXPECT_FALSE(info.networkFlag2);
    EXPECT_TRUE(info.networkFlag3);
    EXPECT_EQ(info.rssi, -40);
    EXPECT_STREQ(info.ownAddress.GetString(), kOwn);
    EXPECT_STREQ(info.subnetMask.GetString(), "255.0.0.0");
    EXPECT_STREQ(info.routerAddress.GetString(), "127.0.0.254");
    EXPECT_TRUE(info.sameSubnet);
    EXPECT_EQ(info.maxUserNum, 4u);
    EXPECT_EQ(info.currentUserNum, 1u);
    EXPECT_EQ(info.dynamicClientResolution, 1);
    const unsigned char random[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(std::memcmp(info.randomData, random, 6), 0);
    EXPECT_STREQ(info.mirror[0].name, "M1");
    EXPECT_STREQ(info.mirror[0].address.GetString(), "127.0.0.11");
    EXPECT_EQ(info.mirror[0].uniqueInfo[5], 0x11);
    EXPECT_STREQ(info.mirror[1].name, "M2");
    EXPECT_STREQ(info.mirror[1].address.GetString(), "127.0.0.12");
    // Only two mirrors were listed, so the third slot stays empty.
    EXPECT_TRUE(info.mirror[2].IsEmpty());
    EXPECT_FALSE(info.capabilityReceived);
    const unsigned char zero[CLIENTINFO::kCapabilitySize] = {};
    EXPECT_EQ(std::memcmp(info.capability, zero, sizeof(zero)), 0);
    // A new record starts with updated set.
    EXPECT_TRUE(info.updated);

    // The older projector's reply has no element list; status, sub status and the bytes after it
    // come from the body, and its not-break byte sets notBreak.
    const auto old = Feed(kReplyOld, kProjectorB);
    EXPECT_EQ(old.mergedReply, 0);
    const CLIENTINFO older = Record(kUniqueOld);
    EXPECT_STREQ(older.name, "OLD");
    EXPECT_EQ(older.status, 3u);
    EXPECT_TRUE(older.replyByte37);
    EXPECT_EQ(older.type, 2u);
    EXPECT_TRUE(older.notBreak);
    EXPECT_EQ(older.subStatus, 7u);
    EXPECT_EQ(older.replyByte41, 9u);
    EXPECT_EQ(older.replyByte42, 8u);
    EXPECT_EQ(older.replyByte43, 6u);
    EXPECT_FALSE(older.replyBit1 || older.replyBit2 || older.replyBit3);
}

TEST_F(SearchClient, RepeatReplyMergesAndMarksOnlyRealChanges)
{
    Feed(kReplyA);
    ClearUpdatedFlags();
    const auto repeat = Feed(kReplyA, "127.0.0.77");   // another sender does not move the address
    EXPECT_EQ(repeat.mergedReply, 1);
    EXPECT_EQ(client.GetClientCount(), 1);
    CLIENTINFO info = Record(kUniqueA);
    EXPECT_FALSE(info.updated);
    EXPECT_STREQ(info.pjAddress.GetString(), kProjectorA);

    // Body byte 36 lies at 20 + 36 after the 20-byte header; a changed status sets updated.
    Feed(Patched(kReplyA, 20 + 36, 2));   // status 1 -> 2
    info = Record(kUniqueA);
    EXPECT_TRUE(info.updated);
    EXPECT_EQ(info.status, 2u);

    ClearUpdatedFlags();
    // The RSSI is taken from the client on every merge, so a new value alone marks the record
    // changed.
    client.SetRSSI(-70);
    Feed(Patched(kReplyA, 20 + 36, 2));
    EXPECT_TRUE(Record(kUniqueA).updated);
    EXPECT_EQ(Record(kUniqueA).rssi, -70);
}

TEST_F(SearchClient, FewerMirrorsClearTheSlotsBeyondThem)
{
    // Four mirrors first: element 4 with four entries.
    std::string four = kReplyA;
    // Each mirror entry is 50 bytes, an 8-byte element head plus 42, so two more grow element 4
    // from 104 to 204 bytes, the element block from 158 to 258 and the message from 236 to 336;
    // the three length fields are patched to match.
    const std::string second = "03 00 00 00 2A 00 00 00 0A 0B 0C 0D 0E 12 7F 00 00 0C 4D 32 " + HexZeros(30);
    const std::string third = "03 00 00 00 2A 00 00 00 0A 0B 0C 0D 0E 13 7F 00 00 0D 4D 33 " + HexZeros(30);
    const std::string fourth = "03 00 00 00 2A 00 00 00 0A 0B 0C 0D 0E 14 7F 00 00 0E 4D 34 " + HexZeros(30);
    four.replace(four.find(second), second.size(), second + third + fourth);
    // 35 and 11 are the text lengths of 12 and 4 hex bytes with their separating spaces.
    four.replace(four.find("04 00 00 00 68 00 00 00 02 00 00 00"), 35, "04 00 00 00 CC 00 00 00 04 00 00 00");
    four.replace(four.find("9E 00 00 00"), 11, "02 01 00 00");   // 158 + 100
    four.replace(four.find("EC 00 00 00"), 11, "50 01 00 00");   // 236 + 100
    Feed(four);
    CLIENTINFO info = Record(kUniqueA);
    EXPECT_STREQ(info.mirror[3].name, "M4");
    EXPECT_STREQ(info.mirror[2].address.GetString(), "127.0.0.13");

    ClearUpdatedFlags();
    // A reply with fewer mirrors clears the slots past them and marks the record updated.
    Feed(kReplyA);
    info = Record(kUniqueA);
    EXPECT_STREQ(info.mirror[1].name, "M2");
    EXPECT_TRUE(info.mirror[2].IsEmpty());
    EXPECT_TRUE(info.mirror[3].IsEmpty());
    EXPECT_TRUE(info.updated);

    // No element 4 at all clears every slot.
    Feed(kPlainReplyA);
    EXPECT_TRUE(Record(kUniqueA).mirror[0].IsEmpty());
}

TEST_F(SearchClient, CapabilityReplyCompletesAndIdenticalBlocksChangeNothing)
{
    Feed(kReplyA);
    int old = -1, awaiting = -1, capabilityOnly = -1, complete = -1;
    // Category bits are 1 old, 2 awaiting capabilities, 4 capability only and 8 complete; the
    // return counts the selected categories while every out pointer is filled regardless of the
    // mask.
    EXPECT_EQ(client.GetClientCountEX(15, &old, &awaiting, &capabilityOnly, &complete), 1);
    EXPECT_EQ(awaiting, 1);

    // A different platform in the block replaces the type.
    std::vector<uint8_t> capability = Patched(kCapabilityA, 46 + 6, 6);
    const auto merged = Feed(capability);
    EXPECT_EQ(merged.mergedReply, 1);
    CLIENTINFO info = Record(kUniqueA);
    // flags 3: reply and capability both received, which moves the record from awaiting to
    // complete.
    EXPECT_EQ(info.flags, 3u);
    EXPECT_TRUE(info.capabilityReceived);
    EXPECT_EQ(info.type, 6u);
    EXPECT_EQ(info.capability[0], 0x00);
    EXPECT_EQ(info.capability[1], 0x17);
    EXPECT_EQ(client.GetClientCountEX(8, &old, &awaiting, &capabilityOnly, &complete), 1);
    EXPECT_EQ(awaiting, 0);

    ClearUpdatedFlags();
    // Resending an identical block leaves updated false.
    Feed(capability);
    info = Record(kUniqueA);
    EXPECT_FALSE(info.updated);
    EXPECT_EQ(info.type, 6u);
}

TEST_F(SearchClient, CapabilityBeforeTheReplyMakesACapabilityOnlyRecord)
{
    // A capability block with no earlier reply still makes a record, flagged 2, with no projector
    // address or name; the type comes from the block's platform and the network fields from the
    // client.
    const auto first = Feed(kCapabilityA);
    EXPECT_EQ(first.mergedReply, 0);
    CLIENTINFO info = Record(kUniqueA);
    EXPECT_EQ(info.flags, 2u);
    EXPECT_TRUE(info.pjAddress.IsInvalid());
    EXPECT_EQ(info.type, 5u);
    EXPECT_STREQ(info.name, "");
    EXPECT_STREQ(info.ssid, "office-net");
    EXPECT_STREQ(info.ownAddress.GetString(), kOwn);
    int capabilityOnly = 0;
    EXPECT_EQ(client.GetClientCountEX(4, nullptr, nullptr, &capabilityOnly, nullptr), 1);

    // The later reply merges into that record, completing it with flags 3 and the sender's
    // address.
    const auto reply = Feed(kReplyA);
    EXPECT_EQ(reply.mergedReply, 1);
    info = Record(kUniqueA);
    EXPECT_EQ(info.flags, 3u);
    EXPECT_STREQ(info.pjAddress.GetString(), kProjectorA);
    int complete = 0;
    EXPECT_EQ(client.GetClientCountEX(8, nullptr, nullptr, nullptr, &complete), 1);
}

TEST_F(SearchClient, ReplyAddressFieldDoesNotDecideAcceptance)
{
    // Projectors put their own address in the field; zero and our own are
    // accepted alike.
    const uint8_t fields[][4] = {{0x7F, 0, 0, 2}, {0, 0, 0, 0}, {0x7F, 0, 0, 1}, {10, 1, 2, 3}};
    for (const auto& field : fields) {
        // Initialize clears the settings too, so SetUp runs again in each round to put them back.
        client.Initialize(0, nullptr);
        SetUp();
        std::vector<uint8_t> reply = FromHex(kReplyA);
        // Bytes 8 to 11 of the header are overwritten in both messages; every value still yields a
        // complete record.
        std::memcpy(reply.data() + 8, field, 4);
        Feed(reply);
        std::vector<uint8_t> capability = FromHex(kCapabilityA);
        std::memcpy(capability.data() + 8, field, 4);
        Feed(capability);
        EXPECT_EQ(Record(kUniqueA).flags, 3u) << int(field[3]);
    }
    // Without a valid own address nothing is accepted.
    CIPAddress none;
    // With every own address invalid the reply is dropped, even with a default local address; a
    // null option pointer is allowed.
    client.SetSvrIPAddr(none, none, none, none);
    client.ClearClientList();
    CIPAddress local;
    CIPAddress sender(kProjectorA, 0);
    std::vector<uint8_t> reply = FromHex(kReplyA);
    client.AnalysisVaskSearchData(local, sender, reply.data(), static_cast<int>(reply.size()), nullptr);
    EXPECT_EQ(client.GetClientCount(), 0);
}

TEST_F(SearchClient, BreakIntoInformationMarksEveryListedProjector)
{
    Feed(kReplyA);
    // Body byte 39 is the not-break byte; clearing it gives a record with notBreak false, so the
    // break-into message can be seen to set it.
    Feed(Patched(kReplyOld, 20 + 39, 0), kProjectorB);   // not-break byte clear
    ClearUpdatedFlags();
    EXPECT_FALSE(Record(kUniqueOld).notBreak);

    // The break-into information sets notBreak on each listed projector already in the list and
    // marks it updated; the addresses are also kept for IsNotBreakIP.
    Feed(kBreakInto, "127.0.0.9");
    for (const unsigned char* unique : {kUniqueA, kUniqueOld}) {
        const CLIENTINFO info = Record(unique);
        EXPECT_TRUE(info.notBreak);
        EXPECT_TRUE(info.updated);
    }
    CIPAddress a(kProjectorA, 0);
    CIPAddress b(kProjectorB, 0);
    CIPAddress other("127.0.0.4", 0);
    EXPECT_TRUE(client.IsNotBreakIP(a));
    EXPECT_TRUE(client.IsNotBreakIP(b));
    EXPECT_FALSE(client.IsNotBreakIP(other));

    // A projector found later on the list is marked by its own reply.
    client.ClearClientList();
    Feed(Patched(kReplyOld, 20 + 39, 0), kProjectorB);
    EXPECT_TRUE(Record(kUniqueOld).notBreak);
}

TEST_F(SearchClient, BreakIntoCountBeyondTheBlockReadsOnlyTheBlock)
{
    // The count at body offset 4 becomes 200, far more addresses than the 48-byte body holds; only
    // the addresses inside it are read.
    std::vector<uint8_t> message = Patched(kBreakInto, 20 + 4, 200);
    Feed(message, "127.0.0.9");
    CIPAddress a(kProjectorA, 0);
    EXPECT_TRUE(client.IsNotBreakIP(a));
}

TEST_F(SearchClient, CountsByCategory)
{
    Feed(kReplyOld, kProjectorB);                     // old
    Feed(kReplyA);                                    // awaiting its capabilities
    std::vector<uint8_t> capabilityOnly = FromHex(kCapabilityA);
    // Changing the last unique byte at 20 + 5 gives a capability block for a projector with no
    // reply, so the three records fall into three categories.
    capabilityOnly[20 + 5] = 0x03;                    // another projector's block alone
    Feed(capabilityOnly);
    struct Case {
        int categories;
        int expected;
    };
    // E.g. 9 selects old and complete, 1 + 0 = 1; 15 selects all four, 1 + 1 + 1 + 0 = 3.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {4, 1}, {8, 0}, {9, 1}, {15, 3}};
    for (const Case& c : cases) {
        int old = -1, awaiting = -1, only = -1, complete = -1;
        EXPECT_EQ(client.GetClientCountEX(c.categories, &old, &awaiting, &only, &complete), c.expected) << c.categories;
        EXPECT_EQ(old, 1);
        EXPECT_EQ(awaiting, 1);
        EXPECT_EQ(only, 1);
        EXPECT_EQ(complete, 0);
    }
}

TEST_F(SearchClient, RecordAccessCopiesOutOrHoldsTheLock)
{
    Feed(kReplyA);
    CLIENTINFO info;
    // Out-of-range indexes, a null output and a null or unknown unique id all return false.
    EXPECT_FALSE(client.GetClientInfo(-1, &info));
    EXPECT_FALSE(client.GetClientInfo(1, &info));
    EXPECT_FALSE(client.GetClientInfo(0, nullptr));
    EXPECT_FALSE(client.GetClientInfoByUniqInfo(nullptr, &info));
    EXPECT_FALSE(client.GetClientInfoByUniqInfo(kUniqueOld, &info));
    {
        // The handle holds the lock for this scope; At returns null past the end, and ClearUpdated
        // changes the record in place.
        auto clients = client.LockClients();
        EXPECT_EQ(clients.Count(), 1);
        EXPECT_EQ(clients.At(1), nullptr);
        ASSERT_NE(clients.FindByUniqInfo(kUniqueA), nullptr);
        EXPECT_TRUE(clients.At(0)->updated);
        clients.ClearUpdated(0);
        EXPECT_FALSE(clients.At(0)->updated);
    }
    EXPECT_EQ(client.GetClientCount(), 1);   // the lock was given back
}

TEST_F(SearchClient, NetworkNameLongerThan32CharactersIsRefused)
{
    // 33 characters are refused; 32 fit and are copied whole into new records.
    EXPECT_FALSE(client.SetESSID("123456789012345678901234567890123", false, 1, false, false));
    EXPECT_TRUE(client.SetESSID("12345678901234567890123456789012", false, 2, false, false));
    Feed(kReplyA);
    EXPECT_STREQ(Record(kUniqueA).ssid, "12345678901234567890123456789012");
    EXPECT_TRUE(client.SetESSID(nullptr, false, 3, false, false));
}

TEST_F(SearchClient, InitializeForgetsEverything)
{
    Feed(kReplyA);
    Feed(kBreakInto, "127.0.0.9");
    // Initialize also forgets the break-into addresses and turns searching off.
    client.Initialize(0, nullptr);
    EXPECT_EQ(client.GetClientCount(), 0);
    CIPAddress a(kProjectorA, 0);
    EXPECT_FALSE(client.IsNotBreakIP(a));
    Feed(kReplyA);   // searching is off again
    EXPECT_EQ(client.GetClientCount(), 0);
}

TEST_F(SearchClient, TruncatedAndRandomMessagesAreHarmless)
{
    const std::vector<uint8_t> messages[] = {FromHex(kReplyA), FromHex(kCapabilityA), FromHex(kBreakInto)};
    // A fixed seed makes every run feed the same mutated messages.
    std::mt19937 random(1234);
    for (const auto& message : messages) {
        // Every third prefix length from 0 upward is fed, never the whole message.
        for (size_t length = 0; length < message.size(); length += 3) {
            std::vector<uint8_t> cut(message.begin(), message.begin() + static_cast<long>(length));
            Feed(cut);
        }
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> mutated = message;
            // Four random bytes are overwritten per round, 300 rounds per message, so lengths and
            // counts inside may point anywhere.
            for (int flip = 0; flip < 4; ++flip)
                mutated[random() % mutated.size()] = static_cast<uint8_t>(random());
            Feed(mutated);
        }
    }
    CIPAddress local(kOwn, 0);
    CIPAddress sender(kProjectorA, 0);
    // Null data with a non-zero length; the test passes as long as none of these calls crashes.
    client.AnalysisVaskSearchData(local, sender, nullptr, 20, nullptr);
    SUCCEED();
}

// ---------------------------------------------------------------- sending

// A UDP socket on address:port (port 0: one the system picks); without
// address reuse, so no other program shares what it receives.
int Receiver(const char* address, int port)
{
    // The descriptor is returned even if bind fails; the EXPECT records the failure.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    // Port 0 lets the system choose; the caller reads the chosen port back with getsockname.
    in.sin_port = htons(static_cast<unsigned short>(port));
    inet_pton(AF_INET, address, &in.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)), 0);
    return fd;
}

std::vector<uint8_t> ReceiveOne(int fd, std::string* sender)
{
    pollfd ready{fd, POLLIN, 0};
    // Waits at most 5 s; on timeout an empty vector comes back, so the comparison fails instead of
    // the test hanging.
    if (poll(&ready, 1, 5000) != 1)
        return {};
    uint8_t buffer[256];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t count = recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    *sender = text;
    // A failed recvfrom, with a negative count, also yields an empty vector.
    return std::vector<uint8_t>(buffer, buffer + (count > 0 ? count : 0));
}

TEST_F(SearchClient, BroadcastAndUnicastSearchDatagrams)
{
    // The broadcast receiver takes a port no other program holds there; the
    // unicast one listens on an address of this program's own.
    const int broadcast = Receiver("127.255.255.255", 0);
    sockaddr_in bound{};
    socklen_t boundLength = sizeof(bound);
    ASSERT_EQ(getsockname(broadcast, reinterpret_cast<sockaddr*>(&bound), &boundLength), 0);
    const int port = ntohs(bound.sin_port);
    const std::string projector = lumora::test::LoopbackAddress(81);
    // The unicast receiver binds the same port on another loopback address, so one port number
    // serves both sends.
    const int unicast = Receiver(projector.c_str(), port);
    // The broadcast leaves from the own address set in SetUp; the unicast datagram differs only in
    // byte 12, the command byte that the wrong-command test patches.
    EXPECT_EQ(client.SendVaskSearch(true, nullptr, port), 0);
    std::string sender;
    EXPECT_EQ(lumora::test::ToHex(ReceiveOne(broadcast, &sender)),
              "54 51 4C 53 30 31 30 30 7F 00 00 01 01 00 00 00 00 00 00 00");
    EXPECT_EQ(sender, kOwn);

    CIPAddress target(projector.c_str(), 0);
    EXPECT_EQ(client.SendVaskSearch(false, &target, port), 0);
    EXPECT_EQ(lumora::test::ToHex(ReceiveOne(unicast, &sender)),
              "54 51 4C 53 30 31 30 30 7F 00 00 01 02 00 00 00 00 00 00 00");
    // A unicast search without a target fails with kErrorSend.
    EXPECT_EQ(client.SendVaskSearch(false, nullptr, port), CVaskClient::kErrorSend);
    close(broadcast);
    close(unicast);
}

TEST(SearchClientSend, UnreachableTargetCountsAsSentOtherErrorsDoNot)
{
    // In a namespace of its own: 10.99.0.0/16 is unreachable, nothing else exists.
    LUMORA_EXPECT_IN_PRIVATE_NETWORK("ip route add unreachable 10.99.0.0/16", [] {
        CVaskClient client;
        client.Initialize(0, nullptr);
        CIPAddress own("127.0.0.1", 0);
        client.SetSvrIPAddr(own, own, own, own);
        unsigned char data[20] = {'T', 'Q', 'L', 'S'};
        CIPAddress unreachable("10.99.1.2", 0);
        CIPAddress noRoute("192.0.2.7", 0);
        CIPAddress loopback("127.0.0.1", 0);
        // SendUDP returns true for an unreachable route and for a destination with no route at
        // all, and false when the system refuses the send, here for port 0.
        return lumora::test::FailedConditions(
            {{"unreachable counts as sent", client.SendUDP(&own, &unreachable, 3620, data, 20)},
             {"no route counts as sent", client.SendUDP(&own, &noRoute, 3620, data, 20)},
             {"port 0 is refused by the system", !client.SendUDP(&own, &loopback, 0, data, 20)}});
    });
}

} // namespace
