// The search manager without a projector: record operations, projector ids,
// merging of replies handed to the search client, the equal-projector tiers,
// the search pass's pauses and end rule on an injected clock, the unicast
// target list with the resolver seam, and the connect path.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CNetworkAdapterInfoW.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/ESSIDNameRSSI.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Network/NameResolver.h"
#include "RecordingLog.h"
#include "SearchManagerTestSupport.h"
#include "support/LoopbackBlock.h"
#include "support/ScopedTestHook.h"

using lumora::test::EventRecorder;
using lumora::test::FakeOwner;
using lumora::test::RecordingLog;
using lumora::test::ReplyFields;
using lumora::test::TestSearchManager;

namespace {

// A port nobody listens on: held on the broadcast address by this program,
// so its searches reach no other program and are dropped.
const lumora::test::ReservedPort gSilentPort;
// The port number is read once from the reservation held for the whole program.
const int kSilentPort = gSilentPort.port();

// Engine time that moves only by sleeps, each written into the log.
class LoggingClock final : public lumora::platform::Clock {
public:
    // Engine time starts at one second and moves only in SleepMicroseconds. Elapsed time therefore
    // equals the sum of the pass's sleeps.
    uint64_t NowMicroseconds() override { return m_now.load(); }
    void SleepMicroseconds(uint64_t duration) override
    {
        m_now += duration;
        if (g_pSearchThreadLog)
            g_pSearchThreadLog->outA("SLEEP %llu", static_cast<unsigned long long>(duration / 1000));
    }
    // Real waits are capped at 1 ms, so blocking receives stay short while engine time advances
    // only by sleeps.
    uint64_t RealWaitMicroseconds(uint64_t duration) override { return duration < 1000 ? duration : 1000; }

private:
    std::atomic<uint64_t> m_now{1000000};
};

class SearchManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Configure(CVaskSearchManager::kFindModeManual, 0);
    }


    // Prepares a search pass on the fixture's manager: modes, loopback search on the silent port,
    // the client's search flag, and the event recorder. It is called again mid-test to start a
    // further pass on the same records.
    void Configure(int findMode, int searchMode)
    {
        manager.SetMode(3, findMode);
        manager.SetSearchMode(searchMode);
        lumora::test::StartLoopbackSearch(manager, kSilentPort);
        manager.Client().SetSearchFlg(true);
        events.Attach(manager);
    }

    // Reply fields whose unique information differs only in its last byte, so each value of last
    // stands for another projector.
    static ReplyFields Reply(const char* name, const char* address, uint8_t last, uint8_t type = 10)
    {
        ReplyFields replyFields;
        replyFields.name = name;
        replyFields.address = address;
        const uint8_t unique[6] = {0x00, 0x11, 0x22, 0x33, 0x44, last};
        std::memcpy(replyFields.unique, unique, 6);
        replyFields.type = type;
        // Platforms above 8 keep the capability flags as sent.
        replyFields.platform = type > kProjectorTypeLastOld ? 10 : type;
        return replyFields;
    }

    // Search reply, and the capability reply for newer platforms.
    void Answer(const ReplyFields& replyFields)
    {
        // Only types above kProjectorTypeLastOld get the capability reply, matching the rule that
        // those records wait for it before merging.
        manager.Receive(lumora::test::SearchReply(replyFields), replyFields.address.c_str());
        if (replyFields.type > kProjectorTypeLastOld)
            manager.Receive(lumora::test::CapabilityReply(replyFields), replyFields.address.c_str());
    }

    bool Merge() { return manager.UpdateProjectorList(false, true, true, false, false); }

    // Linear search of the records by name; nullptr when none matches.
    _CProjectorInfo* ByName(const wchar_t* name)
    {
        for (_CProjectorInfo* info : manager.Records())
            if (std::wcscmp(info->m_szProjectorName, name) == 0)
                return info;
        return nullptr;
    }

    LoggingClock clock;
    lumora::platform::FakeNameResolver resolver;
    lumora::test::ScopedTestHook<lumora::platform::Clock*> clockHook{lumora::platform::InstallClockForTesting, &clock};
    lumora::test::ScopedTestHook<lumora::platform::NameResolver*> resolverHook{
        lumora::platform::InstallNameResolverForTesting, &resolver};
    TestSearchManager manager;
    EventRecorder events;
};

// ---------------------------------------------------------------- the record

TEST(ProjectorRecord, CopyTakesEveryFieldAndNullChangesNothing)
{
    _CProjectorInfo source;
    std::wcscpy(source.m_szProjectorName, L"PJ-1");
    source.m_cProjectorIPAddr.SetAddr("127.0.0.2");
    source.m_cProjectorIPAddr.SetOutOfSearch(true);
    source.m_stEasyNetworkInfo.m_nStatus = 9;
    std::wcscpy(source.m_stMirror[2].m_szMirrorName, L"M3");
    source.m_ucCapability[1023] = 0x5A;
    source.m_ullReserved[3] = 77;

    _CProjectorInfo copy;
    // Copy takes every field, including the address's out-of-search flag, the nested views, the
    // last capability byte and the reserved words.
    copy.Copy(&source);
    EXPECT_STREQ(copy.m_szProjectorName, L"PJ-1");
    EXPECT_TRUE(copy.m_cProjectorIPAddr.IsOutOfSearch());
    EXPECT_STREQ(copy.m_cProjectorIPAddr.GetString(), "127.0.0.2");
    EXPECT_EQ(copy.m_stEasyNetworkInfo.m_nStatus, 9u);
    EXPECT_STREQ(copy.m_stMirror[2].m_szMirrorName, L"M3");
    EXPECT_EQ(copy.m_ucCapability[1023], 0x5A);
    EXPECT_EQ(copy.m_ullReserved[3], 77u);

    // Copy(nullptr) leaves the target unchanged.
    copy.Copy(nullptr);
    EXPECT_STREQ(copy.m_szProjectorName, L"PJ-1");
    // A new record starts with dongle security 7.
    EXPECT_EQ(_CProjectorInfo().m_nDongleSecurity, 7u);
}

TEST(ProjectorRecord, NetworkViewsBackUpAndRestoreTheNetworkFields)
{
    _CProjectorInfo info;
    info.m_nStatus = 4;
    std::wcscpy(info.m_szSSID, L"lab-net");
    info.m_nRSSI = -40;
    info.m_bSecurity = true;
    info.m_nSSIDInfoKind = 2;
    info.m_cProjectorIPAddr.SetAddr("127.0.0.5");
    info.m_cLocalGatewayAddr.SetAddr("127.0.0.254");
    // BackupNetworkInfo(true) stores the current network fields in the easy view only; the manual
    // view keeps status 0, and GetNetworkInfo(true) returns the easy view.
    info.BackupNetworkInfo(true);
    EXPECT_EQ(info.m_stManualNetworkInfo.m_nStatus, 0u);
    EXPECT_STREQ(info.GetNetworkInfo(true)->m_szSSID, L"lab-net");

    _CProjectorInfo other;
    other.m_stEasyNetworkInfo.Copy(info.GetNetworkInfo(true));
    // UpdateNetworkInfo(true) copies the easy view back into the record's current status, SSID,
    // RSSI, security, kind and addresses.
    other.UpdateNetworkInfo(true);
    EXPECT_EQ(other.m_nStatus, 4u);
    EXPECT_STREQ(other.m_szSSID, L"lab-net");
    EXPECT_EQ(other.m_nRSSI, -40);
    EXPECT_TRUE(other.m_bSecurity);
    EXPECT_EQ(other.m_nSSIDInfoKind, 2u);
    EXPECT_STREQ(other.m_cProjectorIPAddr.GetString(), "127.0.0.5");
    EXPECT_STREQ(other.m_cLocalGatewayAddr.GetString(), "127.0.0.254");
    // Both Sub forms accept a null view and do nothing with it.
    other.BackupNetworkInfoSub(nullptr);
    other.UpdateNetworkInfoSub(nullptr);

    struct Case {
        uint32_t status;
        bool found;
    };
    // Statuses 1, 2 and 8 count as found in either view; 0 and 9 do not.
    for (const Case c : {Case{0, false}, Case{9, false}, Case{1, true}, Case{2, true}, Case{8, true}}) {
        _CProjectorInfo view;
        view.m_stManualNetworkInfo.m_nStatus = c.status;
        view.m_stEasyNetworkInfo.m_nStatus = c.status;
        EXPECT_EQ(view.IsFindManualMode(), c.found) << c.status;
        EXPECT_EQ(view.IsFindEasyMode(), c.found) << c.status;
    }
}

TEST(ProjectorRecord, CapabilityOfOlderPlatformsComesFromTheFamilyCode)
{
    struct Case {
        uint32_t type;
        const char* family;
    };
    // For types 0 to 4 the platform equals the type, and the firmware string is the four-character
    // family code from this table. The capability bytes are ignored, as the 0xFF at byte 0 shows.
    for (const Case c : {Case{0, "VOLM"}, Case{1, "SARN"}, Case{2, "TZ  "}, Case{3, "PELM"}, Case{4, "HOXE"}}) {
        _CProjectorInfo info;
        info.m_nProjectorType = c.type;
        info.m_ucCapability[0] = 0xFF; // not read for older platforms
        Capability capability;
        InitializeCapability(capability, info);
        auto* identifier = capability.getItem<CapClientIdentifier>();
        auto* firmware = capability.getItem<CapIMFirmwareVersion>();
        ASSERT_TRUE(identifier && firmware) << c.type;
        EXPECT_EQ(identifier->getPlatform(), c.type);
        // Building the string with length 4 keeps the trailing spaces of "TZ  ".
        EXPECT_EQ(firmware->getVersionString(), std::string(c.family, 4)) << c.type;
    }

    // Newer platforms and placeholders read the received bytes.
    _CProjectorInfo newer;
    // Type 7 is not in the family table, so its capability is parsed from the received block, and
    // the panel width 1280 written there is read back.
    newer.m_nProjectorType = 7;
    ReplyFields replyFields;
    replyFields.platform = 7;
    replyFields.panelWidth = 1280;
    const auto block = lumora::test::CapabilityBlock(replyFields);
    std::memcpy(newer.m_ucCapability, block.data(), block.size());
    Capability capability;
    InitializeCapability(capability, newer);
    ASSERT_TRUE(capability.getItem<CapPanelResolution>());
    EXPECT_EQ(capability.getItem<CapPanelResolution>()->getPanelWidth(), 1280);
    EXPECT_EQ(capability.getItem<CapClientIdentifier>()->getPlatform(), 7);
}

// --------------------------------------------------------------- projector ids

TEST_F(SearchManagerTest, IdTextFormDecidesWhetherTheSSIDSeparatesTwoRecords)
{
    struct Case {
        int findMode;
        int searchMode;
        bool sameId;
    };
    // Only find mode 0 gives the two records one id despite different SSIDs. Modes 1, 2 and 5,
    // with search mode 0 or 5, separate them.
    for (const Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{2, 5, false}, Case{5, 0, false}, Case{5, 5, false}}) {
        TestSearchManager fresh;
        fresh.SetMode(3, c.findMode);
        fresh.SetSearchMode(c.searchMode);
        _CProjectorInfo a;
        std::wcscpy(a.m_szProjectorName, L"PJ");
        a.m_cProjectorIPAddr.SetAddr("127.0.0.2");
        a.BackupNetworkInfo(false);
        _CProjectorInfo b;
        // b copies a before the SSIDs are set, so the two records differ only in their SSID
        // fields.
        b.Copy(&a);
        std::wcscpy(a.m_szSSID, L"net-a");
        std::wcscpy(a.m_stEasyNetworkInfo.m_szSSID, L"net-a");
        std::wcscpy(b.m_szSSID, L"net-b");
        std::wcscpy(b.m_stEasyNetworkInfo.m_szSSID, L"net-b");
        const int idA = fresh.MakeProjectorID(&a);
        const int idB = fresh.MakeProjectorID(&b);
        EXPECT_EQ(idA == idB, c.sameId) << c.findMode << "/" << c.searchMode;
        // Asking again for a returns the id it already has.
        EXPECT_EQ(fresh.MakeProjectorID(&a), idA);
    }
}

TEST_F(SearchManagerTest, IdsStayAcrossPassesAndAnAddressChangeReplacesTheText)
{
    Answer(Reply("PJ-A", "127.0.0.2", 1));
    Answer(Reply("PJ-B", "127.0.0.3", 2));
    ASSERT_TRUE(Merge());
    ASSERT_EQ(manager.GetProjectorInfoCount(), 2);
    const int idA = ByName(L"PJ-A")->m_ProjectorID;
    const int idB = ByName(L"PJ-B")->m_ProjectorID;
    EXPECT_NE(idA, idB);

    // A second pass finds the same projectors: same records, same ids.
    Configure(CVaskSearchManager::kFindModeManual, 0);
    // The replies come in reverse order, and the ids still follow the projectors, not the arrival
    // order.
    Answer(Reply("PJ-B", "127.0.0.3", 2));
    Answer(Reply("PJ-A", "127.0.0.2", 1));
    ASSERT_TRUE(Merge());
    ASSERT_EQ(manager.GetProjectorInfoCount(), 2);
    EXPECT_EQ(ByName(L"PJ-A")->m_ProjectorID, idA);
    EXPECT_EQ(ByName(L"PJ-B")->m_ProjectorID, idB);

    // PJ-A moved: the record and its id stay, the id now names the new address.
    Configure(CVaskSearchManager::kFindModeManual, 0);
    Answer(Reply("PJ-A", "127.0.0.7", 1));
    ASSERT_TRUE(Merge());
    ASSERT_EQ(manager.GetProjectorInfoCount(), 2);
    _CProjectorInfo* moved = ByName(L"PJ-A");
    EXPECT_EQ(moved->m_ProjectorID, idA);
    EXPECT_STREQ(moved->m_cProjectorIPAddr.GetString(), "127.0.0.7");
    const uint8_t unique[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 1};
    // The probes show that the id text moved. A record at the new address gets idA, while one at
    // the old address gets a fresh id different from both.
    _CProjectorInfo* probeNew = manager.AddRecord(L"PJ-A", "127.0.0.7", unique);
    EXPECT_EQ(probeNew->m_ProjectorID, idA);
    _CProjectorInfo* probeOld = manager.AddRecord(L"PJ-A", "127.0.0.2", unique);
    EXPECT_NE(probeOld->m_ProjectorID, idA);
    EXPECT_NE(probeOld->m_ProjectorID, idB);
}

// ------------------------------------------------------------ merging replies

TEST_F(SearchManagerTest, NewerPlatformsWaitForTheirCapabilityReply)
{
    struct Case {
        uint8_t type;
        bool sendCapability;
        bool merged;
    };
    // Types 2 and 4 merge from the search reply alone, and types 5 and 9 stay out until their
    // capability reply arrives. With it, type 5 merges.
    for (const Case c : {Case{2, false, true}, Case{4, false, true}, Case{5, false, false}, Case{9, false, false},
                         Case{5, true, true}}) {
        TestSearchManager fresh;
        fresh.SetMode(3, 0);
        lumora::test::StartLoopbackSearch(fresh, kSilentPort);
        fresh.Client().SetSearchFlg(true);
        ReplyFields replyFields = Reply("PJ-N", "127.0.0.2", 1, c.type);
        fresh.Receive(lumora::test::SearchReply(replyFields), "127.0.0.2");
        ASSERT_TRUE(fresh.UpdateProjectorList(false, true, true, false, false));
        if (!c.sendCapability) {
            EXPECT_EQ(fresh.GetProjectorInfoCount(), c.merged ? 1 : 0) << int(c.type);
            continue;
        }
        EXPECT_EQ(fresh.GetProjectorInfoCount(), 0);
        fresh.Receive(lumora::test::CapabilityReply(replyFields), "127.0.0.2");
        ASSERT_TRUE(fresh.UpdateProjectorList(false, true, true, false, false));
        ASSERT_EQ(fresh.GetProjectorInfoCount(), 1);
        // Reply flags 3 mean both replies were taken in; the panel width 1920 comes from the
        // capability reply.
        EXPECT_EQ(fresh.GetProjectorInfo(0)->m_ullReplyFlags, 3u);
        EXPECT_EQ(fresh.GetProjectorInfo(0)->m_nPanelWidth, 1920u);
    }
}

TEST_F(SearchManagerTest, EqualNameAndAddressTakesOneRecordOutOfTheSearch)
{
    struct Case {
        uint8_t replyStatus;
        bool laterOut; // else the earlier one
    };
    // With reply status 1 or 2 the earlier record is taken out of the search; with 7 or 0 the new
    // one is.
    for (const Case c : {Case{1, false}, Case{2, false}, Case{7, true}, Case{0, true}}) {
        TestSearchManager fresh;
        fresh.SetMode(3, 0);
        lumora::test::StartLoopbackSearch(fresh, kSilentPort);
        fresh.Client().SetSearchFlg(true);
        // The earlier record's unique information differs from the reply's, so the reply creates a
        // second record instead of updating it.
        const uint8_t other[6] = {0x99, 0x99, 0x99, 0, 0, 1};
        _CProjectorInfo* earlier = fresh.AddRecord(L"PJ", "127.0.0.2", other);
        ReplyFields replyFields = Reply("PJ", "127.0.0.2", 5, 3);
        replyFields.status = c.replyStatus;
        fresh.Receive(lumora::test::SearchReply(replyFields), "127.0.0.2");
        ASSERT_TRUE(fresh.UpdateProjectorList(false, true, true, false, false));
        ASSERT_EQ(fresh.GetProjectorInfoCount(), 2) << int(c.replyStatus);
        _CProjectorInfo* later = fresh.GetProjectorInfo(1);
        EXPECT_EQ(later->m_cProjectorIPAddr.IsOutOfSearch(), c.laterOut) << int(c.replyStatus);
        EXPECT_EQ(earlier->m_cProjectorIPAddr.IsOutOfSearch(), !c.laterOut) << int(c.replyStatus);

        // Out of the search: not a unicast target and not awaited by the end test.
        fresh.CreateFixedSearchIPList(false);
        // Of the two records at the address, only the one still in the search is a unicast target.
        EXPECT_EQ(fresh.GetFixedIPCount(), 1);
        fresh.ClearSearchedFlg();
        (c.laterOut ? earlier : later)->m_bAnswered = true;
        EXPECT_TRUE(fresh.CheckRecvEnd(false));
    }
}

TEST_F(SearchManagerTest, EqualProjectorTiers)
{
    const uint8_t u1[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t u2[6] = {9, 9, 9, 4, 5, 6};
    const uint8_t partial[6] = {0, 0, 0, 4, 5, 6};
    struct Record {
        const wchar_t* name;
        const char* address;
        const uint8_t* unique;
        uint32_t ssidKind = 0;
        const wchar_t* ssid = L"";
        bool rapidStart = false;
    };
    struct Case {
        const char* what;
        bool easy;
        std::vector<Record> records;
        int expected; // index of the matching record, -1 none
    };
    // Tiers checked here: tier 0 is name, unique information and address; tier 1 is name and
    // unique information; tier 2 is name and address; tier 3 is name only; tier 4 is an unnamed
    // record at the address. A better tier wins even when found later, and the easy search matches
    // on the SSID and has no address-only tier.
    const Case cases[] = {
        {"tier 0 beats an earlier tier 1", false,
         {{L"PJ", "127.0.0.9", u1}, {L"PJ", "127.0.0.2", u1}}, 1},
        {"tier 1: name and unique, other address", false, {{L"PJ", "127.0.0.9", u1}}, 0},
        {"other unique information never matches", false, {{L"PJ", "127.0.0.2", u2}}, -1},
        {"tier 2 beats an earlier tier 3", false,
         {{L"PJ", "127.0.0.9", nullptr}, {L"PJ", "127.0.0.2", nullptr}}, 1},
        {"tier 3: name only", false, {{L"PJ", "127.0.0.9", nullptr}}, 0},
        {"tier 4 only when no named record matches", false,
         {{L"", "127.0.0.2", nullptr}, {L"PJ", "127.0.0.9", nullptr}}, 1},
        {"tier 4: unnamed record at the address", false,
         {{L"", "127.0.0.2", nullptr}, {L"OTHER", "127.0.0.2", nullptr}}, 0},
        {"another name at the address is no match", false, {{L"OTHER", "127.0.0.2", nullptr}}, -1},
        {"partial unique information compares the last three bytes", false,
         {{L"PJ", "127.0.0.9", partial, 2}}, 0},
        {"partial unique information of an older kind is not compared", false,
         {{L"PJ", "127.0.0.9", partial, 1}}, 0},
        {"easy tier 0 beats an earlier tier 1", true,
         {{L"PJ", "127.0.0.9", u1}, {L"PJ", "127.0.0.2", u1}}, 1},
        {"easy tier 2: SSID and name without unique information", true,
         {{L"PJ", "127.0.0.9", nullptr, 0, L"lab"}}, 0},
        {"easy: another SSID is no match", true, {{L"PJ", "127.0.0.9", nullptr, 0, L"other"}}, -1},
        {"easy: a network-name record needs its unique information", true,
         {{L"PJ", "127.0.0.9", nullptr, 0, L"lab", true}}, -1},
        {"easy: no address-only tier", true, {{L"", "127.0.0.2", nullptr}}, -1},
    };
    CLIENTINFO entry;
    std::strcpy(entry.name, "PJ");
    entry.pjAddress.SetAddr("127.0.0.2");
    std::memcpy(entry.uniqueInfo, u1, 6);
    std::strcpy(entry.ssid, "lab");
    for (const Case& c : cases) {
        TestSearchManager fresh;
        for (const Record& r : c.records) {
            _CProjectorInfo* info = fresh.AddRecord(r.name, r.address);
            if (r.unique)
                std::memcpy(info->m_ucUniqueInfo, r.unique, 6);
            info->m_nSSIDInfoKind = r.ssidKind;
            std::wcscpy(info->m_szSSID, r.ssid);
            info->m_bRapidStartSSID = r.rapidStart;
        }
        _CProjectorInfo* found = c.easy ? fresh.FindEqualEasyProjectorInfo(&entry, false)
                                        : fresh.FindEqualManualProjectorInfo(&entry, false);
        _CProjectorInfo* expected = c.expected < 0 ? nullptr : fresh.GetProjectorInfo(c.expected);
        EXPECT_EQ(found, expected) << c.what;
    }
}

TEST_F(SearchManagerTest, OnlyChangesRaiseNoticesAndAMoveClearsOthersAtTheAddress)
{
    Answer(Reply("PJ-A", "127.0.0.2", 1));
    Answer(Reply("PJ-B", "127.0.0.3", 2));
    ASSERT_TRUE(Merge());
    auto first = events.Take();
    EXPECT_EQ(EventRecorder::Count(first, CVaskSearchManager::kSearchEventFound), 2);
    EXPECT_EQ(EventRecorder::Count(first, CVaskSearchManager::kSearchEventListUpdated), 1);
    // Each found notice carries a 5976-byte record whose byte 5962 is 1 for a new record and 0 for
    // an update.
    ASSERT_EQ(first[0].record.size(), 5976u);
    EXPECT_EQ(first[0].record[5962], 1); // new record

    // The same replies again: nothing changed, nothing is raised.
    Answer(Reply("PJ-A", "127.0.0.2", 1));
    ASSERT_TRUE(Merge());
    // Merging a reply identical to the stored record raises no notice at all.
    EXPECT_TRUE(events.Take().empty());

    // A changed reply is raised as an update of the existing record.
    ReplyFields busy = Reply("PJ-A", "127.0.0.2", 1);
    busy.status = 2;
    Answer(busy);
    ASSERT_TRUE(Merge());
    auto changed = events.Take();
    ASSERT_EQ(EventRecorder::Count(changed, CVaskSearchManager::kSearchEventFound), 1);
    EXPECT_EQ(changed[0].record[5962], 0);
    EXPECT_EQ(ByName(L"PJ-A")->m_nStatus, 2u);

    // PJ-A now answers from PJ-B's address: PJ-B loses its status.
    Configure(CVaskSearchManager::kFindModeManual, 0);
    Answer(Reply("PJ-A", "127.0.0.3", 1));
    ASSERT_TRUE(Merge());
    EXPECT_STREQ(ByName(L"PJ-A")->m_cProjectorIPAddr.GetString(), "127.0.0.3");
    EXPECT_EQ(ByName(L"PJ-A")->m_nStatus, 1u);
    // Moving PJ-A onto PJ-B's address clears PJ-B's status in the record and in its manual view,
    // and drops its found flag.
    EXPECT_EQ(ByName(L"PJ-B")->m_nStatus, 0u);
    EXPECT_EQ(ByName(L"PJ-B")->m_stManualNetworkInfo.m_nStatus, 0u);
    EXPECT_FALSE(ByName(L"PJ-B")->m_bFound);

    // The network form of the notice carries the engine record and its size.
    events.Take();
    manager.NotifyProjectorInfo(ByName(L"PJ-B"), false, true);
    auto network = events.Take();
    ASSERT_EQ(network.size(), 1u);
    EXPECT_EQ(network[0].event, CVaskSearchManager::kNmEventProjectorInfo);
    // The network notice starts with the record size 5976 in little-endian bytes 0 and 1, and byte
    // 4 holds the low byte of the projector id.
    EXPECT_EQ(network[0].record[0] | network[0].record[1] << 8, 5976);
    EXPECT_EQ(network[0].record[4], static_cast<uint8_t>(ByName(L"PJ-B")->m_ProjectorID));

    // A missing record or list position fills nothing.
    _TRVENGINE_SEARCHPRJ_RETINFO untouched;
    // The buffer is filled with 0xEE so any write would show; nSize keeping 0xEEEEEEEE proves that
    // neither call wrote.
    std::memset(&untouched, 0xEE, sizeof untouched);
    manager.CopyProjectorInfo(&untouched, 99);
    manager.CopyProjectorInfo(&untouched, static_cast<_CProjectorInfo*>(nullptr));
    EXPECT_EQ(untouched.nSize, 0xEEEEEEEEu);
}

TEST_F(SearchManagerTest, WifiDataAndTheSelectedViewReachTheRecords)
{
    struct Case {
        bool accessPoint;
        bool rapidStart;
        bool security;
    };
    // One case marks the network as an access point, the other as a rapid-start network; both are
    // secured.
    for (const Case c : {Case{true, false, true}, Case{false, true, true}}) {
        TestSearchManager fresh;
        EventRecorder recorder;
        recorder.Attach(fresh);
        fresh.SetMode(3, CVaskSearchManager::kFindModeManualAndEasy);
        lumora::test::StartLoopbackSearch(fresh, kSilentPort);
        _ESSID_NAME_RSSI_W ssid;
        std::wcscpy(ssid.m_szESSID, L"pj-net");
        ssid.m_nRSSI = -48;
        ssid.m_bAccessPoint = c.accessPoint;
        ssid.m_bRapidStartSSID = c.rapidStart;
        ssid.m_bSecurity = c.security;
        // Network info is set with a null adapter and the given SSID before the easy USB-key mode
        // is chosen. The merged record then takes its SSID, RSSI and flags from it.
        fresh.SetNetworkInfo(nullptr, &ssid);
        fresh.SetUsbKeyModeEasy(true);
        fresh.Client().SetSearchFlg(true);
        ReplyFields replyFields = Reply("PJ-W", "127.0.0.2", 1);
        fresh.Receive(lumora::test::SearchReply(replyFields), "127.0.0.2");
        fresh.Receive(lumora::test::CapabilityReply(replyFields), "127.0.0.2");
        ASSERT_TRUE(fresh.UpdateProjectorList(false, true, true, false, false));
        ASSERT_EQ(fresh.GetProjectorInfoCount(), 1);

        _CProjectorInfo* info = fresh.GetProjectorInfo(0);
        EXPECT_STREQ(info->m_szSSID, L"pj-net");
        EXPECT_EQ(info->m_nRSSI, -48);
        EXPECT_EQ(info->m_bAccessPoint, c.accessPoint);
        EXPECT_EQ(info->m_bRapidStartSSID, c.rapidStart);
        EXPECT_EQ(info->m_bSecurity, c.security);
        EXPECT_STREQ(info->m_cLocalIPAddr.GetString(), "127.0.0.1");
        EXPECT_STREQ(info->m_cLocalGatewayAddr.GetString(), "127.0.0.254");
        // Only the easy view was found and updated.
        EXPECT_TRUE(info->m_bFoundEasy);
        EXPECT_FALSE(info->m_bFoundManual);
        EXPECT_TRUE(info->IsFindEasyMode());
        EXPECT_FALSE(info->IsFindManualMode());
        EXPECT_STREQ(info->m_stEasyNetworkInfo.m_szSSID, L"pj-net");

        const auto events = recorder.Take();
        ASSERT_FALSE(events.empty());
        // Offsets in the notice record: 272 is the manual view's address and 456 the easy view's
        // SSID. 968 holds the RSSI as int32, 972 the access-point flag, 976 is 2 when secured,
        // 3044 is the easy view's status and 5910 the rapid-start flag.
        const std::vector<uint8_t>& r = events[0].record;
        ASSERT_EQ(r.size(), 5976u);
        int32_t rssi = 0;
        std::memcpy(&rssi, r.data() + 968, 4);
        EXPECT_EQ(r[272], 0);         // the manual view has no address
        EXPECT_EQ(r[456], 'p');       // the easy view's SSID
        EXPECT_EQ(rssi, -48);
        EXPECT_EQ(r[972], c.accessPoint ? 1 : 0);
        EXPECT_EQ(r[976], c.security ? 2 : 0);
        EXPECT_EQ(r[3044], 1);        // the easy view's status
        EXPECT_EQ(r[3048], 0);
        EXPECT_EQ(r[3049], 1);
        EXPECT_EQ(r[5910], c.rapidStart ? 1 : 0);
    }
}

// GetProjectorStatus maps the reply to a record status. For example: 2 gives 2, or 3 with the
// no-interrupt flag; 3 gives 4, 5 or 8 depending on sub status and mirror names; 4 gives 3; 5
// gives 9; 6 and 0 give 0.
TEST(SearchReplyStatus, StatusFromTheReply)
{
    struct Case {
        uint32_t status;
        bool noInterrupt;
        uint32_t otherApp;
        int mirrors;
        uint32_t expected;
    };
    const Case cases[] = {{1, false, 0, 0, 1}, {2, false, 0, 0, 2}, {2, true, 0, 0, 3}, {3, false, 1, 1, 4},
                          {3, false, 2, 2, 5}, {3, false, 3, 2, 8}, {3, false, 0, 0, 8}, {4, false, 0, 0, 3},
                          {5, false, 0, 0, 9}, {6, false, 0, 0, 0}, {0, false, 0, 0, 0}};
    for (const Case& c : cases) {
        CLIENTINFO entry;
        entry.status = c.status;
        entry.notBreak = c.noInterrupt;
        entry.subStatus = c.otherApp;
        for (int i = 0; i < c.mirrors; ++i)
            std::strcpy(entry.mirror[i].name, "M");
        EXPECT_EQ(CVaskSearchManager::GetProjectorStatus(&entry), c.expected) << c.status << "/" << c.otherApp;
    }
}

// ------------------------------------------------------------ the search pass

TEST_F(SearchManagerTest, UnicastPausesByListPosition)
{
    struct Case {
        const char* what;
        std::vector<int> skipped; // positions with an invalid or out-of-search address
        std::vector<int> pausedBefore;
    };
    // A 30 ms pause comes before list positions 0, 8 and 16, that is, every eighth. Skipped
    // positions still count, so skipping 0 only removes the pause there.
    const Case cases[] = {
        {"17 addresses", {}, {0, 8, 16}},
        {"skipped positions still count", {0, 9}, {8, 16}},
    };
    for (const Case& c : cases) {
        RecordingLog log(&g_pSearchThreadLog);
        manager.ClearFixedIPList();
        for (int position = 0; position < 17; ++position) {
            CIPAddress address(("127.0.1." + std::to_string(position + 1)).c_str(), 0);
            const bool skip = std::find(c.skipped.begin(), c.skipped.end(), position) != c.skipped.end();
            // Even skipped positions get an invalid address and odd ones an out-of-search flag, so
            // both kinds of skip are exercised.
            if (skip && position % 2 == 0)
                address.SetInvalid();
            else if (skip)
                address.SetOutOfSearch(true);
            manager.AddFixedIPList(&address);
        }
        ASSERT_TRUE(manager.SendSearchCmd(true, true, false)) << c.what;
        // Each address is logged, then paused for, then sent to.
        std::vector<int> paused;
        int position = -1;
        // Each pause is charged to the address logged just before it, following the log, pause,
        // send order of each target.
        for (const std::string& line : log.Lines()) {
            if (line == "SLEEP 30")
                paused.push_back(position);
            else if (line.rfind("CVaskSearchManager::SendSearchCmd() 127.0.1.", 0) == 0)
                position = std::stoi(line.substr(line.rfind('.') + 1)) - 1;
        }
        EXPECT_EQ(paused, c.pausedBefore) << c.what;
        // One send goes out for each position not skipped, for example 17 - 2 = 15 in the second
        // case.
        EXPECT_EQ(log.Count("UDP sendto 127.0.1."), 17 - c.skipped.size()) << c.what;
    }
}

TEST_F(SearchManagerTest, QuickFinishWithAnEmptyListEndsBeforeAnyBroadcast)
{
    RecordingLog log(&g_pSearchThreadLog);
    FakeOwner owner;
    const uint64_t before = clock.NowMicroseconds();
    // With quick finish and an empty list, the end check succeeds before any broadcast and the
    // clock does not move, so no sleep happened.
    EXPECT_TRUE(manager.SearchEx(&owner, true, false, false, true, false, false));
    EXPECT_TRUE(log.Contains("CheckRecvEnd: OK"));
    EXPECT_FALSE(log.Contains("search is Broadcast"));
    EXPECT_EQ(clock.NowMicroseconds(), before);
}

TEST_F(SearchManagerTest, PassEndsAfterUnchangedStepsAndTheDongleCountStays)
{
    struct Case {
        bool dongle;
        int steps; // 200 ms waits of the pass
    };
    FakeOwner owner;
    // The dongle pass raises the count; the plain pass after it keeps it.
    for (const Case c : {Case{false, 3}, Case{true, 11}, Case{false, 11}}) {
        RecordingLog log(&g_pSearchThreadLog);
        owner.marten = c.dongle;
        const uint64_t before = clock.NowMicroseconds();
        EXPECT_TRUE(manager.SearchEx(&owner, true, false, false, false, false, false));
        EXPECT_EQ(log.Count("rcv pj["), static_cast<size_t>(c.steps)) << c.dongle;
        // Elapsed engine time is steps times 200 000 µs; for example, 11 steps give 2.2 s.
        EXPECT_EQ(clock.NowMicroseconds() - before, c.steps * 200000ull) << c.dongle;
        // Broadcasts go out in the first two steps only.
        EXPECT_EQ(log.Count("send broadcast *UDP* search success."), 2u);
        EXPECT_TRUE(log.Contains("[search timeout] finish."));
    }
    EXPECT_EQ(manager.GetPJCheckCount(), 10);
}

TEST_F(SearchManagerTest, LateUdpServerDelaysTheBroadcastsAndUnicastWithoutTargetsSendsNothing)
{
    {
        RecordingLog log(&g_pSearchThreadLog);
        FakeOwner owner;
        // The owner never reports the UDP server as running.
        owner.udpRunning = false;
        // The receive thread never comes: 20 waiting steps (the last one
        // already counts as unchanged), then two more.
        EXPECT_TRUE(manager.SearchEx(&owner, true, false, false, false, false, false));
        EXPECT_EQ(log.Count("wait udp rcv thread."), 20u);
        EXPECT_EQ(log.Count("send broadcast"), 0u);
        EXPECT_TRUE(log.Contains("timeout to create recieve <udp> socket."));
        EXPECT_EQ(log.Count("rcv pj["), 22u);
    }
    {
        RecordingLog log(&g_pSearchThreadLog);
        // The thread runs from the fourth step: both broadcasts follow at once.
        struct LateOwner : FakeOwner {
            int calls = 0;
            // False on the first three calls and true from the fourth.
            bool IsRunUDPServer() override { return ++calls > 3; }
        } late;
        EXPECT_TRUE(manager.SearchEx(&late, true, false, false, false, false, false));
        EXPECT_EQ(log.Count("wait udp rcv thread."), 3u);
        EXPECT_EQ(log.Count("send broadcast *UDP* search success."), 2u);
        const auto lines = log.Lines();
        // Counts the receive steps logged before the first broadcast line; the broadcast must
        // follow the third step.
        int step = 0, firstSend = -1;
        for (const std::string& line : lines) {
            step += line.find("rcv pj[") != std::string::npos ? 1 : 0;
            if (firstSend < 0 && line.find("send broadcast") != std::string::npos)
                firstSend = step;
        }
        EXPECT_EQ(firstSend, 3);
    }
    {
        RecordingLog log(&g_pSearchThreadLog);
        FakeOwner owner;
        // A unicast-only pass with an empty target list logs that it has no addresses, sends
        // nothing and runs no receive step.
        EXPECT_TRUE(manager.SearchEx(&owner, false, true, true, false, false, false));
        EXPECT_TRUE(log.Contains("no ip addrs."));
        EXPECT_FALSE(log.Contains("UDP sendto"));
        EXPECT_EQ(log.Count("rcv pj["), 0u);
    }
}

// ------------------------------------------------ targets and name resolution

TEST_F(SearchManagerTest, UnicastTargetsSkipConnectingAndOutOfSearchAndResolveNames)
{
    // The resolver knows PJ-NAMED only, so PJ-UNKNOWN stays without an address.
    resolver.Add("PJ-NAMED", "127.0.0.9");
    manager.AddRecord(L"PJ-1", "127.0.0.2");
    manager.AddRecord(L"PJ-2", "127.0.0.3")->m_bConnecting = true;
    manager.AddRecord(L"PJ-3", "127.0.0.4")->m_cProjectorIPAddr.SetOutOfSearch(true);
    manager.AddRecord(L"PJ-NAMED", nullptr);
    manager.AddRecord(L"PJ-UNKNOWN", nullptr);
    manager.AddRecord(L"PJ-1-TWIN", "127.0.0.2");
    manager.AddRecord(L"PJ-5", "127.0.0.5")->m_bPreSearchTarget = true;

    RecordingLog log(&g_pSearchThreadLog);
    manager.CreateFixedSearchIPList(false);
    EXPECT_EQ(manager.GetFixedIPCount(), 3);
    EXPECT_TRUE(log.Contains("SearchIP:127.0.0.2"));
    EXPECT_TRUE(log.Contains("SearchIP:127.0.0.9"));
    EXPECT_TRUE(log.Contains("SearchIP:127.0.0.5"));
    // Only records without an address are looked up, in list order.
    EXPECT_EQ(resolver.Queries(), (std::vector<std::string>{"PJ-NAMED", "PJ-UNKNOWN"}));

    // With true, only the search-request target PJ-5 is listed.
    manager.CreateFixedSearchIPList(true);
    EXPECT_EQ(manager.GetFixedIPCount(), 1);
    // The end test waits for the search-request target only.
    EXPECT_FALSE(manager.CheckRecvEnd(false));
    EXPECT_FALSE(manager.CheckRecvEnd(true));
    // Index 6 is PJ-5, the seventh record added.
    manager.GetProjectorInfo(6)->m_bAnswered = true;
    EXPECT_TRUE(manager.CheckRecvEnd(true));
    manager.GetProjectorInfo(6)->m_bPreSearchTarget = false;
    manager.GetProjectorInfo(6)->m_bAnswered = false;
    // Once PJ-5 is no longer a search-request target, nothing is awaited and the end test passes
    // without an answer.
    EXPECT_TRUE(manager.CheckRecvEnd(true));

    // The returned address is held by a unique_ptr, so the caller owns it; unknown and empty names
    // give nullptr.
    std::unique_ptr<CIPAddress> resolved(manager.GetIPByName(const_cast<wchar_t*>(L"PJ-NAMED")));
    ASSERT_TRUE(resolved);
    EXPECT_STREQ(resolved->GetString(), "127.0.0.9");
    EXPECT_EQ(manager.GetIPByName(const_cast<wchar_t*>(L"PJ-UNKNOWN")), nullptr);
    EXPECT_EQ(manager.GetIPByName(const_cast<wchar_t*>(L"")), nullptr);
}

TEST_F(SearchManagerTest, DisplayKeywordNeedsTheCapability)
{
    _CProjectorInfo* without = manager.AddRecord(L"PJ-K", "127.0.0.2");
    _CProjectorInfo* unresolved = manager.AddRecord(L"PJ-NOWHERE", nullptr);
    unresolved->m_bDisplayKeyword = true;
    RecordingLog log(&g_pSearchThreadLog);
    // The results are -5 for id -1 and -1 for an unknown id. A record without the capability gives
    // -460, and a record flagged for keywords whose name cannot be resolved gives -1. Nothing is
    // sent over TCP in any case.
    EXPECT_EQ(manager.SendDisplayKeywordCmd(-1), -5);
    EXPECT_EQ(manager.SendDisplayKeywordCmd(999), -1);
    EXPECT_EQ(manager.SendDisplayKeywordCmd(without->m_ProjectorID), -460);
    EXPECT_EQ(manager.SendDisplayKeywordCmd(unresolved->m_ProjectorID), -1);
    EXPECT_EQ(resolver.Queries(), std::vector<std::string>{"PJ-NOWHERE"});
    EXPECT_FALSE(log.Contains("TCP"));
}

// -------------------------------------------------------------- connect path

TEST_F(SearchManagerTest, ConnectPermissionAndConnectMark)
{
    ReplyFields plain = Reply("PJ-BUSY", "127.0.0.2", 1);
    plain.status = 2;
    ReplyFields interrupting = Reply("PJ-INT", "127.0.0.3", 2);
    interrupting.status = 2;
    // Bit 4 of connectionExtra is the only difference from the plain busy reply, and it lets
    // SetConnectFlg with 3 succeed below.
    interrupting.connectionExtra = 1u << 4;
    Answer(plain);
    Answer(interrupting);
    ASSERT_TRUE(Merge());
    const int busy = ByName(L"PJ-BUSY")->m_ProjectorID;
    const int interrupt = ByName(L"PJ-INT")->m_ProjectorID;
    _CProjectorInfo* placeholder = manager.AddRecord(L"PJ-P", "127.0.0.4");
    _CProjectorInfo* locked = manager.AddRecord(L"PJ-L", "127.0.0.5");
    // The locked type 383 record is refused with -427 and the placeholder that never replied with
    // -426; the busy record is allowed and the unknown id gets -5.
    locked->m_nProjectorType = 383;

    struct Allow {
        int id;
        int expected;
    };
    for (const Allow a : {Allow{busy, 0}, Allow{12345, -5}, Allow{locked->m_ProjectorID, -427},
                          Allow{placeholder->m_ProjectorID, -426}})
        EXPECT_EQ(manager.IsAllowConnect(a.id), a.expected) << a.id;

    _CProjectorInfo copy;
    // With argument 3 the busy record is refused with -212, while 0 connects it. A second attempt
    // gets -212 again because it is already connecting, and an unknown id gets -11.
    EXPECT_EQ(manager.SetConnectFlg(busy, true, &copy, 3), -212);
    EXPECT_EQ(manager.SetConnectFlg(busy, true, &copy, 0), 0);
    EXPECT_EQ(manager.SetConnectFlg(busy, true, &copy, 0), -212); // already connecting
    EXPECT_EQ(manager.SetConnectFlg(interrupt, true, &copy, 3), 0);
    EXPECT_STREQ(copy.m_szProjectorName, L"PJ-INT");
    EXPECT_EQ(manager.SetConnectFlg(12345, true, &copy, 3), -11);
    EXPECT_TRUE(manager.IsConnecting());

    // Deleting the connecting record or clearing with false is refused with -205. After the reset
    // the delete succeeds, and clearing with true empties the list even though PJ-INT is still
    // marked connecting.
    EXPECT_EQ(manager.DeleteProjectorInfo(busy), -205);
    EXPECT_EQ(manager.ClearProjectorInfoList(-1, false), -205);
    EXPECT_EQ(manager.ResetConnectFlg(busy), 0);
    EXPECT_EQ(manager.DeleteProjectorInfo(busy), 0);
    EXPECT_EQ(manager.GetProjectorInfoCount(), 3);
    EXPECT_EQ(manager.ClearProjectorInfoList(-1, true), 0);
    EXPECT_EQ(manager.GetProjectorInfoCount(), 0);
    // Find mode -1 makes both permission and connect fail with -9.
    manager.SetMode(3, -1);
    EXPECT_EQ(manager.IsAllowConnect(0), -9);
    EXPECT_EQ(manager.SetConnectFlg(0, true, &copy, 3), -9);
}

TEST_F(SearchManagerTest, EasySearchConnectsOnlyWithinOneNetwork)
{
    Configure(CVaskSearchManager::kFindModeEasy, 0);
    struct Case {
        const wchar_t* name;
        const wchar_t* ssid;
        int expected;
    };
    // Connecting PJ-1 on net-a ties the session to that network: PJ-2 on net-b is refused with
    // -210, and PJ-3 on net-a is allowed.
    const Case cases[] = {{L"PJ-1", L"net-a", 0}, {L"PJ-2", L"net-b", -210}, {L"PJ-3", L"net-a", 0}};
    for (const Case& c : cases) {
        _CProjectorInfo* info = manager.AddRecord(c.name, "127.0.0.2");
        std::wcscpy(info->m_szSSID, c.ssid);
        info->m_nStatus = kProjectorStatusStandby;
    }
    for (const Case& c : cases) {
        _CProjectorInfo copy;
        EXPECT_EQ(manager.SetConnectFlg(ByName(c.name)->m_ProjectorID, true, &copy, 3), c.expected) << c.name;
    }
    _ESSID_NAME_RSSI_W connecting;
    ASSERT_TRUE(manager.GetConnectingSSIDInfo(&connecting));
    EXPECT_STREQ(connecting.m_szESSID, L"net-a");
    // ResetConnectFlg(-1) clears every connect mark, after which no SSID is reported as
    // connecting.
    EXPECT_EQ(manager.ResetConnectFlg(-1), 0);
    EXPECT_FALSE(manager.IsConnecting());
    EXPECT_FALSE(manager.GetConnectingSSIDInfo(&connecting));
}

TEST_F(SearchManagerTest, SendImageSizeIsTheSmallestPanelOfTheList)
{
    ReplyFields large = Reply("PJ-L", "127.0.0.2", 1);
    ReplyFields small = Reply("PJ-S", "127.0.0.3", 2);
    small.panelWidth = 1280;
    small.panelHeight = 800;
    Answer(large);
    Answer(small);
    ASSERT_TRUE(Merge());
    struct {
        _TRVENGINE_CONNECTPROJ_IDLIST head;
        int32_t ids[3];
    } list{{0, 3}, {ByName(L"PJ-L")->m_ProjectorID, 777, ByName(L"PJ-S")->m_ProjectorID}};
    int width = -1, height = -1;
    EXPECT_EQ(manager.GetSendImageBufferSize(&list.head, &width, &height), 0);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 800);
    list.head.nCount = 0;
    width = height = -1;
    // An empty list gives -11 and leaves the outputs untouched.
    EXPECT_EQ(manager.GetSendImageBufferSize(&list.head, &width, &height), -11);
    EXPECT_EQ(width, -1);
}

} // namespace
