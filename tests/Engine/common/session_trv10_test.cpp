// The multi-user session client against its owner doubles: the start-session
// request as sent on a loopback connection, the replies, the receive table,
// the notices and the reconnect filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/Encrypt.h"
#include "Engine/common/SessionCryptoConstants.h"
#include "Engine/common/TickStamp.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/ISessionDisplay.h"
#include "Engine/common/ProjectorFunctionFlags.h"
#include "MultiUserSessionOwners.h"
#include "SearchManagerTestSupport.h"
#include "SessionTestSupport.h"
#include "ClientStatusPath.h"

using namespace lumora::test;

namespace {

// A display double with fixed answers (id 1, 1920 by 1080, 32 bits per pixel), handed to
// SendVaskConnect and ConnectProjector wherever the client asks for a display.
class FakeDisplay : public ISessionDisplay {
public:
    uint32_t GetDisplayID() override { return 1; }
    int GetWidth() override { return 1920; }
    int GetHeight() override { return 1080; }
    int GetBpp() override { return 32; }
};

// The client under test with two kinds of change: OpenPictureControl is replaced by a counter, and
// protected reconnect and disconnect state is exposed, so a test can place the client in a state
// without driving the whole protocol to it.
class MultiUserClient : public CVaskProjectionClientTRV10 {
public:
    // Stands in for opening the picture channels: counts the calls, keeps the flag passed, and
    // returns openResult (0 unless a test sets it), so the 272 handling goes on as if the channels
    // had opened.
    int OpenPictureControl(bool identifier) override
    {
        ++opened;
        lastIdentifier = identifier;
        return openResult;
    }
    // The reconnect flag is what the connect success and failure paths read to tell a first
    // connect from a reconnect; setting it makes the client look as if a reconnect is running.
    void SetRetrying(bool value) { m_reconnect.bRetryConnection = value; }
    // As if the disconnect command went out at the engine tick now.
    void SetPendingDisconnect(int command)
    {
        m_nDisconnectCommand = command;
        // The stamp comes from the same tick source that CheckDisconnectTimeout reads, so
        // advancing an installed manual clock ages this send time.
        m_ullDisconnectSendTime = TickStamp(CToolMac::GetTickCount());
    }
    // Zero once CheckDisconnectTimeout has handled the pending disconnect.
    int PendingDisconnect() const { return m_nDisconnectCommand.load(); }
    using CVaskProjectionClientNetwork::StartKeepAlive;

    // Number of OpenPictureControl calls, checked against the 272 replies that should or should
    // not open the channels.
    int opened = 0;
    bool lastIdentifier = false;
    int openResult = 0;
};

// A received message built with the command codec: block bytes from offset 4.
class Message {
public:
    // AddCommand(nullptr) gives the command its block and SetHeaderOnly(false) keeps that block in
    // the serialised bytes, so U32 and U8 have block bytes to write into.
    explicit Message(uint32_t id) : m_address("192.0.2.20", 0), m_command(id, m_address)
    {
        m_command.AddCommand(nullptr);
        m_command.SetHeaderOnly(false);
    }
    // Writes little-endian into the block: value 0x0605 at offset 16 gives bytes 05 06 00 00 at
    // offsets 16 to 19.
    Message& U32(size_t offset, uint32_t value)
    {
        auto* bytes = reinterpret_cast<uint8_t*>(m_command.GetVaskCommand());
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    Message& U8(size_t offset, uint8_t value)
    {
        reinterpret_cast<uint8_t*>(m_command.GetVaskCommand())[offset] = value;
        return *this;
    }
    // Adds the user-id element for one user with the given unique id; the 258 handling reads it as
    // the session's own id, and its absence makes the reply fail with -2.
    Message& UserID(uint32_t uniqueID)
    {
        VASK_USER_ID_LIST one(1);
        one[0].name = L"user";
        one[0].uniqueID = uniqueID;
        CUserInfo user(one[0]);
        m_users.SetUserInfoMySelf(user);
        m_command.AddExtParamUserID(m_users);
        return *this;
    }
    // Adds a list element of the given id with `count` users named u0, u1, ... and unique ids from
    // 100; a count of 2 gives u0 with 100 and u1 with 101.
    Message& List(uint32_t id, int count)
    {
        VASK_USER_ID_LIST users(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            users[static_cast<size_t>(i)].name = L"u" + std::to_wstring(i);
            users[static_cast<size_t>(i)].uniqueID = 100u + static_cast<uint32_t>(i);
        }
        m_command.AddExtParamObject(new CVaskExtParam(id, users));
        return *this;
    }
    Message& Octets(std::vector<uint8_t> bytes)
    {
        // The bytes are kept in the message so that the pointer handed to AddExtParamOctetString
        // still points at them when Bytes serialises the command.
        m_octets = std::move(bytes);
        m_command.AddExtParamOctetString(m_octets.data(), static_cast<uint32_t>(m_octets.size()));
        return *this;
    }
    Message& Fcn()
    {
        // The handler logs these values back as "SetUseFCNInfo 1 2 3 50100 0".
        m_command.AddExtParamFCNParameters(1, 2, 3, 50100, 0, nullptr, nullptr, 0);
        return *this;
    }
    std::vector<uint8_t> Bytes()
    {
        // Two passes: a null buffer only reports the size, the second call fills a buffer of that
        // size.
        int size = 0;
        m_command.GetCreateCmdData(nullptr, &size);
        std::vector<uint8_t> out(static_cast<size_t>(size));
        EXPECT_TRUE(m_command.GetCreateCmdData(out.data(), &size));
        return out;
    }

private:
    CIPAddress m_address;
    CUserInfoList m_users; // read when the message is serialised
    CEasyCommand m_command;
    std::vector<uint8_t> m_octets;
};

class MultiUserSession : public ::testing::Test {
protected:
    // Links the doubles before the client sees them: controller into manager, manager into
    // projector, then the projector's record gets the local network addresses, unique bytes A0 to
    // A5 and the own user 0x1234.
    void SetUp() override
    {
        manager.controller = &controller;
        projector.manager = &manager;
        projector.record.m_cLocalIPAddr.SetAddr("192.0.2.10");
        projector.record.m_cLocalSubnetMask.SetAddr("255.255.255.0");
        projector.record.m_cLocalGatewayAddr.SetAddr("192.0.2.1");
        projector.record.m_cProjectorIPAddr.SetAddr("192.0.2.20");
        for (int i = 0; i < 6; ++i)
            projector.record.m_ucUniqueInfo[i] = static_cast<uint8_t>(0xA0 + i);
        VASK_USER_ID own;
        own.name = L"me";
        own.uniqueID = 0x1234;
        manager.users.SetUserInfoMySelf(CUserInfo(own));
        // Initialize comes before SetProjector and SetConnectFlag, which read the projector and
        // manager it is given.
        client->Initialize();
        client->SetProjector(&projector, &manager);
        client->SetConnectFlag(true, false);
    }

    // Serialises the message and feeds it to the receive path; the result is the handler's code, 0
    // when handled and negative (such as -2 for a missing element) otherwise.
    int Analyze(Message& message)
    {
        auto bytes = message.Bytes();
        return client->AnalyzeVaskData(bytes.data(), static_cast<int>(bytes.size()), false);
    }
    // Picks out the connect records by their size alone, so short notices of a different size are
    // left out.
    std::vector<CONNECT_RETINFO> ConnectNotices() const
    {
        std::vector<CONNECT_RETINFO> out;
        for (const auto& notice : projector.Notices())
            if (notice.bytes.size() == sizeof(CONNECT_RETINFO))
                out.push_back(notice.ConnectRecord());
        return out;
    }

    // Declared first: goes after any thread the client starts.
    lumora::test::OwnedClock engineClock;
    // Collects the doubles' calls as text, "Name arg arg", which Has and Count match.
    CallLog log;
    RecordingSessionController controller;
    MultiUserManager manager{log};
    MultiUserProjector projector{log};
    // Declared last, so destroyed first, before the projector, manager and log it points to.
    std::unique_ptr<MultiUserClient> client = std::make_unique<MultiUserClient>();
};

// ---------------------------------------------------------------- 257

// Element ids of a sent start-session request, in the order sent, read from
// its bytes (header, block and one record come first).
std::vector<uint32_t> ElementIds(const std::vector<uint8_t>& bytes)
{
    // Reads a little-endian 32-bit word at a byte offset.
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    std::vector<uint32_t> ids;
    // 94 bytes precede the element area; the word at 94 is its length, so the area ends at 94 + 4
    // + that length, which must be the whole request.
    size_t at = 20 + 48 + 26;
    if (bytes.size() < at + 4)
        return ids;
    const size_t end = at + 4 + le32(at);
    EXPECT_EQ(end, bytes.size());
    // Each element is an id word, a length word and then that many bytes: an element with id 5 and
    // length 12 moves the cursor by 20; the loop stops once a further id and length would not fit.
    for (at += 4; at + 8 <= end && end <= bytes.size(); at += 8 + le32(at + 4))
        ids.push_back(le32(at));
    return ids;
}

// encryptType is passed to SendVaskConnect; kind is the expected block byte 4; keySent says
// whether block bytes 5 to 12 carry the 8-byte key or stay zero.
struct ConnectCase {
    int encryptType;
    uint8_t kind;
    bool keySent;
};

class StartSessionRequest : public MultiUserSession, public ::testing::WithParamInterface<ConnectCase> {};

// Sends the start-session request over a loopback pair and reads the raw bytes at the far end, so
// the checks see exactly what went on the wire.
TEST_P(StartSessionRequest, CommandBlockRecordAndElementsAsSent)
{
    const ConnectCase param = GetParam();
    LoopbackPair pair;
    client->AssignVaskSocket(pair.near);
    // These projector and manager settings are what the block's size, audio and flag bytes and the
    // element list are checked against below.
    projector.dynamicResolution = true;
    projector.clientResolution = 4;
    projector.multiClientResolution = 5;
    projector.audioRate = 32000;
    projector.record.m_nFunctionFlags = kProjectorFunctionModerator;
    projector.record.m_bPicConAuth = true;
    manager.connectUserMode = 1;
    std::unique_ptr<CEncoder> encoder;
    // Only counter mode (type 3) needs an encoder: its public key and signature must appear in the
    // request, and element 42 is sent only then.
    if (param.encryptType == 3) {
        encoder.reset(Encrypt::createAESZKCTREncoder(session_crypto::kCtrStartPen, reinterpret_cast<const unsigned char*>("keyword"), 7));
        ASSERT_TRUE(encoder);
        projector.encoder = encoder.get();
    }
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    wchar_t keyword[16] = L"abc";
    FakeDisplay display;
    // SendVaskConnect starts from ReqConnect and moves the client to Connecting.
    PlaceConnectStatus(*client, VaskClientStatus::ReqConnect);
    ASSERT_EQ(client->SendVaskConnect(&display, keyword, nullptr, true, param.encryptType, key), 0);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Connecting);
    EXPECT_TRUE(client->IsPlayStateForced());

    ASSERT_TRUE(WaitReadable(pair.far));
    // One recv is taken to hold the whole request; ElementIds checks that the element area ends
    // exactly at the bytes received.
    std::vector<uint8_t> bytes(16384);
    const ssize_t count = ::recv(pair.far, bytes.data(), bytes.size(), 0);
    ASSERT_GT(count, 20 + 48);
    bytes.resize(static_cast<size_t>(count));
    std::unique_ptr<CEasyCommand> sent(CEasyCommand::ParseReceivedCommand(bytes.data(), static_cast<int>(count)));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->GetVaskCommandID(), 257u);
    // The block follows the 20-byte header.
    const uint8_t* block = bytes.data() + 20;
    EXPECT_EQ(block[4], param.kind);
    const std::vector<uint8_t> zeros(8, 0);
    EXPECT_EQ(std::vector<uint8_t>(block + 5, block + 13),
              param.keySent ? std::vector<uint8_t>(key, key + 8) : zeros);
    const std::vector<uint8_t> rest(block + 13, block + 48);
    // mask, gateway, keep-alive kind 2 and 15 s, flags (audio, identified
    // channels), 1284 x 804, zero pixel format, audio on with 32000 Hz
    // 16-bit stereo (code 5).
    const std::vector<uint8_t> expected = {255, 255, 255, 0, 192, 0, 2, 1, 2, 15, 0x0A, 0x04, 0x05, 0x24, 0x03,
                                           0,   0,   0,   0, 0,   0, 0, 0, 0, 0,  0,    0,    0,    0,    0,
                                           0,   1,   0x17, 0, 0};
    EXPECT_EQ(rest, expected);
    ASSERT_EQ(sent->GetRecordNum(), 1);
    // The record name is a 16-byte field; "abc" followed by its terminator reads back as "abc".
    EXPECT_STREQ(std::string(sent->GetVaskRecord(0)->name, 16).c_str(), "abc");
    const std::vector<uint32_t> ids = ElementIds(bytes);
    // The order is checked exactly: 42 goes in before 48 and only under counter mode.
    std::vector<uint32_t> expectedIds = {5, 4, 17, 14, 18, 15, 13, 37};
    if (param.encryptType == 3)
        expectedIds.push_back(42);
    expectedIds.push_back(48);
    EXPECT_EQ(ids, expectedIds);
    // Sending writes the image width it computed back into the projector's record.
    EXPECT_EQ(projector.record.m_nSettingImageWidth, 1284u);
    EXPECT_TRUE(log.Has("ChkUserModeRequest"));
    if (param.encryptType == 3) {
        // The public key text travels whole, without its terminator.
        const std::string text(encoder->getPublicKey());
        const std::string all(bytes.begin(), bytes.end());
        EXPECT_NE(all.find(text), std::string::npos);
        // The 32-byte signature is raw bytes and is searched for as a byte run, not as text.
        EXPECT_NE(all.find(std::string(reinterpret_cast<const char*>(encoder->getSignature()), 32)), std::string::npos);
    }
}

// Type 0 sends kind 0 without key, 1 kind 2 with key, 2 kind 1 without key, 3 kind 3 with key.
INSTANTIATE_TEST_SUITE_P(EncryptionTypes, StartSessionRequest,
                         ::testing::Values(ConnectCase{0, 0, false}, ConnectCase{1, 2, true},
                                           ConnectCase{2, 1, false}, ConnectCase{3, 3, true}));

// ---------------------------------------------------------------- the moderator reading

// The capability's multi-PC item says moderation in bit 1 and delivery in
// bit 2; the record the search makes from it keeps moderation in its own
// function flags. The version and control-mode elements, and the control
// mode of the reply, follow moderation only.
struct ModeratorCase {
    // The capability's multi-PC value fed to the search, and whether moderation is expected from
    // it.
    uint8_t multiPCFlags;
    bool moderator;
};

class ModeratorReading : public MultiUserSession, public ::testing::WithParamInterface<ModeratorCase> {
protected:
    // The record the search makes of a projector whose capability reply
    // carries `multiPCFlags`: the function fields are taken from it.
    void TakeFunctionsFromSearch(uint8_t multiPCFlags)
    {
        lumora::test::TestSearchManager search;
        search.SetMode(3, CVaskSearchManager::kFindModeManual);
        lumora::test::StartLoopbackSearch(search, 0);
        search.Client().SetSearchFlg(true);
        lumora::test::ReplyFields reply;
        reply.name = "PJ";
        reply.address = "127.0.0.2";
        reply.type = 10;
        reply.platform = 10;
        reply.multiPCFlags = multiPCFlags;
        reply.multiPCMaxVersion = 2;
        search.Receive(lumora::test::SearchReply(reply), reply.address.c_str());
        search.Receive(lumora::test::CapabilityReply(reply), reply.address.c_str());
        ASSERT_TRUE(search.UpdateProjectorList(false, true, true, false, false));
        ASSERT_EQ(search.Records().size(), 1u);
        const _CProjectorInfo& found = *search.Records().front();
        // The multi-PC value passes through unchanged; any difference in what the client sends
        // must come from the function flags the search derived.
        EXPECT_EQ(found.m_nMultiPCFunction, multiPCFlags);
        // Only these three fields are copied into the fixture's projector, so the client reads the
        // rest of its record as set in SetUp.
        projector.record.m_nMultiPCFunction = found.m_nMultiPCFunction;
        projector.record.m_nFunctionFlags = found.m_nFunctionFlags;
        projector.record.m_nMultiPCMaxVersion = found.m_nMultiPCMaxVersion;
    }
};

TEST_P(ModeratorReading, VersionAndControlModeFollowModerationNotDelivery)
{
    const ModeratorCase param = GetParam();
    ASSERT_NO_FATAL_FAILURE(TakeFunctionsFromSearch(param.multiPCFlags));
    LoopbackPair pair;
    client->AssignVaskSocket(pair.near);
    projector.rwdVersion = 2;
    manager.connectUserMode = 1;
    unsigned char key[8] = {};
    FakeDisplay display;
    PlaceConnectStatus(*client, VaskClientStatus::ReqConnect);
    ASSERT_EQ(client->SendVaskConnect(&display, nullptr, nullptr, false, 0, key), 0);

    ASSERT_TRUE(WaitReadable(pair.far));
    std::vector<uint8_t> bytes(16384);
    const ssize_t count = ::recv(pair.far, bytes.data(), bytes.size(), 0);
    ASSERT_GT(count, 0);
    bytes.resize(static_cast<size_t>(count));
    const std::vector<uint32_t> ids = ElementIds(bytes);
    auto carries = [&](uint32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    // Elements 13 and 37 and the user-mode check all appear exactly when moderation is read from
    // the capability.
    EXPECT_EQ(carries(13), param.moderator);
    EXPECT_EQ(carries(37), param.moderator);
    EXPECT_EQ(log.Has("ChkUserModeRequest"), param.moderator);

    // The first start's reply hands its control mode on only with moderation.
    Message reply(258);
    // A 258 reply with byte 4 set to 1 and the own user id 0x1234, as in the started-session
    // tests.
    reply.U8(4, 1).UserID(0x1234);
    EXPECT_EQ(Analyze(reply), 0);
    EXPECT_EQ(log.Count("SetRWDControlModeInfo"), param.moderator ? 1 : 0);
}

// Bits 1 set in 0x03 and 0x07 mean moderation; 0x05 and 0x07 also set the delivery bit, which
// changes nothing. The names are "Flags0" plus the decimal value, so 0x07 gives Flags07.
INSTANTIATE_TEST_SUITE_P(MultiPCCapabilities, ModeratorReading,
                         ::testing::Values(ModeratorCase{0x01, false}, ModeratorCase{0x03, true},
                                           ModeratorCase{0x05, false}, ModeratorCase{0x07, true}),
                         [](const ::testing::TestParamInfo<ModeratorCase>& info) {
                             return "Flags0" + std::to_string(info.param.multiPCFlags);
                         });

// ConnectProjector only places ReqConnect; the later SendVaskConnect finds counter mode with no
// encoder on the projector, returns -3, ends in Error with one -401 notice and a cancel, and
// nothing reaches the far end within 50 ms.
TEST_F(MultiUserSession, CounterModeWithoutSessionKeyFailsWithConnectFailedAndSendsNothing)
{
    LoopbackPair pair;
    client->AssignVaskSocket(pair.near);
    unsigned char key[8] = {};
    FakeDisplay display;
    ASSERT_EQ(client->ConnectProjector(&display, nullptr, nullptr, false, 3, key), 0);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::ReqConnect);
    EXPECT_EQ(client->SendVaskConnect(), -3);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Error);
    const auto notices = ConnectNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].nRetCode, -401);
    EXPECT_TRUE(log.Has("ConnectCancel"));
    EXPECT_FALSE(WaitReadable(pair.far, std::chrono::milliseconds(50)) &&
                 ::recv(pair.far, key, sizeof key, MSG_DONTWAIT) > 0);
}

// A projector that is not the master holds the connect in WaitMaster and sends nothing, which is
// why a null display is accepted here.
TEST_F(MultiUserSession, MirrorWaitsForTheMaster)
{
    projector.master = false;
    EXPECT_EQ(client->ConnectProjector(static_cast<ISessionDisplay*>(nullptr), nullptr, nullptr, false, 0, nullptr), 0);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::WaitMaster);
}

// KeywordToRecordName turns up to 16 wide characters into a 16-byte UTF-8 name and stops before a
// character whose bytes would go past 16: five 3-byte kana make 15 and a sixth would make 18;
// eight 2-byte é make exactly 16; 'a' plus three 4-byte emoji make 13 and a fourth would make 17.
TEST(MultiUserKeyword, RecordNameIsCutAtACharacterBoundary)
{
    struct Row {
        std::wstring keyword;
        std::string name;
    } rows[] = {
        {L"", ""},
        {L"abc", "abc"},
        {L"0123456789abcdef", "0123456789abcdef"},
        {L"\u3042\u3044\u3046\u3048\u304a\u304b", "\u3042\u3044\u3046\u3048\u304a"}, // 15 bytes, sixth would be 18
        {L"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
        {L"a\U0001F600\U0001F600\U0001F600\U0001F600", "a\U0001F600\U0001F600\U0001F600"},
    };
    for (const auto& row : rows) {
        char out[17];
        // Byte 16 is a guard filled with 0x55: it must still hold 0x55 afterwards, proving only 16
        // bytes were written.
        std::memset(out, 0x55, sizeof out);
        // The keyword is copied into a zeroed 16-character array like the client's own field;
        // longer rows would be cut to 16.
        wchar_t keyword[16] = {};
        std::wmemcpy(keyword, row.keyword.data(), std::min<size_t>(row.keyword.size(), 16));
        CVaskProjectionClientTRV10::KeywordToRecordName(keyword, out);
        // strnlen because a name that fills all 16 bytes has no terminator.
        EXPECT_EQ(std::string(out, strnlen(out, 16)), row.name);
        EXPECT_EQ(static_cast<uint8_t>(out[16]), 0x55) << "field overrun";
    }
    // Sixteen non-ASCII characters without a terminator: the read stops at 16.
    wchar_t full[17];
    for (int i = 0; i < 16; ++i)
        full[i] = L'\u00e9';
    full[16] = L'X';
    // Eight é fill all 16 bytes, so the X at index 16 would only be read by running past the 16
    // characters.
    char out[16];
    CVaskProjectionClientTRV10::KeywordToRecordName(full, out);
    EXPECT_EQ(std::string(out, 16), std::string("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"));
}

// ---------------------------------------------------------------- 258 / 259 / 287

TEST_F(MultiUserSession, StartedSessionWithoutUserIdIsDropped)
{
    // A 258 without the user-id element is refused with -2 and leaves the status and the notices
    // as they were.
    PlaceConnectStatus(*client, VaskClientStatus::Connecting);
    Message reply(258);
    reply.U8(4, 1);
    EXPECT_EQ(Analyze(reply), -2);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Connecting);
    EXPECT_TRUE(projector.Notices().empty());
}

// The first 258 moves Connecting to Connected, takes the unique id from the user-id element, sends
// one success notice and the follow-up calls; a repeat 258 in Connected sends no second notice.
TEST_F(MultiUserSession, StartedSessionConnectsOnceAndRestartsKeepAliveOnRepeat)
{
    LoopbackPair pair;
    client->AssignVaskSocket(pair.near);
    PlaceConnectStatus(*client, VaskClientStatus::Connecting);
    Message reply(258);
    reply.U8(4, 1).U8(5, 8).UserID(0x1234);
    EXPECT_EQ(Analyze(reply), 0);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Connected);
    EXPECT_EQ(client->GetKeepAliveMode(), 1);
    EXPECT_EQ(client->GetPconAuthUniqueID(), 0x1234u);
    EXPECT_EQ(projector.CountNotices(e_ConnectSuccess), 1);
    EXPECT_TRUE(log.Has("AfterConnect 0"));
    EXPECT_TRUE(log.Has("AnalysisUserList 0 null null null 0"));
    EXPECT_TRUE(log.Has("ReportSessionStatus 4"));
    EXPECT_TRUE(log.Has("SetEncryptInfo 0 nokey 1"));

    Message again(258);
    again.U8(4, 1).UserID(0x1234);
    EXPECT_EQ(Analyze(again), 0);
    EXPECT_EQ(projector.CountNotices(e_ConnectSuccess), 1);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Connected);
}

// With the reconnect flag set, the same reply reports a reconnect success instead of a connect
// success and clears the flag.
TEST_F(MultiUserSession, StartedSessionAfterReconnectReportsReconnectSuccess)
{
    PlaceConnectStatus(*client, VaskClientStatus::Connecting);
    client->SetRetrying(true);
    Message reply(258);
    reply.U8(4, 1).UserID(1);
    EXPECT_EQ(Analyze(reply), 0);
    EXPECT_EQ(projector.CountNotices(e_ReconnectSuccess), 1);
    EXPECT_EQ(projector.CountNotices(e_ConnectSuccess), 0);
    EXPECT_FALSE(client->GetRetryConnectingFlg());
    EXPECT_TRUE(log.Has("AfterConnect 1"));
}

// A projector that allows FCN requires the FCN parameters in 258: without them the connect fails
// with -401 and Error; the status is placed back to Connecting before the reply that carries them.
TEST_F(MultiUserSession, PenProjectorWithoutFcnParamFailsTheConnect)
{
    projector.allowFcn = true;
    PlaceConnectStatus(*client, VaskClientStatus::Connecting);
    Message reply(258);
    reply.U8(4, 1).UserID(1);
    EXPECT_EQ(Analyze(reply), -401);
    const auto notices = ConnectNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].nRetCode, -401);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Error);

    Message withFcn(258);
    withFcn.U8(4, 1).UserID(1).Fcn();
    PlaceConnectStatus(*client, VaskClientStatus::Connecting);
    EXPECT_EQ(Analyze(withFcn), 0);
    EXPECT_TRUE(log.Has("SetUseFCNInfo 1 2 3 50100 0"));
}

// 259 with category 4 and cause 7 gives one -418 notice and cancels the others; cause 4 instead
// returns -4 and only records category and cause, as the matching CategoryTable row shows.
TEST_F(MultiUserSession, RejectStartSessionMapsCategoryAndCancelsOthers)
{
    Message reject(259);
    reject.U32(4, 4).U32(8, 7);
    EXPECT_EQ(Analyze(reject), 0);
    const auto notices = ConnectNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].nRetCode, -418);
    EXPECT_TRUE(log.Has("ConnectCancel"));

    Message otherUser(259);
    otherUser.U32(4, 4).U32(8, 4);
    EXPECT_EQ(Analyze(otherUser), -4);
    EXPECT_EQ(client->GetVaskDataErrorCategory(), 4);
    EXPECT_EQ(client->GetVaskDataErrorCause(), 4);
}

// 287 without its octet string is refused with -2; with 256 bytes it updates the client random and
// asks for the server random to be sent.
TEST_F(MultiUserSession, ClientRandomAndServerRandom)
{
    Message missing(287);
    EXPECT_EQ(Analyze(missing), -2);
    EXPECT_EQ(log.Count("UpdateClientRandom"), 0);
    EXPECT_FALSE(client->IsReqSendUpdateServerRandom());

    Message random(287);
    random.Octets(std::vector<uint8_t>(256, 7));
    EXPECT_EQ(Analyze(random), 0);
    EXPECT_TRUE(log.Has("UpdateClientRandom 256"));
    EXPECT_TRUE(client->IsReqSendUpdateServerRandom());

    LoopbackPair pair;
    client->AssignVaskSocket(pair.near);
    // Sending the server random clears the request and goes out as 288 with the 64-bit value least
    // significant byte first: 0x0102030405060708 arrives as 08 07 06 05 04 03 02 01.
    EXPECT_EQ(client->SendUpdateServerRandomCommand(0x0102030405060708ull), 0);
    EXPECT_FALSE(client->IsReqSendUpdateServerRandom());
    ASSERT_TRUE(WaitReadable(pair.far));
    std::vector<uint8_t> bytes(1024);
    const ssize_t count = ::recv(pair.far, bytes.data(), bytes.size(), 0);
    std::unique_ptr<CEasyCommand> sent(CEasyCommand::ParseReceivedCommand(bytes.data(), static_cast<int>(count)));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->GetVaskCommandID(), 288u);
    VASK_OCTET_STRING* octets = sent->GetExtParamOctetString();
    ASSERT_TRUE(octets);
    EXPECT_EQ(std::vector<uint8_t>(octets->data, octets->data + octets->length),
              (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
}

// ---------------------------------------------------------------- 272 / 273 / 22 / WebRTC

TEST_F(MultiUserSession, PictureControlUnderCounterMode)
{
    // Counter mode in Connected: 272 without its key is refused with -2 and touches nothing; a key
    // the projector refuses returns 0 but opens nothing; an accepted key opens the channels once
    // and moves to Sending.
    projector.encryptType = 3;
    PlaceConnectStatus(*client, VaskClientStatus::Connected);
    Message noKey(272);
    EXPECT_EQ(Analyze(noKey), -2);
    EXPECT_EQ(log.Count("UpdateDEK"), 0);
    EXPECT_EQ(log.Count("SetWaitReconnect"), 0);
    EXPECT_EQ(client->opened, 0);

    projector.dekAccepted = false;
    Message refused(272);
    refused.Octets(std::vector<uint8_t>(256, 1));
    EXPECT_EQ(Analyze(refused), 0);
    EXPECT_EQ(client->opened, 0);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Connected);

    projector.dekAccepted = true;
    Message accepted(272);
    accepted.Octets(std::vector<uint8_t>(256, 1));
    EXPECT_EQ(Analyze(accepted), 0);
    EXPECT_EQ(client->opened, 1);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Sending);
    EXPECT_TRUE(log.Has("NotifyNowProjectionModeToModerator"));
}

// A projector asking for the picture channels or the sending before its
// session started (before 258): not taken, so that the start is still
// reported when it comes.
TEST_F(MultiUserSession, PictureControlAndSendingBeforeTheSessionStartedAreNotTaken)
{
    projector.encryptType = 3;
    projector.dekAccepted = true;
    // Each of these statuses is before the session start: 272 and the sending notice 22 both
    // return 0 yet change nothing, so the start can still be reported later. SCOPED_TRACE names
    // the status in any failure.
    for (VaskClientStatus status : {VaskClientStatus::ReqConnect2, VaskClientStatus::Connecting, VaskClientStatus::Error}) {
        SCOPED_TRACE(static_cast<int>(status));
        PlaceConnectStatus(*client, status);
        Message early(272);
        early.Octets(std::vector<uint8_t>(256, 1));
        EXPECT_EQ(Analyze(early), 0);
        EXPECT_EQ(client->opened, 0);
        EXPECT_EQ(client->GetConnectStatus(), status);
        EXPECT_EQ(log.Count("UpdateDEK"), 0);
        Message start(22);
        start.U32(4, 0).U32(8, 1);
        EXPECT_EQ(Analyze(start), 0);
        EXPECT_EQ(client->GetConnectStatus(), status);
        EXPECT_TRUE(projector.Notices().empty());
    }
}

struct ShortNoticeCase {
    // The message id and the block words at offsets 4 and 8.
    uint32_t id;
    uint32_t value4;
    uint32_t value8;
    std::optional<VaskClientStatus> status; // after; none: unchanged
    int state;   // short notice value; -1 none
};

class ShortNoticeRows : public MultiUserSession, public ::testing::WithParamInterface<ShortNoticeCase> {};

// Each row starts Connected; the status after the message and the value of the single short notice
// of kind 5 are checked, and no row may record an error category.
TEST_P(ShortNoticeRows, StatusAndState)
{
    const ShortNoticeCase row = GetParam();
    PlaceConnectStatus(*client, VaskClientStatus::Connected);
    Message message(row.id);
    message.U32(4, row.value4).U32(8, row.value8);
    EXPECT_EQ(Analyze(message), 0);
    EXPECT_EQ(client->GetConnectStatus(), row.status.value_or(VaskClientStatus::Connected));
    const auto notices = projector.Notices();
    if (row.state < 0) {
        EXPECT_TRUE(notices.empty());
    } else {
        ASSERT_EQ(notices.size(), 1u);
        ASSERT_EQ(notices[0].bytes.size(), sizeof(VASK_SHORT_NOTICE));
        VASK_SHORT_NOTICE notice;
        std::memcpy(&notice, notices[0].bytes.data(), sizeof notice);
        EXPECT_EQ(notice.nKind, 5u);
        EXPECT_EQ(notice.nValue, static_cast<uint32_t>(row.state));
    }
    EXPECT_EQ(client->GetVaskDataErrorCategory(), 0);
}

// 22 with (0,2) or (3,0) goes to Sending with state 2, (1,0) to Pause with 3, (2,0) keeps the
// status with 3; 273 stays Connected with 3 except (4,4), which sends no notice; 292 goes to
// Sending with 2 and 296 to Pause with 3.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShortNoticeRows,
    ::testing::Values(ShortNoticeCase{22, 0, 2, VaskClientStatus::Sending, 2}, ShortNoticeCase{22, 3, 0, VaskClientStatus::Sending, 2},
                      ShortNoticeCase{22, 1, 0, VaskClientStatus::Pause, 3}, ShortNoticeCase{22, 2, 0, std::nullopt, 3},
                      ShortNoticeCase{273, 0, 5, VaskClientStatus::Connected, 3},
                      ShortNoticeCase{273, 1, 1, VaskClientStatus::Connected, 3},
                      ShortNoticeCase{273, 4, 4, VaskClientStatus::Connected, -1},
                      ShortNoticeCase{292, 1280, 0, VaskClientStatus::Sending, 2},
                      ShortNoticeCase{296, 0, 0, VaskClientStatus::Pause, 3}));

TEST_F(MultiUserSession, WebRTCRequestStoresSizeAndOffer)
{
    // 292 carries width 1280 in the low 16 bits of word 4 and height 720 in the high 16 bits; word
    // 8 is the partition passed on as "SetPicturePartition 2".
    PlaceConnectStatus(*client, VaskClientStatus::Connected); // the request comes in a session
    Message request(292);
    request.U32(4, 720u << 16 | 1280u).U32(8, 2);
    EXPECT_EQ(Analyze(request), 0);
    EXPECT_EQ(client->GetWebRTCWidth(), 1280);
    EXPECT_EQ(client->GetWebRTCHeight(), 720);
    EXPECT_TRUE(client->IsSendOfferSDP());
    EXPECT_TRUE(log.Has("SetPicturePartition 2"));
    // 294 without its content is refused with -2.
    Message answer(294);
    EXPECT_EQ(Analyze(answer), -2);
}

// ---------------------------------------------------------------- receive table

struct TableCase {
    uint32_t id;
    std::vector<uint32_t> words; // block offsets 4, 8, 12, ...
    std::vector<uint32_t> lists; // list element ids to add (5 = UserID)
    // When set, the manager double returns `scripted` from the handler of this name instead of its
    // own result.
    std::string script;          // handler name whose result is scripted
    int scripted;
    int result;
    std::string call;            // expected call, "" for none
    int notices;
};

class ReceiveTable : public MultiUserSession, public ::testing::WithParamInterface<TableCase> {};

TEST_P(ReceiveTable, Row)
{
    const TableCase row = GetParam();
    // The scripted result must be in place before the message is analysed.
    if (!row.script.empty())
        manager.results[row.script] = row.scripted;
    PlaceConnectStatus(*client, VaskClientStatus::Connected);
    Message message(row.id);
    for (size_t i = 0; i < row.words.size(); ++i)
        message.U32(4 + 4 * i, row.words[i]);
    // List id 5 adds the user-id element for user 9; any other id adds a two-user list of that id.
    for (uint32_t list : row.lists) {
        if (list == 5)
            message.UserID(9);
        else
            message.List(list, 2);
    }
    EXPECT_EQ(Analyze(message), row.result);
    // A row with no expected call must not reach any Analysis handler at all.
    if (row.call.empty()) {
        for (const auto& call : log.Calls())
            EXPECT_EQ(call.rfind("Analysis", 0), std::string::npos) << call;
    } else {
        EXPECT_TRUE(log.Has(row.call)) << ::testing::PrintToString(log.Calls());
    }
    EXPECT_EQ(static_cast<int>(projector.Notices().size()), row.notices);
    // A handler failure is reported as one -406 notice with category 97 and cause 14.
    if (row.notices == 1 && row.result < 0) {
        EXPECT_EQ(ConnectNotices().at(0).nRetCode, -406);
        EXPECT_EQ(client->GetVaskDataErrorCategory(), 97);
        EXPECT_EQ(client->GetVaskDataErrorCause(), 14);
    }
}

// 265 needs both lists 7 and 8 (without 8 it returns -2); 268's scripted -1 comes back with one
// notice; 278 keeps more of words 16 to 36 for some second and third words than for others; 283
// splits 0x0605 into 5 and 6 and returns 0 despite the scripted -9; 284 logs 0x00020201 as 1 2 2
// and 0x00040003 as 3 4.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReceiveTable,
    ::testing::Values(
        TableCase{265, {3}, {5, 7, 8}, "", 0, 0, "AnalysisAcceptUpdateActiveList 3 9 2 2", 0},
        TableCase{265, {3}, {5, 7}, "", 0, -2, "", 0},
        TableCase{268, {3}, {5, 7, 8}, "AnalysisAcceptMirrorUpdateActiveList", -1, -1,
                  "AnalysisAcceptMirrorUpdateActiveList 3 9 2 2", 1},
        TableCase{266, {1, 2, 3}, {}, "", 0, 0, "AnalysisRejectUpdateActiveList 1 2 3", 0},
        TableCase{269, {1, 2, 3}, {}, "", 0, 0, "AnalysisRejectMirrorUpdateActiveList 1 2 3", 0},
        TableCase{270, {6}, {7}, "", 0, -2, "", 0},
        TableCase{275, {}, {}, "", 0, 0, "AnalysisAcceptModeration", 0},
        TableCase{276, {4, 2}, {}, "", 0, 0, "AnalysisRejectModeration 4 2", 0},
        TableCase{278, {0x11, static_cast<uint32_t>(-1), 5, 16, 20, 24, 28, 32, 36, 0xEE}, {}, "", 0, 0,
                  "AnalysisU2UCommand 17 -1 5 16 20 24 28 32 36 238", 0},
        TableCase{278, {0x11, static_cast<uint32_t>(-1), 6, 16, 20}, {}, "", 0, 0,
                  "AnalysisU2UCommand 17 -1 6 16 0 0 0 0 0 0", 0},
        TableCase{278, {0, static_cast<uint32_t>(-3), 12, 16}, {}, "", 0, 0, "AnalysisU2UCommand 0 -3 12 0 0 0 0 0 0 0",
                  0},
        TableCase{278, {0, static_cast<uint32_t>(-2), 12, 16, 20, 24}, {}, "", 0, 0,
                  "AnalysisU2UCommand 0 -2 12 16 20 0 0 0 0 0", 0},
        TableCase{278, {0, 7, 12}, {}, "", 0, 0, "AnalysisU2UCommand 0 7 0 0 0 0 0 0 0 0", 0},
        TableCase{279, {}, {}, "", 0, 0, "AnalysisRWDControlMode null 0", 0},
        TableCase{283, {1, 2, 3, 4, 0x0605}, {}, "AnalysisDeliveryData", -9, 0, "AnalysisDeliveryData 1 2 3 4 5 6", 0},
        TableCase{284, {7, 0x00020201, 0x00040003, 9}, {}, "", 0, 0, "AnalysisControlDelivery 7 1 2 2 3 4 9", 0},
        TableCase{286, {1, 2, 3, 4, 5, 6}, {}, "", 0, 0, "AnalysisNotifyDeliveryData 1 2 3 4 5 6", 0},
        TableCase{290, {1, 2}, {}, "", 0, 0, "AnalysisReplyProjectorLogs 1 2", 0},
        TableCase{291, {1, 2, 3}, {}, "", 0, 0, "AnalysisProjectorLogs 1 2 3", 0},
        TableCase{261, {1, 1}, {}, "", 0, 0, "AnalysisRecvDisconnectCmd 261 1 1", 1},
        TableCase{263, {2, 5}, {}, "", 0, -3, "AnalysisRecvDisconnectCmd 263 2 5", 0},
        TableCase{280, {1, 1}, {}, "", 0, 0, "AnalysisRecvDisconnectCmd 280 1 1", 0},
        TableCase{264, {}, {}, "", 0, 0, "", 0}, TableCase{10, {}, {}, "", 0, 0, "", 0},
        // Not this generation's own: the common analysis reports the refusal.
        TableCase{9, {}, {}, "", 0, 0, "", 1}));

TEST_F(MultiUserSession, WithoutUserListOrUnparsableNothingIsHandled)
{
    // Without a user list in the manager even a well-formed message returns -2; a broken first
    // byte makes the bytes unparsable, also -2; neither reaches any handler.
    Message message(275);
    auto bytes = message.Bytes();
    manager.hasUserList = false;
    EXPECT_EQ(client->AnalyzeVaskData(bytes.data(), static_cast<int>(bytes.size()), false), -2);
    manager.hasUserList = true;
    bytes[0] = 'X';
    EXPECT_EQ(client->AnalyzeVaskData(bytes.data(), static_cast<int>(bytes.size()), false), -2);
    EXPECT_TRUE(log.Calls().empty());
}

// ---------------------------------------------------------------- notices

struct CategoryCase {
    // Category and cause passed to ProjectorCallback, the terminated flag, and the manager's end
    // flag; then the expected result, notice code and return code.
    unsigned int category;
    unsigned int cause;
    bool terminated;
    bool ending;
    int result;
    int notice;  // 0 none
    int retCode;
};

class CategoryTable : public MultiUserSession, public ::testing::WithParamInterface<CategoryCase> {};

// Rows without a notice leave the socket open; rows with one close it, and the notice carries the
// category and cause given.
TEST_P(CategoryTable, NoticeAndCode)
{
    const CategoryCase row = GetParam();
    manager.endFlag = row.ending;
    LoopbackPair pair;
    client->AssignVaskSocket(pair.near);
    PlaceConnectStatus(*client, VaskClientStatus::Connected);
    EXPECT_EQ(client->ProjectorCallback(e_ConnectFailed, row.category, row.cause, row.terminated), row.result);
    const auto notices = projector.Notices();
    if (row.notice == 0) {
        EXPECT_TRUE(notices.empty());
        EXPECT_NE(client->GetVaskSocket(), -1);
        return;
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, row.notice);
    const CONNECT_RETINFO info = notices[0].ConnectRecord();
    EXPECT_EQ(info.nMessageCode, static_cast<uint32_t>(row.notice));
    EXPECT_EQ(info.nRetCode, row.retCode);
    EXPECT_EQ(info.nRetCategory, static_cast<int>(row.category));
    EXPECT_EQ(info.nRetCause, static_cast<int>(row.cause));
    EXPECT_EQ(client->GetVaskSocket(), -1);
}

// Category 1 notifies with code 3, adding -424 (cause 1) or -403 (cause 2) only when terminated
// and not ending; category 2 returns -3 silently; 3 gives -405; category 4 maps its causes, cause
// 4 returning -4 silently; other causes and categories fall to -406.
INSTANTIATE_TEST_SUITE_P(
    Rows, CategoryTable,
    ::testing::Values(CategoryCase{1, 1, false, false, 0, 3, 0}, CategoryCase{1, 1, true, false, 0, 3, -424},
                      CategoryCase{1, 2, true, false, 0, 3, -403}, CategoryCase{1, 1, true, true, 0, 3, 0},
                      CategoryCase{2, 9, false, false, -3, 0, 0}, CategoryCase{3, 1, false, false, 0, 2, -405},
                      CategoryCase{4, 1, false, false, 0, 2, -415}, CategoryCase{4, 2, false, false, 0, 2, -416},
                      CategoryCase{4, 3, false, false, 0, 2, -402}, CategoryCase{4, 4, false, false, -4, 0, 0},
                      CategoryCase{4, 5, false, false, 0, 2, -411}, CategoryCase{4, 6, false, false, 0, 2, -411},
                      CategoryCase{4, 7, false, false, 0, 2, -418}, CategoryCase{4, 8, false, false, 0, 2, -419},
                      CategoryCase{4, 10, false, false, 0, 2, -401}, CategoryCase{4, 0, false, false, 0, 2, -406},
                      CategoryCase{4, 9, false, false, 0, 2, -406}, CategoryCase{4, 11, false, false, 0, 2, -406},
                      CategoryCase{0, 3, false, false, 0, 2, -406}, CategoryCase{5, 1, false, false, 0, 2, -406},
                      CategoryCase{97, 14, false, false, 0, 2, -406}));

// The success notice takes a non-empty moderator password as a flag, copies the 3-byte PIN and its
// length, takes the projection level from the version 3 and the thumbnail support from the
// manager; an unknown message code 42 returns -2.
TEST_F(MultiUserSession, ConnectSuccessNoticeCarriesSessionFields)
{
    projector.moderatorPassword = {1, 2};
    projector.pin = {4, 5, 6};
    projector.rwdVersion = 3;
    manager.thumbnail = true;
    EXPECT_EQ(client->ProjectorCallback(e_ConnectSuccess, 0, 0, false), 0);
    const auto notices = ConnectNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].nMessageCode, 1u);
    EXPECT_EQ(notices[0].bModeratorPassword, 1);
    EXPECT_EQ(notices[0].bConfigurationValid, 1);
    EXPECT_EQ(notices[0].bSupportThumbnail, 1);
    EXPECT_EQ(notices[0].bSupportImageDelivery, 0);
    EXPECT_EQ(notices[0].nPinCodeLength, 3u);
    EXPECT_EQ(notices[0].ucPinCode[2], 6);
    EXPECT_EQ(notices[0].nProjectionLevel, 3u);
    EXPECT_EQ(client->ProjectorCallback(42, 0, 0, false), -2);
}

class RetryCapability : public MultiUserSession {
protected:
    void SetUp() override
    {
        MultiUserSession::SetUp();
        capability.setSupportRetryConnection(true);
        projector.capability = &capability;
    }
    // Posts a lost-connection record with -406, by default category 97 and cause 11, through
    // CallbackMessage rather than ProjectorCallback.
    int PostLost(int category = 97, int cause = 11)
    {
        CONNECT_RETINFO info = MakeConnectRetInfo(e_ConnectFailed, 7, -406, category, cause);
        return client->CallbackMessage(e_ConnectFailed, &info, sizeof info);
    }
    // A fixture member, so it lives as long as the projector's pointer to it.
    Capability capability;
};

// While Sending with retry support, a lost connection starts a reconnect (ReqReconnect, status 5
// reported, retry flag set) without a notice; a second loss while it may run is absorbed too.
TEST_F(RetryCapability, LostConnectionStartsARetryWithoutNotice)
{
    LoopbackPair pair;
    client->AssignVaskSocket(pair.near);
    PlaceConnectStatus(*client, VaskClientStatus::Sending);
    EXPECT_EQ(PostLost(), 0);
    EXPECT_TRUE(projector.Notices().empty());
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::ReqReconnect);
    EXPECT_TRUE(log.Has("ReportSessionStatus 5"));
    EXPECT_TRUE(client->GetRetryConnectingFlg());
    // Absorbed while the reconnect may still run.
    EXPECT_EQ(PostLost(), 0);
    EXPECT_TRUE(projector.Notices().empty());
}

TEST_F(RetryCapability, DuringTheConnectSequenceNoRetry)
{
    // While the manager is still in the connect sequence, the same loss is not retried: the
    // sequence is cancelled, one failure notice goes out and the client ends in Error.
    manager.connecting = true;
    EXPECT_EQ(PostLost(), 0);
    EXPECT_FALSE(client->GetRetryConnectingFlg());
    EXPECT_TRUE(log.Has("ConnectCancel"));
    EXPECT_TRUE(log.Has("SetProjectionMode 4"));
    EXPECT_EQ(projector.CountNotices(e_ConnectFailed), 1);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Error);
}

TEST_F(MultiUserSession, HandlerErrorPairDoesNotCloseTwice)
{
    LoopbackPair pair;
    client->AssignVaskSocket(pair.near);
    // A handler failure reported directly sends its notice once and does not set projection mode 4
    // again.
    EXPECT_EQ(client->ProjectorCallback(e_ConnectFailed, 97, 14, false), 0);
    EXPECT_FALSE(log.Has("SetProjectionMode 4"));
    EXPECT_EQ(projector.CountNotices(e_ConnectFailed), 1);
}

// ---------------------------------------------------------------- time-outs

TEST_F(MultiUserSession, ConnectTimeOutReportsOnce)
{
    // The connect time-out ends in Error with a single -421 notice.
    client->SetConnectTimeOut();
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Error);
    const auto notices = ConnectNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].nRetCode, -421);
}

// The failure report of the connect road: a first connect's code, and the
// master cancels the whole sequence; while a reconnect may still run the
// failure is left to it and cancels nothing.
TEST_F(MultiUserSession, ConnectFailureReportByRoadAndProjector)
{
    struct Row {
        bool retrying;
        bool master;
        bool notice;
        bool cancel;
    } rows[] = {
        {false, true, true, true},
        {false, false, true, false},
        {true, true, false, false},
    };
    for (const auto& row : rows) {
        // Notices pile up over the rows, so each row counts only those added after `before`; the
        // log is cleared so each cancel check sees only its own row.
        log.Clear();
        projector.master = row.master;
        client->SetRetrying(row.retrying);
        const size_t before = ConnectNotices().size();
        client->SetConnectTimeOut();
        EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Error);
        const auto notices = ConnectNotices();
        ASSERT_EQ(notices.size(), before + (row.notice ? 1 : 0)) << row.retrying << row.master;
        if (row.notice) {
            EXPECT_EQ(notices.back().nRetCode, -421);
        }
        EXPECT_EQ(log.Has("ConnectCancel"), row.cancel) << row.retrying << row.master;
    }
}

TEST_F(MultiUserSession, DisconnectReplyTimeOut)
{
    struct Row {
        bool master;
        int pending;
        std::string call;
        int notice;
        int retCode;
    } rows[] = {
        // The list's configuration is 1 (collaboration): the master's
        // terminate is answered as terminated.
        {true, 262, "AnalysisRecvDisconnectCmd 263 1 1", 3, -424},
        {false, 262, "AnalysisRecvDisconnectCmd 261 1 1", 3, 0},
        {true, 260, "AnalysisRecvDisconnectCmd 261 1 1", 3, 0},
    };
    // Sleeps move the time at once.
    auto& clock = engineClock.Install<lumora::platform::ManualClock>();
    // A master's pending 262 is answered as 263 with -424, a non-master's as 261 with 0, and 260
    // as 261; each gives one code-3 notice.
    for (const auto& row : rows) {
        log.Clear();
        projector.master = row.master;
        const size_t before = projector.Notices().size();
        // Each row stamps the send time at the current clock, so the earlier rows' advances do not
        // carry over.
        client->SetPendingDisconnect(row.pending);
        // Advance takes microseconds here: 5000 * 1000 is exactly 5000 ms, which is not yet a
        // time-out, and one more 1000 passes it.
        clock.Advance(5000 * 1000);
        EXPECT_FALSE(client->CheckDisconnectTimeout()) << "not before 5000 ms";
        clock.Advance(1000);
        EXPECT_TRUE(client->CheckDisconnectTimeout());
        EXPECT_EQ(client->PendingDisconnect(), 0);
        EXPECT_TRUE(log.Has(row.call)) << row.call;
        const auto notices = projector.Notices();
        EXPECT_EQ(notices.size() - before, row.notice ? 1u : 0u);
        if (row.notice) {
            EXPECT_EQ(notices.back().code, row.notice);
            EXPECT_EQ(notices.back().ConnectRecord().nRetCode, row.retCode);
        }
    }
}

// A disconnect sent at the first tick of a process (tick 0) is pending, and
// times out 5000 ms after it, as one sent at any later tick.
TEST_F(MultiUserSession, DisconnectSentAtTheFirstTickTimesOutWhenDue)
{
    // A clock reading 0 is behind any tick base: it starts one of its own.
    auto& clock = engineClock.Install<lumora::platform::ManualClock>(0, true);
    ASSERT_EQ(CToolMac::GetTickCount(), 0u);
    client->SetPendingDisconnect(262);
    // Even at tick 0 the send time is stored non-zero, so a pending disconnect sent then is not
    // taken for none.
    EXPECT_NE(client->GetDisconnectSendTime(), 0u);
    clock.Advance(5000 * 1000);
    EXPECT_FALSE(client->CheckDisconnectTimeout()) << "not before 5000 ms";
    // Before the time-out the pending command stays 262; once it fires the command is cleared to
    // 0.
    EXPECT_EQ(client->PendingDisconnect(), 262);
    clock.Advance(1000);
    EXPECT_TRUE(client->CheckDisconnectTimeout());
    EXPECT_EQ(client->PendingDisconnect(), 0);
}

} // namespace
