// Whole search passes against the Python projector peer on loopback: the UDP
// search server hands replies to the search manager while its pass runs on
// the test thread; the merged records reach the engine as 5976-byte records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Engine/common/CVaskServer.h"
#include "Platform/Network/NameResolver.h"
#include "SearchManagerTestSupport.h"
#include "support/LoopbackBlock.h"
#include "support/PeerProcess.h"
#include "support/ScopedTestHook.h"

using lumora::test::EventRecorder;
using lumora::test::PeerProcess;
using lumora::test::TestSearchManager;
using namespace std::chrono_literals;

namespace {

// The searching PC is 127.0.0.1; the projectors (written 127.0.0.N below)
// live on this program's own addresses, on the search port the peer reports.
std::string Config(const std::string& projectors, int replyPort)
{
    // The JSON's port of 0 leaves the peer to pick its own search port, which StartPeer later
    // reads back. reply_port is the port the fixture's search server was started on. The projector
    // list is passed through InOwnBlock before it is embedded.
    return R"({"port": 0, "reply_port": )" + std::to_string(replyPort) +
           R"(, "broadcast": "127.255.255.255", "max_seconds": 60, "projectors": [)" +
           lumora::test::InOwnBlock(projectors) + "]}";
}

// PJ-A: a multi-PC projector mirrored by two others; PJ-OLD: an older
// platform without capability reply; PJ-WAIT: a newer one whose capability
// reply is missing at first.
const char* const kProjectors = R"(
    {"address": "127.0.0.2", "name": "PJ-A", "unique": "0a0b0c0d0e01", "status": 3, "sub_status": 1, "byte37": 1,
     "type": 10, "platform": 10, "byte41": 1, "byte42": 1, "byte43": 2, "flags44": 10,
     "max_users": 16, "current_users": 2, "random": "a1a2a3a4a5a6", "panel": [1280, 800],
     "function": [0, 0, 68, 24], "multipc": [3, 3, 1, 16, 4, 1], "extended": 1,
     "mirrors": [{"unique": "0b0b0b0b0b01", "address": "127.0.0.20", "name": "M1"},
                 {"unique": "0b0b0b0b0b02", "address": "127.0.0.21", "name": "M2"}]},
    {"address": "127.0.0.3", "name": "PJ-OLD", "unique": "0a0b0c0d0e02", "status": 2, "type": 2, "platform": null},
    {"address": "127.0.0.4", "name": "PJ-WAIT", "unique": "0a0b0c0d0e03", "status": 1, "type": 10, "platform": 10,
     "scenario": {"order": ["3"]}})";

// Makes the search manager see a running UDP server only while the fixture's CVaskServer reports a
// created socket.
class PassOwner : public lumora::test::FakeOwner {
public:
    explicit PassOwner(CVaskServer& server) : m_server(server) {}
    bool IsRunUDPServer() override { return m_server.IsCreatedSocketFlg(); }

private:
    // This is a reference, so the server must outlive the owner; the fixture declares server
    // before owner so that it is built first and destroyed last.
    CVaskServer& m_server;
};

class SearchPassPeer : public ::testing::Test {
protected:
    // This is the datagram callback of the search server. user is the fixture pointer handed over
    // as this in SetUp. Each datagram goes to the manager with a zeroed option struct, sender
    // before local, and the return is always 0.
    static int OnDatagram(void* user, CIPAddress& local, CIPAddress& sender, char* data, int length)
    {
        auto* self = static_cast<SearchPassPeer*>(user);
        _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION option{};
        self->manager.AnalysisVaskSearchData(sender, local, reinterpret_cast<unsigned char*>(data), length, &option);
        return 0;
    }

    // Mode and event recorder are set before the server starts, so the first datagram already
    // finds them in place; a failed start aborts the test through ASSERT_EQ.
    void SetUp() override
    {
        manager.SetMode(3, CVaskSearchManager::kFindModeManual);
        events.Attach(manager);
        ASSERT_EQ(server.StartVaskServer(0, own, replyPort, &SearchPassPeer::OnDatagram, this, true), 0);
    }

    // Stops the server before the fixture's members are destroyed, since its callback dereferences
    // the fixture.
    void TearDown() override
    {
        server.EndVaskServer();
    }

    // One pass on the loopback interface, as the network manager runs it.
    bool Pass(bool unicast)
    {
        // Search flags and the fixed IP list are reset on every pass so that a later pass starts
        // from the same state. If SearchEx fails, the list update is skipped and the pass reports
        // false. unicast drives two of SearchEx's flags at once.
        manager.ClearSearchedFlg();
        manager.CreateFixedSearchIPList(false);
        lumora::test::StartLoopbackSearch(manager, projectorPort);
        if (!manager.SearchEx(&owner, true, unicast, unicast, false, false, false))
            return false;
        return manager.UpdateProjectorList(false, true, true, false, false);
    }

    // A linear scan of the records, where the first exact name match wins; nullptr when no record
    // carries the name.
    _CProjectorInfo* ByName(const wchar_t* name)
    {
        for (_CProjectorInfo* info : manager.Records())
            if (std::wcscmp(info->m_szProjectorName, name) == 0)
                return info;
        return nullptr;
    }

    // One 10-second deadline covers all reads, and each read gets only the time still left. Lines
    // without the prefix are consumed and dropped, and a read that yields nothing ends the wait at
    // once. rfind(prefix, 0) == 0 is a prefix test.
    std::optional<std::string> WaitFor(PeerProcess& peer, const std::string& prefix)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            auto line = peer.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()));
            if (!line)
                return std::nullopt;
            if (line->rfind(prefix, 0) == 0)
                return line;
        }
        return std::nullopt;
    }

    // Waits until a line with each prefix was seen, in any order.
    bool WaitForEach(PeerProcess& peer, std::vector<std::string> prefixes)
    {
        // The prefixes are a local copy, so erasing matches touches nothing of the caller. One
        // line can clear several prefixes, and an empty list returns true without reading.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!prefixes.empty() && std::chrono::steady_clock::now() < end) {
            auto line = peer.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()));
            if (!line)
                return false;
            std::erase_if(prefixes, [&](const std::string& prefix) { return line->rfind(prefix, 0) == 0; });
        }
        return prefixes.empty();
    }

    // Records every name query; the second test expects it to stay empty.
    lumora::platform::FakeNameResolver resolver;
    // No name of this test may reach a real resolver.
    lumora::test::ScopedTestHook<lumora::platform::NameResolver*> resolverHook{
        lumora::platform::InstallNameResolverForTesting, &resolver};
    // Starts the peer and takes the search port it reports.
    void StartPeer(PeerProcess& peer)
    {
        // The port is read only after the peer reports ready, since until then it has none to
        // report.
        peer.waitReady();
        projectorPort = peer.port();
    }

    // Port 0 on the searching side; the reply port is chosen once, when the fixture is
    // constructed.
    CIPAddress own{"127.0.0.1", 0};
    const int replyPort = lumora::test::FreePort("127.0.0.1");
    // Stays 0 until StartPeer runs, so each test must start its peer before its first Pass.
    int projectorPort = 0;
    TestSearchManager manager;
    CVaskServer server;
    PassOwner owner{server};
    EventRecorder events;
};

// memcpy avoids an unaligned read and keeps native byte order; at + 4 must lie within the record.
uint32_t U32(const std::vector<uint8_t>& record, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, record.data() + at, 4);
    return value;
}

std::wstring WideLocal(int host)
{
    const std::string address = lumora::test::LoopbackAddress(host);
    // Widens byte by byte, which suffices for a dotted ASCII address; host 2 gives the address
    // PJ-A was configured with.
    return std::wstring(address.begin(), address.end());
}

// Each character takes a 4-byte unit. Reading stops at the first zero unit or after characters
// units, so 46 units span 184 bytes.
std::wstring Wide(const std::vector<uint8_t>& record, size_t at, size_t characters)
{
    std::wstring text;
    for (size_t index = 0; index < characters; ++index) {
        const wchar_t c = static_cast<wchar_t>(U32(record, at + 4 * index));
        if (!c)
            break;
        text += c;
    }
    return text;
}

TEST_F(SearchPassPeer, BroadcastPassFindsSeveralProjectorsAndFillsTheEngineRecord)
{
    PeerProcess peer("search_pass_peer.py", {Config(kProjectors, replyPort)});
    StartPeer(peer);

    // A broadcast-only pass, with no unicast over UDP or TCP.
    ASSERT_TRUE(Pass(false));
    // PJ-WAIT has not sent its capabilities yet: not merged.
    ASSERT_EQ(manager.GetProjectorInfoCount(), 2);
    ASSERT_TRUE(ByName(L"PJ-A") && ByName(L"PJ-OLD"));
    EXPECT_EQ(ByName(L"PJ-OLD")->m_nStatus, 2u);
    EXPECT_EQ(ByName(L"PJ-OLD")->m_ullReplyFlags, 1u);

    // Take drains the recorder, so later checks see only events raised after this point.
    const auto found = events.Take();
    EXPECT_EQ(EventRecorder::Count(found, CVaskSearchManager::kSearchEventFound), 2);
    EXPECT_EQ(EventRecorder::Count(found, CVaskSearchManager::kSearchEventListUpdated), 1);
    const int idA = ByName(L"PJ-A")->m_ProjectorID;
    const std::vector<uint8_t>* record = nullptr;
    // Picks the Found event whose ID field at offset 4 equals PJ-A's ID; if several match, the
    // last one wins.
    for (const auto& e : found)
        if (e.event == CVaskSearchManager::kSearchEventFound && U32(e.record, 4) == static_cast<uint32_t>(idA))
            record = &e.record;
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 5976u);

    const std::wstring addressA = WideLocal(2);
    const std::wstring addressM1 = WideLocal(20);
    // One expected value per offset. Text entries hold their string in text, number entries hold
    // theirs in value.
    struct Field {
        size_t offset;
        int width; // 1, 4 bytes; 0: wide text
        uint32_t value;
        const wchar_t* text;
    };
    // An empty text such as the one at 456 expects a zero unit at the offset itself.
    const Field fields[] = {
        {0, 4, 5976, nullptr},      {4, 4, static_cast<uint32_t>(idA), nullptr},
        {8, 0, 0, L"PJ-A"},         {264, 1, 0x0A, nullptr},
        {269, 1, 0x01, nullptr},    {270, 1, 0, nullptr},
        {272, 0, 0, addressA.c_str()},  {456, 0, 0, L""},
        {976, 4, 0, nullptr},       {3040, 4, 7, nullptr},
        {3044, 4, 5, nullptr},      {3048, 1, 1, nullptr},
        {3049, 1, 0, nullptr},      {3052, 4, 1, nullptr},
        {3056, 4, 3, nullptr},      {3060, 4, 1, nullptr},
        {3064, 4, 1, nullptr},      {3068, 4, 2, nullptr},
        {3072, 4, 452, nullptr},    {3076, 0, 0, L"M1"},
        {3332, 1, 0x0B, nullptr},   {3337, 1, 0x01, nullptr},
        {3340, 0, 0, addressM1.c_str()}, {3524, 4, 452, nullptr},
        {3528, 0, 0, L"M2"},        {3976, 4, 452, nullptr},
        {3980, 0, 0, L""},          {4428, 4, 0, nullptr},
        {5908, 1, 0, nullptr},      {5909, 1, 1, nullptr},
        {5912, 4, 1280, nullptr},   {5916, 4, 800, nullptr},
        {5921, 1, 0xA1, nullptr},   {5926, 1, 0xA6, nullptr},
        {5928, 4, 3, nullptr},      {5932, 4, 1, nullptr},
        {5936, 4, 2, nullptr},      {5940, 1, 1, nullptr},
        {5944, 4, 7, nullptr},      {5948, 1, 1, nullptr},
        {5949, 1, 0, nullptr},      {5950, 1, 1, nullptr},
        {5951, 1, 0, nullptr},      {5956, 4, 3, nullptr},
        {5962, 1, 1, nullptr},      {5963, 1, 1, nullptr},
        {5965, 1, 1, nullptr},      {5966, 1, 1, nullptr},
        {5967, 1, 0, nullptr},      {5968, 1, 1, nullptr},
        {5974, 1, 0, nullptr},
    };
    // Texts are compared as up to 46 wide characters. Any failure also prints its offset, so a
    // mismatch names the field.
    for (const Field& f : fields) {
        if (f.width == 0)
            EXPECT_EQ(Wide(*record, f.offset, 46), std::wstring(f.text)) << f.offset;
        else if (f.width == 1)
            EXPECT_EQ((*record)[f.offset], f.value) << f.offset;
        else
            EXPECT_EQ(U32(*record, f.offset), f.value) << f.offset;
    }
}

TEST_F(SearchPassPeer, LaterPassesKeepIdsAndMergeOnceTheCapabilityArrives)
{
    PeerProcess peer("search_pass_peer.py", {Config(kProjectors, replyPort)});
    StartPeer(peer);

    ASSERT_TRUE(Pass(false));
    ASSERT_EQ(manager.GetProjectorInfoCount(), 2);
    const int idA = ByName(L"PJ-A")->m_ProjectorID;
    const int idOld = ByName(L"PJ-OLD")->m_ProjectorID;
    // Drops the first pass's events so that they cannot be counted against the second.
    events.Take();

    peer.writeLine(R"(scenario PJ-WAIT {"order": ["3", "21"]})");
    // Waits for the peer's acknowledgement, so that the changed scenario of PJ-WAIT is in force
    // before the next pass starts.
    ASSERT_TRUE(WaitFor(peer, "OK scenario"));
    // Broadcast, unicast over UDP and TCP to the two known projectors.
    ASSERT_TRUE(Pass(true));
    // Both searches over TCP arrive before the keyword is sent, so the
    // keyword is the next line of PJ-A whatever the order of the two.
    EXPECT_TRUE(WaitForEach(peer, {"TCP PJ-OLD", "TCP PJ-A "}));
    ASSERT_EQ(manager.GetProjectorInfoCount(), 3);
    EXPECT_EQ(ByName(L"PJ-A")->m_ProjectorID, idA);
    EXPECT_EQ(ByName(L"PJ-OLD")->m_ProjectorID, idOld);
    ASSERT_TRUE(ByName(L"PJ-WAIT"));
    // PJ-OLD's flags after the first pass were 1; PJ-WAIT is expected to carry 3 once both of its
    // replies have been merged.
    EXPECT_EQ(ByName(L"PJ-WAIT")->m_ullReplyFlags, 3u);
    EXPECT_NE(ByName(L"PJ-WAIT")->m_ProjectorID, idA);
    EXPECT_TRUE(manager.CheckRecvEnd(false));
    // None of the names in either pass led to a resolver query.
    EXPECT_TRUE(resolver.Queries().empty());

    // The display keyword goes to PJ-A over TCP; PJ-OLD lacks the function.
    EXPECT_EQ(manager.SendDisplayKeywordCmd(ByName(L"PJ-OLD")->m_ProjectorID), -460);
    ASSERT_EQ(manager.SendDisplayKeywordCmd(idA), 0);
    const auto keyword = WaitFor(peer, "TCP PJ-A ");
    ASSERT_TRUE(keyword);
    // Only the last space-separated token of the peer's line is compared.
    EXPECT_EQ(keyword->substr(keyword->rfind(' ') + 1), "54514c53303130307f0000012b00000000000000");
    // Tears down the client's keyword thread before the fixture and the peer go away.
    manager.Client().DeleteDisplayKeywordTCPThread();
}

} // namespace
