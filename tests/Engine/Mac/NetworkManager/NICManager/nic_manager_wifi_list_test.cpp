// The Wi-Fi network list: scan kinds, the pre-scan interval, merge and
// averaging, aging, ordering, projector names and the list queries.
#include "NICManagerTestSupport.h"

#include <algorithm>

#include "Engine/common/NICManagerErrors.h"
#include "Engine/common/RapidStartSsid.h"
#include "support/ScopedTestHook.h"

namespace {

using lumora::platform::FakeRadioEvent;
using lumora::test::NICManagerTest;
using lumora::test::RecordingOwner;
using lumora::test::ScopedTestHook;

// An all-zero station address for entries that the tests add by hand. None of these tests reads it
// back.
const uint8_t kNoStation[6] = {};
// Unique information handed to the encoder for projector names. The announcement test compares
// what the decoder returns against it.
const uint8_t kUnique[6] = {0x00, 0x1B, 0x2C, 0x11, 0x22, 0x33};

// A projector's access-point name made with the network-name encoder.
std::string ProjectorName(const std::string& name, bool defaultPassPhrase, const uint8_t* unique = kUnique)
{
    // 32 bytes for the longest access-point name plus a terminator. The encoder reports the real
    // size in length, so no terminator is relied on.
    char out[33] = {};
    uint32_t length = 0;
    // The encoder returns 0 on success. On failure the expectation is recorded, but the name is
    // still returned so the calling test runs on.
    EXPECT_EQ(rs_pub_create_rapid_start_ssid_r_v20(reinterpret_cast<const uint8_t*>(name.data()),
                                                   static_cast<uint32_t>(name.size()), unique, defaultPassPhrase, out,
                                                   &length),
              0);
    return std::string(out, length);
}

// Counts only the radio's Scan events. Callers clear the record first, so the count covers just
// the pass under test.
size_t Scans(lumora::platform::FakeNetworkWorld& world)
{
    const auto record = world.Record();
    return static_cast<size_t>(std::count_if(record.begin(), record.end(), [](const FakeRadioEvent& e) {
        return e.kind == FakeRadioEvent::Kind::Scan;
    }));
}

// The names in the order the manager holds them, which is what the ordering and aging tests
// compare.
std::vector<std::string> Names(CNICManager& m)
{
    std::vector<std::string> names;
    for (int i = 0; i < m.GetESSIDCount(); ++i)
        names.push_back(m.GetESSIDInfo(i)->m_szESSID);
    return names;
}

// Puts an entry straight into the manager's list without the radio. A failed ASSERT here ends only
// this helper, not the calling test.
void Add(CNICManager& m, const std::string& name, int rssi, bool accessPoint = false, bool security = false)
{
    ASSERT_TRUE(m.AddSSIDList(reinterpret_cast<const uint8_t*>(name.data()), static_cast<unsigned int>(name.size()),
                              rssi, accessPoint, security, kNoStation, 0));
}

class WifiListTest : public NICManagerTest {
protected:
    // The Wi-Fi interface is added to the fixture's world before Make, so the enumeration that
    // follows finds it and the scan passes have a back end.
    CNICManagerMac& MakeWithWifi(int findMode = 2, int applicationType = 3)
    {
        world.AddInterface(Wifi("en1", "127.0.0.3"));
        CNICManagerMac& m = Make(findMode, -1, applicationType);
        m.EnumNetworkAdapterInfo();
        return m;
    }
};

TEST_F(WifiListTest, ScanKindsRunTheirStepsAndOptions)
{
    struct Case {
        unsigned int kind;
        int findMode;
        int result;
        size_t scans;
        uint64_t elapsedMs;
        bool merged;
        int parsedUpdateOnly; // -1 no parse, else the update flag passed on
    };
    // Example rows: kind 3 scans once, waits 5000 ms, merges and passes the update flag as 1. Kind
    // 1 scans only in find mode 5. Kind 4 merges the back end's earlier tables without scanning.
    // Kind 9 scans without merging. Kinds 7, 8 and 12 return -5 and touch nothing.
    const std::vector<Case> cases = {
        {1, 2, 0, 0, 500, true, 0},   {1, 5, 0, 1, 500, true, 0},  {2, 2, 0, 1, 500, true, 0},
        {3, 2, 0, 1, 5000, true, 1},  {4, 2, 0, 0, 0, true, 1},    {5, 2, 0, 1, 500, true, 1},
        {6, 2, 0, 1, 0, true, -1},    {7, 2, -5, 0, 0, false, -1}, {8, 2, -5, 0, 0, false, -1},
        {9, 2, 0, 1, 0, false, -1},   {10, 2, 0, 0, 500, true, 0}, {11, 2, 0, 0, 500, true, 1},
        {12, 2, -5, 0, 0, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " find mode " << c.findMode);
        // A fresh world per case, so networks and recorded events never carry over from one case
        // to the next.
        lumora::platform::FakeNetworkWorld caseWorld;
        caseWorld.AddInterface(Wifi("en1", "127.0.0.3"));
        caseWorld.AddWifiNetwork(Air(ProjectorName("Room1", false), -40, 3, false));
        lumora::test::ScopedNetworkWorld scoped(caseWorld);
        CNICManagerMac& m = Make(c.findMode);
        m.EnumNetworkAdapterInfo();
        // The back end has scanned once already; the scan is long past.
        m.WLANServiceForTesting()->ScanEssid();
        // Drops the preparatory scan from the record and clears the last scan time. Without this,
        // the pre-scan interval could suppress the pass's own scan.
        caseWorld.ClearRecord();
        CNICManagerMac::ResetLastScanTimeForTesting();
        RecordingOwner owner;
        // Engine time, read before and after. The waits a pass makes show up as exact millisecond
        // counts.
        const uint64_t start = Now();
        EXPECT_EQ(m.ScanEnumESSID(&owner, c.kind, 0), c.result);
        EXPECT_EQ(Scans(caseWorld), c.scans);
        EXPECT_EQ(Now() - start, c.elapsedMs);
        EXPECT_EQ(m.GetESSIDCount() > 0, c.merged);
        // -1 in the table means the pass never parsed, so the owner hears of no projector.
        if (c.parsedUpdateOnly < 0) {
            EXPECT_TRUE(owner.announcements.empty());
        } else {
            ASSERT_EQ(owner.announcements.size(), 1u);
            EXPECT_EQ(owner.announcements[0].updateOnly, c.parsedUpdateOnly == 1);
        }
        // The manager goes before this iteration's world and its scope do.
        manager.reset();
    }
}

TEST_F(WifiListTest, FirstPassOfTheProcessScansAndWaitsOnlyForAScanThatRan)
{
    // The application's first search comes in the first seconds of engine
    // time, before any pass scanned: a scan is due, and a pass that makes
    // none has no scan to wait for.
    struct Case {
        unsigned int kind;
        bool backEndScanned; // else the back end asks for a scan itself
        size_t scans;
        uint64_t elapsedMs;
    };
    // Kind 4 scans only if the back end has not scanned yet, and then waits 5000 ms. Kind 6 scans
    // but never waits. Kinds 2 and 3 wait 500 and 5000 ms after their scan.
    const std::vector<Case> cases = {
        {2, true, 1, 500}, {3, true, 1, 5000}, {4, true, 0, 0}, {4, false, 1, 5000}, {6, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.backEndScanned ? "" : ", back end unscanned"));
        // Engine time starts at zero for each case, as in a process's first seconds.
        lumora::platform::ManualClock firstTicks(0, true);
        // The zero-start clock is installed for this case's scope only.
        ScopedTestHook clockHook(lumora::platform::InstallClockForTesting, &firstTicks);
        lumora::platform::FakeNetworkWorld caseWorld;
        caseWorld.AddInterface(Wifi("en1", "127.0.0.3"));
        caseWorld.AddWifiNetwork(Air("Office", -40, 0, false));
        lumora::test::ScopedNetworkWorld scoped(caseWorld);
        // Earlier cases must not count as a recent scan. Otherwise the first pass would fall
        // within the interval and skip.
        CNICManagerMac::ResetLastScanTimeForTesting();
        ASSERT_EQ(Now(), 0u);
        CNICManagerMac& m = Make(2);
        m.EnumNetworkAdapterInfo();
        if (c.backEndScanned)
            m.WLANServiceForTesting()->ScanEssid();
        caseWorld.ClearRecord();
        EXPECT_EQ(m.ScanEnumESSID(nullptr, c.kind, 0), 0);
        EXPECT_EQ(Scans(caseWorld), c.scans);
        EXPECT_EQ(Now(), c.elapsedMs);
        manager.reset(); // before its clock and world go
    }
}

// Averaging worked through: -40 at first, then a scan of -60 gives (-40 + -60) / 2 = -50. A pass
// 3000 ms later skips the scan, yet merges the old -60 table again, giving (-50 + -60) / 2 = -55.
// Only two scans ever ran.
TEST_F(WifiListTest, PassesWithinTheIntervalMergeTheOldTablesAgain)
{
    const int office = world.AddWifiNetwork(Air("Office", -40, 0, false));
    CNICManagerMac& m = MakeWithWifi();
    ASSERT_EQ(m.ScanEnumESSID(nullptr, 2, 0), 0);
    EXPECT_EQ(m.GetESSIDInfo(0)->m_nRSSI, -40);
    world.UpdateWifiNetwork(office, Air("Office", -60, 0, false));
    // 7000 ms moves past the pre-scan interval, so this pass scans again. The 3000 ms step below
    // does not.
    CToolMac::Sleep(7000);
    ASSERT_EQ(m.ScanEnumESSID(nullptr, 2, 0), 0); // scans: -60 merged
    EXPECT_EQ(m.GetESSIDInfo(0)->m_nRSSI, -50);
    world.UpdateWifiNetwork(office, Air("Office", -80, 0, false));
    CToolMac::Sleep(3000);
    ASSERT_EQ(m.ScanEnumESSID(nullptr, 2, 0), 0); // skipped: -60 merged again
    EXPECT_EQ(m.GetESSIDInfo(0)->m_nRSSI, -55);
    EXPECT_EQ(Scans(world), 2u);
}

TEST_F(WifiListTest, CancelThroughTheOwnerEndsThePassWithZero)
{
    world.AddWifiNetwork(Air("Office", -40, 0, false));
    CNICManagerMac& m = MakeWithWifi();
    RecordingOwner owner;
    // The owner answers its first cancel query with true. The pass still returns 0, not an error.
    owner.cancelAfter = 0;
    EXPECT_EQ(m.ScanEnumESSID(&owner, 3, 0), 0);
    EXPECT_EQ(m.GetESSIDCount(), 0); // cancelled after the wait, before the merge
    EXPECT_EQ(owner.cancelQueries, 1);
}

// (-61 + -70) / 2 = -65.5. Integer division truncates toward zero, giving -65 rather than -66. The
// access-point sighting of the same name keeps its own entry but shares the name's id.
TEST_F(WifiListTest, AveragingTruncatesTowardZero)
{
    CNICManagerMac& m = Make(0);
    Add(m, "Office", -61);
    Add(m, "Office", -70);
    Add(m, "Office", -70, true); // another kind: its own entry
    ASSERT_EQ(m.GetESSIDCount(), 2);
    EXPECT_EQ(m.GetESSIDInfo(0)->m_nRSSI, -65);
    EXPECT_EQ(m.GetESSIDInfo(0)->m_nESSIDID, m.GetESSIDInfo(1)->m_nESSIDID); // same display name, same id
    // 33 bytes exceeds the 32-byte limit of an access-point name, so the add is refused. A null
    // name is refused as well.
    std::string tooLong(33, 'x');
    EXPECT_FALSE(m.AddSSIDList(reinterpret_cast<const uint8_t*>(tooLong.data()), 33, -50, false, false, kNoStation, 0));
    EXPECT_FALSE(m.AddSSIDList(nullptr, 3, -50, false, false, kNoStation, 0));
}

// A network seen in the first two scans but missing from the third is still listed after pass 3.
// It is dropped only after pass 4, its second pass unseen.
TEST_F(WifiListTest, AgingFollowsThePassSteps)
{
    const int a = world.AddWifiNetwork(Air("Always", -40, 0, false));
    const int b = world.AddWifiNetwork(Air("Brief", -50, 0, false));
    world.QueueScan({a, b});
    world.QueueScan({a, b});
    world.QueueScan({a});
    world.QueueScan({a});
    CNICManagerMac& m = MakeWithWifi();
    const std::vector<std::vector<std::string>> expected = {
        {"Always", "Brief"}, {"Always", "Brief"}, {"Always", "Brief"}, {"Always"}};
    for (size_t pass = 0; pass < expected.size(); ++pass) {
        SCOPED_TRACE(testing::Message() << "pass " << pass + 1);
        // Each pass scans, so each one takes the next queued result in order.
        CToolMac::Sleep(7000);
        ASSERT_EQ(m.ScanEnumESSID(nullptr, 2, 0), 0);
        EXPECT_EQ(Names(m), expected[pass]);
    }
}

TEST_F(WifiListTest, UnprintableNameIsShownWithQuestionMarkAndInvalid)
{
    CNICManagerMac& m = Make(0, -1, 0);
    // The last byte is a lone UTF-8 lead byte, so the name is not valid text. It is shown with '?'
    // in that place.
    Add(m, std::string("Caf\xC3", 4), -50);
    ASSERT_TRUE(m.ParseSSID(nullptr, false));
    const _ESSID_NAME_RSSI* entry = m.GetESSIDInfo(0);
    EXPECT_STREQ(entry->m_szESSID, "Caf?");
    EXPECT_TRUE(entry->m_bInvalidSSID);
    EXPECT_EQ(entry->m_ulInvalidReason, kInvalidSSID_Unprintable);
    EXPECT_FALSE(entry->m_bRapidStartSSID);
    EXPECT_EQ(m.GetValidESSIDCount(), 0);
}

TEST_F(WifiListTest, OrderingMovesCorvaneAndGroupsPatterns)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> entries;
        std::vector<std::string> expected;
    };
    // In the pattern case, only QH1A2B3C and KDL00FF11 are pulled to the front, in that order,
    // even though KDL00FF11 is stronger. The rest follow by signal strength, including the
    // lowercase QH1a2b3c and the weak QH9A9B9C.
    const std::vector<Case> cases = {
        {"CORVANE strong enough",
         {{"A", -30}, {"B", -40}, {"C", -50}, {"CORVANE", -55}},
         {"CORVANE", "B", "C", "A"}},
        {"CORVANE too weak", {{"A", -30}, {"B", -40}, {"C", -50}, {"CORVANE", -65}}, {"A", "B", "C", "CORVANE"}},
        {"pattern groups",
         {{"KDL00FF11", -30}, {"QH1A2B3C", -40}, {"QH1a2b3c", -20}, {"QH9A9B9C", -70}, {"Other", -10}},
         {"QH1A2B3C", "KDL00FF11", "Other", "QH1a2b3c", "QH9A9B9C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNICManagerMac& m = Make(0);
        for (const auto& [name, rssi] : c.entries)
            Add(m, name, rssi);
        EXPECT_TRUE(m.SortEssidList(false));
        EXPECT_EQ(Names(m), c.expected);
        manager.reset();
    }
}

TEST_F(WifiListTest, ProjectorNetworksAreAnnouncedOnce)
{
    CNICManagerMac& m = Make(0, -1, 3);
    const std::string first = ProjectorName("Room1", false);
    const uint8_t otherUnique[6] = {0x00, 0x1B, 0x2C, 0x44, 0x55, 0x66};
    const std::string second = ProjectorName("Hall", true, otherUnique);
    Add(m, first, -40, true, true);
    Add(m, "Office", -30, true, true);
    Add(m, second, -50, true, true);
    Add(m, "Cafe", -60);
    RecordingOwner owner;
    ASSERT_TRUE(m.ParseSSID(&owner, true));
    ASSERT_EQ(owner.announcements.size(), 2u);
    EXPECT_EQ(owner.updateNotices, 1);
    const lumora::test::Announcement& a = owner.announcements[0];
    EXPECT_EQ(a.projectorName, L"Room1");
    EXPECT_EQ(Narrow(a.ssid.c_str()), first);
    EXPECT_EQ(a.address, "192.168.88.1");
    EXPECT_EQ(a.mask, "255.255.255.0");
    // The unique information as the decoder gives it back from the name.
    st_ssid input{};
    std::memcpy(input.pby_ssid, first.data(), first.size());
    input.un_ssid_length = static_cast<uint32_t>(first.size());
    _RS_SSID_AND_PJ_INFO decoded{};
    ASSERT_EQ(rs_pub_parse_rapid_start_ssid_v20(&input, &decoded), 0u);
    EXPECT_EQ(a.unique, std::vector<unsigned char>(decoded.by_unique_info, decoded.by_unique_info + 6));
    EXPECT_EQ(a.unique[5], kUnique[5]);
    EXPECT_FALSE(a.standby);
    // ParseSSID was called with true, and that flag reaches the owner on each announcement.
    EXPECT_TRUE(a.updateOnly);
    EXPECT_EQ(owner.announcements[1].projectorName, L"Hall");

    // Application type 3: only projector networks stay valid.
    EXPECT_EQ(m.GetValidESSIDCount(), 2);
    // No sort ran, so indices follow insertion order: Room1, Office, Hall, Cafe.
    const _ESSID_NAME_RSSI* office = m.GetESSIDInfo(1);
    EXPECT_TRUE(office->m_bInvalidSSID);
    EXPECT_EQ(office->m_ulInvalidReason, kInvalidSSID_NotProjectorMU);
    const _ESSID_NAME_RSSI* room = m.GetESSIDInfo(0);
    EXPECT_TRUE(room->m_bRapidStartSSID);
    EXPECT_STREQ(room->m_szRSProjectorName, "Room1");
    EXPECT_FALSE(room->m_bDefaultPassPhrase);
    EXPECT_TRUE(m.GetESSIDInfo(2)->m_bDefaultPassPhrase);

    _ESSID_NAME_RSSI_W out;
    // Valid indices count only valid entries, so index 1 is the second projector. Index 2 is past
    // the valid count, and -1 is refused.
    ASSERT_TRUE(m.GetValidESSIDInfo(1, &out));
    EXPECT_EQ(Narrow(out.m_szESSID), second);
    EXPECT_FALSE(m.GetValidESSIDInfo(2, &out));
    EXPECT_FALSE(m.GetValidESSIDInfo(-1, &out));

    // No record produced: no update notice.
    RecordingOwner quiet;
    quiet.produceRecords = false;
    ASSERT_TRUE(m.ParseSSID(&quiet, false));
    EXPECT_EQ(quiet.announcements.size(), 2u);
    EXPECT_EQ(quiet.updateNotices, 0);
}

TEST_F(WifiListTest, OtherApplicationTypesGetReasons)
{
    CNICManagerMac& m = Make(0, -1, 0);
    const std::string projector = ProjectorName("Room1", false);
    Add(m, "Office", -30, true, false);  // infrastructure: reason 4
    Add(m, "Secure", -30, false, true);  // protected: reason 4
    Add(m, "Adhoc", -30, false, false);  // open ad hoc: valid
    Add(m, projector, -40, false, false); // a projector name of the wrong kind: no projector here
    // Two sightings of the same projector: group members.
    const std::string standby = ProjectorName("Room1", false);
    RecordingOwner owner;
    ASSERT_TRUE(m.ParseSSID(&owner, false));
    EXPECT_EQ(m.GetESSIDInfo(0)->m_ulInvalidReason, kInvalidSSID_NotProjector);
    EXPECT_EQ(m.GetESSIDInfo(1)->m_ulInvalidReason, kInvalidSSID_NotProjector);
    EXPECT_FALSE(m.GetESSIDInfo(2)->m_bInvalidSSID);
    EXPECT_FALSE(m.GetESSIDInfo(3)->m_bRapidStartSSID);
    EXPECT_TRUE(owner.announcements.empty());
    // The open ad hoc entry and the ad hoc sighting of the projector name are the two valid ones.
    // Entries 0 and 1 are invalid.
    EXPECT_EQ(m.GetValidESSIDCount(), 2);
}

TEST_F(WifiListTest, ListQueries)
{
    CNICManagerMac& m = Make(0);
    Add(m, "A", -30);
    Add(m, "B", -40);
    const int idB = m.GetESSIDInfo(1)->m_nESSIDID;
    EXPECT_EQ(m.GetESSIDIndexFromID(idB), 1);
    // An id no entry carries gives -1 rather than an error code.
    EXPECT_EQ(m.GetESSIDIndexFromID(999), -1);
    EXPECT_TRUE(m.SetESSIDSearchedFlg(1, true));
    EXPECT_TRUE(m.GetESSIDInfo(1)->m_bSearched);
    // Index 2 is past the two entries. The call fails and leaves BadIndex as the manager's error
    // code.
    EXPECT_FALSE(m.SetESSIDSearchedFlg(2, true));
    EXPECT_EQ(m.GetErrorCode(), kNICError_BadIndex);
    m.ClearSearchedFlagOfESSIDList();
    EXPECT_FALSE(m.GetESSIDInfo(1)->m_bSearched);
    _ESSID_NAME_RSSI_W out;
    EXPECT_FALSE(m.GetESSIDInfo(5, &out));
    // The lookup by name returns a pointer into the same list that GetESSIDInfo reads.
    EXPECT_EQ(m.GetESSIDElement("B"), m.GetESSIDInfo(1));
    EXPECT_EQ(m.GetESSIDElement("Z"), nullptr);
    m.ClearESSIDList();
    EXPECT_EQ(m.GetESSIDCount(), 0);
}

TEST_F(WifiListTest, UsbKeyNetworkIsDecoded)
{
    CNICManagerMac& m = Make(2);
    const std::string name = ProjectorName("Room1", true);
    std::wstring wide(name.begin(), name.end());
    _ESSID_NAME_RSSI_W out;
    // The name is decoded without the list or a scan. The entry is filled with a fixed signal of
    // 100 and info kind 2.
    ASSERT_TRUE(m.GetESSIDInfoByUsbKey(wide.data(), &out));
    EXPECT_EQ(out.m_nESSIDID, 0);
    EXPECT_EQ(std::wstring(out.m_szESSID), wide);
    EXPECT_EQ(out.m_nRSSI, 100);
    EXPECT_EQ(out.m_ulEnumEssidCount, 1u);
    EXPECT_TRUE(out.m_bRapidStartSSID);
    EXPECT_TRUE(out.m_bAccessPoint);
    EXPECT_TRUE(out.m_bSecurity);
    EXPECT_TRUE(out.m_bDefaultPassPhrase);
    EXPECT_FALSE(out.m_bRSStandby);
    EXPECT_STREQ(out.m_cRSIPAddr.GetString(), "192.168.88.1");
    EXPECT_EQ(std::wstring(out.m_szRSProjectorName), L"Room1");
    EXPECT_EQ(out.m_nSSIDInfoKind, 2);
    // A name that is no projector's is still filled, with empty projector fields.
    std::wstring plain = L"Office";
    // A plain name still succeeds, with the projector fields left empty and no access-point flag.
    ASSERT_TRUE(m.GetESSIDInfoByUsbKey(plain.data(), &out));
    EXPECT_FALSE(out.m_bAccessPoint);
    EXPECT_EQ(out.m_nRSSI, 100);
}

TEST_F(WifiListTest, EnumESSIDListsTheAdHocTableWithoutScanning)
{
    world.AddWifiNetwork(Air("Peer", -45, 0, true));
    world.AddWifiNetwork(Air("Office", -40, 0, false));
    CNICManagerMac& m = MakeWithWifi();
    // The back end scans once, and the record is cleared. Any scan counted below would have come
    // from EnumESSID itself.
    m.WLANServiceForTesting()->ScanEssid();
    world.ClearRecord();
    m.SetNIC(0);
    EXPECT_EQ(m.EnumESSID(false), 0);
    EXPECT_EQ(Scans(world), 0u);
    // Only the ad hoc network is listed, and its signal is given as 0.
    ASSERT_EQ(Names(m), std::vector<std::string>{"Peer"});
    EXPECT_EQ(m.GetESSIDInfo(0)->m_nRSSI, 0);
    // -1 deselects the interface, so the next enumeration has no interface to read and fails.
    EXPECT_EQ(m.SetNIC(-1), 0);
    EXPECT_EQ(m.EnumESSID(false), kNICError_NoSelectedNIC);
}

} // namespace
