// User-to-user commands, delivery control and delivery transfers over whole
// multi-user connections: the real manager, projectors, session clients and
// connect-sequence server against the projector peer
// (tests/peers/session_peer_trv10.py) on this program's loopback block.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "Engine/common/CStLock.h"
#include "Engine/common/TRVEngineNmCallbackCommand.h"
#include "ProjectorTRV10TestSupport.h"
#include "SessionTestSupport.h"
#include "TRV10LayoutMessages.h"
#include "support/WaitUntil.h"

using namespace trv10_test;
using lumora::test::LoopbackAddress;
using lumora::test::SessionPeer;
using lumora::test::WaitUntil;
using trv10_layout::ControlModeMessage;
using trv10_layout::UserListMessage;
using trv10_layout::UserModel;
using trv10_layout::Words;

namespace {

// The second user in the session: Start lists it beside this user, the moderator test addresses
// commands to it, and the participant test makes it the moderator.
constexpr uint32_t kOtherUser = 0x7001;

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{30};

// Copies four bytes at offset in host byte order; the caller must keep offset + 4 within bytes.
uint32_t WordAt(const std::vector<unsigned char>& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The peer's field "block=<hex>" of a REQ line.
std::string BlockOf(const std::string& line)
{
    // Returns an empty string when the line has no block field; otherwise the value runs to the
    // next space or the end of the line. For example, "REQ M 278 block=0100 33=1>2" gives "0100",
    // since 6 is the length of "block=".
    const auto at = line.find("block=");
    if (at == std::string::npos)
        return {};
    const auto end = line.find(' ', at);
    return line.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

// Lowercase, two digits per byte, so {1, 0, 0, 0} becomes "01000000"; the three-byte buffer holds
// two digits and the terminator.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char buffer[3];
    for (uint8_t byte : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x", byte);
        out += buffer;
    }
    return out;
}

// A 278 of the projector: flags, code, words; an invoice when `from` is set.
std::string U2UMessage(uint8_t flags, int32_t code, const std::vector<uint32_t>& words,
                       std::optional<uint32_t> from = std::nullopt, std::vector<uint32_t> to = {})
{
    // Flags take one byte padded to a four-byte word, then the code as an unsigned word (so -1
    // keeps all its bits), then the payload words.
    std::string block = Hex({flags, 0, 0, 0}) + Words({static_cast<uint32_t>(code)}) + Words(words);
    std::string ext;
    if (from) {
        // Invoice 33 names the sender and every addressee; without `from` the ext stays "[]".
        ext = "[[33, {\"from\": " + UserModel(*from) + ", \"to\": [";
        for (size_t i = 0; i < to.size(); ++i)
            ext += (i ? ", " : "") + UserModel(to[i]);
        ext += "]}]]";
    }
    return "{\"id\": 278, \"block\": \"" + block + "\", \"ext\": " + (ext.empty() ? "[]" : ext) + "}";
}

// Fixture for a live session with one projector "M": Start connects and fills the user list, and
// BecomeConfiguration sets the moderator. Tests then drive the manager and read its notices and
// the peer's REQ lines.
class ShareSession : public ManagerBench {
protected:
    // Declared early in a test so that an early return from a failed ASSERT still ends the manager
    // before any locals declared ahead of it, and before TearDown ends the peer.
    struct EndManagerFirst {
        std::unique_ptr<CProjectorManagerTRV10>& manager;
        ~EndManagerFirst() { manager.reset(); }
    };

    // An ASSERT failure here returns only from Start, not from the calling test. Own is read once
    // the status is Session, because the user list sent next names it.
    void Start()
    {
        const std::string entry = "\"tcp_port\": 3620, \"udp_port\": null, \"pcon\": true, "
                                  "\"multiuser\": {\"echo_control\": true}, "
                                  "\"connect\": {\"generation\": \"trv10\", \"user_id\": 4660}";
        peer = std::make_unique<SessionPeer>(std::vector<SessionPeer::Projector>{{"M", LoopbackAddress(2), entry}}, 90,
                                             "session_peer_trv10.py");
        AddProjector({3, 2, 3, {0, 0, 0, 0, 0, 9}, 0, 1, false, 6});
        list = List({3});
        ASSERT_EQ(manager->PrepareConnectProjector(AsList(list)), 0);
        ASSERT_EQ(manager->ConnectProjector(AsList(list), nullptr, const_cast<wchar_t*>(L"me"), false), 0);
        ASSERT_TRUE(WaitUntil([&] { return manager->GetTRV10ConnectStatus() == ManagerStatus::Session; }, kWaitLimit));
        own = OwnUniqueID();
        peer->Send("send M " + UserListMessage(1, own, {{kOtherUser, 0}}));
        ASSERT_TRUE(WaitUntil([&] { return !notices.Of(6).empty(); }, kWaitLimit));
    }
    // Sends control mode 3 naming the moderator, then polls under the user-list lock until the
    // configuration changes. The tests map their own id to 4 and the other user to 3.
    void BecomeConfiguration(uint32_t moderator, int configuration)
    {
        peer->Send("send M " + ControlModeMessage(3, moderator));
        ASSERT_TRUE(WaitUntil([&] {
            CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
            return manager->GetUserInfoList()->GetProjectionConfiguration() == configuration;
        }, kWaitLimit));
    }
    void TearDown() override
    {
        // The manager ends before the peer; resetting an already-reset manager does nothing.
        manager.reset();
        peer.reset();
    }
    uint32_t OwnUniqueID()
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfo* user = manager->GetUserInfoList()->GetUserInfoMySelf();
        // 0 when the list has no entry for this user.
        return user ? user->UniqID : 0;
    }
    // Only 59-byte delivery-information notices carry a kind word at offset 12; the tests read
    // kind 1 for a control echo and kind 8 for a completed delivery.
    std::vector<Notice> ShareNotices(uint32_t kind)
    {
        std::vector<Notice> out;
        for (const Notice& notice : notices.Of(e_NotifyDeliveryInformation))
            if (notice.size == 59 && WordAt(notice.bytes, 12) == kind)
                out.push_back(notice);
        return out;
    }

    std::unique_ptr<SessionPeer> peer;
    std::vector<unsigned char> list;
    uint32_t own = 0;
};

TEST_F(ShareSession, ModeratorCommandsControlRequestsAndATcpDelivery)
{
    EndManagerFirst endFirst{manager};
    Start();
    // Configuration 4 with this user as moderator, which moderator commands and deliveries need
    // here.
    BecomeConfiguration(own, 4);
    manager->SetSupportRWDImageDeliveryFlg(true);
    manager->StartShareInformationThread();

    // Pause for the other user: 278 with flags 1, code 3, addressed to it.
    ASSERT_EQ(manager->SetProjectionModeOtherUser(kOtherUser, 0, 4), 0);
    const auto command = peer->WaitFor("REQ M 278", std::chrono::seconds(30));
    ASSERT_TRUE(command);
    // The first two words: flags 01000000, then code 03000000.
    EXPECT_EQ(BlockOf(*command).substr(0, 16), "0100000003000000") << *command;
    // The peer prints invoice 33 as from>to.
    EXPECT_NE(command->find("33=" + std::to_string(own) + ">" + std::to_string(kOtherUser)), std::string::npos)
        << *command;

    // Control kind 1 with permissions and values: 284 as the table builds it;
    // the peer echoes it, which comes back as notice kind 1.
    _TRVENGINE_CONTROL_DELIVERY request{};
    // Kind 1 with both permission flags set and two distinct 16-bit values, so that their byte
    // order shows in the block.
    request.nControlKind = 1;
    request.bPermissionGiven = true;
    request.bPermission2 = true;
    request.usValueA = 0x0102;
    request.usValueB = 0x0304;
    ASSERT_EQ(manager->SetSendRequestDeliveryInformation(&request), 0);
    const auto control = peer->WaitFor("REQ M 284", std::chrono::seconds(30));
    ASSERT_TRUE(control);
    // control 2, permission 0x05, kind 0, 0, A, B, encryption 0.
    EXPECT_EQ(BlockOf(*control).substr(0, 26), "02000000050000000201040300") << *control;
    ASSERT_TRUE(WaitUntil([&] { return !ShareNotices(1).empty(); }, kWaitLimit));
    // Bytes 16 to 19 are 1, 0, 1, 0; then come the values little-endian, so 0x0102 reads as 02 01
    // and 0x0304 as 04 03.
    const Notice echoed = ShareNotices(1)[0];
    EXPECT_EQ(std::vector<unsigned char>(echoed.bytes.begin() + 16, echoed.bytes.begin() + 24),
              (std::vector<unsigned char>{1, 0, 1, 0, 0x02, 0x01, 0x04, 0x03}));

    // A TCP delivery, announced, with a duplicate and two blocks swapped.
    peer->Send("send M {\"id\": 286, \"block\": \"" + Words({9, 950, 10}) + "01000000" + Words({0, 0}) +
               "\", \"ext\": []}");
    // Transfer 9 of 950 bytes in 10 blocks of 100. Blocks 5 and 4 arrive swapped and 7 twice; the
    // delivery must still complete once, with the full size.
    peer->Send("blocks M 9 950 10 100 1,2,3,5,4,6,7,7,8,9,10");
    ASSERT_TRUE(WaitUntil([&] { return !ShareNotices(8).empty(); }, kWaitLimit));
    const Notice delivered = ShareNotices(8)[0];
    // Offset 24 holds the transfer size.
    EXPECT_EQ(WordAt(delivered.bytes, 24), 950u);
    EXPECT_EQ(WordAt(delivered.bytes, 40), 2u);
    EXPECT_EQ(std::vector<unsigned char>(delivered.bytes.begin() + 16, delivered.bytes.begin() + 20),
              (std::vector<unsigned char>{1, 0, 1, 0}));
    // A second 286 for the same transfer, with 02000000 where the first had 01000000; it is
    // reported as a 27-byte notice whose word at offset 4 is 2.
    peer->Send("send M {\"id\": 286, \"block\": \"" + Words({9, 950, 10}) + "02000000" + Words({0, 0}) +
               "\", \"ext\": []}");
    ASSERT_TRUE(WaitUntil([&] {
        for (const Notice& notice : notices.Of(e_NotifyDeliveryInformation))
            if (notice.size == 27 && WordAt(notice.bytes, 4) == 2)
                return true;
        return false;
    }, kWaitLimit));
    // A short wait: any resend request would follow at once.
    EXPECT_FALSE(peer->WaitFor("REQ M 285", std::chrono::milliseconds(300))) << "TCP never asks for resends";
    // Ends the share thread, then the session, and waits for the close notice before ending the
    // manager while the peer still runs.
    manager->EndShareInformationThread();
    manager->ReportSessionStatus(ManagerStatus::Stop);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
    manager.reset();
}

// The network manager's datagram thread, as far as deliveries need it: the
// command datagrams arriving on this computer's address go to the manager
// as event 10001 with their real source address.
class DatagramThread {
public:
    // Binding to port 0 lets the kernel choose a port, which getsockname then reports. The thread
    // starts only after m_port is set.
    DatagramThread(CProjectorManagerTRV10* manager, const std::string& local) : m_manager(manager), m_local(local)
    {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, local.c_str(), &address.sin_addr);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~DatagramThread()
    {
        // Run checks the flag between polls, so join waits at most one 50 ms poll; the socket is
        // closed only after the thread has stopped using it.
        m_stop = true;
        m_thread.join();
        close(m_socket);
    }
    int Port() const { return m_port; }
    int Received() const { return m_received.load(); }

private:
    void Run()
    {
        std::vector<unsigned char> buffer(65536);
        // Bounded: at most 10 minutes of 50 ms polls.
        for (int round = 0; round < 12000 && !m_stop.load(); ++round) {
            pollfd entry{m_socket, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = recvfrom(m_socket, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            // The record points into the reused buffer, so its data is valid only during
            // NotifyMessage.
            _TRVENGINE_NMCALLBACK_COMMAND record{};
            record.size = kNmCallbackCommandSize;
            record.local.SetAddr(m_local.c_str());
            record.sender.SetAddr(text);
            record.data = buffer.data();
            record.length = static_cast<int32_t>(got);
            m_manager->NotifyMessage(CProjector::kEventUdpCommand, &record, static_cast<int>(kNmCallbackCommandSize));
            // Counted after the manager has taken the datagram.
            m_received.fetch_add(1);
        }
    }

    CProjectorManagerTRV10* m_manager;
    std::string m_local;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_received{0};
    std::thread m_thread;
};

TEST_F(ShareSession, UdpDeliveryWithLostBlocksAndTheGapCheck)
{
    EndManagerFirst endFirst{manager};
    Start();
    manager->StartShareInformationThread();
    // Held in an optional so that it can end before the manager, whose NotifyMessage its thread
    // calls.
    std::optional<DatagramThread> datagrams;
    datagrams.emplace(manager.get(), LoopbackAddress(1));
    // The peer's "udpblocks" target is "address port".
    const std::string target = LoopbackAddress(1) + " " + std::to_string(datagrams->Port());

    // Blocks 4 and 5 lost: asked for once each after the last block.
    peer->Send("udpblocks M " + target + " 41 9321 10 1000 1,2,3,6,7,8,9,10");
    for (uint32_t number : {4u, 5u}) {
        const auto request = peer->WaitFor("REQ M 285", std::chrono::seconds(30));
        ASSERT_TRUE(request);
        // The first four words: transfer id, 0, 0 and the missing block number, in ascending
        // order.
        EXPECT_EQ(BlockOf(*request).substr(0, 32), Words({41, 0, 0, number})) << *request;
    }
    ASSERT_TRUE(WaitUntil([&] { return !ShareNotices(8).empty(); }, kWaitLimit));
    EXPECT_EQ(WordAt(ShareNotices(8)[0].bytes, 24), 9321u);
    EXPECT_FALSE(peer->WaitFor("REQ M 285", std::chrono::milliseconds(700))) << "once per transfer";

    // Silence after block 3: the tail is asked for after 500 ms.
    peer->Send("udpblocks M " + target + " 42 1000 10 100 1,2,3");
    for (uint32_t number = 4; number <= 10; ++number) {
        const auto request = peer->WaitFor("REQ M 285", std::chrono::seconds(30));
        ASSERT_TRUE(request);
        EXPECT_EQ(BlockOf(*request).substr(0, 32), Words({42, 0, 0, number})) << *request;
    }
    ASSERT_TRUE(WaitUntil([&] { return ShareNotices(8).size() == 2; }, kWaitLimit));
    EXPECT_EQ(WordAt(ShareNotices(8)[1].bytes, 24), 1000u);
    // Each resend request yields one datagram: 8 sent plus 2 resent for transfer 41, then 3 plus 7
    // for transfer 42, 20 in all.
    EXPECT_EQ(datagrams->Received(), 8 + 2 + 3 + 7);
    manager->EndShareInformationThread();
    manager->ReportSessionStatus(ManagerStatus::Stop);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
    // The datagram thread stops before the manager it calls ends.
    datagrams.reset();
    manager.reset();
}

TEST_F(ShareSession, ParticipantReceivesProjectorAndModeratorCommands)
{
    // Declared before the manager's end: its threads may hand a thumbnail
    // over until it has ended.
    std::mutex mutex;
    std::vector<_THUMBNAIL_TRANSFER_INFO> handed;
    EndManagerFirst endFirst{manager};
    // Copies each non-null transfer record under the mutex and reports 0 to the manager.
    manager->SetThumbnailSinkForTesting([&](_THUMBNAIL_TRANSFER_INFO* info) {
        std::lock_guard lock(mutex);
        if (info)
            handed.push_back(*info);
        return 0;
    });
    Start();
    // Another user moderates, so this user is a participant (configuration 3).
    BecomeConfiguration(kOtherUser, 3);
    // The participant asks the moderator for the screen lock after connect.
    manager->AfterConnect(false);
    const auto ask = peer->WaitFor("REQ M 278", std::chrono::seconds(30));
    ASSERT_TRUE(ask);
    // Flags 2, code -1 as ffffffff, then a first word of 7.
    EXPECT_EQ(BlockOf(*ask).substr(0, 24), "02000000ffffffff07000000") << *ask;

    // From the projector (flag 16, no invoice): thumbnails every 3000 ms.
    peer->Send("send M " + U2UMessage(16, -1, {2, 320, 200, 70, 2048, 3000}));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return !handed.empty();
    }, kWaitLimit));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(handed[0].nInterval, 3000);
        EXPECT_EQ(handed[0].bReplyFlag, 1);
        EXPECT_EQ(handed[0].nWidth, 320);
    }
    // The moderator's lock value, then its disconnect command.
    peer->Send("send M " + U2UMessage(1, -1, {6, 1}, kOtherUser, {own}));
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ScreenLockStatus).empty(); }, kWaitLimit));
    EXPECT_EQ(notices.Of(e_ScreenLockStatus)[0].bytes, (std::vector<unsigned char>{8, 0, 0, 0, 1, 0, 0, 0}));
    // Code 1 with no words is the disconnect, reported as a failed connection with return code
    // -438.
    peer->Send("send M " + U2UMessage(1, 1, {}, kOtherUser, {own}));
    ASSERT_TRUE(WaitUntil([&] {
        for (const Notice& notice : notices.Of(e_ConnectFailed))
            if (notice.record.nRetCode == -438)
                return true;
        return false;
    }, kWaitLimit));
    // Same ending as the other tests: stop, wait for the close notice, then end the manager.
    manager->ReportSessionStatus(ManagerStatus::Stop);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Of(e_ConnectClose).empty(); }, kWaitLimit));
    manager.reset();
}

} // namespace
