// The multi-user client against the projector peer's multi-user side on
// loopback: the start-session request read back field by field, the
// counter-mode handshake end to end, the start-session reply with password
// blocks, the requests as the peer decodes them, user-to-user addressing and
// block delivery with blocks asked for again.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/CTool.h"
#include "Engine/common/Encrypt.h"
#include "Engine/common/ISessionDisplay.h"
#include "Engine/common/ProjectorFunctionFlags.h"
#include "Engine/common/SessionCryptoConstants.h"
#include "Engine/common/TickStamp.h"
#include "MultiUserSessionOwners.h"
#include "SessionTestSupport.h"
#include "ClientStatusPath.h"
#include "support/WaitUntil.h"

using namespace lumora::test;

namespace {

// The peer script that plays the projector's multi-user side; it is passed to every SessionPeer in
// this file.
constexpr char kPeerScript[] = "session_peer_trv10.py";

// A fixed 1920x1080 display at 32 bits per pixel with display ID 1, used where the display's
// values do not matter.
class FakeDisplay : public ISessionDisplay {
public:
    uint32_t GetDisplayID() override { return 1; }
    int GetWidth() override { return 1920; }
    int GetHeight() override { return 1080; }
    int GetBpp() override { return 32; }
};

// Exposes the connect thread's status and the atomic server-random flag, which the handshake test
// waits on.
class PeerClient : public CVaskProjectionClientTRV10 {
public:
    int ConnectThreadStatus() { return GetVaskConnect()->GetConnectStatus(); }
    bool IsServerRandomRequested() const { return m_bReqSendUpdateServerRandom.load(); }
};

// Lower-case hex, two digits per byte with the high nibble first; {0xC0, 0xDE} gives "c0de", the
// form the peer uses for element 27.
std::string Hex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Sixteen hex digits padded with zeros, so 0x42 gives "0000000000000042", the form of the peer's
// rc, tk and rs fields; the 17-character buffer leaves room for the NUL.
std::string Hex64(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The word after "key=" in a report line.
std::string Field(const std::string& line, const std::string& key)
{
    // Splits the line on whitespace and returns the rest of the first word that starts with
    // "key="; "block=00" with key "block" gives "00", and a missing key gives an empty string.
    std::istringstream words(line);
    std::string word;
    while (words >> word)
        if (word.rfind(key + "=", 0) == 0)
            return word.substr(key.size() + 1);
    return {};
}

std::string LastWord(const std::string& line)
{
    // When there is no space, rfind gives npos and npos + 1 wraps to 0, so the whole line is
    // returned.
    return line.substr(line.rfind(' ') + 1);
}

class MultiUserPeerSession : public ::testing::Test {
protected:
    // Starts a peer with one projector "PJ" (control connection, no UDP port, the given multi-user
    // settings), links the fakes together, gives this PC the user "me" with ID 4660, then connects
    // over TCP and waits until the peer has accepted.
    void Start(const std::string& multiuser = "{}", const std::string& extra = "")
    {
        computer = RunAddress(41);
        projectorAddress = RunAddress(42);
        std::string entry = "\"udp_port\": null, \"pcon\": true, \"multiuser\": " + multiuser;
        if (!extra.empty())
            entry += ", " + extra;
        peer = std::make_unique<SessionPeer>(std::vector<SessionPeer::Projector>{{"PJ", projectorAddress, entry}}, 90,
                                             kPeerScript);
        manager.controller = &controller;
        projector.manager = &manager;
        projector.record.m_cLocalIPAddr.SetAddr(computer.c_str());
        projector.record.m_cLocalSubnetMask.SetAddr("255.255.255.0");
        projector.record.m_cLocalGatewayAddr.SetAddr("192.0.2.1");
        projector.record.m_cProjectorIPAddr.SetAddr(projectorAddress.c_str());
        for (int i = 0; i < 6; ++i)
            projector.record.m_ucUniqueInfo[i] = static_cast<uint8_t>(0xA0 + i);
        VASK_USER_ID own;
        own.name = L"me";
        // 0x1234 is 4660, the user ID that appears as 5=4660 and 33=4660 in the peer's reports.
        own.uniqueID = 0x1234;
        manager.users.SetUserInfoMySelf(CUserInfo(own));
        client->Initialize();
        client->SetProjector(&projector, &manager);
        client->SetConnectFlag(true, false);
        // The client is put into ReqConnect before ConnectTCP starts the connect thread.
        PlaceConnectStatus(*client, VaskClientStatus::ReqConnect);
        ASSERT_EQ(client->ConnectTCP(projector.record.m_cLocalIPAddr, projector.record.m_cProjectorIPAddr,
                                     peer->Port("PJ")),
                  0);
        // WaitUntil's result is not checked here; a timeout shows up in the status assertion that
        // follows.
        WaitUntil([&] { return client->ConnectThreadStatus() != CVaskProjectionClientConnect::kStatusRunning; },
                  std::chrono::seconds(30));
        ASSERT_EQ(client->ConnectThreadStatus(), CVaskProjectionClientConnect::kStatusConnected);
        ASSERT_TRUE(peer->WaitFor("ACCEPT PJ"));
    }
    void TearDown() override
    {
        // The client goes first, so its threads end while the peer is still running.
        client.reset();
        peer.reset();
    }

    // Hands the client what arrives on its control socket until `done`
    // holds (real time, bounded).
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        // Each pass waits up to 20 ms for the socket and then receives once, adding the result to
        // `results` so tests can check the last receive; it returns false on timeout or when the
        // socket is closed.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            const int fd = client->GetVaskSocket();
            if (fd == -1)
                return false;
            if (WaitReadable(fd, std::chrono::milliseconds(20)))
                results.push_back(client->ReceiveVaskData());
        }
        return true;
    }
    void AddUsers(std::initializer_list<uint32_t> ids)
    {
        VASK_USER_ID_LIST all;
        for (uint32_t id : ids) {
            VASK_USER_ID user;
            user.name = L"user" + std::to_wstring(id);
            user.uniqueID = id;
            all.push_back(user);
        }
        ASSERT_EQ(manager.users.UpdateUserList(&all), 0);
    }
    // One request as the peer decoded it.
    std::string Request(uint32_t id)
    {
        // The trailing space keeps a wait for 27 from matching 271; a failed wait returns an empty
        // string.
        auto line = peer->WaitFor("REQ PJ " + std::to_string(id) + " ");
        return line ? *line : std::string();
    }

    // Declared first: goes after the client and every thread it ran.
    lumora::test::OwnedClock engineClock;
    std::string computer;
    std::string projectorAddress;
    std::unique_ptr<SessionPeer> peer;
    CallLog log;
    RecordingSessionController controller;
    // The manager and the projector write to one log, so their calls appear in a single order.
    MultiUserManager manager{log};
    MultiUserProjector projector{log};
    std::unique_ptr<PeerClient> client = std::make_unique<PeerClient>();
    // Results of the receives that Pump has made, in order.
    std::vector<int> results;
};

// ---------------------------------------------------------------- 257

struct StartCase {
    const char* name;
    int encryptType;
    int audioRate;
    int audioBits;
    int audioChannels;
    bool moderator;  // record's moderator flag, master, connect user mode 1
    bool dongle;
    std::wstring keyword;
    std::vector<std::string> fields; // words the peer must report
    // The last word of the peer's AUDIO line, and below it the KEYWORD line's last word as hex.
    const char* audioByte;
    const char* keywordHex;
};

class StartSessionPeer : public MultiUserPeerSession, public ::testing::WithParamInterface<StartCase> {};

// Sets audio, moderator, dongle and encryption for the row, sends the start-session request, and
// checks each expected word of the peer's CONNECT line.
TEST_P(StartSessionPeer, PeerReadsEveryFieldBack)
{
    const StartCase row = GetParam();
    Start();
    projector.audioRate = row.audioRate;
    projector.audioBits = row.audioBits;
    projector.audioChannels = row.audioChannels;
    if (row.moderator) {
        projector.record.m_nFunctionFlags = kProjectorFunctionModerator;
        manager.connectUserMode = 1;
    }
    if (row.dongle)
        manager.connectMode = kConnectKindUsbDongle;
    std::unique_ptr<CEncoder> encoder;
    // Counter mode needs an encoder on the projector; here one is made with the one-character
    // keyword "k".
    if (row.encryptType == 3) {
        encoder.reset(Encrypt::createAESZKCTREncoder(session_crypto::kCtrStartShareInformation,
                                                     reinterpret_cast<const unsigned char*>("k"), 1));
        ASSERT_TRUE(encoder);
        projector.encoder = encoder.get();
    }
    unsigned char key[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // Copies at most 16 characters into 17 zeroed slots, so the keyword is always terminated.
    wchar_t keyword[17] = {};
    std::wmemcpy(keyword, row.keyword.data(), std::min<size_t>(row.keyword.size(), 16));
    FakeDisplay display;
    ASSERT_EQ(client->ConnectProjector(&display, keyword, nullptr, true, row.encryptType, key), 0);
    ASSERT_EQ(client->SendVaskConnect(), 0);
    const auto connect = peer->WaitFor("CONNECT");
    ASSERT_TRUE(connect);
    ASSERT_EQ(connect->rfind("CONNECT PJ ", 0), 0u) << *connect;
    // Padding the line with spaces makes each field match whole words; a field ending in '/' only
    // has to begin a word, so "48=2/" matches a longer value.
    for (const auto& field : row.fields)
        EXPECT_NE((" " + *connect + " ").find(" " + field + (field.back() == '/' ? "" : " ")), std::string::npos)
            << field << " in " << *connect;
    EXPECT_EQ(Field(*connect, "from"), computer);
    EXPECT_EQ(LastWord(*peer->WaitFor("AUDIO PJ")), row.audioByte);
    EXPECT_EQ(LastWord(*peer->WaitFor("KEYWORD PJ")), row.keywordHex);
    // Element 37 appears only for a moderator, and element 42 only for encryption type 3.
    EXPECT_EQ(connect->find(" 37=") != std::string::npos, row.moderator);
    EXPECT_EQ(connect->find(" 42=") != std::string::npos, row.encryptType == 3);
}

// Types 0 and 2 report the all-zero key even though 1122334455667788 is passed; types 1 and 3
// carry it.
const std::string kZeroKey = "value8=0000000000000000";
const std::string kKey = "value8=1122334455667788";

// From the rows, types 0, 1, 2 and 3 are reported as enc=0, 2, 1 and 3; in ThreeByteKeyword, five
// three-byte characters fill 15 bytes, the sixth does not fit whole, and the field ends with one
// zero byte.
INSTANTIATE_TEST_SUITE_P(
    Sessions, StartSessionPeer,
    ::testing::Values(
        StartCase{"Plain", 0, 44100, 16, 2, false, false, L"abc", {"enc=0", kZeroKey, "mode=2", "keepalive=15s",
                  "audio=on", "mask=255.255.255.0", "router=192.0.2.1", "48=2/"}, "1b", "61626300000000000000000000000000"},
        StartCase{"Aes", 1, 32000, 8, 1, false, false, L"abc", {"enc=2", kKey}, "14", "61626300000000000000000000000000"},
        StartCase{"Type2", 2, 8000, 16, 1, false, false, L"abc", {"enc=1", kZeroKey}, "0e", "61626300000000000000000000000000"},
        StartCase{"CounterMode", 3, 44100, 16, 2, false, false, L"abc", {"enc=3", kKey}, "1b", "61626300000000000000000000000000"},
        StartCase{"Moderator", 0, 44100, 16, 2, true, false, L"abc", {"13=2"}, "1b", "61626300000000000000000000000000"},
        StartCase{"Dongle", 0, 44100, 16, 2, false, true, L"abc", {"45=1", "48=4/"}, "1b", "61626300000000000000000000000000"},
        // Sixteen characters of two UTF-8 bytes: eight fit the field.
        StartCase{"NonAsciiKeyword", 0, 44100, 16, 2, false, false,
                  L"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
                  {"enc=0"}, "1b", "c3a9c3a9c3a9c3a9c3a9c3a9c3a9c3a9"},
        StartCase{"ThreeByteKeyword", 0, 44100, 16, 2, false, false, L"\u3042\u3044\u3046\u3048\u304a\u304b",
                  {"enc=0"}, "1b", "e38182e38184e38186e38188e3818a00"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(MultiUserPeerSession, MirrorAndCounterModeWithoutKeySendNothing)
{
    // With master false, ConnectProjector only moves the client to WaitMaster.
    Start();
    projector.master = false;
    FakeDisplay display;
    ASSERT_EQ(client->ConnectProjector(&display, nullptr, nullptr, false, 0, nullptr), 0);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::WaitMaster);
    projector.master = true;
    unsigned char key[8] = {};
    ASSERT_EQ(client->ConnectProjector(&display, nullptr, nullptr, false, 3, key), 0);
    // Type 3 with an all-zero key and no encoder on the projector makes SendVaskConnect return -3,
    // and a connect-result notice with -401 is sent instead.
    EXPECT_EQ(client->SendVaskConnect(), -3);
    bool found = false;
    for (const auto& notice : projector.Notices())
        if (notice.bytes.size() == sizeof(CONNECT_RETINFO))
            found = found || notice.ConnectRecord().nRetCode == -401;
    EXPECT_TRUE(found);
    // Gathers the peer's lines for 300 ms; none may start with MSG, so nothing went out.
    for (const auto& line : peer->Drain(std::chrono::milliseconds(300)))
        EXPECT_EQ(line.rfind("MSG", 0), std::string::npos) << line;
}

// ---------------------------------------------------------------- counter mode end to end

TEST_F(MultiUserPeerSession, CounterModeHandshakeOpensChannelsWithTheNegotiatedKeystream)
{
    Start("{\"keyword\": \"Room-7\", \"auto_random\": true}");
    // The encoder uses the peer's keyword, Room-7, so the peer accepts the signature over it.
    std::unique_ptr<CEncoder> encoder(Encrypt::createAESZKCTREncoder(
        session_crypto::kCtrStartShareInformation, reinterpret_cast<const unsigned char*>("Room-7"), 6));
    ASSERT_TRUE(encoder);
    projector.encoder = encoder.get();
    projector.encryptType = 3;
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    wchar_t keyword[17] = L"Room-7";
    FakeDisplay display;
    ASSERT_EQ(client->ConnectProjector(&display, keyword, nullptr, false, 3, key), 0);
    ASSERT_EQ(client->SendVaskConnect(), 0);

    // The peer accepted the key and the signature over the keyword and sent 287.
    const auto exchange = peer->WaitFor("EXCHANGE PJ");
    ASSERT_TRUE(exchange);
    ASSERT_NE(exchange->find(" ok "), std::string::npos) << *exchange;
    // The client asks for the server random once the peer's reply has been handled, so pumping
    // until that flag is set lets RC and TK be compared.
    ASSERT_TRUE(Pump([&] { return client->IsServerRandomRequested(); }));
    EXPECT_EQ(Hex64(client->GetRC()), Field(*exchange, "rc"));
    EXPECT_EQ(Hex64(client->GetTK()), Field(*exchange, "tk"));

    // 288, as the server sends it: RS XOR TK; the peer recovers RS.
    ASSERT_EQ(client->SendUpdateServerRandomCommand(client->GetRS() ^ client->GetTK()), 0);
    // The peer XORs the value with TK again and gets RS back; "ok" and rs= confirm this.
    const auto random = peer->WaitFor("RANDOM PJ");
    ASSERT_TRUE(random);
    EXPECT_EQ(LastWord(*random), "ok");
    EXPECT_EQ(Field(*random, "rs"), Hex64(client->GetRS()));

    // The session started (the peer's 258 stands for it here): picture
    // channels are only taken in a started session.
    PlaceConnectStatus(*client, VaskClientStatus::Connected);

    // 272 whose data key does not decrypt: 0, nothing opens.
    log.Clear();
    results.clear();
    // The undecryptable data key still reaches UpdateDEK with a 256-byte block, but the receive
    // returns 0, no picture socket opens and the status stays Connected.
    peer->Send("dek PJ bad");
    ASSERT_TRUE(Pump([&] { return log.Has("UpdateDEK 256"); }));
    EXPECT_EQ(results.back(), 0);
    EXPECT_EQ(client->GetPconPictureSocket(), -1);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Connected);

    // 272 with the data key: the channels open.
    log.Clear();
    peer->Send("dek PJ good");
    // A data key that decrypts opens the picture channel and moves the status to Sending.
    ASSERT_TRUE(Pump([&] { return client->GetPconPictureSocket() != -1; }));
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Sending);

    // Picture bytes under the negotiated keystream reach the peer readable.
    std::unique_ptr<CEncoder> channel(Encrypt::createAESZKCTREncoder(session_crypto::kCtrStartPicture, nullptr, 0));
    ASSERT_TRUE(channel);
    channel->setRC(client->GetRC());
    channel->setRS(client->GetRS());
    // The DEK comes from the encoder handed to the projector, which received the data key.
    channel->setDEK(encoder->getDEK(), static_cast<int>(encoder->getDEKLength()));
    std::vector<uint8_t> plain(100);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> data = plain;
    ASSERT_EQ(channel->encrypt(data.data(), static_cast<int>(data.size())), 100);
    // Checks that the encryption changed the bytes, so a match at the peer shows real decryption.
    EXPECT_NE(data, plain);
    ASSERT_EQ(client->SendPconPictureData(data.data(), static_cast<int>(data.size())), 0);
    // The peer decrypts what its picture channel holds so far.
    std::string decrypted;
    bool answered = true;
    WaitUntil(
        [&] {
            // Asks the peer again every 20 ms, up to 30 s, until its decryption of picture channel
            // 0 from the picture counter start matches, or until it stops answering.
            peer->Send("decrypt PJ 0 " + Hex64(session_crypto::kCtrStartPicture));
            const auto line = peer->WaitFor("PLAIN PJ 0");
            answered = line.has_value();
            decrypted = line ? LastWord(*line) : std::string();
            return !answered || decrypted == Hex(plain.data(), plain.size());
        },
        std::chrono::seconds(30), [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    ASSERT_TRUE(answered);
    EXPECT_EQ(decrypted, Hex(plain.data(), plain.size()));
    client->StopPCon();
}

// ---------------------------------------------------------------- 258 from the peer

TEST_F(MultiUserPeerSession, StartedSessionFromThePeerWithPasswordBlocks)
{
    Start();
    // The client is put into Connecting so that 258 from the peer is taken as the start of the
    // session.
    PlaceConnectStatus(*client, VaskClientStatus::Connecting);
    // Keep-alive kind 1, identified channels; the user; a moderator password
    // and a PIN written with the peer's nibble codec.
    peer->Send("send PJ {\"id\":258,\"block\":\"0108\",\"ext\":[[5,{\"name\":\"me\",\"uid\":4660,\"color\":1,"
               "\"s1\":false,\"s2\":false}],[40,{\"kind\":0,\"digits\":\"2468\"}],[41,{\"kind\":0,\"digits\":\"975\"}]]}");
    ASSERT_TRUE(Pump([&] { return client->GetConnectStatus() == VaskClientStatus::Connected; }));
    EXPECT_EQ(projector.CountNotices(e_ConnectSuccess), 1);
    // Each digit becomes one byte: "2468" gives 2,4,6,8 and "975" gives 9,7,5.
    EXPECT_EQ(projector.moderatorPassword, (std::vector<unsigned char>{2, 4, 6, 8}));
    EXPECT_EQ(projector.pin, (std::vector<unsigned char>{9, 7, 5}));
    EXPECT_TRUE(client->IsPconIdentifier());
    client->StopKeepAlive();
}

// Broken password blocks leave both stores empty, yet the session still connects with one success
// notice.
TEST_F(MultiUserPeerSession, BrokenPasswordBlockIsOnlyLogged)
{
    Start();
    PlaceConnectStatus(*client, VaskClientStatus::Connecting);
    peer->Send("send PJ {\"id\":258,\"block\":\"0100\",\"ext\":[[5,{\"name\":\"me\",\"uid\":4660,\"color\":1,"
               "\"s1\":false,\"s2\":false}],[40,{\"broken\":true}],[41,{\"broken\":true}]]}");
    ASSERT_TRUE(Pump([&] { return client->GetConnectStatus() == VaskClientStatus::Connected; }));
    EXPECT_TRUE(projector.moderatorPassword.empty());
    EXPECT_TRUE(projector.pin.empty());
    EXPECT_EQ(projector.CountNotices(e_ConnectSuccess), 1);
    client->StopKeepAlive();
}

// ---------------------------------------------------------------- requests as the peer reads them

TEST_F(MultiUserPeerSession, RequestsReadBackByThePeer)
{
    Start();
    VASK_USER_ID own;
    own.name = L"me";
    own.uniqueID = 0x1234;
    VASK_USER_ID_LIST active{own};
    VASK_USER_ID_LIST reserve;
    // An active list with only this PC, under the value 7 that appears in the 267 block.
    ASSERT_EQ(manager.users.UpdateActiveList(7, &own, &active, &reserve), 0);
    // This PC on the first screen, the others empty.
    _TRVENGINE_MULTILAYOUT layout{};
    layout.nSize = kTRVEngineMultiLayoutSize;
    layout.nScreenTableSize = kTRVEngineScreenTableSize;
    layout.nScreenCount = 4;
    layout.screens[0] = {1, 0x1234, 1, {}};
    for (uint32_t i = 1; i < 4; ++i)
        layout.screens[i] = {0, i + 1, 0, {}};
    ASSERT_EQ(manager.users.SetNextMultiLayout(&layout), 0);
    ASSERT_EQ(manager.users.SetSendMultiLayout(), 0);

    // 264 has a block of 44 zero bytes, and elements 5 and 7 both carry 4660.
    ASSERT_EQ(client->UpdateActiveList(), 0);
    std::string line = Request(264);
    EXPECT_EQ(Field(line, "sender"), computer);
    EXPECT_EQ(Field(line, "block"), std::string(88, '0'));
    EXPECT_NE(line.find(" 5=4660 7=4660"), std::string::npos) << line;

    ASSERT_EQ(client->UpdateMirrorActiveList(), 0);
    line = Request(267);
    // The first byte of the 267 block is the 7 given to UpdateActiveList.
    EXPECT_EQ(Field(line, "block"), "07" + std::string(86, '0'));
    EXPECT_NE(line.find(" 5=4660 7=4660"), std::string::npos) << line;

    struct Row {
        uint32_t id;
        std::function<int()> send;
    } rows[] = {
        {271, [&] { return client->GetUserList(); }},
        {274, [&] { return client->RequestModeration(); }},
        {277, [&] { return client->ReleaseModeration(); }},
        {260, [&] { return client->DropSessionProjector(); }},
        {262, [&] { return client->TerminateSessionProjector(); }},
    };
    // Each of these requests goes out with length 0, no block, and this PC as the sender.
    for (auto& row : rows) {
        ASSERT_EQ(row.send(), 0);
        line = Request(row.id);
        EXPECT_EQ(Field(line, "len"), "0") << line;
        EXPECT_EQ(Field(line, "sender"), computer);
        EXPECT_EQ(Field(line, "block"), "-");
    }

    ASSERT_EQ(client->SendGetDeliveryDataCommand(5, 9), 0);
    line = Request(285);
    // 5 and 9 are little-endian 32-bit words with 8 zero bytes between them and 28 after, 44 bytes
    // in all.
    EXPECT_EQ(Field(line, "block"), "05000000" + std::string(16, '0') + "09000000" + std::string(56, '0'));
    ASSERT_EQ(client->SendControlDeliveryCommand(3, 1, 2, 0x0304, 0x0506, 1), 0);
    line = Request(284);
    // 3 as a 32-bit word, 1 and 2 as single bytes, two zero bytes, 0x0304 and 0x0506
    // little-endian, 1 as a byte, then 31 zero bytes: 44 bytes.
    EXPECT_EQ(Field(line, "block"), "03000000" "0102" "0000" "0403" "0605" "01" + std::string(62, '0'));
}

// ---------------------------------------------------------------- user-to-user addressing

struct TargetCase {
    const char* name;
    int selection;
    uint32_t target; // 0: none
    int result;
    const char* addressees; // as the peer reports the invoice's to-list; null: nothing sent
};

class UserToUserTargets : public MultiUserPeerSession, public ::testing::WithParamInterface<TargetCase> {};

// Users 33 to 36 get the marks described below; U2UCommandFreeFormat then addresses them by target
// or selection, and the peer reports the 278 invoice's to-list.
TEST_P(UserToUserTargets, AddresseesThePeerReceives)
{
    const TargetCase row = GetParam();
    Start();
    // This PC (4660), 33 with the thumbnail mark, 34 with the screen-lock
    // mark, 35 disconnected with both marks, 36 with none.
    AddUsers({33, 34, 35, 36});
    manager.users.GetUserInfoByUniqeID(33)->bThumbnailRequested = 1;
    manager.users.GetUserInfoByUniqeID(34)->bScreenLockRequest = 1;
    CUserInfo* gone = manager.users.GetUserInfoByUniqeID(35);
    gone->Disconnect = true;
    gone->bThumbnailRequested = 1;
    gone->bScreenLockRequest = 1;
    // 0x1234 picks this PC, another nonzero value picks that user, and 0 passes no target.
    CUserInfo* target = row.target == 0x1234 ? manager.users.GetUserInfoMySelf()
                        : row.target ? manager.users.GetUserInfoByUniqeID(row.target)
                                     : nullptr;
    e_command_u2u_free_data data;
    data.subCode = 3;
    unsigned char payload[2] = {0xC0, 0xDE};
    EXPECT_EQ(client->U2UCommandFreeFormat(0, &data, target, payload, 2,
                                           static_cast<_e_U2U_COMMAND_TARGET>(row.selection)),
              row.result);
    // A marker request follows, so that "nothing sent" is seen in order.
    ASSERT_EQ(client->GetUserList(), 0);
    const auto line = peer->WaitFor("REQ PJ ");
    ASSERT_TRUE(line);
    if (!row.addressees) {
        EXPECT_EQ(line->rfind("REQ PJ 271 ", 0), 0u) << *line;
        return;
    }
    ASSERT_EQ(line->rfind("REQ PJ 278 ", 0), 0u) << *line;
    // Element 33 holds the sender 4660, then '>' and the addressees; the trailing space makes the
    // list match whole.
    EXPECT_NE(line->find(" 33=4660>" + std::string(row.addressees) + " "), std::string::npos) << *line;
    // Element 27 carries the two payload bytes as hex.
    EXPECT_NE(line->find(" 27=c0de"), std::string::npos) << *line;
    EXPECT_EQ(Field(*line, "sender"), computer);
}

// Selection 0 reaches only a connected other user; 1 and 2 reach the user with that mark; 3 and
// any other value reach 33, 34 and 36, leaving out disconnected 35 and this PC; no target with
// selection 0 returns -2.
INSTANTIATE_TEST_SUITE_P(
    Selections, UserToUserTargets,
    ::testing::Values(TargetCase{"OneUser", 0, 36, 0, "36"}, TargetCase{"OneDisconnectedUser", 0, 35, 0, nullptr},
                      TargetCase{"ThisPc", 0, 0x1234, 0, nullptr}, TargetCase{"NoTarget", 0, 0, -2, nullptr},
                      TargetCase{"ThumbnailMark", 1, 0, 0, "33"}, TargetCase{"ScreenLockMark", 2, 0, 0, "34"},
                      TargetCase{"Everyone", 3, 0, 0, "33,34,36"}, TargetCase{"OtherValue", 9, 0, 0, "33,34,36"}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST_F(MultiUserPeerSession, SelectionWithoutMarkedUserSendsNothing)
{
    Start();
    AddUsers({33});
    e_command_u2u_free_data data;
    data.subCode = 1;
    // Only user 33 exists and it has no thumbnail mark, so the call returns 0 and the next request
    // seen is the 271 marker.
    EXPECT_EQ(client->U2UCommandFreeFormat(0, &data, nullptr, nullptr, 0, e_U2U_COMMAND_TARGET_THUMBNAIL_REQUEST), 0);
    ASSERT_EQ(client->GetUserList(), 0);
    const auto line = peer->WaitFor("REQ PJ ");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("REQ PJ 271 ", 0), 0u) << *line;
}

TEST_F(MultiUserPeerSession, ProjectorCommandsGoOutWithNoInvoiceWhenThisPcIsAlone)
{
    Start();
    ASSERT_EQ(client->U2UCommandKeyEmuration(1), 0);
    std::string line = Request(278);
    // Key emulation puts the key 1 in the third word of the block; with no other users the last
    // word is "-", meaning no elements.
    EXPECT_EQ(Field(line, "block"), "10000000" "06000000" "01000000" + std::string(64, '0'));
    EXPECT_EQ(LastWord(line), "-") << "no elements";
    ASSERT_EQ(client->U2UCommandNetWorkStandbyOn(), 0);
    line = Request(278);
    EXPECT_EQ(Field(line, "block"), "10000000" "07000000" + std::string(72, '0'));
    EXPECT_EQ(LastWord(line), "-");
}

// ---------------------------------------------------------------- block delivery

TEST_F(MultiUserPeerSession, DeliveryBlocksAskedForAgainArriveAndControlReachesTheManager)
{
    Start("{\"auto_resend\": true}");
    // The auto_resend peer delivers item 77 in six blocks and withholds blocks 2 and 4 until asked
    // for them.
    peer->Send("deliver PJ 77 6 32 2,4");
    auto blocks = [&] { return log.Count("AnalysisDeliveryData 77 192 6 "); };
    ASSERT_TRUE(Pump([&] { return blocks() == 4; }));
    // The manager asks for the blocks it misses.
    std::vector<bool> seen(6, false);
    for (const auto& call : log.Calls())
        if (call.rfind("AnalysisDeliveryData 77 192 6 ", 0) == 0)
            seen[std::stoul(call.substr(std::string("AnalysisDeliveryData 77 192 6 ").size()))] = true;
    EXPECT_EQ(seen, (std::vector<bool>{true, true, false, true, false, true}));
    for (unsigned int number = 0; number < 6; ++number) {
        if (!seen[number]) {
            // Each missing block is asked for with 285, and the peer resends it.
            ASSERT_EQ(client->SendGetDeliveryDataCommand(77, number), 0);
        }
    }
    ASSERT_TRUE(Pump([&] { return blocks() == 6; }));
    EXPECT_TRUE(log.Has("AnalysisDeliveryData 77 192 6 2 0 0 octets"));
    EXPECT_TRUE(log.Has("AnalysisDeliveryData 77 192 6 4 0 0 octets"));
    EXPECT_TRUE(peer->WaitFor("RESENT PJ 77 2"));
    EXPECT_TRUE(peer->WaitFor("RESENT PJ 77 4"));

    // 284 from the peer, every field in place.
    peer->Send("send PJ {\"id\":284,\"block\":\"0d0c0b0a11220000443366559a\"}");
    ASSERT_TRUE(Pump([&] { return log.Count("AnalysisControlDelivery") == 1; }));
    EXPECT_TRUE(log.Has("AnalysisControlDelivery 168496141 17 34 0 13124 21862 154"));
}

} // namespace

// ---------------------------------------------------------------- 270 with its lists

namespace {

struct UserListCase {
    const char* name;
    int handlerResult;
    int result;
    int notices; // connect-failure notices (-406, 97/14)
};

class UserListFromPeer : public MultiUserPeerSession, public ::testing::WithParamInterface<UserListCase> {};

// The manager's AnalysisUserList result is set from the row; 270 carries three users in list 6,
// one in list 7 and one in list 8, and the result decides the receive's return, the notices and
// the error pair.
TEST_P(UserListFromPeer, ListsReachTheManagerAndItsRefusalIsReportedByKind)
{
    const UserListCase row = GetParam();
    Start();
    manager.results["AnalysisUserList"] = row.handlerResult;
    peer->Send("send PJ {\"id\":270,\"block\":\"09000000\",\"ext\":["
               "[6,[{\"name\":\"me\",\"uid\":4660,\"color\":1,\"s1\":false,\"s2\":false},"
               "{\"name\":\"a\",\"uid\":33,\"color\":2,\"s1\":true,\"s2\":false},"
               "{\"name\":\"b\",\"uid\":34,\"color\":3,\"s1\":false,\"s2\":true}]],"
               "[7,[{\"name\":\"me\",\"uid\":4660,\"color\":1,\"s1\":false,\"s2\":false}]],"
               "[8,[{\"name\":\"a\",\"uid\":33,\"color\":2,\"s1\":true,\"s2\":false}]]]}");
    ASSERT_TRUE(Pump([&] { return log.Count("AnalysisUserList") == 1; }));
    EXPECT_TRUE(log.Has("SetCurrentStatusOfMyself 1"));
    EXPECT_TRUE(log.Has("AnalysisUserList 9 1 1 3 0"));
    ASSERT_FALSE(results.empty());
    // The receive returns the same value the handler returned.
    EXPECT_EQ(results.back(), row.result);
    int failures = 0;
    for (const auto& notice : projector.Notices()) {
        if (notice.bytes.size() != sizeof(CONNECT_RETINFO))
            continue;
        // Every connect-result notice must carry -406 with 97/14.
        const CONNECT_RETINFO info = notice.ConnectRecord();
        EXPECT_EQ(info.nRetCode, -406);
        EXPECT_EQ(info.nRetCategory, 97);
        EXPECT_EQ(info.nRetCause, 14);
        ++failures;
    }
    EXPECT_EQ(failures, row.notices);
    // The pair for the server only when the step failed.
    EXPECT_EQ(client->GetVaskDataErrorCategory(), row.result ? 97 : 0);
    EXPECT_EQ(client->GetVaskDataErrorCause(), row.result ? 14 : 0);
}

// 0 passes without a notice; -417 is returned with no notice; -5 is returned with one notice; both
// failures also set 97/14 for the server.
INSTANTIATE_TEST_SUITE_P(Results, UserListFromPeer,
                         ::testing::Values(UserListCase{"Accepted", 0, 0, 0}, UserListCase{"NotReported", -417, -417, 0},
                                           UserListCase{"Refused", -5, -5, 1}),
                         [](const ::testing::TestParamInfo<UserListCase>& info) { return std::string(info.param.name); });

} // namespace

// ---------------------------------------------------------------- depths and pen devices

namespace {

// A 1280x800 display whose bits per pixel are set by the test.
class DepthDisplay : public ISessionDisplay {
public:
    explicit DepthDisplay(int depth) : m_depth(depth) {}
    uint32_t GetDisplayID() override { return 1; }
    int GetWidth() override { return 1280; }
    int GetHeight() override { return 800; }
    int GetBpp() override { return m_depth; }

private:
    int m_depth;
};

struct DeviceCase {
    const char* name;
    int depth; // 0: no capability blocks
    bool multiTouch;
    unsigned char formats[3]; // per device: bit 0 supported, 1 pen, 2 mouse, 3 touch
    const char* pixel;
    const char* devices; // the device list of element 19 as the peer reports it
};

class PenDevicesAndDepths : public MultiUserPeerSession, public ::testing::WithParamInterface<DeviceCase> {};

// A capability with a forward-coordinates item gets per-device formats; the peer's pixel field and
// the device list after "fmt:" in element 19 are then checked.
TEST_P(PenDevicesAndDepths, PixelFormatAndDeviceListAsRead)
{
    const DeviceCase row = GetParam();
    Start();
    Capability capability(5, 0, "TEST");
    auto* fcn = capability.getItem<CapForwardCoordinatesviaNetwork>();
    ASSERT_TRUE(fcn);
    for (unsigned char i = 0; i < 3; ++i)
        fcn->setDeviceSupportFormat(i, row.formats[i]);
    projector.capability = &capability;
    projector.allowFcn = true;
    projector.multiTouch = row.multiTouch ? 1 : 0;
    CapabilityList capabilities;
    capabilities.add(&capability);
    DepthDisplay display(row.depth);
    // The depth comes from the capability blocks; without any, no pixel
    // format is described.
    CapabilityList* list = row.depth ? &capabilities : nullptr;
    ASSERT_EQ(client->ConnectProjector(&display, nullptr, list, false, 0, nullptr), 0);
    ASSERT_EQ(client->SendVaskConnect(), 0);
    const auto connect = peer->WaitFor("CONNECT");
    ASSERT_TRUE(connect);
    ASSERT_EQ(connect->rfind("CONNECT PJ ", 0), 0u) << *connect;
    EXPECT_EQ(Field(*connect, "pixel"), row.pixel) << *connect;
    const std::string fcnField = Field(*connect, "19");
    EXPECT_EQ(fcnField.substr(fcnField.find("fmt:") + 4), row.devices) << *connect;
}

// 24 bits is reported as 32, 16 as 16, and no capability blocks as "none"; 0x09 is touch, 0x03 pen
// and 0x05 mouse by the bit legend, and with multi-touch off only the mouse (device 2) is listed.
INSTANTIATE_TEST_SUITE_P(
    Devices, PenDevicesAndDepths,
    ::testing::Values(
        // Three touch devices with multi-touch on: one entry.
        DeviceCase{"ThreeTouchOneEntry", 32, true, {0x09, 0x09, 0x09}, "32", "1/3"},
        // Pens: at most two; a mouse too.
        DeviceCase{"ThreePensTwoEntries", 24, true, {0x03, 0x03, 0x03}, "32", "1/1+2/1"},
        DeviceCase{"TouchPenMouse", 16, true, {0x09, 0x03, 0x05}, "16", "1/3+2/1+3/2"},
        // Multi-touch off: mouse devices only.
        DeviceCase{"MouseOnlyWithoutMultiTouch", 0, false, {0x09, 0x05, 0x03}, "none", "2/2"}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

} // namespace

// ---------------------------------------------------------------- 258 delivery parameters

namespace {

struct DeliveryCase {
    const char* name;
    int kind; // -1: no encryption parameters
    int result;
    const char* encryptInfo; // the projector call, or null
};

class StartedSessionDelivery : public MultiUserPeerSession, public ::testing::WithParamInterface<DeliveryCase> {};

// 258 carries element 38 as [1,0] plus an optional {type,key}, and the encryption kind decides the
// SetEncryptInfo call or a refusal.
TEST_P(StartedSessionDelivery, EncryptionKindOfTheDeliveryParameter)
{
    const DeliveryCase row = GetParam();
    Start();
    PlaceConnectStatus(*client, VaskClientStatus::Connecting);
    std::string delivery = "[38,[1,0";
    if (row.kind >= 0)
        delivery += ",{\"type\":" + std::to_string(row.kind) + ",\"key\":\"0908070605040302\"}";
    delivery += "]]";
    peer->Send("send PJ {\"id\":258,\"block\":\"0100\",\"ext\":[[5,{\"name\":\"me\",\"uid\":4660,\"color\":1,"
               "\"s1\":false,\"s2\":false}],[30,null]," + delivery + "]}");
    ASSERT_TRUE(Pump([&] { return !results.empty(); }));
    EXPECT_EQ(results.back(), row.result);
    // A refused parameter leaves the client in Connecting with no success notice.
    if (row.result != 0) {
        EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Connecting);
        EXPECT_EQ(projector.CountNotices(e_ConnectSuccess), 0);
        return;
    }
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::Connected);
    EXPECT_TRUE(manager.imageDelivery);
    EXPECT_FALSE(manager.thumbnail);
    EXPECT_TRUE(log.Has(row.encryptInfo)) << row.encryptInfo;
    EXPECT_TRUE(log.Has("AnalysisUserList 0 null null null 1")) << "the first user";
}

// No parameters or kind 0 give 0 with no key, kind 1 gives 2, kinds 2 and 3 give 1, and the
// unknown kind 5 makes the receive return -2.
INSTANTIATE_TEST_SUITE_P(Kinds, StartedSessionDelivery,
                         ::testing::Values(DeliveryCase{"NoParameters", -1, 0, "SetEncryptInfo 0 nokey 1"},
                                           DeliveryCase{"Plain", 0, 0, "SetEncryptInfo 0 nokey 1"},
                                           DeliveryCase{"Kind1", 1, 0, "SetEncryptInfo 2 key 1 9"},
                                           DeliveryCase{"Kind2", 2, 0, "SetEncryptInfo 1 key 1 9"},
                                           DeliveryCase{"Kind3", 3, 0, "SetEncryptInfo 1 key 1 9"},
                                           DeliveryCase{"Unknown", 5, -2, nullptr}),
                         [](const ::testing::TestParamInfo<DeliveryCase>& info) { return std::string(info.param.name); });

} // namespace

// ---------------------------------------------------------------- terminate and its reply

TEST_F(MultiUserPeerSession, TerminateReplyDoesNotEndTheTimeOutWatch)
{
    Start();
    // Sleeps move the time at once.
    auto& clock = engineClock.Install<lumora::platform::ManualClock>();
    // Sends 262 and records it as the disconnect command along with its send time.
    ASSERT_EQ(client->DisconnectProjector(true, false), 0);
    EXPECT_FALSE(Request(262).empty());
    EXPECT_EQ(client->GetDisconnectCommand(), 262);
    // The projector answers in time; the watch goes on regardless.
    peer->Send("send PJ {\"id\":263,\"block\":\"0100000001000000\"}");
    ASSERT_TRUE(Pump([&] { return log.Count("AnalysisRecvDisconnectCmd 263") == 1; }));
    // The 263 reply was handled, yet the command is still 262, so the timeout watch goes on.
    EXPECT_EQ(client->GetDisconnectCommand(), 262);
    const uint64_t sent = client->GetDisconnectSendTime();
    ASSERT_NE(sent, 0u);
    // Moves the clock to 5001 ticks after the send, times 1000 for the clock's units.
    clock.Advance((5001 - TicksSince(sent, CToolMac::GetTickCount())) * 1000);
    // The timeout fires, handles 263 a second time, and clears the command to 0.
    EXPECT_TRUE(client->CheckDisconnectTimeout());
    EXPECT_EQ(log.Count("AnalysisRecvDisconnectCmd 263"), 2);
    EXPECT_EQ(client->GetDisconnectCommand(), 0);
}
