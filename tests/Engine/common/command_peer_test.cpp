// Cross-check with an independent codec written from the protocol tables
// (tests/peers/command_codec.py): both build the same messages byte for
// byte, each parses what the other built.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CIPAddress.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CUserInfoList.h"
#include "ProtocolTestUsers.h"
#include "support/Hex.h"
#include "support/PeerProcess.h"

using lumora::test::FromHex;
using lumora::test::PeerProcess;
using lumora::test::ToHex;
using Bytes = std::vector<uint8_t>;

namespace {

// The six bytes Message puts in every record and BuildProjectors copies into the first projector
// entry, so both codecs must carry these same bytes for the byte-for-byte comparison to hold.
const uint8_t kUnique[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

using protocol_test::SameUser;
using protocol_test::MakeUser;
VASK_USER_ID User(const std::wstring& name, uint32_t id, uint32_t color, bool s1 = false, bool s2 = false,
                  bool pad = false)
{
    return MakeUser(name, id, color, s1, s2, pad);
}
// An alias for the shared maker of unfilled list entries; BuildUserList and CheckUserList call it
// with the same slot numbers, so an empty slot round-trips as an equal value.
constexpr auto EmptySlot = protocol_test::MakeEmptySlot;

const VASK_USER_ID kAlice = User(L"Alice", 0x11, 3, true, false, true);
const VASK_USER_ID kBob = User(L"Bob", 0x22, 5, false, true, false);
// Carol's name mixes an accented Latin letter, a CJK character and a character outside the Basic
// Multilingual Plane, so the name encoding is exercised beyond plain ASCII.
const VASK_USER_ID kCarol = User(L"Carol \u00e9\u4e2d\U0001F600", 0x33, 7, true, true, false);

// ToHex puts spaces between groups; stripping them gives one unbroken token, the form the peer
// writes, so a PARSE answer can be split at the first space after the message.
std::string Hex(const Bytes& bytes)
{
    std::string out = ToHex(bytes);
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
}

// The first call, with no buffer, only reports the length and its result is not checked; the
// second fills a vector of exactly that size and must succeed.
Bytes Serialise(CEasyCommand& command)
{
    int length = 0;
    command.GetCreateCmdData(nullptr, &length);
    Bytes out(static_cast<size_t>(length));
    EXPECT_TRUE(command.GetCreateCmdData(out.data(), &length));
    return out;
}

// Copies into a heap block of exactly bytes.size() bytes, so there is no spare vector capacity for
// the parser to read into past the message; the result is null when parsing fails.
std::unique_ptr<CEasyCommand> Parse(const Bytes& bytes)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    return std::unique_ptr<CEasyCommand>(CEasyCommand::ParseReceivedCommand(exact.get(), static_cast<int>(bytes.size())));
}

// A message with the record every scenario but the keep-alive carries.
std::unique_ptr<CEasyCommand> Message(const char* recordName, uint32_t value)
{
    CIPAddress sender("10.0.0.2", 0);
    auto command = std::make_unique<CEasyCommand>(262, sender);
    command->AddCommand(nullptr);
    EXPECT_TRUE(command->AddRecord(kUnique, recordName, value));
    return command;
}

Bytes BuildKeepAlive()
{
    // Id 10 with no record and no element: the expected summary ends with an empty ext= list, and
    // its check looks at the id alone.
    CIPAddress sender("192.168.1.10", 0);
    CEasyCommand command(10, sender);
    return Serialise(command);
}

Bytes BuildUserList()
{
    auto command = Message("room", 0x0500000A);
    auto* all = new CVaskExtParam(VASK_PARAM_ALL_USER_LIST);
    *all->GetExtParamAllUserList() = {kAlice, kBob, kCarol};
    // Like the all-users list, this element starts empty and gets its value through its getter: 3
    // current users against a maximum of 4, with two empty slots in the reserve list.
    auto* current = new CVaskExtParam(VASK_PARAM_CURRENT_USER_NUM);
    *current->GetExtParamCurrentUserNum() = 3;
    // Elements go out in the order added, so the peer's summary lists them as 6,7,8,15,16,17, the
    // numbers CheckUserList reads them by; the dynamic resolution element, given no value, reads
    // back as 1.
    for (CVaskExtParam* parameter :
         {all, new CVaskExtParam(VASK_PARAM_ACTIVE_USER_LIST, VASK_USER_ID_LIST{kAlice}),
          new CVaskExtParam(VASK_PARAM_RESERVE_USER_LIST, VASK_USER_ID_LIST{kAlice, kBob, EmptySlot(3), EmptySlot(4)}),
          new CVaskExtParam(VASK_PARAM_MAX_USER_NUM, uint32_t{4}), current,
          new CVaskExtParam(VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION)})
        EXPECT_TRUE(command->AddExtParamObject(parameter));
    return Serialise(*command);
}

Bytes BuildSession()
{
    // Ten characters passed with length 10, so no terminator goes on the wire; CheckSession
    // rebuilds the text from the stored length.
    static const char kOffer[] = "offer text";
    auto command = Message("KEYWORD1", 0x0500000A);
    CUserInfoList users;
    users.SetUserInfoMySelf(CUserInfo(kAlice));
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const VASK_FCN_DATA_FORMAT formats[] = {{1, 1}, {2, 3}};
    // Port 50021 and the key's first byte 1 are what CheckSession reads back; numOfDevice is set
    // after construction and checked as 2.
    auto* fcn = new CVaskExtParam(VASK_PARAM_FCN_PARAM, 1, 2, 3, 50021, 1, key, formats, 2);
    fcn->GetExtParamFCNParams()->numOfDevice = 2;
    auto* control = new CVaskExtParam(VASK_PARAM_RWD_CONTROL_MODE);
    // CheckSession expects this mode to read back as 3.
    control->GetExtParamRWDControlMode()->mode = VASK_MDR_CONTROL_GENERAL;
    control->GetExtParamRWDControlMode()->user = kBob;
    const CUserInfo alice(kAlice), bob(kBob);
    auto* invoice = new CVaskExtParam(VASK_PARAM_INVOICE, alice, &bob);
    // Bob comes from the constructor as the first recipient and Carol is appended, so the invoice
    // names two recipients with Carol at index 1.
    invoice->GetExtParamInvoice()->toList.push_back(kCarol);
    // The add order yields the summary's 5,19,37,33,27,38,14,18; the shared-information element is
    // read back as element 38 through its delivery parameter, whose imageDelivery is the first
    // value, 1.
    for (CVaskExtParam* parameter :
         {new CVaskExtParam(VASK_PARAM_USER_ID, users), fcn, control, invoice,
          new CVaskExtParam(VASK_PARAM_OCTET_STRING, reinterpret_cast<const uint8_t*>(kOffer), 10),
          new CVaskExtParam(VASK_PARAM_SHARED_INFORMATION_PARAMETER, uint32_t{1}, uint32_t{0}),
          new CVaskExtParam(VASK_PARAM_CLIENT_RESOLUTION, uint8_t{2}),
          new CVaskExtParam(VASK_PARAM_RESOLUTION_MULTI_USER, uint8_t{1})})
        EXPECT_TRUE(command->AddExtParamObject(parameter));
    return Serialise(*command);
}

Bytes BuildProjectors()
{
    // A 16-character keyword fills the name field with no terminator, which is why CheckProjectors
    // reads exactly 16 characters.
    auto command = Message("0123456789ABCDEF", 0);
    _CProjectorInfo hallA, hallB;
    std::wcscpy(hallA.m_szProjectorName, L"Hall A");
    std::memcpy(hallA.m_ucUniqueInfo, kUnique, 6);
    hallA.m_cProjectorIPAddr.SetAddr("192.168.1.20");
    std::wcscpy(hallB.m_szProjectorName, L"Hall B");
    const uint8_t uniqueB[6] = {9, 8, 7, 6, 5, 4};
    std::memcpy(hallB.m_ucUniqueInfo, uniqueB, 6);
    hallB.m_cProjectorIPAddr.SetAddr("192.168.1.21");
    VASK_PARAM_SECURERWD secure;
    secure.publicKey = {0x30, 0x82, 0x01, 0x0A};
    for (int i = 0; i < 32; ++i)
        secure.signature[i] = static_cast<uint8_t>(i);
    VASK_SERVER_OS_INFO os{2, "1.2.3"};
    // The peer's summary lists all seven elements, 4,13,42,45,46,48,28 in add order, while
    // CheckProjectors expects only element 4 to survive our parse of the peer's bytes.
    for (CVaskExtParam* parameter :
         {new CVaskExtParam(PROJECTOR_INFO_LIST{&hallA, &hallB}), new CVaskExtParam(VASK_PARAM_RWD_VERSION, uint32_t{2}),
          new CVaskExtParam(VASK_PARAM_SECURE_RWD_PARAMS, secure),
          new CVaskExtParam(VASK_PARAM_TRANSMITTER_INFO, uint32_t{1}),
          new CVaskExtParam(VASK_PARAM_WEBRTC_PARAMETER, uint8_t{1}), new CVaskExtParam(os),
          new CVaskExtParam(VASK_PARAM_HAS_CONTROL_PAD)})
        EXPECT_TRUE(command->AddExtParamObject(parameter));
    return Serialise(*command);
}

void CheckUserList(const CEasyCommand& command)
{
    const auto* all = command.GetExtParamObject(6)->GetExtParamAllUserList();
    ASSERT_EQ(all->size(), 3u);
    EXPECT_TRUE(SameUser((*all)[2], kCarol));
    const auto* active = command.GetExtParamObject(7)->GetExtParamActiveUserList();
    ASSERT_EQ(active->size(), 1u);
    EXPECT_FALSE(active->front().hasControlPad);
    const auto* reserve = command.GetExtParamObject(8)->GetExtParamReserveUserList();
    ASSERT_EQ(reserve->size(), 4u);
    EXPECT_TRUE(SameUser((*reserve)[2], EmptySlot(3)));
    EXPECT_EQ(*command.GetExtParamObject(15)->GetExtParamMaxUserNum(), 4u);
    EXPECT_EQ(*command.GetExtParamObject(16)->GetExtParamCurrentUserNum(), 3u);
    EXPECT_EQ(*command.GetExtParamObject(17)->GetExtParamDynamicClientResolution(), 1);
}

void CheckSession(const CEasyCommand& command)
{
    EXPECT_EQ(std::string(command.GetVaskRecord(0)->name), "KEYWORD1");
    EXPECT_TRUE(SameUser(*command.GetExtParamObject(5)->GetExtParamUserID(), kAlice));
    const auto* fcn = command.GetExtParamObject(19)->GetExtParamFCNParams();
    EXPECT_EQ(fcn->port, 50021);
    EXPECT_EQ(fcn->numOfDevice, 2u);
    EXPECT_EQ(fcn->encParams.key[0], 1);
    ASSERT_EQ(fcn->dataFormats.size(), 2u);
    const auto* control = command.GetExtParamObject(37)->GetExtParamRWDControlMode();
    EXPECT_EQ(control->mode, 3u);
    EXPECT_TRUE(SameUser(control->user, kBob));
    const auto* invoice = command.GetExtParamObject(33)->GetExtParamInvoice();
    EXPECT_EQ(invoice->from.uniqueID, kAlice.uniqueID);
    ASSERT_EQ(invoice->toList.size(), 2u);
    EXPECT_TRUE(SameUser(invoice->toList[1], kCarol));
    const auto* octets = command.GetExtParamObject(27)->GetExtParamOctetString();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(octets->data), octets->length), "offer text");
    EXPECT_EQ(command.GetExtParamObject(38)->GetExtParamDeliveryParameter()->imageDelivery, 1u);
    EXPECT_EQ(*command.GetExtParamObject(14)->GetExtParamClientResolution(), 2);
    EXPECT_EQ(*command.GetExtParamObject(18)->GetExtParamResolutionMultiUser(), 1);
}

void CheckProjectors(const CEasyCommand& command)
{
    EXPECT_EQ(std::string(command.GetVaskRecord(0)->name, 16), "0123456789ABCDEF");
    ASSERT_EQ(command.GetExtParamNum(), 1); // the others are not kept on receipt
    const auto* list = command.GetExtParamObject(4)->GetExtParamPjList();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(std::string((*list)[1].name), "Hall B");
    EXPECT_EQ((*list)[1].ipAddress[3], 21);
}

// name is both the word sent after BUILD and the trace label; summary is the peer's description of
// our bytes after it parses them.
struct Scenario {
    const char* name;
    std::function<Bytes()> build;
    std::function<void(const CEasyCommand&)> check;
    const char* summary;
};

} // namespace

TEST(CommandPeer, BothCodecsAgreeByteForByte)
{
    PeerProcess peer("command_codec.py", {});
    peer.waitReady();
    // Waits up to 10 s for one answer line; on silence it records a failure and returns an empty
    // string, which the following OK-prefix checks then reject.
    auto ask = [&](const std::string& line) {
        peer.writeLine(line);
        const auto answer = peer.readLine(std::chrono::seconds(10));
        EXPECT_TRUE(answer.has_value());
        return answer.value_or("");
    };
    const Scenario scenarios[] = {
        {"keepalive", BuildKeepAlive, [](const CEasyCommand& c) { EXPECT_EQ(c.GetVaskCommandID(), 10u); }, "id=10 records=0 ext="},
        {"userlist", BuildUserList, CheckUserList, "id=262 records=1 ext=6,7,8,15,16,17"},
        {"session", BuildSession, CheckSession, "id=262 records=1 ext=5,19,37,33,27,38,14,18"},
        {"projectors", BuildProjectors, CheckProjectors, "id=262 records=1 ext=4,13,42,45,46,48,28"},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        const std::string built = ask(std::string("BUILD ") + scenario.name);
        // rfind from position 0 is a prefix test: the answer must start with OK and a space,
        // followed by the hex.
        ASSERT_EQ(built.rfind("OK ", 0), 0u) << built;
        const Bytes fromPeer = FromHex(built.substr(3));
        const Bytes ours = scenario.build();
        EXPECT_EQ(Hex(ours), Hex(fromPeer));

        // Our parser reads the peer's bytes here; the PARSE request below runs the other
        // direction, the peer reading ours.
        auto parsed = Parse(fromPeer);
        ASSERT_TRUE(parsed);
        scenario.check(*parsed);

        const std::string decoded = ask("PARSE " + Hex(ours));
        ASSERT_EQ(decoded.rfind("OK ", 0), 0u) << decoded;
        // The answer is OK, the peer's re-encoding of our message, then the summary; the hex has
        // no spaces, so the first space after position 3 separates the two even though the summary
        // itself contains spaces.
        const size_t space = decoded.find(' ', 3);
        EXPECT_EQ(decoded.substr(3, space - 3), Hex(ours)) << "the peer decoded and re-encoded our message differently";
        EXPECT_EQ(decoded.substr(space + 1), scenario.summary);
    }
    peer.writeLine("QUIT");
}
