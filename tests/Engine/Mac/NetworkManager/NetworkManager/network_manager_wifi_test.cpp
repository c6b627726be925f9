// The Wi-Fi paths of the network manager on the NIC manager double, whose
// scan list is scripted: the analysis of a search request whose network name
// carries projector information, the missing-network marking, the fixed-SSID
// search and both signal-strength refreshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Mac/NetworkManager/CNetworkManager.h"
#include "Engine/common/RapidStartSsid.h"
#include "Engine/common/RecordingLog.h"
#include "NetworkManagerDouble.h"
#include "support/PeerProcess.h"

LUMORA_INSTALL_FAKE_NETWORK_WORLD_ENVIRONMENT();

using namespace lumora::test;

namespace {

const uint8_t kUnique[6] = {0x02, 0x4C, 0x55, 0x80, 0x00, 0x05};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A network name announcing projector `name` (format 2.0).
std::wstring AnnouncingName(const std::string& name, bool defaultPassPhrase)
{
    char out[33] = {};
    uint32_t length = 0;
    EXPECT_EQ(0, rs_pub_create_rapid_start_ssid_r_v20(reinterpret_cast<const uint8_t*>(name.data()),
                                                      static_cast<uint32_t>(name.size()), kUnique, defaultPassPhrase,
                                                      out, &length));
    return Wide(std::string(out, length));
}

_TRVENGINE_SEARCHPRJ_INFO Request(const std::wstring& ssid, const std::wstring& name, int id = -1)
{
    _TRVENGINE_SEARCHPRJ_INFO info;
    std::memset(&info, 0, sizeof info);
    info.nSize = _TRVENGINE_SEARCHPRJ_INFO::kSize;
    std::wmemcpy(info.szSSID, ssid.data(), ssid.size());
    std::wmemcpy(info.szProjectorName, name.data(), name.size());
    info.nUsbKeyIndex = -1;
    info.nProjectorID = id;
    return info;
}

// A scan-list entry; `projector` set makes it announce a projector at `address`.
_ESSID_NAME_RSSI_W Scanned(const wchar_t* ssid, int rssi, bool accessPoint, bool secured,
                           const wchar_t* projector = nullptr, const std::string& address = "")
{
    _ESSID_NAME_RSSI_W entry;
    std::wcsncpy(entry.m_szESSID, ssid, 32);
    entry.m_nRSSI = rssi;
    entry.m_bAccessPoint = accessPoint;
    entry.m_bSecurity = secured;
    if (projector) {
        entry.m_bRapidStartSSID = true;
        std::wcsncpy(entry.m_szRSProjectorName, projector, 63);
        entry.m_cRSIPAddr.SetAddr(address.c_str());
        entry.m_cRSSubnetMask.SetAddr("255.0.0.0");
        std::memcpy(entry.m_ucRSUniqueInfo, kUnique, 6);
        entry.m_nSSIDInfoKind = 2;
    }
    return entry;
}

// A found projector announced by a network name, as a scan makes it.
int AddProjector(CVaskSearchManager& search, const wchar_t* ssid, const wchar_t* name, const std::string& address,
                 uint8_t last)
{
    _ESSID_NAME_RSSI_W entry = Scanned(ssid, -40, true, false, name, address);
    entry.m_ucRSUniqueInfo[5] = last;
    wchar_t projectorName[64] = {};
    std::wcsncpy(projectorName, name, 63);
    _CProjectorInfo* record = search.AddRapidStartPJtoPJList(&entry, projectorName, entry.m_cRSIPAddr,
                                                             entry.m_cRSSubnetMask, entry.m_ucRSUniqueInfo, false,
                                                             false);
    return record ? record->m_ProjectorID : -1;
}

struct RecordView {
    bool listed = false;
    bool notFound = false;
    int rssi = 0;
};

RecordView ViewOf(CVaskSearchManager& search, int id)
{
    RecordView view;
    auto list = search.LockProjectorList();
    for (int i = 0; i < list.Count(); ++i)
        if (list.At(i)->m_ProjectorID == id) {
            view.listed = true;
            view.notFound = list.At(i)->m_bSSIDNotFound;
            view.rssi = list.At(i)->m_nRSSI;
        }
    return view;
}

} // namespace

// ------------------------------------------------------------ fixture

// Find mode 1 on a double with a wired and a Wi-Fi interface of this
// program's own addresses, the Wi-Fi one selected as INIT selects it.
class WifiPaths : public NetworkManagerDouble {
protected:
    explicit WifiPaths(lumora::platform::Clock* installed = nullptr) : NetworkManagerDouble(installed) {}
    void Script(std::vector<_ESSID_NAME_RSSI_W> scanList)
    {
        script = [this, scanList](FakeNICManager& n) {
            n.AddNIC(1, L"en0", LoopbackAddress(1).c_str());
            n.AddNIC(2, L"wl0", LoopbackAddress(2).c_str(), true);
            n.essids = scanList;
            if (adjust)
                adjust(n);
        };
    }
    void MakeSelected(int findMode = NM_FINDMODE_EASY)
    {
        Make(findMode);
        ASSERT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, 2), 0);
        ASSERT_EQ(manager->NIC()->GetDefaultNIC(), 1);
    }
    std::vector<std::wstring> JoinedSSIDs()
    {
        std::vector<std::wstring> out;
        for (const NICJoin& join : nic->Joins())
            out.push_back(join.ssid);
        return out;
    }
    std::function<void(FakeNICManager&)> adjust;
};

// The same on a scaled clock, for the paths that join and search: the TCP
// unicast of the rounds waits in real time.
class WifiJoins : public WifiPaths {
protected:
    WifiJoins() : WifiPaths(&Scaled()) {}
    static lumora::platform::ScaledClock& Scaled()
    {
        // Shared by the tests, for the process: never destroyed, so no thread
        // of any test outlives it.
        static auto* clock = new lumora::platform::ScaledClock(2.0);
        return *clock;
    }
};

// ------------------------------------------------------------ AnalysisSearchInfo

TEST_F(WifiPaths, AnalysisSearchInfoGuards)
{
    _TRVENGINE_SEARCHPRJ_INFO request = Request(AnnouncingName("PJ", false), L"PJ");
    TestNetworkManager never(port);
    EXPECT_EQ(never.AnalysisSearchInfo(&request), NM_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(request.bRapidStartSSID, 0);
    Script({});
    MakeSelected();
    EXPECT_EQ(manager->AnalysisSearchInfo(nullptr), NM_ERROR_PARAMETER);
}

struct AnalysisCase {
    const char* name;
    bool announcing;          // the request's network name carries projector information
    bool defaultPassPhrase;   // as that name says
    const wchar_t* projector; // the request's projector name
    bool rapid;
    int security;
};

class AnalysisSearchInfoTable : public WifiPaths, public ::testing::WithParamInterface<AnalysisCase> {};

TEST_P(AnalysisSearchInfoTable, Row)
{
    const AnalysisCase& row = GetParam();
    Script({});
    MakeSelected();
    const std::wstring ssid = row.announcing ? AnnouncingName("PJ", row.defaultPassPhrase) : L"HomeNetwork";
    _TRVENGINE_SEARCHPRJ_INFO request = Request(ssid, row.projector);
    // The engine asks with only the last three unique bytes it knows.
    const uint8_t asked[6] = {0x11, 0x22, 0x33, 0x80, 0x00, 0x05};
    std::memcpy(request.ucUniqueInfo, asked, 6);
    // Results of an earlier analysis must not survive a name without information.
    request.bRapidStartSSID = 1;
    request.nRapidStartSSID = 1;
    request.nAccessPoint = 7;
    request.nSecurityType = 7;
    ASSERT_EQ(manager->AnalysisSearchInfo(&request), 0);
    EXPECT_EQ(request.bRapidStartSSID, row.rapid ? 1 : 0);
    EXPECT_EQ(request.nRapidStartSSID, row.rapid ? 1 : 0);
    EXPECT_EQ(request.nAccessPoint, row.rapid ? 1 : 0);
    EXPECT_EQ(request.nSecurityType, row.security);
    if (row.rapid) {
        EXPECT_EQ(request.bPartialUniqueInfo, 1);
        const uint8_t known[6] = {0, 0, 0, 0x80, 0x00, 0x05};
        EXPECT_EQ(0, std::memcmp(request.ucUniqueInfo, known, 6));
    } else {
        EXPECT_EQ(0, std::memcmp(request.ucUniqueInfo, asked, 6));
    }
    // The request's texts are left as they were.
    EXPECT_EQ(std::wstring(request.szSSID), ssid);
    EXPECT_EQ(std::wstring(request.szProjectorName), std::wstring(row.projector));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AnalysisSearchInfoTable,
    ::testing::Values(AnalysisCase{"passPhraseNeeded", true, false, L"PJ", true, 2},
                      AnalysisCase{"defaultPassPhrase", true, true, L"PJ", true, 1},
                      AnalysisCase{"otherProjectorName", true, false, L"PJ2", false, 0},
                      AnalysisCase{"plainName", false, false, L"PJ", false, 0}),
    [](const ::testing::TestParamInfo<AnalysisCase>& info) { return std::string(info.param.name); });

// A name filling the whole field without a terminator is read within it.
TEST_F(WifiPaths, AnalysisSearchInfoUnterminatedTexts)
{
    Script({});
    MakeSelected();
    _TRVENGINE_SEARCHPRJ_INFO request = Request(L"", L"");
    std::wmemset(request.szSSID, L'A', kSearchPrjSSIDLength);
    std::wmemset(request.szProjectorName, L'B', kSearchPrjNameLength);
    ASSERT_EQ(manager->AnalysisSearchInfo(&request), 0);
    EXPECT_EQ(request.bRapidStartSSID, 0);
}

// ------------------------------------------------------------ missing networks

// A projector network that the scan no longer shows marks its projectors and
// is not joined; a network still shown is joined and its projector unmarked.
TEST_F(WifiJoins, RefreshMarksProjectorsOfMissingNetworks)
{
    Script({Scanned(L"PJNET-A", -40, true, false, L"PJ-A", LoopbackAddress(40))});
    MakeSelected();
    const int shown = AddProjector(manager->Search(), L"PJNET-A", L"PJ-A", LoopbackAddress(40), 1);
    const int gone = AddProjector(manager->Search(), L"PJNET-B", L"PJ-B", LoopbackAddress(41), 2);
    const int goneToo = AddProjector(manager->Search(), L"PJNET-B", L"PJ-C", LoopbackAddress(42), 3);
    ASSERT_GE(shown, 0);
    ASSERT_GE(gone, 0);
    ASSERT_GE(goneToo, 0);
    RecordingLog log(&g_pSearchThreadLog);
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_UPDATE), 0);
    EXPECT_FALSE(ViewOf(manager->Search(), shown).notFound);
    EXPECT_TRUE(ViewOf(manager->Search(), gone).notFound);
    EXPECT_TRUE(ViewOf(manager->Search(), goneToo).notFound);
    EXPECT_EQ(JoinedSSIDs(), std::vector<std::wstring>{L"PJNET-A"});
    EXPECT_EQ(nic->Scans(), std::vector<unsigned>{5});
    EXPECT_TRUE(log.Contains("ESSID[PJNET-B] is Not Found"));
    manager.reset();
}

// The next search starts from clear marks.
TEST_F(WifiPaths, MissingNetworkMarkIsClearedByTheNextSearch)
{
    Script({});
    MakeSelected();
    const int gone = AddProjector(manager->Search(), L"PJNET-B", L"PJ-B", LoopbackAddress(41), 2);
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_UPDATE), 0);
    EXPECT_TRUE(ViewOf(manager->Search(), gone).notFound);
    nic->scanResult = -1;
    // The failing scan ends the fixed-SSID search after its marks were cleared.
    _TRVENGINE_SEARCHPRJ_INFO request = Request(L"OTHER", L"");
    ASSERT_EQ(manager->AddSearchProjector(&request), 0);
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_SEARCH), NM_ERROR_SCAN);
    EXPECT_FALSE(ViewOf(manager->Search(), gone).notFound);
    manager.reset();
}

// ------------------------------------------------------------ fixed SSIDs

// Each requested network in turn: an open access point announcing a
// projector makes its record and is joined as infrastructure; a secured one
// makes its record and is not joined; an open network without projector
// information is joined as ad hoc; one missing from the scan is skipped.
TEST_F(WifiJoins, FixedSSIDSearchJoinsOnlyOpenNetworks)
{
    Script({Scanned(L"PJNET-OPEN", -40, true, false, L"PJ-A", LoopbackAddress(40)),
            Scanned(L"PJNET-SEC", -40, true, true, L"PJ-S", LoopbackAddress(41)),
            Scanned(L"ADHOC", -40, false, false)});
    MakeSelected();
    for (const wchar_t* ssid : {L"PJNET-OPEN", L"PJNET-SEC", L"ADHOC", L"MISSING"}) {
        _TRVENGINE_SEARCHPRJ_INFO request = Request(ssid, L"");
        ASSERT_EQ(manager->AddSearchProjector(&request), 0);
    }
    RecordingLog log(&g_pSearchThreadLog);
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_SEARCH), 0);
    EXPECT_EQ(nic->Scans(), std::vector<unsigned>{4});
    const std::vector<NICJoin> joins = nic->Joins();
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[0].ssid, L"PJNET-OPEN");
    EXPECT_FALSE(joins[0].plain);
    EXPECT_EQ(joins[0].networkType, 1);
    EXPECT_EQ(joins[0].securityKind, 0);
    EXPECT_FALSE(joins[0].passPhrase.has_value());
    EXPECT_EQ(joins[1].ssid, L"ADHOC");
    EXPECT_TRUE(joins[1].plain);
    EXPECT_TRUE(log.Contains("ESSID[MISSING] is Not Found"));
    // Both announced projectors are listed, and the list was announced.
    std::vector<std::wstring> names;
    {
        auto list = manager->Search().LockProjectorList();
        for (int i = 0; i < list.Count(); ++i)
            names.push_back(list.At(i)->m_szProjectorName);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), L"PJ-A"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), L"PJ-S"), names.end());
    EXPECT_GE(events.CountSearch(SEARCH_EVENT_LIST_UPDATED), 1u);
    // The joined network's interface got its server.
    EXPECT_EQ(manager->ServerCount(), 1u);
    manager.reset();
}

// ------------------------------------------------------------ signal strength

struct RSSICase {
    const char* name;
    bool selected;    // INIT picked the Wi-Fi interface
    bool connecting;  // a projector is marked connecting
    int scanResult;
    bool rssiAnswers;
    int expected;
    int rssi;         // the projector's signal strength afterwards
    std::vector<unsigned> scans;
};

class RSSITable : public WifiPaths, public ::testing::WithParamInterface<RSSICase> {};

TEST_P(RSSITable, Row)
{
    const RSSICase& row = GetParam();
    Script({Scanned(L"PJNET-A", -63, true, false, L"PJ-A", LoopbackAddress(40)), Scanned(L"OTHER", -20, true, false)});
    adjust = [&row](FakeNICManager& n) {
        n.scanResult = row.scanResult;
        n.rssiAnswers = row.rssiAnswers;
        n.currentRSSI = -55;
    };
    if (row.selected)
        MakeSelected();
    else
        Make(NM_FINDMODE_EASY);
    const int id = AddProjector(manager->Search(), L"PJNET-A", L"PJ-A", LoopbackAddress(40), 1);
    ASSERT_GE(id, 0);
    if (row.connecting) {
        auto list = manager->Search().LockProjectorList();
        for (int i = 0; i < list.Count(); ++i)
            list.At(i)->m_bConnecting = true;
    }
    events.Clear();
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_UPDATE_RSSI), row.expected);
    EXPECT_EQ(ViewOf(manager->Search(), id).rssi, row.rssi);
    EXPECT_EQ(nic->Scans(), row.scans);
    // A changed signal strength is announced with the list.
    EXPECT_EQ(events.CountSearch(SEARCH_EVENT_LIST_UPDATED) > 0, row.rssi != -40);
    EXPECT_TRUE(nic->Joins().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RSSITable,
    ::testing::Values(RSSICase{"scanned", true, false, 0, true, 0, -63, {6}},
                      RSSICase{"scanFails", true, false, -1, true, NM_ERROR_SCAN, -40, {6}},
                      RSSICase{"connecting", true, true, 0, true, 0, -55, {}},
                      RSSICase{"connectingNoAnswer", true, true, 0, false, NM_ERROR_RSSI, -40, {}},
                      RSSICase{"noInterface", false, false, 0, true, NM_ERROR_NIC_NOT_SELECTED, -40, {}},
                      RSSICase{"noInterfaceConnecting", false, true, 0, true, NM_ERROR_NIC_NOT_SELECTED, -40, {}}),
    [](const ::testing::TestParamInfo<RSSICase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ pre-connect through an access point

// The engine asks to reach a known projector through its secured access
// point: the home network is remembered first, the access point is joined
// with the given pass phrase, the projector is then sought at the joined
// network's router, and UNINIT hands the NIC manager the way back.
TEST_F(WifiJoins, PreConnectThroughAccessPointRemembersJoinsAndRejoins)
{
    const std::string router = LoopbackAddress(60);
    // The projector answers at the router address of its own network.
    port = FreePort(router);
    PeerProcess peer("projector_peer.py",
                     {"{\"port\": " + std::to_string(port) + ", \"reply_port\": " + std::to_string(port) +
                      ", \"broadcast\": null, \"max_seconds\": 120, \"projectors\": [" +
                      InOwnBlock(R"({"address": "127.0.0.60", "name": "PJ-S", "unique": "024c55800005"})") + "]}"});
    peer.waitReady();
    Script({Scanned(L"HOME", -30, true, true), Scanned(L"PJNET-SEC", -45, true, true, L"PJ-S", LoopbackAddress(41))});
    adjust = [&router](FakeNICManager& n) { n.SetGateway(1, router.c_str()); };
    MakeSelected(NM_FINDMODE_MANUAL_AND_EASY);
    // The projector as an earlier scan announced it, in the easy view.
    manager->Search().SetUsbKeyModeEasy(true);
    _ESSID_NAME_RSSI_W announced = Scanned(L"PJNET-SEC", -45, true, true, L"PJ-S", LoopbackAddress(41));
    wchar_t name[64] = L"PJ-S";
    _CProjectorInfo* record = manager->Search().AddRapidStartPJtoPJList(
        &announced, name, announced.m_cRSIPAddr, announced.m_cRSSubnetMask, announced.m_ucRSUniqueInfo, false, false);
    ASSERT_NE(record, nullptr);
    const int id = record->m_ProjectorID;
    nic->envCalls.clear();

    _TRVENGINE_SEARCHPRJ_INFO request = Request(L"", L"", id);
    request.nConnectMode = 1;
    request.bPreConnect = 1;
    std::wcscpy(request.szPassPhrase, L"secret-phrase");
    ASSERT_EQ(manager->AddSearchProjector(&request), 0);
    RecordingLog log(&g_pSearchThreadLog);
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_SEARCH), 0);

    ASSERT_FALSE(nic->envCalls.empty());
    EXPECT_EQ(nic->envCalls.front(), std::make_pair(NM_ENV_REMEMBER, -1));
    const std::vector<NICJoin> joins = nic->Joins();
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].ssid, L"PJNET-SEC");
    EXPECT_FALSE(joins[0].plain);
    EXPECT_FALSE(joins[0].reconnect);
    EXPECT_EQ(joins[0].securityKind, 2);
    EXPECT_EQ(joins[0].passPhrase, std::optional<std::wstring>(L"secret-phrase"));
    EXPECT_FALSE(joins[0].registerSetting);
    // The pass phrase never reaches the log.
    EXPECT_FALSE(log.Contains("secret-phrase"));
    {
        auto list = manager->Search().LockProjectorList();
        for (int i = 0; i < list.Count(); ++i)
            if (list.At(i)->m_ProjectorID == id) {
                EXPECT_EQ(std::string(list.At(i)->m_cProjectorIPAddr.GetString()), router);
                EXPECT_EQ(std::string(list.At(i)->m_stEasyNetworkInfo.m_cProjectorIPAddr.GetString()), router);
            }
    }
    bool soughtAtRouter = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!soughtAtRouter && std::chrono::steady_clock::now() < end) {
        auto line = peer.readLine(std::chrono::seconds(1));
        soughtAtRouter = line && line->rfind("TCP-ACCEPT", 0) == 0;
    }
    EXPECT_TRUE(soughtAtRouter);
    EXPECT_GE(events.CountSearch(SEARCH_EVENT_FOUND), 1u);
    EXPECT_FALSE(manager->PassPhraseRegistered());
    EXPECT_EQ(manager->LastPassPhrase(), L"secret-phrase");

    nic->envCalls.clear();
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_UNINIT, -1), 0);
    ASSERT_EQ(nic->envCalls.size(), 1u);
    EXPECT_EQ(nic->envCalls[0].first, NM_ENV_UNINIT);
    EXPECT_EQ(manager->ServerCount(), 0u);
    manager.reset();
}

// ------------------------------------------------------------ USB key, single connection

namespace {

// The USB-key reader of the embedded search manager, reached the way a
// derived class may name it.
struct AnalyzerAccess : CVaskSearchManager {
    static CUsbKeyAnalyzer& Of(CVaskSearchManager& manager)
    {
        CUsbKeyAnalyzer CVaskSearchManager::*member = &AnalyzerAccess::m_cUsbKeyAnalyzer;
        return manager.*member;
    }
};

// A key entry: manual ones name a projector by name or by address.
struct KeyEntry {
    int kind;
    const wchar_t* name;
    const char* host;  // "" none, else a loopback host number
};

void AddKeyEntries(CVaskSearchManager& search, const std::vector<KeyEntry>& entries, bool single)
{
    CUsbKeyAnalyzer& reader = AnalyzerAccess::Of(search);
    reader.SetSingleConnectionForTesting(single);
    for (const KeyEntry& e : entries) {
        tagUSB_KEY_DATA entry;
        entry.m_nKind = e.kind;
        std::wcsncpy(entry.m_szProjectorName, e.name, 63);
        if (e.host[0]) {
            const std::string address = LoopbackAddress(std::stoi(e.host));
            std::wstring wide(address.begin(), address.end());
            std::wcsncpy(entry.m_szIPAddress, wide.c_str(), 45);
        }
        reader.AddInfoForTesting(entry);
    }
}

constexpr int kManualKey = tagUSB_KEY_DATA::kKindManual;
constexpr int kEasyKey = tagUSB_KEY_DATA::kKindEasy;

} // namespace

struct SingleCase {
    const char* name;
    std::vector<KeyEntry> keys;
    int index;         // the key entry the one record entry is made from
    const char* chosen; // "P", "Q" or "" for none
};

class UsbKeySingleConnection : public NetworkManagerDouble, public ::testing::WithParamInterface<SingleCase> {};

// With the single-connection flag the record holds one entry, made from the
// first manual entry and remade from a later one whose choice is another
// projector; the choice carries over from entry to entry.
TEST_P(UsbKeySingleConnection, ManualResult)
{
    const SingleCase& row = GetParam();
    Make(NM_FINDMODE_MANUAL_AND_EASY);
    const int p = AddProjector(manager->Search(), L"NET-P", L"PJ-P", LoopbackAddress(9), 1);
    const int q = AddProjector(manager->Search(), L"NET-Q", L"PJ-Q", LoopbackAddress(10), 2);
    ASSERT_GE(p, 0);
    ASSERT_GE(q, 0);
    {
        auto list = manager->Search().LockProjectorList();
        for (int i = 0; i < list.Count(); ++i)
            list.At(i)->m_nStatus = 1;
    }
    AddKeyEntries(manager->Search(), row.keys, true);
    std::vector<uint8_t> record;
    events.onSearch = [&](const Events::Event& e) {
        if (e.event == SEARCH_EVENT_USB_KEY_RESULT)
            record = e.bytes;
    };
    // Registers the search callback; the step itself is refused in this mode.
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_UPDATE_RSSI), NM_ERROR_PARAMETER);
    ASSERT_TRUE(manager->NotifyUsbKeyInfoSearchRetManual());
    ASSERT_EQ(record.size(), 1844u);
    const auto* info = reinterpret_cast<const _TRVENGINE_SEARCH_USB_KEY_INFO*>(record.data());
    const int chosen = std::string(row.chosen) == "P" ? p : std::string(row.chosen) == "Q" ? q : -1;
    EXPECT_EQ(info->nSize, 1844u);
    EXPECT_EQ(info->nCount, 1);
    // The copied manual entry sets the has-manual flag even for one entry.
    EXPECT_EQ(info->bHasManual, 1);
    EXPECT_EQ(info->nResult, chosen >= 0 ? 5 : 6);
    EXPECT_EQ(info->stData[0].nSize, 1844u);
    EXPECT_EQ(info->stData[0].nIndex, row.index);
    EXPECT_EQ(info->stData[0].nProjectorID, chosen);
    EXPECT_EQ(std::wstring(info->stData[0].szProjectorName), std::wstring(row.keys[row.index].name));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UsbKeySingleConnection,
    ::testing::Values(
        SingleCase{"noneMatches", {{kManualKey, L"NONE", ""}, {kManualKey, L"NONE2", ""}}, 0, ""},
        SingleCase{"laterEntryMatches", {{kManualKey, L"NONE", ""}, {kManualKey, L"PJ-P", ""}}, 1, "P"},
        SingleCase{"addressBeatsName", {{kManualKey, L"PJ-P", ""}, {kManualKey, L"", "10"}}, 1, "Q"},
        SingleCase{"addressChoiceKept", {{kManualKey, L"", "9"}, {kManualKey, L"PJ-Q", ""}}, 0, "P"},
        SingleCase{"sameProjectorTwice", {{kManualKey, L"PJ-P", ""}, {kManualKey, L"PJ-P", ""}}, 0, "P"},
        SingleCase{"easyEntriesIgnored", {{kEasyKey, L"PJ-Q", ""}, {kManualKey, L"NONE", ""}}, 1, ""}),
    [](const ::testing::TestParamInfo<SingleCase>& info) { return std::string(info.param.name); });

// The engine's record counts only the first manual entry with the flag, and
// every easy entry either way.
TEST_F(NetworkManagerDouble, UsbKeyEngineRecordWithSingleConnection)
{
    for (const bool single : {true, false}) {
        Make(NM_FINDMODE_MANUAL_AND_EASY);
        AddKeyEntries(manager->Search(),
                      {{kManualKey, L"A", ""}, {kManualKey, L"B", ""}, {kEasyKey, L"E", ""}, {kManualKey, L"C", ""}},
                      single);
        _TRVENGINE_SEARCH_USB_KEY_INFO* info = nullptr;
        ASSERT_TRUE(manager->CreateUsbKeyInfo(0, 0, &info));
        const std::vector<int> indexes = single ? std::vector<int>{0, 2} : std::vector<int>{0, 1, 2, 3};
        ASSERT_EQ(info->nCount, static_cast<int>(indexes.size())) << single;
        EXPECT_EQ(info->nSize, static_cast<uint32_t>(1048 + 796 * indexes.size()));
        for (size_t i = 0; i < indexes.size(); ++i)
            EXPECT_EQ(info->stData[i].nIndex, indexes[i]) << single;
        EXPECT_EQ(info->bHasManual, 1);
        EXPECT_EQ(info->bHasEasy, 1);
        EXPECT_EQ(manager->FreeTRVEngineAllocMemory(info), 0);
    }
}
