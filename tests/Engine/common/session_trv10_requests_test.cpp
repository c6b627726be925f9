// The multi-user client's requests as they leave on a loopback connection:
// the list, moderation and leave requests, the user-to-user command block,
// block delivery, and the disconnect sequence with its reply time-out.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CKeepAlive.h"
#include "Engine/common/TickStamp.h"
#include "MultiUserSessionOwners.h"
#include "Platform/Clock/Clock.h"
#include "SessionTestSupport.h"

using namespace lumora::test;

namespace {

// Exposes the client's pending-disconnect command, read atomically, and its keep-alive start, so
// the tests can check what a leave request left waiting.
class RequestClient : public CVaskProjectionClientTRV10 {
public:
    int PendingDisconnect() const { return m_nDisconnectCommand.load(); }
    using CVaskProjectionClientNetwork::StartKeepAlive;
};

// The 20-byte header of a message from 192.0.2.10 (hex).
std::string Header(uint32_t id, uint32_t length)
{
    // Formats the expected 20-byte header as 40 hex digits. The id and the length each fill the
    // low two bytes of a four-byte field, least significant byte first, and the high two bytes are
    // zero. For example, id 271 (0x010F) becomes "0f01" and length 48 becomes "3000". The 64-byte
    // buffer holds the 40 digits and the terminator.
    char text[64];
    std::snprintf(text, sizeof text, "54514c5330313030c000020a%02x%02x0000%02x%02x0000", id & 0xFF, (id >> 8) & 0xFF,
                  length & 0xFF, (length >> 8) & 0xFF);
    return text;
}

// Gives lowercase hex for bytes [from, from+count). It stops at the end of the vector, so a short
// or empty message yields a shorter string and a failed comparison rather than an out-of-range
// read.
std::string ToHex(const std::vector<uint8_t>& bytes, size_t from, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

class MultiUserRequests : public ::testing::Test {
protected:
    // Links controller, manager and projector before the client sees them. It also registers the
    // own user (uniqueID 0x1234), which the active-list and user-to-user requests look up, and
    // only then initializes the client and attaches the projector.
    void SetUp() override
    {
        manager.controller = &controller;
        projector.manager = &manager;
        projector.record.m_cLocalIPAddr.SetAddr("192.0.2.10");
        projector.record.m_cProjectorIPAddr.SetAddr("192.0.2.20");
        VASK_USER_ID own;
        own.name = L"me";
        own.uniqueID = 0x1234;
        manager.users.SetUserInfoMySelf(CUserInfo(own));
        client->Initialize();
        client->SetProjector(&projector, &manager);
        client->SetConnectFlag(true, false);
    }
    // Until this runs the client has no socket, and the sends return -4 (user-to-user sends return
    // -6).
    void Connect() { client->AssignVaskSocket(pair.near); }

    // The next whole message at the far end, or nothing within the limit.
    std::vector<uint8_t> Next(std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        // Reads the fixed 20-byte header first, takes the body length from bytes 16..19, then
        // reads until header plus body are in. Each recv asks only for the bytes still missing, so
        // it never takes bytes of the following message. It returns empty on a time-out or a
        // closed peer; for example, length 48 gives a 68-byte result.
        std::vector<uint8_t> out;
        auto readSome = [&](size_t want) {
            while (out.size() < want) {
                if (!WaitReadable(pair.far, limit))
                    return false;
                uint8_t buffer[8192];
                const ssize_t count = ::recv(pair.far, buffer, std::min(sizeof buffer, want - out.size()), 0);
                if (count <= 0)
                    return false;
                out.insert(out.end(), buffer, buffer + count);
            }
            return true;
        };
        if (!readSome(20))
            return {};
        // Byte 19 is widened to uint32_t before the 24-bit shift so that a top byte of 0x80 or
        // more cannot shift into the sign bit of an int.
        const uint32_t length = out[16] | out[17] << 8 | out[18] << 16 | static_cast<uint32_t>(out[19]) << 24;
        if (!readSome(20 + length))
            return {};
        return out;
    }
    // Waits only 50 ms: an empty result means no message arrived in that window.
    bool NothingSent() { return Next(std::chrono::milliseconds(50)).empty(); }

    // Declared first: goes after the client and every thread it ran.
    lumora::test::OwnedClock engineClock;
    CallLog log;
    RecordingSessionController controller;
    MultiUserManager manager{log};
    MultiUserProjector projector{log};
    LoopbackPair pair;
    // Declared last, so the client is destroyed first, while the loopback pair, projector, manager
    // and controller it points to still exist.
    std::unique_ptr<RequestClient> client = std::make_unique<RequestClient>();
};

// ---------------------------------------------------------------- header-only requests

TEST_F(MultiUserRequests, HeaderOnlyRequestsAreTwentyBytesWithLengthZero)
{
    Connect();
    // Pairs each header-only request with the message id it must carry. The calls go through
    // member pointers so that one loop checks all five.
    struct Row {
        uint32_t id;
        int (CVaskProjectionClientTRV10::*send)();
    } rows[] = {
        {271, &CVaskProjectionClientTRV10::GetUserList},
        {274, &CVaskProjectionClientTRV10::RequestModeration},
        {277, &CVaskProjectionClientTRV10::ReleaseModeration},
        {260, &CVaskProjectionClientTRV10::DropSessionProjector},
        {262, &CVaskProjectionClientTRV10::TerminateSessionProjector},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ((client.get()->*row.send)(), 0);
        const auto bytes = Next();
        // Exactly 20 bytes proves both a zero length field and no body following it.
        ASSERT_EQ(bytes.size(), 20u);
        EXPECT_EQ(ToHex(bytes, 0, 20), Header(row.id, 0));
    }
}

TEST_F(MultiUserRequests, WithoutAConnectionTheSendFails)
{
    // With no socket assigned, each of these requests reports -4.
    EXPECT_EQ(client->GetUserList(), -4);
    EXPECT_EQ(client->RequestModeration(), -4);
    EXPECT_EQ(client->UpdateActiveList(), -4);
    EXPECT_EQ(client->SendGetDeliveryDataCommand(1, 2), -4);
    EXPECT_EQ(client->SendControlDeliveryCommand(1, 2, 3, 4, 5, 6), -4);
    // A failed leave request is not waited for.
    EXPECT_EQ(client->DropSessionProjector(), -4);
    EXPECT_EQ(client->TerminateSessionProjector(), -4);
    // The failed leave requests leave neither a pending command nor a send time, so
    // CheckDisconnectTimeout has nothing to expire.
    EXPECT_EQ(client->PendingDisconnect(), 0);
    EXPECT_EQ(client->GetDisconnectSendTime(), 0u);
}

// ---------------------------------------------------------------- active lists

TEST_F(MultiUserRequests, ActiveListCarriesTheFlagByteAndTheThreeLists)
{
    Connect();
    VASK_USER_ID own;
    own.name = L"me";
    own.uniqueID = 0x1234;
    VASK_USER_ID_LIST active{own};
    VASK_USER_ID_LIST reserve;
    // Stores the sequence number 0x0A0B0C0D. The mirror request later copies it into its block.
    ASSERT_EQ(manager.users.UpdateActiveList(0x0A0B0C0D, &own, &active, &reserve), 0);
    _TRVENGINE_MULTILAYOUT layout{};
    layout.nSize = kTRVEngineMultiLayoutSize;
    layout.nCompulsionUpdate = 0x1FF; // the low byte is sent
    layout.nLayoutType = 0;
    layout.nScreenTableSize = kTRVEngineScreenTableSize;
    layout.nScreenCount = 4;
    layout.screens[0] = {1, 0x1234, 1, {}};
    for (uint32_t i = 1; i < 4; ++i)
        layout.screens[i] = {0, i + 1, 0, {}};
    ASSERT_EQ(manager.users.SetNextMultiLayout(&layout), 0);
    ASSERT_EQ(manager.users.SetSendMultiLayout(), 0);
    // The manager keeps the full 0x1FF; only the block narrows it to one byte.
    ASSERT_EQ(manager.users.GetCompulsionUpdateFlg(), 0x1FFu);

    ASSERT_EQ(client->UpdateActiveList(), 0);
    auto bytes = Next();
    ASSERT_GT(bytes.size(), 68u);
    // Only the first 16 bytes are compared, because the length field depends on the extension data
    // that follows the block.
    EXPECT_EQ(ToHex(bytes, 0, 16), Header(264, 0).substr(0, 32));
    // Block: no records, extension flag, the flag byte at 4, nothing else.
    EXPECT_EQ(ToHex(bytes, 20, 48), "0001000" "0ff" + std::string(86, '0'));
    // Parses the message back to confirm that the extensions carry the own user ID and the active
    // list set above.
    std::unique_ptr<CEasyCommand> sent(CEasyCommand::ParseReceivedCommand(bytes.data(), static_cast<int>(bytes.size())));
    ASSERT_TRUE(sent);
    ASSERT_TRUE(sent->GetExtParamUserID());
    EXPECT_EQ(sent->GetExtParamUserID()->uniqueID, 0x1234u);
    ASSERT_TRUE(sent->GetExtParamActiveUserList());
    EXPECT_EQ(sent->GetExtParamActiveUserList()->at(0).uniqueID, 0x1234u);

    ASSERT_EQ(client->UpdateMirrorActiveList(), 0);
    bytes = Next();
    ASSERT_GT(bytes.size(), 68u);
    // Bytes 12..15 hold the message id, here 0x010B (267), which differs from the 264 of the plain
    // active list.
    EXPECT_EQ(ToHex(bytes, 12, 4), "0b010000");
    // The sequence number in four bytes at 4, the flag byte at 8.
    EXPECT_EQ(ToHex(bytes, 20, 48), "000100000d0c0b0aff" + std::string(78, '0'));
    // The client changes neither value.
    EXPECT_EQ(manager.users.GetSeqNo(), 0x0A0B0C0Du);
    EXPECT_EQ(manager.users.GetCompulsionUpdateFlg(), 0x1FFu);
}

TEST_F(MultiUserRequests, ActiveListsNeedTheUserList)
{
    Connect();
    // Without a user list both active-list requests return -10 before anything is written.
    manager.hasUserList = false;
    EXPECT_EQ(client->UpdateActiveList(), -10);
    EXPECT_EQ(client->UpdateMirrorActiveList(), -10);
    EXPECT_TRUE(NothingSent());
}

// ---------------------------------------------------------------- user to user

struct BlockCase {
    const char* name;
    uint8_t flags;
    int code;
    uint32_t subCode; // free format only
    // Eleven little-endian four-byte words, that is 44 bytes or 88 hex digits, compared from body
    // offset 4 (message offset 24).
    const char* block; // bytes 4 .. 47 as sent
};

// Runs the fixture once per BlockCase. A code of -1, -3, 6 or 7 selects the matching dedicated
// call; any other code goes through U2UCommand.
class UserToUserBlock : public MultiUserRequests, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(UserToUserBlock, CommandBlockByCodeAndSubCode)
{
    const BlockCase row = GetParam();
    Connect();
    VASK_USER_ID other;
    other.name = L"other";
    other.uniqueID = 0x21;
    VASK_USER_ID_LIST all{other};
    // Adds user 0x21, which serves as the target that the block is addressed to.
    ASSERT_EQ(manager.users.UpdateUserList(&all), 0);
    CUserInfo* target = manager.users.GetUserInfoByUniqeID(0x21);
    ASSERT_TRUE(target);
    int result = 0;
    if (row.code == -1) {
        e_command_u2u_free_data data;
        data.subCode = row.subCode;
        // Gives each value word a distinct pattern (11111111 through 66666666), so the table shows
        // which sub-codes copy which words: sub-codes 1 and 2 copy five, 5 copies six plus
        // lastByte, 6 copies one, and 3 and 4 copy none.
        for (uint32_t i = 0; i < 6; ++i)
            data.value[i] = 0x11111111u * (i + 1);
        data.lastByte = 0x77;
        result = client->U2UCommandFreeFormat(row.flags, &data, target, nullptr, 0, e_U2U_COMMAND_TARGET_USER);
    } else if (row.code == -3) {
        result = client->U2UCommandNotifyStatus(row.flags, 0xA1B2C3D4, target);
    } else if (row.code == 6) {
        result = client->U2UCommandKeyEmuration(99);
    } else if (row.code == 7) {
        result = client->U2UCommandNetWorkStandbyOn();
    } else {
        result = client->U2UCommand(row.flags, static_cast<unsigned int>(row.code), target);
    }
    ASSERT_EQ(result, 0);
    const auto bytes = Next();
    ASSERT_GE(bytes.size(), 68u);
    // Every user-to-user form uses message id 0x0116.
    EXPECT_EQ(ToHex(bytes, 12, 4), "16010000");
    EXPECT_EQ(ToHex(bytes, 24, 44), row.block);
    std::unique_ptr<CEasyCommand> sent(CEasyCommand::ParseReceivedCommand(bytes.data(), static_cast<int>(bytes.size())));
    ASSERT_TRUE(sent);
    // A set U2U_FLAGS_FROM_PJ bit means no invoice extension and a message of exactly 68 bytes,
    // header plus 48-byte block. Without the bit, an invoice follows.
    const bool toProjector = (row.flags & U2U_FLAGS_FROM_PJ) != 0;
    EXPECT_EQ(sent->GetExtParamInvoice() != nullptr, !toProjector);
    EXPECT_EQ(bytes.size() == 68u, toProjector) << "the projector-addressed forms carry nothing after the block";
}

// Two hex zeros per byte, matching the output of ToHex.
std::string Zeros(size_t bytes)
{
    return std::string(2 * bytes, '0');
}

// Negative codes are written as unsigned words: -3 appears as fdffffff and -1 as ffffffff. The
// status value 0xA1B2C3D4 appears least significant byte first.
INSTANTIATE_TEST_SUITE_P(
    Codes, UserToUserBlock,
    ::testing::Values(
        // flags at 4, code at 8, values from 12 on.
        BlockCase{"Disconnect", 0x03, 1, 0, "03000000" "01000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"},
        BlockCase{"Play", 0x00, 2, 0, "00000000" "02000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"},
        BlockCase{"Stop", 0x00, 4, 0, "00000000" "04000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"},
        BlockCase{"NotifyStatus", 0x01, -3, 0, "01000000" "fdffffff" "d4c3b2a1" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"},
        BlockCase{"KeyEmulation", 0x10, 6, 0, "10000000" "06000000" "01000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"},
        BlockCase{"NetworkStandby", 0x10, 7, 0, "10000000" "07000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"},
        BlockCase{"FreeSub1", 0x00, -1, 1, "00000000" "ffffffff" "01000000" "11111111" "22222222" "33333333" "44444444" "55555555" "00000000" "00000000" "00000000"},
        BlockCase{"FreeSub2", 0x02, -1, 2, "02000000" "ffffffff" "02000000" "11111111" "22222222" "33333333" "44444444" "55555555" "00000000" "00000000" "00000000"},
        BlockCase{"FreeSub3", 0x00, -1, 3, "00000000" "ffffffff" "03000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"},
        BlockCase{"FreeSub4", 0x00, -1, 4, "00000000" "ffffffff" "04000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"},
        BlockCase{"FreeSub5", 0x00, -1, 5, "00000000" "ffffffff" "05000000" "11111111" "22222222" "33333333" "44444444" "55555555" "66666666" "77000000" "00000000"},
        BlockCase{"FreeSub6", 0x00, -1, 6, "00000000" "ffffffff" "06000000" "11111111" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST_F(MultiUserRequests, UserToUserResultsWithoutListOwnEntryOrTarget)
{
    Connect();
    // Flags 0 with a null target gives -2. Removing the user list turns the same call into -1, so
    // the list check comes first.
    EXPECT_EQ(client->U2UCommand(0, 2, nullptr), -2) << "selection 0 without a target";
    manager.hasUserList = false;
    EXPECT_EQ(client->U2UCommand(0, 2, nullptr), -1);
    manager.hasUserList = true;
    // With every entry removed the own user is gone as well, and the standby command fails with
    // -2.
    manager.users.RemoveAll();
    EXPECT_EQ(client->U2UCommandNetWorkStandbyOn(), -2) << "no own entry";
    EXPECT_TRUE(NothingSent());
}

TEST_F(MultiUserRequests, UserToUserSendFailureIsMinusSix)
{
    // Without Connect the user-to-user send reports -6, not the -4 that the other requests return.
    EXPECT_EQ(client->U2UCommandNetWorkStandbyOn(), -6);
}

TEST_F(MultiUserRequests, PayloadTravelsAsOctetStringOnlyWhenItHasBytes)
{
    Connect();
    unsigned char payload[3] = {0xAB, 0xCD, 0xEF};
    e_command_u2u_free_data data;
    data.subCode = 3;
    // With target-all and a null target, the three payload bytes travel as an octet-string
    // extension.
    ASSERT_EQ(client->U2UCommandFreeFormat(U2U_FLAGS_FROM_PJ, &data, nullptr, payload, 3, e_U2U_COMMAND_TARGET_ALL), 0);
    auto bytes = Next();
    std::unique_ptr<CEasyCommand> sent(CEasyCommand::ParseReceivedCommand(bytes.data(), static_cast<int>(bytes.size())));
    ASSERT_TRUE(sent && sent->GetExtParamOctetString());
    EXPECT_EQ(std::vector<uint8_t>(sent->GetExtParamOctetString()->data, sent->GetExtParamOctetString()->data + 3),
              std::vector<uint8_t>(payload, payload + 3));
    // Zero payload bytes add no extension: the message is the bare 68 bytes.
    ASSERT_EQ(client->U2UCommandFreeFormat(U2U_FLAGS_FROM_PJ, &data, nullptr, payload, 0, e_U2U_COMMAND_TARGET_ALL), 0);
    bytes = Next();
    EXPECT_EQ(bytes.size(), 68u);
}

// ---------------------------------------------------------------- block delivery

TEST_F(MultiUserRequests, DeliveryRequestsAsTabled)
{
    Connect();
    // Message id 285 with a 48-byte block. The first argument lands at block offset 4 and the
    // second at 16, both least significant byte first.
    ASSERT_EQ(client->SendGetDeliveryDataCommand(0x01020304, 0x0A0B0C0D), 0);
    auto bytes = Next();
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(ToHex(bytes, 0, 20), Header(285, 48));
    // Sequence at 4, block at 16, 8, 12 and 20 zero.
    EXPECT_EQ(ToHex(bytes, 20, 48), "00000000" "04030201" "00000000" "00000000" "0d0c0b0a" + Zeros(28));

    // The two single-byte arguments 0x11 and 0x22 keep their order. The 16-bit values 0x3344 and
    // 0x5566 appear as 4433 and 6655.
    ASSERT_EQ(client->SendControlDeliveryCommand(0xA0B0C0D0, 0x11, 0x22, 0x3344, 0x5566, 0x01), 0);
    bytes = Next();
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(ToHex(bytes, 0, 20), Header(284, 48));
    // Control at 4, the two bytes at 8 and 9, zero at 10, the two values at
    // 12 and 14, the encryption byte at 16.
    EXPECT_EQ(ToHex(bytes, 20, 48), "00000000" "d0c0b0a0" "1122" "0000" "4433" "6655" "01" + Zeros(31));
}

// ---------------------------------------------------------------- disconnect

TEST_F(MultiUserRequests, MirrorDisconnectOnlyWhenMasterSendsNothing)
{
    Connect();
    projector.master = false;
    // On a mirror with onlyWhenMaster set, the call still succeeds and sets the disconnect flag to
    // 2, but sends nothing and leaves no pending command.
    EXPECT_EQ(client->DisconnectProjector(true, true), 0);
    EXPECT_EQ(client->GetDisconnectFlag(), 2);
    EXPECT_EQ(client->PendingDisconnect(), 0);
    EXPECT_TRUE(NothingSent());
    // Without onlyWhenMaster a mirror drops.
    EXPECT_EQ(client->DisconnectProjector(false, false), 0);
    EXPECT_EQ(ToHex(Next(), 0, 20), Header(260, 0));
    // The drop request (260) is now waited for.
    EXPECT_EQ(client->PendingDisconnect(), 260);
}

TEST_F(MultiUserRequests, ClosedSocketGivesMinus100AfterStoppingKeepAlive)
{
    Connect();
    // The keep-alive runs so the test can show that DisconnectProjector stops it even though the
    // send then fails with -100.
    ASSERT_EQ(client->StartKeepAlive(), 0);
    client->CloseVaskSocket();
    EXPECT_EQ(client->DisconnectProjector(true, true), -100);
    // Passes whether the keep-alive object is gone or its thread has stopped.
    EXPECT_FALSE(client->GetKeepAlive() && client->GetKeepAlive()->IsRunThread());
    EXPECT_EQ(client->GetDisconnectFlag(), 2);
    EXPECT_EQ(client->PendingDisconnect(), 0);
}

struct TimeoutCase {
    bool terminate;
    bool master;
    // The reply that the time-out hands to the manager depends on terminate versus drop, master
    // versus mirror, and the configuration. Terminate on a master gives 263 in configurations 1
    // and 4 and 280 in configuration 2. A mirror, or a drop, gives 261.
    int configuration; // 1 or 2 (the user list's), 4 through moderation
    int reply;
};

class DisconnectTimeout : public MultiUserRequests, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(DisconnectTimeout, DueReplyHandedToTheManagerAfter5000Ms)
{
    const TimeoutCase row = GetParam();
    // Sleeps move the time at once.
    auto& clock = engineClock.Install<lumora::platform::ManualClock>();
    Connect();
    projector.master = row.master;
    if (row.configuration != 1) {
        VASK_USER_ID none;
        bool changed = false, added = false;
        ASSERT_EQ(manager.users.SetProjectionMode(VASK_MDR_CONTROL_COLLAB, &none, &changed, &added), 0);
        if (row.configuration == 4) {
            ASSERT_EQ(manager.users.SetProjectionMode(1), 0);
        }
    }
    ASSERT_EQ(manager.users.GetProjectionConfiguration(), row.configuration);
    ASSERT_EQ(client->DisconnectProjector(row.terminate, false), 0);
    EXPECT_EQ(client->GetDisconnectFlag(), 2);
    EXPECT_EQ(ToHex(Next(), 12, 4), row.terminate ? "06010000" : "04010000");
    const uint64_t sent = client->GetDisconnectSendTime();
    ASSERT_NE(sent, 0u);
    // Advances the clock to exactly 5000 ms after the send. The argument scales milliseconds by
    // 1000; for example, if 3 ms have passed it advances 4997000, and Advance(1000) adds one more
    // millisecond. The check therefore fires only once strictly more than 5000 ms have passed.
    clock.Advance((5000 - TicksSince(sent, CToolMac::GetTickCount())) * 1000);
    EXPECT_FALSE(client->CheckDisconnectTimeout()) << "not before 5000 ms";
    clock.Advance(1000);
    EXPECT_TRUE(client->CheckDisconnectTimeout());
    // The manager receives the expected reply id, as if the projector had answered.
    EXPECT_TRUE(log.Has("AnalysisRecvDisconnectCmd " + std::to_string(row.reply) + " 1 1"));
    // The pending command is cleared, so a second check finds nothing left to expire.
    EXPECT_EQ(client->PendingDisconnect(), 0);
    EXPECT_FALSE(client->CheckDisconnectTimeout()) << "handed over once";
}

INSTANTIATE_TEST_SUITE_P(Replies, DisconnectTimeout,
                         ::testing::Values(TimeoutCase{true, true, 1, 263}, TimeoutCase{true, true, 4, 263},
                                           TimeoutCase{true, true, 2, 280}, TimeoutCase{true, false, 1, 261},
                                           TimeoutCase{false, true, 1, 261}));

} // namespace
