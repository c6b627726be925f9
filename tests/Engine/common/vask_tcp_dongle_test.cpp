// The TCP search and display-keyword threads over the dongle's control
// channel: the same code path as on the network, driven by a scripted link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "SearchTestSupport.h"
#include "Engine/common/CVaskClient.h"
#include "Engine/common/CVaskDisplayKeywordTcpThread.h"
#include "Engine/common/CTool.h"
#include "Engine/common/CVaskSearchTcpThread.h"
#include "Engine/common/CWQSSocket.h"
#include "MockMartenDongle.h"
#include "Platform/Clock/Clock.h"
#include "support/Hex.h"
#include "support/ScopedTestHook.h"
#include "support/WaitUntil.h"

using lumora::test::FromHex;
using ::testing::_;
using ::testing::NiceMock;

using lumora::test::HexZeros;
using lumora::test::kSearchWaitLimit;
using lumora::test::WaitUntil;

namespace {

// FromHex turns this spaced hex, with HexZeros runs as padding, into the reply bytes the link
// delivers; the first test splits it after byte 20.
const std::string kReply =
    "54 51 4C 53 30 31 30 30 7F 00 00 02 03 00 00 00 4A 00 00 00 "
    "01 00 00 00 44 4F 4E 47 4C 45 " + HexZeros(26) + "01 00 05 00 00 00 00 00 00 00 00 00 "
    "0A 0B 0C 0D 0E 41 44 " + HexZeros(15) + "7F 00 00 02";
// After the ten listed bytes, HexZeros(1024 - 10) pads that part to 1024 bytes.
const std::string kCapability =
    "54 51 4C 53 30 31 30 30 7F 00 00 02 15 00 00 00 1A 04 00 00 "
    "0A 0B 0C 0D 0E 41 44 " + HexZeros(15) + "00 00 00 00 "
    "00 07 00 00 01 04 05 00 00 00 " + HexZeros(1024 - 10);

// A control channel whose received messages come from a script. Each read
// returns bytes of one message only, as the link's receive ring does; a
// scripted time-out answers one read with -2 and the time-out error code.
class ScriptedLink : public NiceMock<MockMartenDongle> {
public:
    // Every default action takes the same mutex, since the search thread calls them while the test
    // thread adds steps and reads Sent.
    ScriptedLink()
    {
        // Connecting only sets the status to 1, which GetVaskConnectStatus then reports.
        ON_CALL(*this, ConnectVask(_)).WillByDefault([this](bool) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_status = 1;
            return 0;
        });
        ON_CALL(*this, DisconnectVask()).WillByDefault([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_status = 0;
            return 0;
        });
        ON_CALL(*this, GetVaskConnectStatus()).WillByDefault([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_status;
        });
        // Keeps a copy of every outgoing command and reports all of its bytes as sent.
        ON_CALL(*this, SendVaskCmd(_, _)).WillByDefault([this](const char* data, int length) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.emplace_back(data, data + length);
            return length;
        });
        // Reports nothing readable until a command has been sent and a step is queued, so no
        // answer can arrive before the request.
        ON_CALL(*this, SelectVaskRecv()).WillByDefault([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_sent.empty() || m_script.empty() ? 0 : 2;
        });
        // An empty script returns -2 without changing the last error; a time-out step is used up
        // by a single read.
        ON_CALL(*this, RecvVaskCmd(_, _)).WillByDefault([this](char* buffer, int size) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_script.empty())
                return -2;
            Step& step = m_script.front();
            if (step.timeOut) {
                m_script.pop_front();
                m_lastError = kWqsErrorTimedOut;
                return -2;
            }
            // Reads never cross into the next message: with an 8-byte buffer, a 20-byte step is
            // returned as 8, 8 and 4 bytes.
            const int count = std::min<int>(size, static_cast<int>(step.bytes.size()));
            std::memcpy(buffer, step.bytes.data(), static_cast<size_t>(count));
            step.bytes.erase(step.bytes.begin(), step.bytes.begin() + count);
            if (step.bytes.empty())
                m_script.pop_front();
            return count;
        });
        ON_CALL(*this, GetLastErrorVask()).WillByDefault([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_lastError;
        });
    }

    void AddMessage(const std::vector<uint8_t>& bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script.push_back({bytes, false});
    }
    void AddTimeOut()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script.push_back({{}, true});
    }
    // Returns a copy so the caller can inspect it without holding the lock.
    std::vector<std::vector<uint8_t>> Sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }

private:
    struct Step {
        std::vector<uint8_t> bytes;
        bool timeOut;
    };
    std::mutex m_mutex;
    int m_status = 0;
    int m_lastError = 0;
    std::deque<Step> m_script;
    std::vector<std::vector<uint8_t>> m_sent;
};

TEST(DongleSearch, TcpSearchRunsOverTheControlChannel)
{
    ScriptedLink link;
    // The header first, then a link time-out before the body: the header
    // bytes already read must survive it.
    std::vector<uint8_t> reply = FromHex(kReply);
    // The 20 bytes before the time-out step arrive first, the rest of the reply only after it.
    link.AddMessage(std::vector<uint8_t>(reply.begin(), reply.begin() + 20));
    link.AddTimeOut();
    link.AddMessage(std::vector<uint8_t>(reply.begin() + 20, reply.end()));
    link.AddMessage(FromHex(kCapability));
    // Exactly one connect and one disconnect: the time-out must be waited through on the same
    // connection.
    EXPECT_CALL(link, ConnectVask(true)).Times(1);
    EXPECT_CALL(link, DisconnectVask()).Times(1);

    CVaskClient client;
    // With the dongle kind, the TCP search runs over `link` instead of a network socket.
    client.Initialize(kConnectKindUsbDongle, &link);
    CIPAddress own("127.0.0.1", 0);
    CIPAddress mask("255.0.0.0", 0);
    client.SetSvrIPAddr(own, mask, own, own);
    client.SetSearchFlg(true);
    CIPAddress target("127.0.0.2", 0);
    ASSERT_EQ(client.SendVaskSearchTCP(target, 3620), 0);

    const unsigned char unique[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x41};
    CLIENTINFO info;
    // Polled because the search thread fills the record asynchronously.
    EXPECT_TRUE(WaitUntil([&] { return client.GetClientInfoByUniqInfo(unique, &info) && info.flags == 3; }, kSearchWaitLimit));
    EXPECT_STREQ(info.name, "DONGLE");
    EXPECT_EQ(client.GetNotConnectTCPSocketCount(), 0);
    const auto sent = link.Sent();
    // A single request was sent; the reply arriving in parts produced no second one.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(lumora::test::ToHex(sent[0]), "54 51 4C 53 30 31 30 30 7F 00 00 01 02 00 00 00 00 00 00 00");
    client.ClearSearchTCPThreadList();
    ::testing::Mock::VerifyAndClearExpectations(&link);
}

TEST(DongleSearch, DisplayKeywordOverTheControlChannel)
{
    ScriptedLink link;
    EXPECT_CALL(link, ConnectVask(true)).Times(1);
    EXPECT_CALL(link, DisconnectVask()).Times(1);
    CVaskDisplayKeywordTcpThread thread;
    CIPAddress own("127.0.0.1", 0);
    CIPAddress projector("127.0.0.2", 0);
    // The pseudo-dongle kind must use the same control channel as the USB dongle.
    ASSERT_EQ(thread.StartSendCommand(own, projector, 3620, kConnectKindPseudoDongle, &link), 0);
    EXPECT_TRUE(WaitUntil([&] { return !thread.IsRunThread(); }, kSearchWaitLimit));
    thread.EndSendCommand();
    // Read after EndSendCommand has ended the thread.
    EXPECT_EQ(thread.GetLastResult(), 0);
    const auto sent = link.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(lumora::test::ToHex(sent[0]), "54 51 4C 53 30 31 30 30 7F 00 00 01 2B 00 00 00 00 00 00 00");
    ::testing::Mock::VerifyAndClearExpectations(&link);
}

TEST(DongleSearch, StopEndsAWaitingSearchPromptly)
{
    // SelectVaskRecv keeps returning 0 because the script is empty.
    ScriptedLink link;   // connects, but never answers
    CVaskSearchTcpThread thread(nullptr);
    CIPAddress own("127.0.0.1", 0);
    CIPAddress target("127.0.0.2", 0);
    ASSERT_EQ(thread.StartSearch(own, target, 3620, kConnectKindUsbDongle, &link), 0);
    EXPECT_TRUE(WaitUntil([&] { return thread.GetConnectStatus() == CVaskSearchTcpThread::kStatusWaitingReply; }, kSearchWaitLimit));
    EXPECT_TRUE(thread.IsConnectSuccess());
    // A second start while the thread runs returns 0 without starting another.
    EXPECT_EQ(thread.StartSearch(own, target, 3620, kConnectKindUsbDongle, &link), 0);   // already running: kept
    EXPECT_EQ(thread.EndSearch(), 0);
    EXPECT_FALSE(thread.IsRunThread());
    int unused = 0;
    // A stop while waiting for the reply ends with kResultCancelled.
    EXPECT_EQ(thread.GetExitCode(&unused), CVaskSearchTcpThread::kResultCancelled);
}

TEST(DongleSearch, ConnectionThatNeverStandsIsRetried)
{
    // A channel whose status never says open or closed: every wait for the
    // connection runs its 100 rounds of 100 ms out. The polling sleeps run on
    // a fast engine clock.
    lumora::platform::ScaledClock fast(200.0);
    lumora::test::ScopedTestHook installed(lumora::platform::InstallClockForTesting, &fast);
    NiceMock<MockMartenDongle> link;
    std::atomic<int> connects{0};
    ON_CALL(link, ConnectVask(_)).WillByDefault([&](bool) {
        ++connects;
        return 0;
    });
    // 5 is neither the open status (1) nor the closed one (0) used by ScriptedLink.
    ON_CALL(link, GetVaskConnectStatus()).WillByDefault(::testing::Return(5));
    // No command may be sent, because the connection never stands.
    EXPECT_CALL(link, SendVaskCmd(_, _)).Times(0);

    CVaskClient client;
    client.Initialize(kConnectKindUsbDongle, &link);
    CIPAddress own("127.0.0.1", 0);
    client.SetSvrIPAddr(own, own, own, own);
    CIPAddress target("127.0.0.2", 0);
    ASSERT_EQ(client.SendVaskSearchTCP(target, 3620), 0);
    // Right after the start the one search thread counts as not connected.
    EXPECT_EQ(client.GetNotConnectTCPSocketCount(), 1);
    // A second connect proves the thread retries after its wait runs out.
    EXPECT_TRUE(WaitUntil([&] { return connects.load() >= 2; }, kSearchWaitLimit));
    // Still one: the retry reuses the same thread rather than adding another.
    EXPECT_EQ(client.GetNotConnectTCPSocketCount(), 1);
    client.ClearSearchTCPThreadList();
}

} // namespace
