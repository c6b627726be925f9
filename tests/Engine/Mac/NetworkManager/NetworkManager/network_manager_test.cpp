// The network manager on the scripted network world and on a NIC manager
// double: the engine records, initialisation, the environment and the UDP
// command servers, the engine lists, the joins with their pass-phrase
// policy, the USB-key records and the search thread's dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Mac/NetworkManager/CNetworkManager.h"
#include "Engine/Mac/NetworkManager/CNICManagerMartenDongle.h"
#include "FakeNICManager.h"
#include "NetworkManagerDouble.h"
#include "NetworkManagerTestSupport.h"
#include "Engine/common/CTool.h"
#include "Engine/common/RecordingLog.h"
#include "support/WaitUntil.h"

LUMORA_INSTALL_FAKE_NETWORK_WORLD_ENVIRONMENT();

using namespace lumora::test;

namespace {

// Dumps count bytes of raw memory from offset, two lowercase digits per byte. The list tests
// compare little-endian fields with it, so 552 appears as "28020000".
std::string HexOf(const void* data, size_t offset, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const uint8_t*>(data) + offset;
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// A found projector made from a network name, as a scan announces it.
int AddProjector(CVaskSearchManager& search, const wchar_t* ssid, const wchar_t* name, const char* address,
                 uint8_t last)
{
    // A scanned entry with a fixed signal of -40, flagged as a rapid-start access point.
    _ESSID_NAME_RSSI_W entry;
    std::wcsncpy(entry.m_szESSID, ssid, 32);
    entry.m_nRSSI = -40;
    entry.m_bRapidStartSSID = true;
    entry.m_bAccessPoint = true;
    CIPAddress ip(address, 0);
    CIPAddress mask("255.0.0.0", 0);
    // The last byte of the unique id varies per call, so two calls with different values make two
    // distinct projectors.
    uint8_t unique[6] = {0x00, 0x26, 0x0b, 0x10, 0x20, last};
    wchar_t projectorName[64] = {};
    std::wcsncpy(projectorName, name, 63);
    _CProjectorInfo* record = search.AddRapidStartPJtoPJList(&entry, projectorName, ip, mask, unique, false, false);
    // The projector's id, or -1 when the search manager returns no record.
    return record ? record->m_ProjectorID : -1;
}

// Holds the list lock while every record's connecting flag is set.
void MarkConnecting(CVaskSearchManager& search, bool connecting)
{
    auto list = search.LockProjectorList();
    for (int i = 0; i < list.Count(); ++i)
        list.At(i)->m_bConnecting = connecting;
}

// The USB-key reader of the embedded search manager, reached the way a
// derived class may name it.
struct AnalyzerAccess : CVaskSearchManager {
    static CUsbKeyAnalyzer& Of(CVaskSearchManager& manager)
    {
        // Naming the member through a derived class lets this pointer-to-member reach a protected
        // member of a CVaskSearchManager object; the pointer's type still belongs to the base.
        CUsbKeyAnalyzer CVaskSearchManager::*member = &AnalyzerAccess::m_cUsbKeyAnalyzer;
        return manager.*member;
    }
};

} // namespace

// ------------------------------------------------------------ records

TEST(NetworkManagerRecords, InitRecordOffsetsFromBytes)
{
    // Bytes as the engine writes them: size, application type, find mode,
    // debug flag, the first character of each text, and the flags.
    std::vector<uint8_t> bytes(6184, 0);
    // 0x28 0x18 read little-endian is 0x1828 = 6184, the size. Application type 3 is at 4, find
    // mode 5 at 8 and debug flag 1 at 12.
    const uint8_t head[] = {0x28, 0x18, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 1};
    std::memcpy(bytes.data(), head, sizeof head);
    // Each text starts at 16, 4112 and 5136. A single low byte gives its first wide character on a
    // little-endian host.
    bytes[16] = 'K';
    bytes[4112] = 'S';
    bytes[5136] = 'C';
    // The controller flag is at 6176 and the find-mode flag at 6177.
    bytes[6176] = 1;
    bytes[6177] = 1;
    _TRVENGINE_PRJSEARCH_INITINFO info;
    std::memcpy(&info, bytes.data(), bytes.size());
    EXPECT_EQ(info.nSize, 6184u);
    EXPECT_EQ(info.nApplicationType, 3);
    EXPECT_EQ(info.nFindMode, 5);
    EXPECT_EQ(info.bDebugFlag, 1);
    EXPECT_EQ(info.szUsbKeyPath[0], L'K');
    EXPECT_EQ(info.szSettingFolder[0], L'S');
    EXPECT_EQ(info.szUsbKeySubPath[0], L'C');
    EXPECT_EQ(info.bControllerFlag, 1);
    EXPECT_EQ(info.bFindModeFlag, 1);
}

TEST(NetworkManagerRecords, SizesOfTheLists)
{
    // 552 = 24 + 528, the NIC header and one record. 536 = 12 + 524 for the SSID list. 5988 = 12 +
    // 5976 for the projector list.
    EXPECT_EQ(sizeof(_TRVENGINE_NICLIST), 552u);
    EXPECT_EQ(sizeof(_TRVENGINE_SSIDLIST), 536u);
    EXPECT_EQ(sizeof(_TRVENGINE_SEARCHPRJ_RETINFOLIST), 5988u);
    EXPECT_EQ(sizeof(_TRVENGINE_SEARCH_USB_KEY_INFO), 1844u);
    // Counts 0 and 1 both give 1844 = 1048 + 796. Count 3 gives 1048 + 3 × 796 = 3436.
    EXPECT_EQ(UsbKeyInfoSize(0), 1844);
    EXPECT_EQ(UsbKeyInfoSize(1), 1844);
    EXPECT_EQ(UsbKeyInfoSize(3), 1048 + 3 * 796);
}

TEST(NetworkManagerRecords, DefaultPassPhrase)
{
    const uint8_t unique[6] = {0x00, 0x26, 0x0b, 0xa1, 0xb2, 0xc3};
    wchar_t text[13];
    // Mode 0 gives the six bytes as uppercase hex in order; mode 2 gives them in reverse. 12
    // digits plus the terminator fill 13 characters.
    MakeDefaultPassPhrase(unique, 0, text);
    EXPECT_STREQ(text, L"00260BA1B2C3");
    MakeDefaultPassPhrase(unique, 2, text);
    EXPECT_STREQ(text, L"C3B2A10B2600");
}

// ------------------------------------------------------------ with a NIC manager double

struct InitCase {
    const char* name;
    uint32_t size;
    int findMode;
    bool callback;
    int expected;
    // findModeAfter is the stored find mode after the call. nicFindMode is the find mode handed to
    // the NIC manager, with -1 meaning none was made.
    int findModeAfter;  // as GetFindMode's stored value
    int nicFindMode;    // handed to the NIC manager; -1 none made
};

class InitializationTable : public NetworkManagerDouble, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitializationTable, Row)
{
    const InitCase& row = GetParam();
    // Built without Make, so each row's own initialisation record is the first one seen.
    manager = std::make_unique<TestNetworkManager>(port);
    auto info = MakeInitInfo(row.findMode, row.callback ? &events : nullptr);
    // Overrides the size MakeInitInfo wrote, for the rows that test 6183 and 6185.
    info->nSize = row.size;
    EXPECT_EQ(manager->Initialization(info.get()), row.expected);
    EXPECT_EQ(manager->FindModeValue(), row.findModeAfter);
    if (row.nicFindMode < 0) {
        // made counts the NIC managers this fixture's factory created.
        EXPECT_EQ(made, 0);
    } else {
        ASSERT_EQ(made, 1);
        EXPECT_EQ(nic->initialisedWith, row.nicFindMode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InitializationTable,
    ::testing::Values(InitCase{"size6183", 6183, 5, true, -5, 0, -1}, InitCase{"size6185", 6185, 5, true, -5, 0, -1},
                      InitCase{"findMode6", 6184, 6, true, -5, 0, -1},
                      InitCase{"findModeMinus1", 6184, -1, true, -5, 0, -1},
                      InitCase{"nullCallback", 6184, 5, false, -5, 0, -1},
                      InitCase{"manual", 6184, 0, true, 0, 0, NIC_FINDMODE_ALL},
                      InitCase{"easy", 6184, 1, true, 0, 1, NIC_FINDMODE_WIRELESS},
                      InitCase{"usbKey", 6184, 2, true, 0, 2, NIC_FINDMODE_ALL},
                      InitCase{"dongle", 6184, 3, true, 0, 3, NIC_FINDMODE_WIRELESS},
                      InitCase{"pseudoDongle", 6184, 4, true, 0, 4, NIC_FINDMODE_WIRELESS},
                      InitCase{"manualAndEasy", 6184, 5, true, 0, 5, NIC_FINDMODE_ALL}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

TEST_F(NetworkManagerDouble, InitializationRefusedWhileConnectingOrSearching)
{
    Make(5);
    ASSERT_EQ(made, 1);
    ASSERT_GE(AddProjector(manager->Search(), L"PJ-NET", L"PJ", "127.0.0.9", 1), 0);
    MarkConnecting(manager->Search(), true);
    auto info = MakeInitInfo(5, &events);
    // Refused while a projector is connecting, and no new NIC manager is made.
    EXPECT_EQ(manager->Initialization(info.get()), NM_ERROR_CONNECTING);
    EXPECT_EQ(made, 1);
    MarkConnecting(manager->Search(), false);
    // A second initialisation replaces the NIC manager it made before.
    EXPECT_EQ(manager->Initialization(info.get()), 0);
    EXPECT_EQ(made, 2);
}

// A refused re-initialisation leaves the working manager as it was: its
// find mode, its NIC manager and its searches.
struct RefusedReinitCase {
    const char* name;
    int findMode;
    bool callback;
    bool connecting;
    int expected;
};

class RefusedReinitialisation : public NetworkManagerDouble,
                                public ::testing::WithParamInterface<RefusedReinitCase> {};

TEST_P(RefusedReinitialisation, KeepsTheFindMode)
{
    const RefusedReinitCase& row = GetParam();
    // The working manager uses the USB-key find mode. Each row then tries an initialisation that
    // must fail.
    Make(NM_FINDMODE_USBKEY);
    if (row.connecting) {
        ASSERT_GE(AddProjector(manager->Search(), L"PJ-NET", L"PJ", "127.0.0.9", 1), 0);
        MarkConnecting(manager->Search(), true);
    }
    auto info = MakeInitInfo(row.findMode, row.callback ? &events : nullptr);
    EXPECT_EQ(manager->Initialization(info.get()), row.expected);
    MarkConnecting(manager->Search(), false);
    int mode = -1;
    EXPECT_EQ(manager->GetFindMode(&mode), 0);
    EXPECT_EQ(mode, NM_FINDMODE_USBKEY);
    // Still the one NIC manager from Make.
    EXPECT_EQ(made, 1);
    // Still the USB key find mode: search mode 0 without requests is refused
    // there, where the easy find mode would search.
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_SEARCH), NM_ERROR_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedReinitialisation,
    ::testing::Values(RefusedReinitCase{"findMode6", 6, true, false, NM_ERROR_PARAMETER},
                      RefusedReinitCase{"findModeMinus1", -1, true, false, NM_ERROR_PARAMETER},
                      RefusedReinitCase{"nullCallback", NM_FINDMODE_EASY, false, false, NM_ERROR_PARAMETER},
                      RefusedReinitCase{"connecting", NM_FINDMODE_EASY, true, true, NM_ERROR_CONNECTING}),
    [](const ::testing::TestParamInfo<RefusedReinitCase>& info) { return std::string(info.param.name); });

TEST_F(NetworkManagerDouble, NICManagerFailureIsPassedOnAndTheManagerStays)
{
    // script runs on the fake NIC manager the factory makes; here its initialisation fails with
    // -77, which Make expects back.
    script = [](FakeNICManager& n) { n.initResult = -77; };
    Make(0, -77);
    EXPECT_NE(manager->NIC(), nullptr);
    int mode = 42;
    // After the failure the manager reports not initialised and leaves the output untouched.
    EXPECT_EQ(manager->GetFindMode(&mode), NM_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(mode, 42);
    // Servers made afterwards raise nothing: no callback was stored.
    EXPECT_EQ(manager->CreateVaskServer(), 0);
}

TEST_F(NetworkManagerTest, SystemFactoryMakesTheDongleManagerInDongleModes)
{
    // This fixture has no double, so these are the system's own NIC managers. Find modes 3 and 4
    // must yield the dongle one.
    for (int findMode : {3, 4}) {
        SCOPED_TRACE(findMode);
        Make(findMode, 0);
        EXPECT_NE(dynamic_cast<CNICManagerMartenDongle*>(manager->NIC()), nullptr);
    }
}

TEST_F(NetworkManagerTest, SmallOperationsBeforeAndAfterInitialisation)
{
    // No initialisation: GetFindMode refuses, SetUsbKeyModeEasy gives 2, and freeing any pointer
    // or null returns 0.
    manager = std::make_unique<TestNetworkManager>(port);
    int mode = 42;
    EXPECT_EQ(manager->GetFindMode(&mode), NM_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(mode, 42);
    EXPECT_EQ(manager->SetUsbKeyModeEasy(true), 2);
    int dummy = 0;
    EXPECT_EQ(manager->FreeTRVEngineAllocMemory(&dummy), 0);
    EXPECT_EQ(manager->FreeTRVEngineAllocMemory(nullptr), 0);
    EXPECT_EQ(manager->SetNetworkParametersInfo(13, nullptr, 0), 0);
    manager.reset();

    Make(1);
    // In easy mode the call still gives 2 and the NIC manager's easy flag stays false.
    EXPECT_EQ(manager->SetUsbKeyModeEasy(true), 2);
    EXPECT_FALSE(manager->NIC()->GetUsbKeyModeEasy());
    EXPECT_EQ(manager->GetFindMode(&mode), 0);
    EXPECT_EQ(mode, 1);
    _TRVENGINE_NICLIST* list = nullptr;
    ASSERT_EQ(manager->CreateNICList(&list), 0);
    EXPECT_EQ(manager->FreeTRVEngineAllocMemory(list), 0);
    // Freeing the same list a second time also returns 0.
    EXPECT_EQ(manager->FreeTRVEngineAllocMemory(list), 0);

    // The flat delete accepts null. A flat instance that was never initialised refuses
    // GetFindMode.
    NM_DeleteINetworkManagerInst(nullptr);
    INetworkManager* flat = NM_CreateINetworkManagerInst();
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(NM_GetFindMode(flat, &mode), NM_ERROR_NOT_INITIALIZED);
    NM_DeleteINetworkManagerInst(flat);
}

// ------------------------------------------------------------ environment and servers

class EnvironmentAndServers : public NetworkManagerTest {
protected:
    void SetUp() override
    {
        // Two wired interfaces, on hosts 1 and 2.
        world.AddInterface(Interface("en0", 1));
        world.AddInterface(Interface("en1", 2));
    }
    // The engine lists the interfaces before it chooses one.
    void ListAsTheEngineDoes()
    {
        _TRVENGINE_NICLIST* list = nullptr;
        ASSERT_EQ(manager->CreateNICList(&list), 0);
        manager->FreeTRVEngineAllocMemory(list);
    }
    int IdOf(int index)
    {
        CNetworkAdapterInfoW info;
        // GetNICInfo returns 1 when the index exists. A failed lookup is reported but still
        // returns the id of an empty record.
        EXPECT_EQ(manager->NIC()->GetNICInfo(index, &info), 1);
        return static_cast<int>(info.m_nNICID);
    }
};

TEST_F(EnvironmentAndServers, InitWithoutInterfaceStartsAServerOnEach)
{
    Make(5);
    ListAsTheEngineDoes();
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, -1), 0);
    // INIT with -1 makes one server per interface, two here.
    EXPECT_EQ(manager->ServerCount(), 2u);
    // Every server binds its socket.
    EXPECT_TRUE(WaitUntil([&] { return manager->IsRunUDPServer(); }, std::chrono::seconds(30)));
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_UNINIT, -1), 0);
    EXPECT_EQ(manager->ServerCount(), 0u);
    // IsRunUDPServer still reports true after UNINIT has emptied the list.
    EXPECT_TRUE(manager->IsRunUDPServer());
}

TEST_F(EnvironmentAndServers, UnknownInterfaceAndRefusedCommands)
{
    Make(5);
    ListAsTheEngineDoes();
    // 4711 is no listed id, so INIT fails with NM_ERROR_NIC_ID and makes no server.
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, 4711), NM_ERROR_NIC_ID);
    EXPECT_EQ(manager->ServerCount(), 0u);
    // SELECT_AND_REMEMBER is refused in find modes 5 and 0, and REMEMBER in find mode 2.
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_SELECT_AND_REMEMBER, -1), NM_ERROR_PARAMETER);
    manager.reset();
    Make(0);
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_SELECT_AND_REMEMBER, -1), NM_ERROR_PARAMETER);
    manager.reset();
    Make(2);
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_REMEMBER, -1), NM_ERROR_PARAMETER);
}

TEST_F(EnvironmentAndServers, SelectedInterfaceGivesExactlyOneServer)
{
    Make(0);
    ListAsTheEngineDoes();
    const int id = IdOf(1);
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, id), 0);
    EXPECT_EQ(manager->ServerCount(), 1u);
    // The one server's entry is the selected interface's id written as a decimal string.
    EXPECT_EQ(manager->ServerAddresses(), std::vector<std::string>{std::to_string(id)});
    // UNINIT empties the list whatever the NIC manager says.
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_UNINIT, -1), 0);
    EXPECT_EQ(manager->ServerCount(), 0u);
}

TEST_F(NetworkManagerDouble, EnvironmentInDongleModesAndFailures)
{
    script = [](FakeNICManager& n) {
        // One wireless interface with id 7 on host 3.
        n.AddNIC(7, L"wlan", LoopbackAddress(3).c_str(), true);
    };
    Make(4);
    // No checks in the dongle modes, and no server.
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_SELECT_AND_REMEMBER, 99), 0);
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_REMEMBER, 99), 0);
    EXPECT_EQ(manager->ServerCount(), 0u);
    ASSERT_FALSE(nic->envCalls.empty());
    // In dongle mode the requested index 99 is not passed on; the NIC manager receives -1.
    EXPECT_EQ(nic->envCalls.back(), std::make_pair(NM_ENV_REMEMBER, -1));
    manager.reset();

    Make(1);
    // Find mode 1: id 8 is unknown and id 7 gives one server.
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, 8), NM_ERROR_NIC_ID);
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, 7), 0);
    EXPECT_EQ(manager->ServerCount(), 1u);
    nic->envResult = -302;
    // The NIC manager's -302 from RESELECT is returned, and the server list is emptied.
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_RESELECT, 7), -302);
    EXPECT_EQ(manager->ServerCount(), 0u);
    // UNINIT in find mode 1 keeps the index -1.
    nic->envResult = 0;
    EXPECT_EQ(manager->SetTRVNetworkEnv(NM_ENV_UNINIT, 12345), 0);
    EXPECT_EQ(nic->envCalls.back(), std::make_pair(NM_ENV_UNINIT, -1));
}

TEST_F(NetworkManagerDouble, EasyModeWithoutDefaultStartsNoServer)
{
    // A wireless interface with no default chosen, in find mode 1.
    script = [](FakeNICManager& n) { n.AddNIC(7, L"wlan", LoopbackAddress(3).c_str(), true); };
    Make(1);
    EXPECT_EQ(manager->CreateVaskServer(), 0);
    EXPECT_EQ(manager->ServerCount(), 0u);
}

// ------------------------------------------------------------ lists

TEST_F(NetworkManagerTest, EmptyInterfaceListIs552Bytes)
{
    Make(0);
    _TRVENGINE_NICLIST* list = nullptr;
    ASSERT_EQ(manager->CreateNICList(&list), 0);
    // The 24-byte header holds total size 552, count 0, record size 528, then three interface-id
    // fields, each -1 when none is set.
    EXPECT_EQ(HexOf(list, 0, 24), "28020000" "00000000" "10020000" "ffffffff" "ffffffff" "ffffffff");
    EXPECT_EQ(manager->FreeTRVEngineAllocMemory(list), 0);
}

TEST_F(NetworkManagerDouble, InterfaceListsByteLayout)
{
    script = [](FakeNICManager& n) {
        // The second interface passes false for both flags and serves as the unreadable one. The
        // third is wireless and is set as the plain default (index 2).
        n.AddNIC(0x11, L"Wired", "127.0.0.1");
        n.AddNIC(0x22, L"Broken", "127.0.0.2", false, false);
        n.AddNIC(0x33, L"Wi", "127.0.0.3", true);
        n.SetDefaultNIC(2);
        n.SetDefaultUsbKeyManualNIC(0);
        n.SetDefaultUsbKeyEasyNIC(2);
    };
    Make(0);
    _TRVENGINE_NICLIST* list = nullptr;
    ASSERT_EQ(manager->CreateNICList(&list), 0);
    // 24 + 3 × 528 = 1608; the default is the Wi-Fi interface.
    EXPECT_EQ(HexOf(list, 0, 24), "48060000" "03000000" "10020000" "33000000" "ffffffff" "ffffffff");
    // The first record has size 528, id 0x11, a zero field, and at record offset 12 the first wide
    // character of "Wired", 'W' (0x57).
    EXPECT_EQ(HexOf(list, 24, 16), "10020000" "11000000" "00000000" "57000000");
    // The unreadable interface keeps a record with only its size.
    EXPECT_EQ(HexOf(list, 24 + 528, 16), "10020000" "00000000" "00000000" "00000000");
    // The Wi-Fi record sits third, at 24 + 2 × 528, with its id 0x33.
    EXPECT_EQ(HexOf(list, 24 + 1056, 12), "10020000" "33000000" "00000000");
    EXPECT_EQ(HexOf(list, 24 + 1056 + 524, 4), "00000000");  // no wireless byte in the plain list
    manager.reset();

    Make(5);
    ASSERT_EQ(manager->CreateNICList(&list), 0);
    // The USB-key list leaves the unreadable interface out.
    EXPECT_EQ(HexOf(list, 0, 24), "38040000" "02000000" "10020000" "11000000" "11000000" "33000000");
    EXPECT_EQ(HexOf(list, 24 + 528, 8), "10020000" "33000000");
    // Offset 524 of the Wi-Fi record holds 1 in this list.
    EXPECT_EQ(HexOf(list, 24 + 528 + 524, 4), "01000000");
}

TEST_F(NetworkManagerDouble, ListGuardsAndSmallForwarders)
{
    Make(0);
    _TRVENGINE_SSIDLIST* ssids = nullptr;
    // Outside easy mode the SSID list is refused before any scan.
    EXPECT_EQ(manager->CreateSSIDList(&ssids), NM_ERROR_NOT_EASY_MODE);
    EXPECT_TRUE(nic->scans.empty());
    EXPECT_EQ(manager->GetCurrentSSID(nullptr), NM_ERROR_PARAMETER);
    EXPECT_EQ(manager->EnableDisableNIC(1, true), NM_ERROR_NOT_AVAILABLE);
    EXPECT_EQ(manager->SetSSID(nullptr), NM_ERROR_PARAMETER);
    manager.reset();

    Make(3);
    // A dongle mode without a dongle object.
    wchar_t ssid[] = L"ANY";
    // Find mode 3 with no dongle object set: SetSSID still returns 0 and joins nothing.
    EXPECT_EQ(manager->SetSSID(ssid), 0);
    EXPECT_TRUE(nic->Joins().empty());
    manager.reset();

    Make(1);
    ASSERT_EQ(manager->CreateSSIDList(&ssids), 0);
    // Easy mode scans once, with argument 3. The empty list is 536 bytes, count 0, record size 524
    // (0x20c).
    EXPECT_EQ(nic->scans, std::vector<unsigned>{3});
    EXPECT_EQ(HexOf(ssids, 0, 12), "18020000" "00000000" "0c020000");
}

TEST_F(NetworkManagerDouble, ProjectorListByteLayout)
{
    Make(1);
    ASSERT_GE(AddProjector(manager->Search(), L"PJ-ONE", L"PJ1", "127.0.0.9", 1), 0);
    ASSERT_GE(AddProjector(manager->Search(), L"PJ-TWO", L"PJ2", "127.0.0.10", 2), 0);
    _TRVENGINE_SEARCHPRJ_RETINFOLIST* list = nullptr;
    ASSERT_EQ(manager->CreateSearchProjectorList(&list), 0);
    // 12 + 2 × 5976 = 11964.
    EXPECT_EQ(HexOf(list, 0, 12), "bc2e0000" "02000000" "58170000");
    // Each record begins with its own size, 0x1758 = 5976.
    EXPECT_EQ(HexOf(list, 12, 4), "58170000");
    EXPECT_EQ(HexOf(list, 12 + 5976, 4), "58170000");
    EXPECT_EQ(manager->FreeTRVEngineAllocMemory(list), 0);
}

// ------------------------------------------------------------ joins

struct JoinCase {
    const char* name;
    bool accessPoint;
    bool security;
    bool defaultPassPhrase;
    const wchar_t* passPhrase;
    int nicResult;
    int expected;
    // joined is false when the NIC manager must not be asked at all.
    bool joined;        // the NIC manager was asked
    // securityKind and used are the kind and pass phrase the join is expected to carry.
    int securityKind;
    const wchar_t* used; // the pass phrase handed on (null: none)
};

class SetESSIDTable : public NetworkManagerDouble, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(SetESSIDTable, Row)
{
    const JoinCase& row = GetParam();
    Make(1);
    nic->joinResult = row.nicResult;
    uint8_t unique[6] = {0x00, 0x26, 0x0b, 0x01, 0x02, 0x03};
    wchar_t ssid[] = L"PJNET";
    // A writable copy, since SetESSID takes a non-const pointer; a null passPhrase stays null.
    std::wstring pass = row.passPhrase ? row.passPhrase : L"";
    EXPECT_EQ(manager->SetESSID(nullptr, ssid, 0, 0, row.accessPoint, row.security, row.defaultPassPhrase, unique,
                                false, row.passPhrase ? pass.data() : nullptr, false),
              row.expected);
    const auto joins = nic->Joins();
    ASSERT_EQ(joins.size(), row.joined ? 1u : 0u);
    if (!row.joined)
        return;
    // The join is plain exactly when the network is not an access point.
    EXPECT_EQ(joins[0].plain, !row.accessPoint);
    EXPECT_EQ(joins[0].securityKind, row.securityKind);
    EXPECT_EQ(joins[0].passPhrase.has_value(), row.used != nullptr);
    if (row.used) {
        EXPECT_EQ(*joins[0].passPhrase, row.used);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SetESSIDTable,
    ::testing::Values(JoinCase{"securedAdhoc", false, true, false, nullptr, 0, -1, false, 0, nullptr},
                      JoinCase{"openAdhoc", false, false, false, nullptr, 0, 0, true, 0, nullptr},
                      JoinCase{"openAccessPoint", true, false, false, nullptr, 0, 0, true, 0, nullptr},
                      JoinCase{"openFails", true, false, false, nullptr, -302, -302, true, 0, nullptr},
                      JoinCase{"defaultPassPhrase", true, true, true, nullptr, 0, 0, true, 1, L"00260B010203"},
                      JoinCase{"givenPassPhrase", true, true, false, L"secret-1", 0, 0, true, 2, L"secret-1"},
                      JoinCase{"storedSetting", true, true, false, L"", 0, 0, true, 2, nullptr},
                      JoinCase{"passPhraseFails", true, true, false, L"wrong", -302, -326, true, 2, L"wrong"}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

TEST_F(NetworkManagerDouble, ReconnectUsesTheRememberedPassPhraseOrTheSetting)
{
    Make(1);
    uint8_t unique[6] = {};
    wchar_t ssid[] = L"PJNET";
    wchar_t pass[] = L"remember-me";
    // A pass phrase joined without the last flag set is not registered. The reconnect that follows
    // still uses it, as joins[1] shows.
    ASSERT_EQ(manager->SetESSID(nullptr, ssid, 0, 0, true, true, false, unique, false, pass, false), 0);
    EXPECT_FALSE(manager->PassPhraseRegistered());
    ASSERT_EQ(manager->SetESSID(nullptr, ssid, 0, 0, true, true, false, unique, true, nullptr, false), 0);
    // With the last flag set the setting is registered. The reconnect after that hands on no pass
    // phrase (joins[3]).
    ASSERT_EQ(manager->SetESSID(nullptr, ssid, 0, 0, true, true, false, unique, false, pass, true), 0);
    EXPECT_TRUE(manager->PassPhraseRegistered());
    ASSERT_EQ(manager->SetESSID(nullptr, ssid, 0, 0, true, true, false, unique, true, nullptr, false), 0);
    // A default pass phrase is never remembered.
    ASSERT_EQ(manager->SetESSID(nullptr, ssid, 0, 0, true, true, true, unique, false, nullptr, false), 0);
    EXPECT_EQ(manager->LastPassPhrase(), L"");
    const auto joins = nic->Joins();
    ASSERT_EQ(joins.size(), 5u);
    ASSERT_TRUE(joins[1].passPhrase.has_value());
    EXPECT_EQ(*joins[1].passPhrase, L"remember-me");
    EXPECT_TRUE(joins[1].reconnect);
    EXPECT_TRUE(joins[2].registerSetting);
    EXPECT_FALSE(joins[3].passPhrase.has_value());
}

TEST_F(NetworkManagerDouble, ConnectJoinsOfTheSessions)
{
    // One wireless interface, id 7, chosen as the default.
    script = [](FakeNICManager& n) {
        n.AddNIC(7, L"wlan", "127.0.0.3", true);
        n.SetDefaultNIC(0);
    };
    Make(1);
    bool joined = true;
    // With no projector connecting, both calls give NM_ERROR_NOT_AVAILABLE.
    EXPECT_EQ(manager->CheckConnectSSID(&joined, true), NM_ERROR_NOT_AVAILABLE);
    wchar_t pass[] = L"pj-pass";
    EXPECT_EQ(manager->SetConnectSSID(false, pass, false), NM_ERROR_NOT_AVAILABLE);
    ASSERT_GE(AddProjector(manager->Search(), L"PJ-NET", L"PJ", "127.0.0.9", 1), 0);
    MarkConnecting(manager->Search(), true);
    EXPECT_EQ(manager->CheckConnectSSID(&joined, true), 0);
    // The fake join gets no address, and it can see this manager's cancel state through
    // cancelProbe.
    nic->addressComes = false;
    nic->cancelProbe = manager.get();
    // A kill flag left by an ended search does not cancel the join.
    manager->SetKillFlg(true);
    // Without an address after the join the result is NM_ERROR_CONNECT_NO_IP_AFTER_JOIN, and the
    // join was for the connecting projector's SSID.
    EXPECT_EQ(manager->SetConnectSSID(false, pass, false), NM_ERROR_CONNECT_NO_IP_AFTER_JOIN);
    EXPECT_TRUE(manager->IsCancel());
    const auto joins = nic->Joins();
    ASSERT_FALSE(joins.empty());
    EXPECT_EQ(joins.back().ssid, L"PJ-NET");
    EXPECT_FALSE(joins.back().ownerCancelled);
    nic->addressComes = true;
    // Once the address comes, the join succeeds and leaves one server.
    EXPECT_EQ(manager->SetConnectSSID(false, pass, false), 0);
    EXPECT_EQ(manager->ServerCount(), 1u);
}

// ------------------------------------------------------------ USB key

TEST_F(NetworkManagerDouble, UsbKeyRecordsWithoutEntries)
{
    Make(5);
    _TRVENGINE_SEARCH_USB_KEY_INFO* info = nullptr;
    // No key data: a 1844-byte record with count 0 and neither kind flagged.
    ASSERT_EQ(manager->AnalysisUsbKey('E', nullptr, nullptr, nullptr, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->nSize, 1844u);
    EXPECT_EQ(info->nCount, 0);
    EXPECT_EQ(info->bHasManual, 0);
    EXPECT_EQ(info->bHasEasy, 0);
    EXPECT_EQ(manager->FreeTRVEngineAllocMemory(info), 0);

    // The USB-key search ends with 0 and raises no drive event.
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_USBKEY), 0);
    EXPECT_EQ(events.CountNetwork(NM_EVENT_USB_KEY_DRIVE), 0u);

    // Notifying an easy result for index -1 fails and leaves NM_ERROR_NOT_AVAILABLE as the error
    // code.
    EXPECT_FALSE(manager->NotifyUsbKeyInfoSearchRetEasy(-1));
    EXPECT_EQ(manager->GetErrorCode(), NM_ERROR_NOT_AVAILABLE);
}

TEST_F(NetworkManagerDouble, UsbKeyManualEntriesNamingOneProjectorKeepOneId)
{
    Make(5);
    const int id = AddProjector(manager->Search(), L"PJ-NET", L"PJ-KEY", "127.0.0.9", 1);
    ASSERT_GE(id, 0);
    {
        auto list = manager->Search().LockProjectorList();
        // Status 1 is set inside a block, so the list lock is released before the search runs.
        list.At(0)->m_nStatus = 1;
    }
    CUsbKeyAnalyzer& reader = AnalyzerAccess::Of(manager->Search());
    tagUSB_KEY_DATA entry;
    entry.m_nKind = tagUSB_KEY_DATA::kKindManual;
    // The first manual entry names only the projector. The second reuses it and adds the IP
    // address.
    std::wcscpy(entry.m_szProjectorName, L"PJ-KEY");
    reader.AddInfoForTesting(entry);
    std::wcscpy(entry.m_szIPAddress, L"127.0.0.9");
    reader.AddInfoForTesting(entry);
    // An entry of another kind is neither counted nor filled.
    tagUSB_KEY_DATA other;
    other.m_nKind = 9;
    reader.AddInfoForTesting(other);

    std::vector<uint8_t> record;
    events.onSearch = [&](const Events::Event& e) {
        if (e.event == SEARCH_EVENT_USB_KEY_RESULT)
            record = e.bytes;
    };
    // The search callback stays registered after a search ended by itself.
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_UPDATE_RSSI), NM_ERROR_PARAMETER);
    ASSERT_TRUE(manager->NotifyUsbKeyInfoSearchRetManual());
    // Two counted entries: 1048 + 2 × 796 = 2640 bytes.
    ASSERT_EQ(record.size(), static_cast<size_t>(1048 + 2 * 796));
    const auto* info = reinterpret_cast<const _TRVENGINE_SEARCH_USB_KEY_INFO*>(record.data());
    EXPECT_EQ(info->nResult, 5);
    EXPECT_EQ(info->nCount, 2);
    EXPECT_EQ(info->bHasManual, 1);
    EXPECT_EQ(info->stData[0].nSize, 1844u);
    // The entry that names only the projector carries its id; the one that also has the address
    // gets -1.
    EXPECT_EQ(info->stData[0].nProjectorID, id);
    EXPECT_EQ(info->stData[1].nProjectorID, -1);

    _TRVENGINE_SEARCH_USB_KEY_INFO* engineRecord = nullptr;
    // The engine's own record has the same count and size, and its second entry has index 1.
    ASSERT_TRUE(manager->CreateUsbKeyInfo(0, 0, &engineRecord));
    EXPECT_EQ(engineRecord->nCount, 2);
    EXPECT_EQ(engineRecord->nSize, static_cast<uint32_t>(1048 + 2 * 796));
    EXPECT_EQ(engineRecord->stData[1].nIndex, 1);
}

// ------------------------------------------------------------ search thread dispatch

struct DispatchCase {
    const char* name;
    int findMode;
    int searchMode;
    // When set, a fixed address is registered before the search starts.
    bool request;    // registered search information
    bool wiredOnly;
    int expected;
};

class SearchDispatchTable : public NetworkManagerTest, public ::testing::WithParamInterface<DispatchCase> {
protected:
    void SetUp() override
    {
        // One wired and one wireless interface, so wireless steps have something to act on.
        world.AddInterface(Interface("en0", 1));
        world.AddInterface(Interface("wl0", 2, true));
    }
};

TEST_P(SearchDispatchTable, Row)
{
    const DispatchCase& row = GetParam();
    Make(row.findMode, 0);
    if (row.request) {
        _TRVENGINE_SEARCHPRJ_INFO request{};
        request.nSize = _TRVENGINE_SEARCHPRJ_INFO::kSize;
        std::wcscpy(request.szIPAddress, L"127.0.0.77");
        request.nUsbKeyIndex = -1;
        request.nProjectorID = -1;
        ASSERT_EQ(manager->AddSearchProjector(&request), 0);
    }
    // Only the search's own radio activity remains recorded; a wired-only search must leave none.
    world.ClearRecord();
    EXPECT_EQ(StartAndWait(row.searchMode, row.wiredOnly), row.expected);
    if (row.wiredOnly) {
        EXPECT_TRUE(world.Record().empty());
    }
    // Every row, refused or not, ends with exactly one end event.
    EXPECT_EQ(events.CountSearch(SEARCH_EVENT_END), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SearchDispatchTable,
    ::testing::Values(DispatchCase{"manualSearch", 0, 0, false, false, 0},
                      DispatchCase{"manualUpdate", 0, 1, false, false, 0},
                      DispatchCase{"manualRssi", 0, 2, false, false, -5},
                      DispatchCase{"manualUsbKeyEasy", 0, 5, false, false, -5},
                      DispatchCase{"easyUsbKeyManual", 1, 4, false, false, -5},
                      DispatchCase{"usbKeyUpdate", 2, 1, false, false, 0},
                      DispatchCase{"usbKeyRssi", 2, 2, false, false, 0},
                      DispatchCase{"usbKeyNoData", 2, 0, false, false, -5},
                      DispatchCase{"combinedWiredOnly", 5, 0, false, true, 0},
                      DispatchCase{"combinedRssi", 5, 2, false, false, -5},
                      DispatchCase{"dongleManualSearch", 3, 0, false, false, -5}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

// Every pair of find mode and search mode takes its own path through the
// search thread's dispatch: the steps it logs and the result it ends with.
// Find mode 6 is refused by a re-initialisation of an easy-mode manager,
// which goes on searching as before. A USB-key step that finds nothing on
// the key ends the search with an error, never with success.
struct DispatchPathCase {
    int findMode;
    int searchMode;
    int expected;
    const char* path;  // the dispatcher's lines after the two mode names
};

class SearchDispatchPath : public NetworkManagerTest, public ::testing::WithParamInterface<DispatchPathCase> {
protected:
    void SetUp() override
    {
        world.AddInterface(Interface("en0", 1));
        world.AddInterface(Interface("wl0", 2, true));
    }

    static std::string PathOf(const RecordingLog& log)
    {
        // Only lines with the dispatcher's prefix count. "start" and "end(...)" lines are dropped,
        // and so are the first two other lines.
        static const std::string kPrefix = "CNetworkManager::Run() ";
        std::string path;
        int names = 0;
        for (const std::string& line : log.Lines()) {
            if (line.rfind(kPrefix, 0) != 0)
                continue;
            const std::string step = line.substr(kPrefix.size());
            // names grows only for lines that are neither start nor end. For start, A, B, C,
            // end(0) the path is "C"; several steps are joined with " | ".
            if (step == "start" || step.rfind("end(", 0) == 0 || names++ < 2)
                continue;
            path += path.empty() ? step : " | " + step;
        }
        return path;
    }
};

TEST_P(SearchDispatchPath, Row)
{
    const DispatchPathCase& row = GetParam();
    RecordingLog log(&g_pSearchThreadLog);
    // Find modes above 5 cannot be made. An easy-mode manager is built instead, and the unlisted
    // mode is given to a re-initialisation that must fail.
    const bool unlisted = row.findMode > NM_FINDMODE_MANUAL_AND_EASY;
    Make(unlisted ? NM_FINDMODE_EASY : row.findMode);
    if (unlisted) {
        auto info = MakeInitInfo(row.findMode, &events);
        ASSERT_EQ(manager->Initialization(info.get()), NM_ERROR_PARAMETER);
    }
    EXPECT_EQ(StartAndWait(row.searchMode), row.expected);
    // The search thread logs until it is joined.
    manager.reset();
    // Read after the reset, once the joined thread can add no more lines.
    EXPECT_EQ(PathOf(log), row.path);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SearchDispatchPath,
    ::testing::Values(
        DispatchPathCase{0, 0, 0, "Mode : Manual  | Kind : Auto"},
        DispatchPathCase{0, 1, 0, "Mode : Manual  | SearchMode : Update"},
        DispatchPathCase{0, 2, -5, "Mode : Manual  | SearchMode : Not Support!!"},
        DispatchPathCase{0, 3, 0, ""},
        DispatchPathCase{0, 4, -2, "Search Error!!(-2)"},
        DispatchPathCase{0, 5, -5, "Search Error!!(-5)"},
        DispatchPathCase{1, 0, -307, "Mode : Easy  | Kind : Auto | Search Error!!(-307)"},
        DispatchPathCase{1, 1, -307, "Mode : Easy  | Search Error!!(-307)"},
        DispatchPathCase{1, 2, -307, "Mode : Easy  | SearchMode : UpdateRSSI | Search Error!!(-307)"},
        DispatchPathCase{1, 3, 0, ""},
        DispatchPathCase{1, 4, -5, "Search Error!!(-5)"},
        DispatchPathCase{1, 5, -2, "AnalysisEasySearchInfo() | AnalysisEasySearchInfo Error!!(-2)"},
        DispatchPathCase{2, 0, -5, "Mode : USBKey  | Search Data Nothing... | Search is Cancel!!"},
        DispatchPathCase{2, 1, 0, "Mode : USBKey "},
        DispatchPathCase{2, 2, 0, "Mode : USBKey "},
        DispatchPathCase{2, 3, 0, ""},
        DispatchPathCase{2, 4, -2, "Search Error!!(-2)"},
        DispatchPathCase{2, 5, -2, "AnalysisEasySearchInfo() | AnalysisEasySearchInfo Error!!(-2)"},
        DispatchPathCase{3, 0, -5, "Mode : Marten  | Kind : Auto Not Support!!"},
        DispatchPathCase{3, 1, -5, "Mode : Marten  | SearchMode : Not Support!!"},
        DispatchPathCase{3, 2, -5, "Mode : Marten  | SearchMode : Not Support!!"},
        DispatchPathCase{3, 3, -5, "Mode : Marten  | SearchMode : Not Support!!"},
        DispatchPathCase{3, 4, -5, "Mode : Marten  | SearchMode : Not Support!!"},
        DispatchPathCase{3, 5, -5, "Mode : Marten  | SearchMode : Not Support!!"},
        DispatchPathCase{4, 0, -5, "Mode : Marten  | Kind : Auto Not Support!!"},
        DispatchPathCase{4, 1, -5, "Mode : Marten  | SearchMode : Not Support!!"},
        DispatchPathCase{4, 2, -5, "Mode : Marten  | SearchMode : Not Support!!"},
        DispatchPathCase{4, 3, -5, "Mode : Marten  | SearchMode : Not Support!!"},
        DispatchPathCase{4, 4, -5, "Mode : Marten  | SearchMode : Not Support!!"},
        DispatchPathCase{4, 5, -5, "Mode : Marten  | SearchMode : Not Support!!"},
        DispatchPathCase{5, 0, 0, "Mode : Manual  | Kind : Auto"},
        DispatchPathCase{5, 1, 0, "Mode : Manual "},
        DispatchPathCase{5, 2, -5, "Mode : Manual  | SearchMode : Not Support!!"},
        DispatchPathCase{5, 3, 0, ""},
        DispatchPathCase{5, 4, -2, "Search Error!!(-2)"},
        DispatchPathCase{5, 5, -2, "AnalysisEasySearchInfo() | AnalysisEasySearchInfo Error!!(-2)"},
        DispatchPathCase{6, 0, -307, "Mode : Easy  | Kind : Auto | Search Error!!(-307)"},
        DispatchPathCase{6, 1, -307, "Mode : Easy  | Search Error!!(-307)"},
        DispatchPathCase{6, 2, -307, "Mode : Easy  | SearchMode : UpdateRSSI | Search Error!!(-307)"},
        DispatchPathCase{6, 3, 0, ""},
        DispatchPathCase{6, 4, -5, "Search Error!!(-5)"},
        DispatchPathCase{6, 5, -2, "AnalysisEasySearchInfo() | AnalysisEasySearchInfo Error!!(-2)"}),
    [](const ::testing::TestParamInfo<DispatchPathCase>& info) {
        // For example, find 2 and search 5 are named "find2search5".
        return "find" + std::to_string(info.param.findMode) + "search" + std::to_string(info.param.searchMode);
    });

TEST_F(NetworkManagerDouble, DongleModeDispatch)
{
    // Dongle mode 3 with one interface: update and search are both refused.
    script = [](FakeNICManager& n) { n.AddNIC(7, L"dongle", "127.0.0.3", true); };
    Make(3);
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_UPDATE), NM_ERROR_PARAMETER);
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_SEARCH), NM_ERROR_PARAMETER);
}

TEST_F(NetworkManagerTest, BroadcastRoundsSixFirstThenThree)
{
    world.AddInterface(Interface("en0", 1));
    RecordingLog log(&g_pSearchThreadLog);
    Make(0);
    // The first broadcast search logs six rounds and clears the flag, so the next one logs three.
    EXPECT_TRUE(manager->FirstBroadcast());
    EXPECT_EQ(StartAndWait(0), 0);
    EXPECT_EQ(log.Count("SearchBroadcast() MaxCount:6"), 1u);
    EXPECT_FALSE(manager->FirstBroadcast());
    EXPECT_EQ(StartAndWait(0), 0);
    EXPECT_EQ(log.Count("SearchBroadcast() MaxCount:3"), 1u);
    // The search thread logs until it is joined.
    manager.reset();
}

TEST_F(NetworkManagerTest, StartRefusals)
{
    Make(0);
    // Search modes 6 and -1 and a null callback are refused before any thread starts.
    EXPECT_EQ(manager->StartSearchProjector(6, false, &Events::OnSearch, &events), NM_ERROR_PARAMETER);
    EXPECT_EQ(manager->StartSearchProjector(-1, false, &Events::OnSearch, &events), NM_ERROR_PARAMETER);
    EXPECT_EQ(manager->StartSearchProjector(0, false, nullptr, &events), NM_ERROR_PARAMETER);
    // Never initialised: the thread ends at once without a NIC manager.
    manager = std::make_unique<TestNetworkManager>(port);
    EXPECT_EQ(StartAndWait(0), NM_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(manager->EndSearchProjector(), 0);
}

// ------------------------------------------------------------ Wi-Fi searches on the fake world

class WifiSearch : public NetworkManagerTest {
protected:
    // A wired interface and a Wi-Fi interface joined to an open home network.
    void SetUp() override
    {
        world.AddInterface(Interface("en0", 1));
        lumora::platform::FakeInterface wifi = Interface("wl0", 2, true);
        world.AddInterface(wifi);
        // The home network is secured, at signal -40 on host 2, and the Wi-Fi interface starts
        // joined to it.
        home = world.AddWifiNetwork(Network("HOME", -40, true, 2));
        world.StartAssociated(home);
    }
    lumora::platform::FakeWifiNetwork Network(const std::string& ssid, int rssi, bool secured, int host)
    {
        lumora::platform::FakeWifiNetwork n;
        n.ssid = ssid;
        n.rssi = rssi;
        // Secured means WPA2 personal, otherwise open. The router is at host + 100, so host 3 has
        // its router at host 103.
        n.securityMode = secured ? lumora::platform::kWifiSecurityWpa2Personal : lumora::platform::kWifiSecurityOpen;
        n.addressPlan.address = LoopbackAddress(host);
        n.addressPlan.router = LoopbackAddress(host + 100);
        return n;
    }
    std::vector<std::string> Joined()
    {
        // The SSIDs of every join the world recorded, in order.
        std::vector<std::string> out;
        for (const auto& e : world.Record())
            if (e.kind == lumora::platform::FakeRadioEvent::Kind::Join)
                out.push_back(e.ssid);
        return out;
    }
    // INIT on the Wi-Fi interface, as the engine facade picks it.
    void SelectWifi()
    {
        _TRVENGINE_NICLIST* list = nullptr;
        ASSERT_EQ(manager->CreateNICList(&list), 0);
        int wifiId = -1;
        // Finds the Wi-Fi interface's NIC ID by its name, wl0.
        for (uint32_t i = 0; i < list->nCount; ++i)
            if (std::wstring(list->stNICInfo[i].szNICName) == L"wl0")
                wifiId = static_cast<int>(list->stNICInfo[i].nNICID);
        manager->FreeTRVEngineAllocMemory(list);
        ASSERT_GE(wifiId, 0);
        ASSERT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, wifiId), 0);
        // The Wi-Fi NIC manager of find mode 1 recomputes its defaults (to
        // none) when it refreshes its records during INIT; select again.
        if (manager->NIC()->GetDefaultNIC() < 0)
            manager->NIC()->SetDefaultNIC(manager->NIC()->GetNICIndexFromID(wifiId));
    }
    int home = -1;
};

TEST_F(WifiSearch, AutomaticSearchJoinsOpenNetworksFromMinus72)
{
    world.AddWifiNetwork(Network("OPEN-72", -72, false, 3));
    world.AddWifiNetwork(Network("OPEN-73", -73, false, 4));
    // The secured network is the strongest, yet only the open network at -72 is expected to be
    // joined, not the one at -73.
    world.AddWifiNetwork(Network("SECURED", -30, true, 5));
    RecordingLog log(&g_pSearchThreadLog);
    Make(NM_FINDMODE_EASY);
    SelectWifi();
    world.ClearRecord();
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_SEARCH), 0);
    const auto joined = Joined();
    // With NM_DEBUG set in the environment, the search's join lines are printed to stderr.
    if (getenv("NM_DEBUG"))
        for (const auto& line : log.Lines())
            if (line.find("SearchAutoESSID") != std::string::npos || line.find("SetESSID") != std::string::npos)
                fprintf(stderr, "%s\n", line.c_str());
    EXPECT_NE(std::find(joined.begin(), joined.end(), "OPEN-72"), joined.end());
    EXPECT_EQ(std::find(joined.begin(), joined.end(), "OPEN-73"), joined.end());
    EXPECT_EQ(std::find(joined.begin(), joined.end(), "SECURED"), joined.end());
    // The search thread logs until it is joined.
    manager.reset();
}

TEST_F(WifiSearch, CombinedAutomaticSearchNeverJoins)
{
    world.AddWifiNetwork(Network("OPEN-50", -50, false, 3));
    RecordingLog log(&g_pSearchThreadLog);
    Make(NM_FINDMODE_MANUAL_AND_EASY);
    _TRVENGINE_NICLIST* list = nullptr;
    ASSERT_EQ(manager->CreateNICList(&list), 0);
    manager->FreeTRVEngineAllocMemory(list);
    // INIT with -1 covers both interfaces, and the home association stays as it was.
    ASSERT_EQ(manager->SetTRVNetworkEnv(NM_ENV_INIT, -1), 0);
    world.ClearRecord();
    EXPECT_EQ(StartAndWait(NM_SEARCHMODE_SEARCH, false), 0);
    EXPECT_TRUE(Joined().empty());
    // The combined mode waits 2500 ms after its manual search and joins no network, even an open
    // one at -50.
    EXPECT_TRUE(log.Contains("Wait After ManualSearch 2500ms. Start"));
    // The search thread logs until it is joined.
    manager.reset();
}
