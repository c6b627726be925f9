// The older generation's session client: the connect request as it leaves
// on the wire, the try count, the notices by category and cause, and the
// receive analysis of its own messages.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ConnectSequenceTestSupport.h"
#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/Capability/Capability.h"
#include "SessionTestSupport.h"
#include "support/LoopbackBlock.h"
#include "ClientStatusPath.h"

using namespace lumora::test;

namespace {

// Client whose picture-control opening is replaced by a counter. Each call bumps opened and
// returns openResult, which stays 0 unless a test sets it. The analysis test reads opened
// afterwards to see how many messages reached that step.
class OlderClient : public CVaskProjectionClientTRV {
public:
    int OpenPictureControl(bool) override
    {
        ++opened;
        return openResult;
    }
    int opened = 0;
    int openResult = 0;
};

// A datagram socket on the projector's address and command port.
struct DatagramCatcher {
    // Binds a UDP socket to port 3620 on the given address so the test can read what the client
    // sends. SO_REUSEADDR lets later catchers in the same run rebind the port. bound records
    // whether bind succeeded, and tests assert it before calling Next.
    explicit DatagramCatcher(const std::string& address)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(3620);
        inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    }
    ~DatagramCatcher() { ::close(fd); }
    // Waits up to five seconds for one datagram. On timeout, a recv error or a zero-length read it
    // returns an empty vector. Otherwise it returns the bytes trimmed to the received count, at
    // most 2048. Callers check the size with ASSERT_GE, so an empty result fails the test instead
    // of being read past its end.
    std::vector<uint8_t> Next()
    {
        std::vector<uint8_t> bytes(2048);
        if (!WaitReadable(fd, std::chrono::seconds(5)))
            return {};
        const ssize_t count = ::recv(fd, bytes.data(), bytes.size(), 0);
        bytes.resize(count > 0 ? static_cast<size_t>(count) : 0);
        return bytes;
    }
    int fd = -1;
    bool bound = false;
};

// The fixture wires controller, manager and projector together and gives the projector id 7. It
// sets the addresses, mask, gateway, unique bytes and pause/resume capability that the tests later
// compare on the wire and in notices. Then it initializes the client, binds it to the projector
// and manager, and sets its connect flag.
class OlderClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager.controller = &controller;
        projector.manager = &manager;
        projector.projectorId = 7;
        projector.record.m_cLocalIPAddr.SetAddr(LoopbackAddress(1).c_str());
        projector.record.m_cLocalSubnetMask.SetAddr("255.255.255.0");
        projector.record.m_cLocalGatewayAddr.SetAddr("192.0.2.1");
        projector.record.m_cProjectorIPAddr.SetAddr(LoopbackAddress(8).c_str());
        // Unique bytes 0xA0 to 0xA5 are expected as the first six bytes of the connect record.
        for (int i = 0; i < 6; ++i)
            projector.record.m_ucUniqueInfo[i] = static_cast<uint8_t>(0xA0 + i);
        capability.setSupportPauseAndResume(true);
        projector.capability = &capability;
        client.Initialize();
        client.SetProjector(&projector, &manager);
        client.SetConnectFlag(true, false);
    }
    // Builds one message with the given id and serializes it. Before serializing, it writes word4
    // into bytes 4..7 and word8 into bytes 8..11 of the command buffer, low byte first. For
    // example, word4 = 1 gives 01 00 00 00. With block false only the header is produced, which
    // lets tests check how the client handles a missing block.
    std::vector<uint8_t> Message(uint32_t id, uint32_t word4, uint32_t word8, bool block = true)
    {
        CIPAddress address(LoopbackAddress(8).c_str(), 0);
        CEasyCommand command(id, address);
        command.AddCommand(nullptr);
        command.SetHeaderOnly(!block);
        auto* bytes = reinterpret_cast<uint8_t*>(command.GetVaskCommand());
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<uint8_t>(word4 >> (8 * i));
            bytes[8 + i] = static_cast<uint8_t>(word8 >> (8 * i));
        }
        int size = 0;
        // The first call, with a null buffer, only reports the size. The second call fills a
        // buffer of exactly that size.
        command.GetCreateCmdData(nullptr, &size);
        std::vector<uint8_t> out(static_cast<size_t>(size));
        command.GetCreateCmdData(out.data(), &size);
        return out;
    }
    int Analyze(std::vector<uint8_t> bytes)
    {
        return client.AnalyzeVaskData(bytes.data(), static_cast<int>(bytes.size()), false);
    }
    std::vector<RecordedNotice> Notices() { return projector.Notices(); }

    // Members are built in declaration order, so log exists before manager and projector take it
    // by reference, and controller exists before SetUp hands its address to manager.
    CallLog log;
    RecordingSessionController controller;
    ConnectManager manager{log, true};
    ConnectProjectorDouble projector{log};
    Capability capability;
    OlderClient client;
};

} // namespace

// One row of the connect-request table. The first fields are client and projector inputs. The last
// four are the expected wire values: the id at header bytes 12..13, the encryption byte at
// block+4, the options byte at block+23 and the audio format at block+45.
struct RequestCase {
    const char* name;
    int encryptType;
    bool key;
    bool audio;
    bool prohibit;
    uint32_t projectorType;
    bool picConAuth;
    uint32_t id;
    uint8_t encryption;
    uint8_t options;
    uint8_t audioFormat;
};

class OlderConnectRequest : public OlderClientTest, public ::testing::WithParamInterface<RequestCase> {};

// Walks the status sequence ReqConnect, ReqConnect2, Connecting through three calls, with the try
// count reaching 1. It then reads the datagram the client sent and checks its layout field by
// field against the row.
TEST_P(OlderConnectRequest, DatagramBytesAsTabled)
{
    const RequestCase row = GetParam();
    DatagramCatcher catcher(LoopbackAddress(8));
    ASSERT_TRUE(catcher.bound);
    projector.record.m_nProjectorType = row.projectorType;
    projector.record.m_bPicConAuth = row.picConAuth;
    client.SetInterruptprohibition(row.prohibit);
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    wchar_t keyword[] = L"KEYWORD";
    ASSERT_EQ(client.ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, row.audio,
                                      row.encryptType, row.key ? key : nullptr),
              0);
    EXPECT_EQ(client.GetConnectStatus(), VaskClientStatus::ReqConnect);
    ASSERT_EQ(client.ConnectProjectorTRV10(), 0);
    EXPECT_EQ(client.GetConnectStatus(), VaskClientStatus::ReqConnect2);
    EXPECT_EQ(client.ChkConnectTCP(), 0);
    ASSERT_EQ(client.SendVaskConnect(), 0);
    EXPECT_EQ(client.GetConnectStatus(), VaskClientStatus::Connecting);
    EXPECT_EQ(client.GetConnectTryCount(), 1);
    EXPECT_TRUE(client.IsSupportedServerControl());

    const std::vector<uint8_t> bytes = catcher.Next();
    // The minimum size is a 20-byte header, a 48-byte block and a 26-byte record. The record is 6
    // unique bytes, a 16-byte name and a 4-byte address: 20 + 48 + 26 = 94.
    ASSERT_GE(bytes.size(), 20u + 48u + 26u);
    EXPECT_EQ(std::memcmp(bytes.data(), "TQLS0100", 8), 0);
    // The id is read low byte first. For the DES row, 18 arrives as 0x12, 0x00.
    EXPECT_EQ(bytes[12] | bytes[13] << 8, static_cast<int>(row.id));
    const uint8_t* block = bytes.data() + 20;
    EXPECT_EQ(block[0], 1); // one record
    EXPECT_EQ(block[4], row.encryption);
    const uint8_t zeros[8] = {};
    // Without a key, the eight key bytes must all be zero.
    EXPECT_EQ(std::memcmp(block + 5, row.key ? key : zeros, 8), 0);
    const uint8_t mask[4] = {255, 255, 255, 0};
    const uint8_t gateway[4] = {192, 0, 2, 1};
    EXPECT_EQ(std::memcmp(block + 13, mask, 4), 0);
    EXPECT_EQ(std::memcmp(block + 17, gateway, 4), 0);
    EXPECT_EQ(block[21], 0xE8); // 1000, low byte
    EXPECT_EQ(block[22], 1);    // 1000 ms in seconds
    EXPECT_EQ(block[23], row.options);
    EXPECT_EQ(block[44], row.audio ? 1 : 0);
    EXPECT_EQ(block[45], row.audioFormat);
    const uint8_t* record = block + 48;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(record[i], 0xA0 + i);
    // The name field holds 16 bytes; the seventeenth byte stays zero so EXPECT_STREQ has a
    // terminator even when the field is full.
    char name[17] = {};
    std::memcpy(name, record + 6, 16);
    EXPECT_STREQ(name, "KEYWORD");
    EXPECT_EQ(std::memcmp(record + 22, bytes.data() + 8, 0), 0);
    in_addr projectorAddress{};
    inet_pton(AF_INET, LoopbackAddress(8).c_str(), &projectorAddress);
    // The record ends with the projector address in network byte order, as inet_pton produces it.
    EXPECT_EQ(std::memcmp(record + 22, &projectorAddress, 4), 0);
}

// Across the rows, encryptType 0 gives encryption byte 0, type 1 gives 2, and types 2 and 3 give
// 1. The id is 4 except in the row with picConAuth set, where it is 18. The lambda names each
// instance after its row, so a failure reads as, for example, .../AesWithAudio.
INSTANTIATE_TEST_SUITE_P(
    Rows, OlderConnectRequest,
    ::testing::Values(
        // 44100 Hz, 16 bits, two channels: rate code 6 (24) + 2 + 1.
        RequestCase{"PlainNoKeyBytesAreZero", 0, false, false, false, 4, false, 4, 0, 0x01, 0},
        RequestCase{"AesWithAudio", 1, true, true, true, 3, false, 4, 2, 0x03, 0x1B},
        RequestCase{"DesProhibitedOnNewProjector", 2, true, false, true, 4, true, 18, 1, 0x09, 0},
        RequestCase{"CounterModeTypeIsNotAes", 3, true, false, false, 5, false, 4, 1, 0x01, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With the default connect type, four sends succeed and the count counts as over only once it
// exceeds 3, which is after the fourth. After switching to connect type 1 and resetting, a single
// try is not over.
TEST_F(OlderClientTest, TryCountLimitsByConnectKind)
{
    DatagramCatcher catcher(LoopbackAddress(8));
    wchar_t keyword[] = L"K";
    client.ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0, nullptr);
    for (int sent = 1; sent <= 4; ++sent) {
        ASSERT_EQ(client.SendVaskConnect(), 0);
        EXPECT_EQ(client.IsConnectTryCountOver(), sent > 3) << sent;
    }
    projector.record.m_nConnectType = 1; // a TCP projector allows one
    client.ResetConnectTryCount();
    EXPECT_FALSE(client.IsConnectTryCountOver());
    // The send fails, yet the try count still rises to 1.
    EXPECT_NE(client.SendVaskConnect(), 0); // no control connection to send on
    EXPECT_EQ(client.GetConnectTryCount(), 1);
    EXPECT_FALSE(client.IsConnectTryCountOver());
}

TEST_F(OlderClientTest, KeywordLongerThanTheFieldIsCutAtACharacter)
{
    DatagramCatcher catcher(LoopbackAddress(8));
    // 15 ASCII characters then one of two bytes: the last does not fit.
    wchar_t keyword[] = L"ABCDEFGHIJKLMNO\u00e9";
    client.ConnectProjector(static_cast<ISessionDisplay*>(nullptr), keyword, nullptr, false, 0, nullptr);
    ASSERT_EQ(client.SendVaskConnect(), 0);
    const auto bytes = catcher.Next();
    ASSERT_GE(bytes.size(), 20u + 48u + 26u);
    char name[17] = {};
    // The offset is 20 + 48 + 6 = 74: past the header, the block and the six unique bytes. The é
    // takes two bytes, so 15 + 2 = 17 would overflow the 16-byte field, and the whole character is
    // dropped.
    std::memcpy(name, bytes.data() + 20 + 48 + 6, 16);
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNO");
}

// Each row calls ProjectorCallback with a category and cause. Rows with posted 0 (2/1 returns -3,
// 4/4 returns -4) post nothing and keep both the socket and the Sending status. Every other row
// posts one notice carrying the row's retCode, category, cause and projector id 7, and closes the
// socket. For example, 4/1 is posted as -415 and 5/1 as -406.
TEST_F(OlderClientTest, ProjectorCallbackTable)
{
    struct Row {
        unsigned int category;
        unsigned int cause;
        int result;
        int posted; // 0: nothing
        int retCode;
    };
    const Row rows[] = {
        {1, 9, 0, e_ConnectClose, 0}, {2, 1, -3, 0, 0},        {3, 1, 0, e_ConnectFailed, -405},
        {4, 1, 0, e_ConnectFailed, -415}, {4, 2, 0, e_ConnectFailed, -416}, {4, 3, 0, e_ConnectFailed, -402},
        {4, 4, -4, 0, 0},             {4, 5, 0, e_ConnectFailed, -411}, {4, 6, 0, e_ConnectFailed, -411},
        {4, 7, 0, e_ConnectFailed, -418}, {4, 8, 0, e_ConnectFailed, -419}, {4, 10, 0, e_ConnectFailed, -401},
        {4, 9, 0, e_ConnectFailed, -406}, {5, 1, 0, e_ConnectFailed, -406},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh socket pair, because rows that post close the client's socket.
        LoopbackPair pair;
        client.AssignVaskSocket(pair.near);
        PlaceConnectStatus(client, VaskClientStatus::Sending);
        const size_t before = Notices().size();
        EXPECT_EQ(client.ProjectorCallback(e_ConnectFailed, row.category, row.cause, false), row.result)
            << row.category << "/" << row.cause;
        const auto notices = Notices();
        if (row.posted == 0) {
            EXPECT_EQ(notices.size(), before);
            EXPECT_EQ(client.GetConnectStatus(), VaskClientStatus::Sending);
            EXPECT_NE(client.GetVaskSocket(), -1);
            // Rows that post nothing leave the socket open, so the test closes it itself before
            // the next row assigns a new one.
            client.CloseVaskSocket();
            continue;
        }
        ASSERT_EQ(notices.size(), before + 1);
        const CONNECT_RETINFO info = notices.back().ConnectRecord();
        EXPECT_EQ(notices.back().code, row.posted);
        EXPECT_EQ(info.nRetCode, row.retCode) << row.category << "/" << row.cause;
        EXPECT_EQ(info.nRetCategory, static_cast<int>(row.category));
        EXPECT_EQ(info.nRetCause, static_cast<int>(row.cause));
        EXPECT_EQ(info.nProjectorID, 7u);
        EXPECT_EQ(client.GetVaskSocket(), -1);
        // A connect failure passed on ends in status 10; a close in 0.
        EXPECT_EQ(client.GetConnectStatus(), row.posted == e_ConnectClose ? VaskClientStatus::Init : VaskClientStatus::Error);
    }
}

// Each row feeds one message to a client that is Connected and has a fresh socket. It then checks
// the return value, the status afterwards, and what was added: a 16-byte e_ProjectorCommand notice
// whose byte 12 is the row's value and byte 8 the projector id, a connect notice, or nothing. For
// id 22, word4 of 0 or 3 leads to Sending with value 2, while 1 leads to Pause with 3. For id 273,
// 1/2 closes to Init and 4/3 fails to Error.
TEST_F(OlderClientTest, AnalysisOfTheGenerationsOwnMessages)
{
    struct Row {
        const char* name;
        uint32_t id;
        uint32_t word4;
        uint32_t word8;
        bool block;
        int result;
        VaskClientStatus status; // after
        int shortNotice;  // value of notice 5, -1 none
        int connectCode;  // connect notice code, 0 none
    };
    const Row rows[] = {
        {"restart", 22, 0, 0, true, 0, VaskClientStatus::Sending, 2, 0},
        {"restart3", 22, 3, 0, true, 0, VaskClientStatus::Sending, 2, 0},
        {"pause", 22, 1, 0, true, 0, VaskClientStatus::Pause, 3, 0},
        {"other", 22, 2, 0, true, 0, VaskClientStatus::Connected, 3, 0},
        {"control without block", 22, 0, 0, false, -2, VaskClientStatus::Connected, -1, 0},
        {"channels", 272, 0, 0, true, 0, VaskClientStatus::Sending, -1, 0},
        {"channels closed 0", 273, 0, 0, true, 0, VaskClientStatus::Connected, 3, 0},
        {"channels closed 1/1", 273, 1, 1, true, 0, VaskClientStatus::Connected, 3, 0},
        {"other user", 273, 4, 4, true, 0, VaskClientStatus::Connected, -1, 0},
        {"closed 1/2", 273, 1, 2, true, 0, VaskClientStatus::Init, -1, e_ConnectClose},
        {"refused 4/3", 273, 4, 3, true, 0, VaskClientStatus::Error, -1, e_ConnectFailed},
        {"273 without block", 273, 0, 0, false, -2, VaskClientStatus::Connected, -1, 0},
        {"ignored 283", 283, 0, 0, true, 0, VaskClientStatus::Connected, -1, 0},
        {"ignored 284", 284, 0, 0, true, 0, VaskClientStatus::Connected, -1, 0},
        {"keep-alive", 10, 0, 0, false, 0, VaskClientStatus::Connected, -1, 0},
    };
    for (const Row& row : rows) {
        LoopbackPair pair;
        client.AssignVaskSocket(pair.near);
        PlaceConnectStatus(client, VaskClientStatus::Connected);
        const size_t before = Notices().size();
        EXPECT_EQ(Analyze(Message(row.id, row.word4, row.word8, row.block)), row.result) << row.name;
        EXPECT_EQ(client.GetConnectStatus(), row.status) << row.name;
        const auto notices = Notices();
        // Only notices added after this row's start count, so earlier rows cannot satisfy the
        // checks.
        std::vector<RecordedNotice> added(notices.begin() + static_cast<long>(before), notices.end());
        if (row.shortNotice >= 0) {
            ASSERT_EQ(added.size(), 1u) << row.name;
            EXPECT_EQ(added[0].code, e_ProjectorCommand);
            ASSERT_EQ(added[0].bytes.size(), 16u);
            EXPECT_EQ(added[0].bytes[12], row.shortNotice) << row.name;
            EXPECT_EQ(added[0].bytes[8], 7);
        } else if (row.connectCode) {
            ASSERT_EQ(added.size(), 1u) << row.name;
            EXPECT_EQ(added[0].code, row.connectCode) << row.name;
        } else {
            EXPECT_TRUE(added.empty()) << row.name;
        }
        client.CloseVaskSocket();
    }
    // Across all fifteen rows, the picture-control opening ran exactly once.
    EXPECT_EQ(client.opened, 1);
    // Unparsable bytes and no projector.
    std::vector<uint8_t> garbage = {'X', 'Y'};
    // Two bytes cannot hold a header, so analysis returns -2. A client with no projector set also
    // returns -2, even for a well-formed message.
    EXPECT_EQ(Analyze(garbage), -2);
    OlderClient lone;
    auto bytes = Message(22, 0, 0);
    EXPECT_EQ(lone.AnalyzeVaskData(bytes.data(), static_cast<int>(bytes.size()), false), -2);
}

// With retry capability on, status Sending and the manager forced to 4, a -406 failure is
// absorbed. No failure notice is posted; the client enters ReqReconnect with its retry flag set,
// and the manager moves to ReconnectBegin with its connected count cleared.
TEST_F(OlderClientTest, LostConnectionNoticesAndTheReconnectStart)
{
    // Connect notices only: the reconnect also tells the movie sending.
    auto Failures = [&] {
        // Only e_ConnectFailed notices are kept, since the reconnect also posts other notices.
        std::vector<RecordedNotice> out;
        for (const auto& notice : Notices())
            if (notice.code == e_ConnectFailed)
                out.push_back(notice);
        return out;
    };
    capability.setSupportRetryConnection(true);
    LoopbackPair pair;
    client.AssignVaskSocket(pair.near);
    PlaceConnectStatus(client, VaskClientStatus::Sending);
    manager.Force(4);
    manager.connected = 1;
    CONNECT_RETINFO lost = MakeConnectRetInfo(e_ConnectFailed, 7, -406, 97, 13);
    EXPECT_EQ(client.CallbackMessage(e_ConnectFailed, &lost, sizeof lost), 0);
    EXPECT_TRUE(Failures().empty());
    EXPECT_EQ(client.GetConnectStatus(), VaskClientStatus::ReqReconnect);
    EXPECT_TRUE(client.GetRetryConnectingFlg());
    EXPECT_EQ(manager.GetTRV10ConnectStatus(), ManagerStatus::ReconnectBegin);
    EXPECT_EQ(manager.connected.load(), 0);
    // While the window is open further failures are absorbed.
    EXPECT_EQ(client.CallbackMessage(e_ConnectFailed, &lost, sizeof lost), 0);
    EXPECT_TRUE(Failures().empty());

    // During the connect sequence no reconnect starts: the notice is passed
    // on, and with category 97 the socket closes at once.
    OlderClient second;
    second.Initialize();
    second.SetProjector(&projector, &manager);
    LoopbackPair other;
    second.AssignVaskSocket(other.near);
    manager.Force(1);
    EXPECT_EQ(second.CallbackMessage(e_ConnectFailed, &lost, sizeof lost), 0);
    EXPECT_FALSE(second.GetRetryConnectingFlg());
    EXPECT_EQ(second.GetVaskSocket(), -1);
    EXPECT_EQ(second.GetConnectStatus(), VaskClientStatus::Error);
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_EQ(Failures()[0].ConnectRecord().nRetCode, -406);
    // Handling this failure also logged SetProjectionMode 4 on the shared log.
    EXPECT_TRUE(log.Has("SetProjectionMode 4"));

    // -402 closes and ends in status 10; -403 marks the projector's close.
    OlderClient third;
    third.Initialize();
    third.SetProjector(&projector, &manager);
    LoopbackPair more;
    third.AssignVaskSocket(more.near);
    CONNECT_RETINFO refused = MakeConnectRetInfo(e_ConnectFailed, 7, -402, 4, 3);
    third.CallbackMessage(e_ConnectFailed, &refused, sizeof refused);
    EXPECT_EQ(third.GetVaskSocket(), -1);
    EXPECT_EQ(third.GetConnectStatus(), VaskClientStatus::Error);
    // Without a record to read, CallbackMessage returns -2.
    EXPECT_EQ(third.CallbackMessage(e_ConnectFailed, nullptr, 0), -2);
}

// A freshly built client starts with retry maximum 3, keep-alive mode 1, a retry timeout of 30000,
// and zero try count and last command time, so no disconnect timeout is reported.
// SetConnectTimeOut then posts -421 and SetError posts its code -302, in that order, ending in
// Error. The manager getter returns the manager given to SetProjector, compared as the interface
// pointer.
TEST_F(OlderClientTest, ConstructorValuesAndTheTimeOutNotices)
{
    CVaskProjectionClientTRV fresh;
    EXPECT_EQ(fresh.GetRetryCountMax(), 3);
    EXPECT_EQ(fresh.GetKeepAliveMode(), 1);
    EXPECT_EQ(fresh.GetRetryConnectTimeOut(), 30000u);
    EXPECT_EQ(fresh.GetConnectTryCount(), 0);
    EXPECT_EQ(fresh.GetLastCmdTime(), 0u);
    EXPECT_FALSE(fresh.CheckDisconnectTimeout());

    client.SetConnectTimeOut();
    client.SetError(-302);
    const auto notices = Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].ConnectRecord().nRetCode, -421);
    EXPECT_EQ(notices[1].ConnectRecord().nRetCode, -302);
    EXPECT_EQ(client.GetConnectStatus(), VaskClientStatus::Error);
    EXPECT_EQ(client.GetProjectorManagerTRV(), static_cast<ISessionProjectorManagerTRV*>(&manager));
}
