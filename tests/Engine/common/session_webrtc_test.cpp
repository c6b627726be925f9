// The WebRTC signalling and the projector-log request of the multi-user
// session client: against a projector peer on loopback (which decodes what
// it receives from the protocol tables), a scripted WebRTC wrapper and the
// owner doubles; without the peer for the states and gates that need no
// connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ISessionDisplay.h"
#include "RecordingLog.h"
#include "SessionTestSupport.h"
#include "WebRTCSessionDoubles.h"
#include "support/Hex.h"
#include "ClientStatusPath.h"

using namespace lumora::test;

namespace {

// Display double with a fixed 1920x1080 size at 32 bits per pixel. Only the id can be changed: the
// offer test expects 7 as the offer's display id, and the Display reconnect case moves it to 9 and
// then 11.
class SessionDisplay : public ISessionDisplay {
public:
    unsigned int GetDisplayID() override { return id; }
    int GetWidth() override { return 1920; }
    int GetHeight() override { return 1080; }
    int GetBpp() override { return 32; }
    unsigned int id = 7;
};

// Client under test. OpenPictureControl reports success without opening anything, and the picture
// socket can be opened by hand. The reconnect tests need that socket open before the client
// compares its settings.
class WebRTCClient : public CVaskProjectionClientTRV10 {
public:
    // Closing here means a socket opened by a test is released when the fixture resets the client.
    ~WebRTCClient() override { ClosePictureSocket(); }
    int OpenPictureControl(bool) override { return 0; }
    // A UDP descriptor whose only job is to make m_nPconPictureSocket hold a valid descriptor. No
    // test sends on it.
    void OpenPictureSocket() { m_nPconPictureSocket = ::socket(AF_INET, SOCK_DGRAM, 0); }
    void ClosePictureSocket()
    {
        // exchange(-1) takes the descriptor and marks the slot empty in one step. A later call,
        // such as the destructor's, then finds -1 and closes nothing.
        const int fd = m_nPconPictureSocket.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }
};

// A rectangle-encoding entry for VP8 in a block.
void AddVP8(Capability& block) { block.addRectEncodingInfo(0xFE, 0x01, 1, 1, 1, 1, 1, 1, 1920, 1080, 0, 0); }

// Lower-case hex with two digits per byte, high nibble first, in the form the peer uses for its
// text fields. For example, "v=" gives 0x76 0x3D, which becomes "763d". Empty text gives an empty
// string.
std::string HexOf(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The byte is taken as unsigned char so that a byte of 0x80 or above shifts to 8..15 and
    // indexes the table, instead of sign-extending.
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Hex of a fixture, lower case without spaces, as the peer reports it.
std::string Raw(const char* fixture)
{
    // Going through FromHex and then ToHex brings the fixture into ToHex's form. Spaces are then
    // dropped and letters lowered, so the result compares directly with the peer's raw field.
    std::string out;
    for (char c : ToHex(FromHex(fixture)))
        if (c != ' ')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Looks for " key=" with a leading space, so a key never matches the tail of a longer key. The
// value runs to the next space. When there is no further space, find gives npos and substr takes
// the rest of the line. For example, in "RECV 293 bandwidth=7090 text=76", key "bandwidth" gives
// start = at + 11 and the value "7090". A missing key gives "", which no expected value equals.
std::string Field(const std::string& line, const std::string& key)
{
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return "";
    const auto start = at + key.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

// Base fixture with no peer. The wrapper, controller, manager and projector doubles point at each
// other, and the client is then handed the projector, manager, performance object, display and
// capability list.
class WebRTCSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bandwidth control level set through SetBandwidthControlEnum is process-wide.
        // Resetting it keeps a level left by an earlier test from changing an offer's bandwidth or
        // causing a reconnect.
        CPerformanceInfo::ResetProcessSettingsForTesting();
        controller.wrapper = &wrapper;
        manager.controller = &controller;
        projector.manager = &manager;
        projector.record.m_cLocalIPAddr.SetAddr("192.0.2.10");
        // This projector address reaches the offer's pProjectorIPAddr, which the first signalling
        // test reads back as a string.
        projector.record.m_cProjectorIPAddr.SetAddr("192.0.2.20");
        // The projector reports logBlock as its capability. The log tests switch its support flag
        // on, or remove the capability by setting it to null.
        projector.capability = &logBlock;
        VASK_USER_ID own;
        own.name = L"me";
        own.uniqueID = 0x1234;
        manager.users.SetUserInfoMySelf(CUserInfo(own));
        // Both blocks carry VP8, so IsCapabilitySupportWebRTC holds.
        // EveryCapabilityBlockMustOfferVP8 adds a third block without VP8 to the same list and
        // sees the answer change. So the client reads this list at the time of the call, not a
        // copy made at connect time.
        AddVP8(blockA);
        AddVP8(blockB);
        capabilities.add(&blockA);
        capabilities.add(&blockB);
        // Level 3 is the starting point that the Performance reconnect case moves away from, first
        // to 4 and then to 1.
        performance.SetPerformance(3);
        client->Initialize();
        client->SetProjector(&projector, &manager);
        client->SetPerformanceInfo(&performance);
        wchar_t keyword[16] = L"key";
        // ConnectProjector takes a modifiable wide-character keyword, hence the local array.
        client->ConnectProjector(&display, keyword, &capabilities, false, 0, nullptr);
        client->SetConnectFlag(true, false);
    }
    void TearDown() override
    {
        // The client goes first, before the shared settings are reset. Its destructor also closes
        // any picture socket a test opened.
        client.reset();
        CPerformanceInfo::ResetProcessSettingsForTesting();
    }

    // The log is declared before the manager and projector because both are built with it.
    CallLog log;
    ScriptedWebRTCWrapper wrapper;
    WebRTCController controller;
    WebRTCManager manager{log};
    WebRTCProjector projector{log};
    SessionDisplay display;
    Capability blockA;
    Capability blockB;
    Capability logBlock;
    CapabilityList capabilities;
    CPerformanceInfo performance;
    // As the last member, the client is also destroyed before any double it points at.
    std::unique_ptr<WebRTCClient> client = std::make_unique<WebRTCClient>();
};

// The client's control connection to the peer.
class WebRTCPeerSession : public WebRTCSession {
protected:
    // Starts the peer script, opens a TCP control stream to it and hands the stream to the client,
    // so client sends reach the peer and peer lines reach the client.
    void SetUp() override
    {
        WebRTCSession::SetUp();
        const std::string address = RunAddress(210);
        peer = std::make_unique<PeerProcess>("webrtc_peer.py",
                                             std::vector<std::string>{"--address", address, "--max-seconds", "120"});
        // The peer's port is known, and its listener is up, only once it reports ready. Connecting
        // earlier would fail.
        peer->waitReady();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(peer->port()));
        inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        // From here Pump waits on this descriptor through GetVaskSocket.
        client->AssignVaskSocket(fd);
        // The projector asks for WebRTC in an accepted session.
        PlaceConnectStatus(*client, VaskClientStatus::Connected);
    }
    void TearDown() override
    {
        // QUIT goes out while the client's stream is still open. The peer object is destroyed only
        // after the client.
        peer->writeLine("QUIT");
        WebRTCSession::TearDown();
        peer.reset();
    }

    // Receives and analyses messages until `done` holds (30 s at most: a
    // loaded machine may be slow, a passing run never waits that long).
    bool Pump(const std::function<bool()>& done)
    {
        // The condition is checked before each wait, so one that already holds returns at once
        // without reading anything. Each round waits at most 100 ms for the socket to become
        // readable and then lets the client analyse what arrived. After 30 s the result is false,
        // which callers wrap in ASSERT_TRUE.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (WaitReadable(client->GetVaskSocket(), std::chrono::milliseconds(100)))
                client->ReceiveVaskData();
        }
        return true;
    }
    // The peer's next report of a received message.
    std::string NextReceived()
    {
        // Peer lines that do not start with "RECV " are skipped. Lines are read in 500 ms slices
        // until 30 s have passed. The "(nothing)" result matches no field lookup or prefix check,
        // so a missing message fails the test instead of hanging it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            auto line = peer->readLine(std::chrono::milliseconds(500));
            if (line && line->rfind("RECV ", 0) == 0)
                return *line;
        }
        return "(nothing)";
    }
    // What the peer received before a 297 with 1 that the test sends.
    std::vector<std::string> ReceivedBeforeFence()
    {
        // The change-protocol message acts as a fence. The peer reports messages in the order they
        // arrive, so every report before "RECV 297 use=1" was sent before this call. Tests that
        // expect silence check that the list is empty. Collection stops after 20 reports, or at
        // "(nothing)" after one 30 s wait.
        EXPECT_EQ(client->SendChangeProtocol(true), 0);
        std::vector<std::string> lines;
        for (int i = 0; i < 20; ++i) {
            std::string line = NextReceived();
            if (line.rfind("RECV 297 use=1", 0) == 0 || line == "(nothing)")
                return lines;
            lines.push_back(line);
        }
        return lines;
    }
    // 292, then the manager's session step with its offer.
    void RequestAndOffer(int width = 1280, int height = 800, int partition = 2)
    {
        // The peer sends 292 with the size and partition. Pump runs until the client has flagged
        // that an offer is due, and the manager's step then creates and sends it. An ASSERT
        // failure here only leaves this helper; the calling test goes on and fails its own checks.
        peer->writeLine("292 " + std::to_string(width) + " " + std::to_string(height) + " " +
                        std::to_string(partition));
        ASSERT_TRUE(Pump([&] { return client->IsSendOfferSDP(); }));
        manager.SendWebRTCCmd(*client);
    }

    std::unique_ptr<PeerProcess> peer;
};

// ---------------------------------------------------------------- signalling

TEST_F(WebRTCPeerSession, OfferFromThe292AnswerStartsAnd296Stops)
{
    // The scripted wrapper returns this text as the created offer. The test expects it in the 293
    // both as the text field and at the end of the raw bytes.
    wrapper.offerText = "v=0\r\n";
    controller.audio = true;
    RequestAndOffer(1280, 800, 2);
    // offerResults gets one entry per offer attempt. {0} means exactly one offer was made, and it
    // succeeded.
    ASSERT_EQ(manager.offerResults, std::vector<int>{0});
    EXPECT_EQ(projector.partition, 2);
    // CreateOfferSDP comes with no Stop before it, because the library has not run yet.
    // StateAtConstruction shows a new client starting out stopped.
    EXPECT_EQ(wrapper.Calls(), std::vector<std::string>{"CreateOfferSDP"}); // nothing ran before
    const _WEBRTC_INFO_CREATE_OFFER_SDP& offer = wrapper.lastOffer;
    EXPECT_EQ(offer.nWidth, 1280);
    EXPECT_EQ(offer.nHeight, 800);
    EXPECT_EQ(offer.nBandwidth, 7090); // the table's rate for two parts without a control level
    EXPECT_TRUE(offer.bAudioEnabled);
    EXPECT_EQ(offer.nPerformance, 0);
    EXPECT_EQ(offer.nPicturePartition, 2);
    EXPECT_EQ(offer.nDisplayID, 7);
    ASSERT_NE(offer.pProjectorIPAddr, nullptr);
    EXPECT_STREQ(offer.pProjectorIPAddr->GetString(), "192.0.2.20");

    // The first report is the offer message. Its text arrives as hex of the exact offer bytes,
    // with the CRLF included.
    const std::string sent = NextReceived();
    EXPECT_EQ(Field(sent, "bandwidth"), "7090");
    EXPECT_EQ(Field(sent, "text"), HexOf("v=0\r\n"));
    EXPECT_EQ(Field(sent, "raw"), Raw("54 51 4C 53 30 31 30 30 C0 00 02 0A 25 01 00 00 41 00 00 00"
                                      "00 01 00 00 B2 1B 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                      "00 00 00 00 00 00 00 00"
                                      "0D 00 00 00 1B 00 00 00 05 00 00 00 76 3D 30 0D 0A"));
    // The forced play state of the session's first step: mode 2 → 1.
    EXPECT_EQ(Field(NextReceived(), "raw"), Raw("54 51 4C 53 30 31 30 30 C0 00 02 0A 27 01 00 00 30 00 00 00"
                                                "00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                                "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                                "00 00 00 00 00 00 00 00"));

    // The answer travels as hex in the peer's 294 line. The second wrapper call, after
    // CreateOfferSDP, must be Start.
    peer->writeLine("294 " + HexOf("v=0 answer"));
    ASSERT_TRUE(Pump([&] { return wrapper.Calls().size() == 2; }));
    EXPECT_EQ(wrapper.Calls().back(), "Start");
    // The wrapper receives the decoded answer text, not the hex.
    EXPECT_EQ(wrapper.lastAnswer, "v=0 answer");
    EXPECT_FALSE(client->IsWebRTCStopped());

    // A 296 from the peer stops the library and moves the connect status to Pause. Pump waits for
    // that status.
    peer->writeLine("296");
    ASSERT_TRUE(Pump([&] { return client->GetConnectStatus() == VaskClientStatus::Pause; }));
    EXPECT_EQ(wrapper.Calls().back(), "Stop");
    EXPECT_TRUE(client->IsWebRTCStopped());
    EXPECT_FALSE(projector.nonSendPconData);
    // The successful path raises no error notice at all.
    EXPECT_TRUE(controller.errorNotices.empty());
}

// A new offer stops the library first only while a Start may still be running. After Start the
// calls are Stop and then CreateOfferSDP. After a 296, or after the data-channel request, the
// library is already stopped and the offer goes straight to CreateOfferSDP. All four offers
// succeed.
TEST_F(WebRTCPeerSession, ANewOfferStopsTheLibraryOnlyWhileItMayRun)
{
    RequestAndOffer();
    peer->writeLine("294 " + HexOf("answer"));
    ASSERT_TRUE(Pump([&] { return wrapper.Calls().size() == 2; }));

    // Clearing the calls leaves only those made by the next offer for the check below.
    wrapper.ClearCalls();
    RequestAndOffer();
    EXPECT_EQ(wrapper.Calls(), (std::vector<std::string>{"Stop", "CreateOfferSDP"}));

    peer->writeLine("296");
    ASSERT_TRUE(Pump([&] { return client->IsWebRTCStopped(); }));
    wrapper.ClearCalls();
    RequestAndOffer();
    EXPECT_EQ(wrapper.Calls(), std::vector<std::string>{"CreateOfferSDP"});

    // The data-channel request also ends what the library ran.
    peer->writeLine("empty 272");
    ASSERT_TRUE(Pump([&] { return client->IsWebRTCStopped(); }));
    wrapper.ClearCalls();
    RequestAndOffer();
    EXPECT_EQ(wrapper.Calls(), std::vector<std::string>{"CreateOfferSDP"});
    EXPECT_EQ(manager.offerResults, (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(WebRTCPeerSession, FailingLibraryCallsNotifyOnceAndSendNoOffer)
{
    // A failing CreateOfferSDP reaches the manager as -1, not as the library's -7. It raises
    // exactly one error notice, and no 293 goes out.
    wrapper.createResult = -7;
    RequestAndOffer();
    EXPECT_EQ(manager.offerResults, std::vector<int>{-1});
    EXPECT_EQ(controller.errorNotices.size(), 1u);
    // Every report before the fence must be something other than an offer. An empty list also
    // passes.
    for (const std::string& line : ReceivedBeforeFence())
        EXPECT_NE(line.rfind("RECV 293", 0), 0u) << line;

    // Notices are cleared so the second half counts only its own.
    controller.errorNotices.clear();
    wrapper.createResult = 0;
    // With a failing Start, the error notice carries the library's own result, -3.
    wrapper.startResult = -3;
    RequestAndOffer();
    peer->writeLine("294 " + HexOf("answer"));
    ASSERT_TRUE(Pump([&] { return !wrapper.Calls().empty() && wrapper.Calls().back() == "Start"; }));
    EXPECT_EQ(controller.errorNotices, std::vector<int>{-3});
}

TEST_F(WebRTCPeerSession, OfferBelow8192BytesGoesWholeLongerIsRefused)
{
    // 8191 bytes is the largest offer that goes out. The letters cycle through a to z, so a
    // dropped or reordered slice would change the hex.
    std::string text(8191, 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    wrapper.offerText = text;
    RequestAndOffer();
    ASSERT_EQ(manager.offerResults, std::vector<int>{0});
    const std::string sent = NextReceived();
    EXPECT_EQ(sent.rfind("RECV 293", 0), 0u);
    // EXPECT_TRUE on == keeps a failure from printing two hex strings of more than 16 KB each.
    EXPECT_TRUE(Field(sent, "text") == HexOf(text)) << "the offer did not arrive byte for byte";

    // One more byte makes 8192, which is refused: the offer result is -1, one notice is raised and
    // no 293 is sent.
    wrapper.offerText = text + "y";
    RequestAndOffer();
    EXPECT_EQ(manager.offerResults, (std::vector<int>{0, -1}));
    EXPECT_EQ(controller.errorNotices.size(), 1u);
    for (const std::string& line : ReceivedBeforeFence())
        EXPECT_NE(line.rfind("RECV 293", 0), 0u) << line.substr(0, 40);
}

TEST_F(WebRTCPeerSession, OfferAndAnswerTextsStayOutOfTheLog)
{
    // RecordingLog captures the controller log while it is in scope.
    RecordingLog recorded(&g_pPrjControllerLog);
    wrapper.offerText = "v=0 a=ice-pwd:offersecret";
    RequestAndOffer();
    peer->writeLine("294 " + HexOf("a=ice-pwd:answersecret"));
    ASSERT_TRUE(Pump([&] { return wrapper.Calls().size() == 2; }));
    EXPECT_FALSE(recorded.Contains("offersecret"));
    EXPECT_FALSE(recorded.Contains("answersecret"));
    // The reset line shows that the log was recorded during the exchange, so the two absence
    // checks cannot pass just because nothing was logged.
    EXPECT_TRUE(recorded.Contains("Reset SnedWebRTCReconnectCmd Flg"));
}

// ---------------------------------------------------------------- protocol choice

TEST_F(WebRTCPeerSession, ProjectorWithoutVP8IsToldOnceNotToUseWebRTC)
{
    // The mixed list has one block with VP8 and one without. Reconnecting with it turns support
    // off, because every block must offer VP8.
    Capability plain;
    CapabilityList mixed;
    mixed.add(&blockA);
    mixed.add(&plain);
    wchar_t keyword[16] = L"key";
    client->ConnectProjector(&display, keyword, &mixed, false, 0, nullptr);
    EXPECT_FALSE(client->IsCapabilitySupportWebRTC());

    // A send that cannot go out is tried again on the next step.
    projector.hasRecord = false;
    // SendersWithoutProjectorInformation shows a send without a projector record fails with -5.
    // Here the client stays in WebRTC mode, so the next step sends again.
    manager.SendWebRTCCmd(*client);
    EXPECT_TRUE(client->IsWebRTCMode());
    projector.hasRecord = true;

    projector.projectionModeResult = -1; // keeps the play state out of the way
    manager.SendWebRTCCmd(*client);
    // After the successful send, the client leaves WebRTC mode and its encoder becomes 0.
    EXPECT_FALSE(client->IsWebRTCMode());
    EXPECT_EQ(client->GetWebRTCEncoder(), 0);
    EXPECT_EQ(Field(NextReceived(), "raw"), Raw("54 51 4C 53 30 31 30 30 C0 00 02 0A 29 01 00 00 30 00 00 00"
                                                "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                                "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                                "00 00 00 00 00 00 00 00"));
    // Two more steps send nothing, so the refusal goes out only once.
    manager.SendWebRTCCmd(*client);
    manager.SendWebRTCCmd(*client);
    EXPECT_TRUE(ReceivedBeforeFence().empty());
}

TEST_F(WebRTCPeerSession, WebRTCIsUsedOnlyWhenTheManagerAllowsIt)
{
    // The manager's useWebRTC flag decides IsNextUseWebRTCFlg. Each change of it sends one
    // protocol choice with use 0 or 1. Going back to 1 restores encoder 2.
    EXPECT_TRUE(client->IsAllowUseWebRTC());
    manager.useWebRTC = false;
    EXPECT_FALSE(client->IsNextUseWebRTCFlg());
    // A failed projection-mode query keeps play-state messages away, so the next report is the
    // protocol choice.
    projector.projectionModeResult = -1;
    manager.SendWebRTCCmd(*client);
    EXPECT_EQ(Field(NextReceived(), "use"), "0");
    manager.useWebRTC = true;
    manager.SendWebRTCCmd(*client);
    EXPECT_EQ(Field(NextReceived(), "use"), "1");
    EXPECT_EQ(client->GetWebRTCEncoder(), 2);
}

// ---------------------------------------------------------------- play state

TEST_F(WebRTCPeerSession, PlayStateFollowsTheProjectionMode)
{
    struct Row {
        int mode;
        const char* state;
    };
    // Mode-to-state table: mode 1 gives state 3, 2 gives 1, 4 gives 2, and 17 gives 3. Each change
    // sends one 295, stores the mode and clears the forced flag.
    for (const Row& row : {Row{1, "3"}, Row{2, "1"}, Row{4, "2"}, Row{17, "3"}}) {
        projector.projectionMode = row.mode;
        manager.SendWebRTCCmd(*client);
        const std::string sent = NextReceived();
        EXPECT_EQ(sent.rfind("RECV 295", 0), 0u) << sent;
        EXPECT_EQ(Field(sent, "state"), row.state) << "mode " << row.mode;
        EXPECT_EQ(client->GetLastProjectionMode(), row.mode);
        EXPECT_FALSE(client->IsPlayStateForced());
    }
    // The same mode again sends nothing.
    manager.SendWebRTCCmd(*client); // unchanged
    EXPECT_TRUE(ReceivedBeforeFence().empty());

    // Even a forced report needs a successful query. With the query failing nothing is sent, and
    // the flag stays set for a later step.
    client->SetPlayStateForced(true);
    projector.projectionModeResult = -1; // a failed query ends the step
    manager.SendWebRTCCmd(*client);
    EXPECT_TRUE(ReceivedBeforeFence().empty());
    EXPECT_TRUE(client->IsPlayStateForced());

    // The start-session request forces the next report.
    projector.projectionModeResult = 0;
    // SendVaskConnect sends the 257 and sets the forced flag. The next step then reports state 3
    // even though mode 17 has not changed, when an unchanged mode would otherwise send nothing.
    client->SetPlayStateForced(false);
    PlaceConnectStatus(*client, VaskClientStatus::ReqConnect); // a new connect
    ASSERT_EQ(client->SendVaskConnect(), 0);
    EXPECT_EQ(NextReceived().rfind("RECV 257", 0), 0u);
    EXPECT_TRUE(client->IsPlayStateForced());
    manager.SendWebRTCCmd(*client);
    EXPECT_EQ(Field(NextReceived(), "state"), "3");
}

// ---------------------------------------------------------------- reconnect

struct ChangeCase {
    // name gives the test-name suffix. logLine is what the controller log must show once. first
    // makes the change that triggers a reconnect, and second makes a further change while that
    // reconnect is still pending.
    const char* name;
    const char* logLine;
    std::function<void(WebRTCSession&)> first;
    std::function<void(WebRTCSession&)> second;
};

// Bandwidth is the process-wide level that the fixture resets. Performance and display change the
// objects the client was handed in SetUp.
class WebRTCReconnect : public WebRTCPeerSession, public ::testing::WithParamInterface<ChangeCase> {
public:
    void ChangeBandwidth(int level) { CPerformanceInfo::SetBandwidthControlEnum(level); }
    void ChangePerformance(int level) { performance.SetPerformance(level); }
    void ChangeDisplay(unsigned int id) { display.id = id; }
};

// At most one reconnect goes out per offer. After it has been sent, further changes send nothing
// until the projector asks for a new offer, which clears the flag. Applying first again then
// differs from what second left in place, so one more 298 follows.
TEST_P(WebRTCReconnect, OneReconnectPerChangeUntilTheNextOffer)
{
    RecordingLog recorded(&g_pPrjControllerLog);
    // A failed mode query keeps 295 messages out of the stream, so the reports are only 293 and
    // 298.
    projector.projectionModeResult = -1;
    RequestAndOffer();
    ASSERT_EQ(NextReceived().rfind("RECV 293", 0), 0u);
    client->OpenPictureSocket();
    // The picture socket is open and nonSendPconData holds. Both conditions must be true before
    // any comparison is made, as NothingIsComparedOutsideAWebRTCStream shows.
    ASSERT_TRUE(projector.nonSendPconData);
    manager.SendWebRTCCmd(*client); // nothing changed
    EXPECT_TRUE(ReceivedBeforeFence().empty());

    GetParam().first(*this);
    manager.SendWebRTCCmd(*client);
    // The reconnect message carries no payload after its header.
    EXPECT_EQ(Field(NextReceived(), "raw"), Raw("54 51 4C 53 30 31 30 30 C0 00 02 0A 2A 01 00 00 00 00 00 00"));
    EXPECT_TRUE(client->IsReconnectWebRTCSent());
    EXPECT_TRUE(recorded.Contains(GetParam().logLine));
    EXPECT_TRUE(recorded.Contains("Send Cmd!!"));

    GetParam().second(*this);
    manager.SendWebRTCCmd(*client);
    EXPECT_TRUE(ReceivedBeforeFence().empty());

    RequestAndOffer(); // the projector asks again
    EXPECT_EQ(NextReceived().rfind("RECV 293", 0), 0u);
    EXPECT_FALSE(client->IsReconnectWebRTCSent());
    manager.SendWebRTCCmd(*client);
    EXPECT_TRUE(ReceivedBeforeFence().empty());
    GetParam().first(*this);
    manager.SendWebRTCCmd(*client);
    EXPECT_EQ(NextReceived().rfind("RECV 298", 0), 0u);
}

// Each case's name becomes the suffix of the test name. The lambdas take the base fixture type,
// but each is only called with the running WebRTCReconnect, so the downcast reaches its helpers.
INSTANTIATE_TEST_SUITE_P(
    Changes, WebRTCReconnect,
    ::testing::Values(
        ChangeCase{"Bandwidth", "Change BandWidth!!",
                   [](WebRTCSession& s) { static_cast<WebRTCReconnect&>(s).ChangeBandwidth(2); },
                   [](WebRTCSession& s) { static_cast<WebRTCReconnect&>(s).ChangeBandwidth(5); }},
        ChangeCase{"Performance", "Change Performance!!",
                   [](WebRTCSession& s) { static_cast<WebRTCReconnect&>(s).ChangePerformance(4); },
                   [](WebRTCSession& s) { static_cast<WebRTCReconnect&>(s).ChangePerformance(1); }},
        ChangeCase{"Display", "Change DisplayID!!",
                   [](WebRTCSession& s) { static_cast<WebRTCReconnect&>(s).ChangeDisplay(9); },
                   [](WebRTCSession& s) { static_cast<WebRTCReconnect&>(s).ChangeDisplay(11); }}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(WebRTCPeerSession, NothingIsComparedOutsideAWebRTCStream)
{
    // A failed mode query keeps play-state messages out, so only the messages under test can
    // appear.
    projector.projectionModeResult = -1;
    RequestAndOffer();
    ASSERT_EQ(NextReceived().rfind("RECV 293", 0), 0u);
    // A bandwidth change that would cause a 298 under the full conditions. Each part below removes
    // one of those conditions.
    CPerformanceInfo::SetBandwidthControlEnum(2);

    // No picture socket open.
    manager.SendWebRTCCmd(*client);
    EXPECT_TRUE(ReceivedBeforeFence().empty());

    // Picture data still goes on the channel.
    client->OpenPictureSocket();
    // With nonSendPconData false, the step sends nothing even though the picture socket is open.
    projector.nonSendPconData = false;
    manager.SendWebRTCCmd(*client);
    EXPECT_TRUE(ReceivedBeforeFence().empty());

    // Not in WebRTC mode.
    projector.nonSendPconData = true;
    // Leaving WebRTC mode sends only the use=0 choice. Later steps compare nothing and send no
    // reconnect.
    manager.useWebRTC = false;
    manager.SendWebRTCCmd(*client);
    EXPECT_EQ(Field(NextReceived(), "use"), "0");
    EXPECT_FALSE(client->IsWebRTCMode());
    manager.SendWebRTCCmd(*client);
    EXPECT_TRUE(ReceivedBeforeFence().empty());
    EXPECT_FALSE(client->IsReconnectWebRTCSent());
}

// ---------------------------------------------------------------- projector logs

TEST_F(WebRTCPeerSession, ProjectorLogRequestGoesOutOnceWhenAnnouncedAndAllowed)
{
    // Three query codes are sent as they are, giving the list field "010203".
    manager.logQueries = {0x01, 0x02, 0x03};
    // Not announced, or not allowed: nothing.
    EXPECT_EQ(client->SendRequestProjctorLog(), 0);
    // Announced support alone is not enough. The manager's logsSending flag and the projector's
    // capability object are both required as well.
    logBlock.setSupportProjectorlogs(true);
    ASSERT_TRUE(logBlock.isSupportProjectorlogs());
    EXPECT_EQ(client->SendRequestProjctorLog(), 0);
    manager.logsSending = true;
    projector.capability = nullptr;
    EXPECT_EQ(client->SendRequestProjctorLog(), 0);
    EXPECT_TRUE(ReceivedBeforeFence().empty());

    projector.capability = &logBlock;
    // Only now are all three conditions met. The request goes out and the client marks it as sent.
    EXPECT_EQ(client->SendRequestProjctorLog(), 0);
    EXPECT_TRUE(client->IsProjectorLogRequestSent());
    const std::string sent = NextReceived();
    EXPECT_EQ(Field(sent, "list"), "010203");
    EXPECT_EQ(Field(sent, "raw"), Raw("54 51 4C 53 30 31 30 30 C0 00 02 0A 21 01 00 00 3F 00 00 00"
                                      "00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                      "00 00 00 00 00 00 00 00"
                                      "0B 00 00 00 1B 00 00 00 03 00 00 00 01 02 03"));
    // A repeat returns 1 and sends nothing, because the sent flag blocks it.
    EXPECT_EQ(client->SendRequestProjctorLog(), 1);
    EXPECT_TRUE(ReceivedBeforeFence().empty());

    // The projector's reply and its log data reach the manager.
    peer->writeLine("290 5 6");
    // The reply's two numbers and the log data's three numbers plus the hex text reach the
    // manager's analysis calls, which record them in the call log.
    peer->writeLine("291 1 2 3 " + HexOf("log"));
    // Pump waits for the data call only. The reply was written first, so its entry is checked
    // after the wait.
    ASSERT_TRUE(Pump([&] { return log.Count("AnalysisProjectorLogs") == 1; }));
    EXPECT_TRUE(log.Has("AnalysisReplyProjectorLogs 5 6"));
    EXPECT_TRUE(log.Has("AnalysisProjectorLogs 1 2 3 octets"));
}

TEST_F(WebRTCPeerSession, AnEmptyLogQueryListSendsTheBareRequest)
{
    logBlock.setSupportProjectorlogs(true);
    manager.logsSending = true;
    // With an empty query list the peer reports the list as "-", and the message is the header
    // alone.
    EXPECT_EQ(client->SendRequestProjctorLog(), 0);
    const std::string sent = NextReceived();
    EXPECT_EQ(Field(sent, "list"), "-");
    EXPECT_EQ(Field(sent, "raw"), Raw("54 51 4C 53 30 31 30 30 C0 00 02 0A 21 01 00 00 00 00 00 00"));
}

// ---------------------------------------------------------------- without a peer

TEST_F(WebRTCSession, StateAtConstruction)
{
    // A client built outside the fixture shows its defaults before any projector is set: WebRTC
    // mode, encoder 2, last mode 2, play state forced and library stopped.
    WebRTCClient fresh;
    EXPECT_FALSE(fresh.IsSendOfferSDP());
    EXPECT_TRUE(fresh.IsWebRTCMode());
    EXPECT_EQ(fresh.GetWebRTCEncoder(), 2);
    EXPECT_TRUE(fresh.IsPlayStateForced());
    EXPECT_EQ(fresh.GetLastProjectionMode(), 2);
    EXPECT_FALSE(fresh.IsReconnectWebRTCSent());
    EXPECT_EQ(fresh.GetWebRTCWidth(), 0);
    EXPECT_EQ(fresh.GetWebRTCHeight(), 0);
    EXPECT_TRUE(fresh.IsWebRTCStopped());
    EXPECT_FALSE(fresh.IsProjectorLogRequestSent());
    EXPECT_FALSE(fresh.IsCapabilitySupportWebRTC());

    // A default offer block has no text and zero size. Bandwidth and display id are -1, audio is
    // on, and the partition is 1.
    const _WEBRTC_INFO_CREATE_OFFER_SDP offer;
    EXPECT_TRUE(offer.strOfferSDP.empty());
    EXPECT_EQ(offer.nWidth, 0);
    EXPECT_EQ(offer.nHeight, 0);
    EXPECT_EQ(offer.nBandwidth, -1);
    EXPECT_TRUE(offer.bAudioEnabled);
    EXPECT_EQ(offer.nPerformance, 0);
    EXPECT_EQ(offer.nPicturePartition, 1);
    EXPECT_EQ(offer.nDisplayID, -1);
    EXPECT_EQ(offer.pProjectorIPAddr, nullptr);
    EXPECT_EQ(wrapper.SetUseDisplayID(3), 0);
    EXPECT_EQ(wrapper.SetAudioEnabled(true), 0);
}

TEST_F(WebRTCSession, SendersWithoutProjectorInformation)
{
    // Without a projector record, all four senders return -5 before touching the library, and the
    // client stays stopped.
    projector.hasRecord = false;
    EXPECT_EQ(client->SendWebRTCOfferSDP(), -5);
    EXPECT_EQ(client->SendPlayStateData(1), -5);
    EXPECT_EQ(client->SendChangeProtocol(false), -5);
    EXPECT_EQ(client->SendWebRTCReconnect(), -5);
    EXPECT_TRUE(wrapper.Calls().empty());
    EXPECT_TRUE(client->IsWebRTCStopped());
}

TEST_F(WebRTCSession, FailedLogRequestIsReportedAndNotMarked)
{
    RecordingLog recorded(&g_pPrjControllerLog);
    logBlock.setSupportProjectorlogs(true);
    manager.logsSending = true;
    // Without the control stream the request fails with -4. The failure is logged with that code
    // and the sent flag stays clear, so the repeat guard that returned 1 in the peer test is not
    // armed.
    EXPECT_EQ(client->SendRequestProjctorLog(), -4); // no control connection
    EXPECT_FALSE(client->IsProjectorLogRequestSent());
    EXPECT_TRUE(recorded.Contains("AnalyzeVaskData(e_cmd_started_session)-SendRequestProjctorLogsCommand (-4)"));
}

TEST_F(WebRTCSession, StopClearsThePendingOfferAndStopsTheLibrary)
{
    // StopWebRTC clears the pending-offer flag and calls the library's Stop directly, even though
    // no Start came before.
    client->SetIsSendOfferSDP(true);
    EXPECT_EQ(client->StopWebRTC(), 0);
    EXPECT_FALSE(client->IsSendOfferSDP());
    EXPECT_EQ(wrapper.Calls(), std::vector<std::string>{"Stop"});
}

TEST_F(WebRTCSession, WithoutALibraryTheOfferAndStartFail)
{
    // Without a wrapper, both the offer and the start return -1 and each raises one notice, two in
    // all. Stopping still reports 0.
    controller.wrapper = nullptr;
    EXPECT_EQ(client->SendWebRTCOfferSDP(), -1);
    unsigned char answer[] = "a";
    EXPECT_EQ(client->StartWebRTC(answer, 1), -1);
    EXPECT_EQ(controller.errorNotices.size(), 2u);
    EXPECT_EQ(client->StopWebRTC(), 0);
}

TEST_F(WebRTCSession, EveryCapabilityBlockMustOfferVP8)
{
    EXPECT_TRUE(client->IsCapabilitySupportWebRTC());
    EXPECT_TRUE(client->IsAllowUseWebRTC());
    Capability plain;
    // A block without VP8 added to the list after connecting turns support off, and with it the
    // next-use flag.
    capabilities.add(&plain);
    EXPECT_FALSE(client->IsCapabilitySupportWebRTC());
    EXPECT_FALSE(client->IsNextUseWebRTCFlg());
}

} // namespace
