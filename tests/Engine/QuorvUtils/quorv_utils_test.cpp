// The engine facade through its C entry points, over a recording engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Engine/QuorvUtils/QuorvUtils.h"
#include "Engine/QuorvUtils/QuorvUtilsTestHooks.h"
#include "EventRecords.h"
#include "ListenerRecorder.h"
#include "RecordingEngine.h"
#include "tests/Engine/common/RecordingLog.h"

using namespace quorv_test;
using lumora::test::RecordingLog;

namespace {

using Strings = std::vector<std::string>;

// The facade before Initialize.
class Fresh : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the facade's state between tests so connection state and kept records do not leak
        // from one test to the next.
        ResetQuorvUtilsStatusForTesting();
        Recorder().Clear();
        // Interface 9 is the only Wi-Fi entry, so Initialize is expected to pick 9 and pass it to
        // SetTRVNetworkEnv and later to CheckWLANPower.
        engine.nics = {{7, false}, {9, true}};
    }
    // Runs before the fixture's destructor, so the recording engine is still installed when
    // Uninitialize reaches it.
    void TearDown() override
    {
        QuorvUtils_ClearSearchEventListener();
        QuorvUtils_ClearConnectEventListener();
        QuorvUtils_Uninitialize();
        ResetQuorvUtilsStatusForTesting();
    }
    static int Initialize() { return QuorvUtils_Initialize(L"/home/u/.config/lumora", L"mutex", L"de_DE"); }
    // Clears the record so later assertions see only what the test itself triggers.
    int InitializeAndForget()
    {
        const int result = Initialize();
        engine.ClearCalls();
        return result;
    }

    // A connection in state 1 (connecting) with its listener calls cleared.
    void Connecting()
    {
        // Projector id 3; the user name is needed because a connect without a name is refused.
        _PjInfo pj{};
        pj.id = 3;
        _ConnectInfo info{};
        std::wcscpy(info.userName, L"alice");
        ASSERT_EQ(QuorvUtils_StartConnect(&pj, &info), 0);
        engine.ClearCalls();
    }
    // Leaves the facade connected, with neither listener events nor engine calls from getting
    // there.
    void Connected()
    {
        Connecting();
        auto record = ConnectRecord(0);
        engine.FireStatus(e_ConnectSuccess, record.data(), static_cast<int>(record.size()));
        Recorder().Clear();
        engine.ClearCalls();
    }
    void Fire(int event, std::vector<uint8_t> record)
    {
        engine.FireStatus(event, record.data(), static_cast<int>(record.size()));
    }
    // Whether a new connect is accepted, which only the idle state allows.
    bool Idle()
    {
        _PjInfo pj{};
        _ConnectInfo info{};
        std::wcscpy(info.userName, L"probe");
        // The engine refuses, so the facade resets its status again and the probe leaves the state
        // idle.
        engine.SetResult("ConnectProjector", -1); // refused: the status is reset again
        // From idle the facade calls the engine, gets -1 and returns -1, so the second test is the
        // one that detects idle.
        const bool accepted = QuorvUtils_StartConnect(&pj, &info) != -1 ||
                              !engine.CallsNamed("ConnectProjector").empty();
        // Later tests expect connects to succeed, so the default result is restored.
        engine.SetResult("ConnectProjector", 0);
        return accepted;
    }

    // One engine per test, installed for the fixture's whole lifetime.
    RecordingEngine engine;
};

// The facade after a successful Initialize, with the engine's record cleared.
class Facade : public Fresh {
protected:
    void SetUp() override
    {
        Fresh::SetUp();
        // ASSERT in SetUp aborts the test if initialisation fails, so test bodies can assume an
        // initialised facade.
        ASSERT_EQ(InitializeAndForget(), 0);
    }
};

// ------------------------------------------------------------ Initialize

TEST_F(Fresh, InitializeFillsTheInitRecordAndSetsTheEnvironment)
{
    SetAllListeners();
    EXPECT_EQ(Initialize(), 0);
    // Expected order: engine init, driver read, NIC list obtained and handed back, then the
    // network environment set.
    EXPECT_EQ(engine.Names(), (Strings{"Initialize", "GetParametersInfo", "CreateNICList", "FreeAllocMemory",
                                       "SetTRVNetworkEnv"}));
    const auto init = engine.CallsNamed("Initialize").at(0).bytes;
    // The record is compared at the size the facade filled.
    ASSERT_EQ(init.size(), 19920u);
    std::vector<uint8_t> expected(19920, 0);
    // Every byte not written here must be zero in the facade's record.
    PutI32(expected, 0, 19920);
    PutI32(expected, 4, 3);
    PutI32(expected, 8, 5);
    expected[6209] = 1;
    const std::wstring path = L"/home/u/.config/lumora";
    std::memcpy(expected.data() + 4112, path.c_str(), path.size() * sizeof(wchar_t));
    std::memcpy(expected.data() + 18872, "TQLS100", 7);
    const std::wstring locale = L"de_DE";
    std::memcpy(expected.data() + 18880, locale.c_str(), locale.size() * sizeof(wchar_t));
    // The callback and its user data: present, then compared apart.
    std::memcpy(expected.data() + 6192, init.data() + 6192, 16);
    EXPECT_EQ(init, expected);
    EXPECT_NE(engine.statusCallback, nullptr);
    EXPECT_NE(engine.statusUser, nullptr);

    const auto param = engine.CallsNamed("GetParametersInfo").at(0);
    // Asked for id 9 with an announced size of 16; the block's leading ints repeat that size and
    // id.
    EXPECT_EQ(param.values, (std::vector<int>{9, 16}));
    EXPECT_EQ(I32At(param.bytes, 0), 16);
    EXPECT_EQ(I32At(param.bytes, 4), 9);
    EXPECT_EQ(I32At(param.bytes, 8), -1);
    // The first Wi-Fi interface is taken.
    EXPECT_EQ(engine.CallsNamed("SetTRVNetworkEnv").at(0).values, (std::vector<int>{1, 9}));
    // The NIC list the engine handed out goes back exactly once.
    EXPECT_EQ(engine.freedLists, 1);
}

// One Initialize scenario; expected is the facade's return value.
struct InitCase {
    const char* name;
    int audioDriver;
    const char* failing; // engine operation that fails, or ""
    bool nicList;
    std::vector<std::pair<uint32_t, bool>> nics;
    int expected;
    // -1 means SetTRVNetworkEnv was called with -1.
    int networkId; // -2: no SetTRVNetworkEnv
};

class InitializeCases : public Fresh, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitializeCases, Result)
{
    const InitCase& c = GetParam();
    engine.audioDriverState = c.audioDriver;
    engine.returnNicList = c.nicList;
    engine.nics = c.nics;
    // An empty string means no operation fails; otherwise that operation returns -5.
    if (*c.failing)
        engine.SetResult(c.failing, -5);
    EXPECT_EQ(Initialize(), c.expected);
    const auto env = engine.CallsNamed("SetTRVNetworkEnv");
    if (c.networkId == -2) {
        EXPECT_TRUE(env.empty());
    } else {
        ASSERT_EQ(env.size(), 1u);
        EXPECT_EQ(env[0].values, (std::vector<int>{1, c.networkId}));
    }
}

// The results combine as bits: no Wi-Fi gives 1, a driver that is not loaded gives 2, so
// NoWiFiDriverNotLoaded gives 3. Driver states 1 and 5, an unreadable driver and a refused init
// all stop before the network step. A refused environment still reaches SetTRVNetworkEnv with id 4
// but returns -1.
INSTANTIATE_TEST_SUITE_P(
    Fresh, InitializeCases,
    ::testing::Values(
        InitCase{"Ready", 0, "", true, {{4, true}}, 0, 4},
        InitCase{"DriverNotLoaded", 2, "", true, {{4, true}}, 2, 4},
        InitCase{"DriverNotInstalled", 1, "", true, {{4, true}}, -2, -2},
        InitCase{"DriverUnknown", 5, "", true, {{4, true}}, -1, -2},
        InitCase{"DriverUnreadable", 0, "GetParametersInfo", true, {{4, true}}, -1, -2},
        InitCase{"EngineRefuses", 0, "Initialize", true, {{4, true}}, -1, -2},
        InitCase{"NoList", 0, "", false, {}, 1, -1},
        InitCase{"ListFails", 0, "CreateNICList", true, {{4, true}}, 1, -1},
        InitCase{"NoWiFi", 0, "", true, {{4, false}, {5, false}}, 1, -1},
        InitCase{"NoWiFiDriverNotLoaded", 2, "", true, {}, 3, -1},
        InitCase{"EnvironmentRefused", 0, "SetTRVNetworkEnv", true, {{4, true}}, -1, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The second call only re-reads the driver, so its result carries flag 2 but not the earlier
// no-Wi-Fi flag 1.
TEST_F(Fresh, SecondInitializeSkipsEngineAndNetworkAndRereadsTheDriver)
{
    engine.nics = {};
    EXPECT_EQ(Initialize(), 1);
    engine.ClearCalls();
    engine.audioDriverState = 2;
    EXPECT_EQ(Initialize(), 2); // flag 1 not reported again
    EXPECT_EQ(engine.Names(), (Strings{"GetParametersInfo"}));
}

// With driver state 1 each call returns -2 and the engine is initialised once; the network step
// never runs, so the power query is refused without touching status. Once the driver is ready the
// call returns 0 without initialising the engine again.
TEST_F(Fresh, DriverNotInstalledStaysMinusTwoWithoutInitialisingAgain)
{
    engine.audioDriverState = 1;
    EXPECT_EQ(Initialize(), -2);
    EXPECT_EQ(Initialize(), -2);
    EXPECT_EQ(engine.CallsNamed("Initialize").size(), 1u);
    EXPECT_TRUE(engine.CallsNamed("SetTRVNetworkEnv").empty());
    int status = 77;
    EXPECT_EQ(QuorvUtils_GetWLANPowerStatus(2, &status), -1);
    EXPECT_EQ(status, 77);
    engine.audioDriverState = 0;
    EXPECT_EQ(Initialize(), 0);
    EXPECT_EQ(engine.CallsNamed("Initialize").size(), 1u);
}

// A refused engine init leaves the facade uninitialised, so the next call tries the engine again.
TEST_F(Fresh, RefusedInitialisationIsTriedAgain)
{
    engine.SetResult("Initialize", -3);
    EXPECT_EQ(Initialize(), -1);
    engine.SetResult("Initialize", 0);
    EXPECT_EQ(Initialize(), 0);
    EXPECT_EQ(engine.CallsNamed("Initialize").size(), 2u);
}

// The limits are 255 characters for the path and 259 for the locale, checked before any engine
// call; a null path or locale is refused, while the second argument may be null.
TEST_F(Fresh, OverlongOrMissingTextsAreRefusedBeforeAnything)
{
    const std::wstring path255(255, L'p'), path256(256, L'p'), locale259(259, L'l'), locale260(260, L'l');
    EXPECT_EQ(QuorvUtils_Initialize(path256.c_str(), nullptr, L"en"), -1);
    EXPECT_EQ(QuorvUtils_Initialize(L"/s", nullptr, locale260.c_str()), -1);
    EXPECT_EQ(QuorvUtils_Initialize(nullptr, nullptr, L"en"), -1);
    EXPECT_EQ(QuorvUtils_Initialize(L"/s", nullptr, nullptr), -1);
    EXPECT_TRUE(engine.Calls().empty());
    EXPECT_EQ(QuorvUtils_Initialize(path255.c_str(), nullptr, locale259.c_str()), 0);
    const auto init = engine.CallsNamed("Initialize").at(0).bytes;
    EXPECT_EQ(TextAt(init, 4112, 260), path255);
    EXPECT_EQ(TextAt(init, 18880, 260), locale259);
}

// ------------------------------------------------------------ Uninitialize

TEST_F(Fresh, UninitializeWithoutInitializeOnlyFreesRecords)
{
    // Returns 0 and touches no engine.
    EXPECT_EQ(QuorvUtils_Uninitialize(), 0);
    EXPECT_TRUE(engine.Calls().empty());
}

TEST_F(Facade, UninitializeUndoesBothStepsAndFreesKeptRecords)
{
    SetAllListeners();
    // The second Initialize only re-reads the driver, and clearing the record afterwards keeps the
    // Names check below exact.
    InitializeAndForget();
    ASSERT_EQ(QuorvUtils_StartAutoSearch(false), 0);
    auto record = FoundRecord(5);
    engine.FireSearch(1, &record);
    engine.ClearCalls();
    EXPECT_EQ(QuorvUtils_Uninitialize(), 0);
    // The environment is reset with 0 and -1 before the engine is destroyed.
    EXPECT_EQ(engine.Names(), (Strings{"SetTRVNetworkEnv", "Destroy"}));
    EXPECT_EQ(engine.CallsNamed("SetTRVNetworkEnv").at(0).values, (std::vector<int>{0, -1}));
    _PjInfo copy{};
    copy.id = 5;
    // Uninitialize freed the kept record for id 5, so the lookup by id fails.
    EXPECT_EQ(QuorvUtils_DeletePjInfo(&copy), -1); // already freed
    int status = 55;
    // The network step is undone as well, so the power query is refused again and status keeps its
    // value.
    EXPECT_EQ(QuorvUtils_GetWLANPowerStatus(2, &status), -1);
    EXPECT_EQ(status, 55);
    // The listener slots are untouched.
    engine.FireSearch(0, &status);
    EXPECT_EQ(Recorder().Events().back(), "searchEnd 0");
}

// ------------------------------------------------------------ Wi-Fi power

TEST_F(Fresh, WlanPowerBeforeTheNetworkStepLeavesStatusUntouched)
{
    // No network step has run yet: the call returns -1, leaves status alone, accepts a null
    // pointer, and calls no engine operation.
    int status = 42;
    EXPECT_EQ(QuorvUtils_GetWLANPowerStatus(2, &status), -1);
    EXPECT_EQ(status, 42);
    EXPECT_EQ(QuorvUtils_GetWLANPowerStatus(2, nullptr), -1);
    EXPECT_TRUE(engine.Calls().empty());
}

// flags is what the engine writes back; status is the value expected afterwards.
struct PowerCase {
    int flags;
    bool untouched;
    int engineResult;
    int expected;
    int status;
};

class WlanPower : public Facade, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(WlanPower, Status)
{
    InitializeAndForget();
    engine.wlanFlags = GetParam().flags;
    engine.leaveFlagsUntouched = GetParam().untouched;
    engine.SetResult("CheckWLANPower", GetParam().engineResult);
    int status = 99;
    EXPECT_EQ(QuorvUtils_GetWLANPowerStatus(2, &status), GetParam().expected);
    EXPECT_EQ(status, GetParam().status);
    EXPECT_EQ(engine.flagsSeenByCheckWLANPower, 0);
    // The facade passes interface 9, kind 2 and a flags word that starts at 0.
    EXPECT_EQ(engine.CallsNamed("CheckWLANPower").at(0).values, (std::vector<int>{9, 2, 0}));
}

// In the successful rows status is 3 minus the returned flags, e.g. flags 1 gives 2 and flags 3
// gives 0. The untouched row gives 3 because the word starts at 0. An engine failure returns -1
// and leaves status at 99.
INSTANTIATE_TEST_SUITE_P(Facade, WlanPower,
                         ::testing::Values(PowerCase{0, true, 0, 0, 3},   // the word starts clear
                                           PowerCase{0, false, 0, 0, 3}, PowerCase{2, false, 0, 0, 1},
                                           PowerCase{1, false, 0, 0, 2}, PowerCase{3, false, 0, 0, 0},
                                           PowerCase{0, false, -12, -1, 99}));

TEST_F(Fresh, WlanPowerWithoutSelectedInterfaceUsesAndKeepsZero)
{
    // Without Wi-Fi no interface is selected.
    engine.nics = {};
    EXPECT_EQ(Initialize(), 1);
    int status = 0;
    // The query still works, and interface 0 is passed on every call.
    EXPECT_EQ(QuorvUtils_GetWLANPowerStatus(2, &status), 0);
    EXPECT_EQ(QuorvUtils_GetWLANPowerStatus(2, &status), 0);
    for (const auto& call : engine.CallsNamed("CheckWLANPower"))
        EXPECT_EQ(call.values.at(0), 0);
}

// ------------------------------------------------------------ options

struct OptionCase {
    const char* name;
    int (*setter)(int);
    int argument;
    int id;
    int value;
};

class Options : public Facade, public ::testing::WithParamInterface<OptionCase> {};

// Each setter sends a 16-byte block holding size, id, -1 and the converted value; an engine
// failure turns into -1.
TEST_P(Options, BlockAndResult)
{
    const OptionCase& c = GetParam();
    EXPECT_EQ(c.setter(c.argument), 0);
    const auto call = engine.CallsNamed("SetParametersInfo").at(0);
    EXPECT_EQ(call.values, (std::vector<int>{c.id, 16}));
    EXPECT_EQ(I32At(call.bytes, 0), 16);
    EXPECT_EQ(I32At(call.bytes, 4), c.id);
    EXPECT_EQ(I32At(call.bytes, 8), -1);
    EXPECT_EQ(I32At(call.bytes, 12), c.value);
    engine.SetResult("SetParametersInfo", -9);
    EXPECT_EQ(c.setter(c.argument), -1);
}

// Conversions traced: any non-zero pen argument becomes 1, WebRTC -1 becomes 1, encryption 2
// becomes 1, bands 1 and 8 pass through while 9 and -1 become 0, image mode 1 becomes 4 and 0 or 2
// become 3.
INSTANTIATE_TEST_SUITE_P(
    Facade, Options,
    ::testing::Values(OptionCase{"PenOn", QuorvUtils_SetUseInteractivePen, 5, 19, 1},
                      OptionCase{"PenOff", QuorvUtils_SetUseInteractivePen, 0, 19, 0},
                      OptionCase{"WebRTC", QuorvUtils_SetUseWebRTC, -1, 32, 1},
                      OptionCase{"Audio", QuorvUtils_SetAudioTransfer, 1, 5, 1},
                      OptionCase{"Encryption", QuorvUtils_SetEncryption, 2, 3, 1},
                      OptionCase{"SharingOff", QuorvUtils_SetScreenSharingOnConnect, 0, 33, 0},
                      OptionCase{"Band8", QuorvUtils_SetProjectionBand, 8, 22, 8},
                      OptionCase{"Band1", QuorvUtils_SetProjectionBand, 1, 22, 1},
                      OptionCase{"Band9", QuorvUtils_SetProjectionBand, 9, 22, 0},
                      OptionCase{"BandNegative", QuorvUtils_SetProjectionBand, -1, 22, 0},
                      OptionCase{"ImageMode1", QuorvUtils_SetImageMode, 1, 6, 4},
                      OptionCase{"ImageMode0", QuorvUtils_SetImageMode, 0, 6, 3},
                      OptionCase{"ImageMode2", QuorvUtils_SetImageMode, 2, 6, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Facade, ProjectionStatusMapsToModes)
{
    // Status 1 maps to mode 2 and 2 to 4; 0, 3 and -1 all map to 1, always for projector -1.
    const int table[][2] = {{0, 1}, {1, 2}, {2, 4}, {3, 1}, {-1, 1}};
    for (const auto& row : table) {
        engine.ClearCalls();
        EXPECT_EQ(QuorvUtils_SetProjectionStatus(row[0]), 0);
        EXPECT_EQ(engine.CallsNamed("SetProjectionMode").at(0).values, (std::vector<int>{-1, row[1]})) << row[0];
    }
    engine.SetResult("SetProjectionMode", -9);
    EXPECT_EQ(QuorvUtils_SetProjectionStatus(0), -1);
}

TEST_F(Facade, FixedAndPassThroughEntryPoints)
{
    // The firewall entry points return fixed values without reaching the engine.
    EXPECT_EQ(QuorvUtils_IsNeedFirewallSetting(L"a", L"b"), 0);
    EXPECT_EQ(QuorvUtils_SetFirewallSetting(L"a", L"b"), -1);
    EXPECT_EQ(QuorvUtils_RecovaryFirewallSetting(1), -1);
    EXPECT_TRUE(engine.Calls().empty());
    QuorvUtils_DisconnectWLAN();
    EXPECT_EQ(QuorvUtils_StopSearch(), 0);
    engine.SetResult("EndSearchProjector", -9);
    // StopSearch passes through but turns an engine failure into -1.
    EXPECT_EQ(QuorvUtils_StopSearch(), -1);
    EXPECT_EQ(engine.Names(), (Strings{"DisconnectWirelessLAN", "EndSearchProjector", "EndSearchProjector"}));
}

TEST_F(Facade, TraceWritesTheTextAsItIs)
{
    RecordingLog log(&g_pPrjControllerLog);
    // Format specifiers are written literally, not expanded.
    QuorvUtils_UI_TRACE(L"100% done %s %n %ls");
    // A null text writes no line.
    QuorvUtils_UI_TRACE(nullptr);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "100% done %s %n %ls");
}

// ------------------------------------------------------------ searches

TEST_F(Facade, AutoSearchClearsTargetsThenStarts)
{
    EXPECT_EQ(QuorvUtils_StartAutoSearch(true), 0);
    EXPECT_EQ(engine.Names(), (Strings{"DeleteSearchProjector", "StartSearchProjector"}));
    // A null target clears every earlier search target before the new search.
    EXPECT_EQ(engine.CallsNamed("DeleteSearchProjector").at(0).values, (std::vector<int>{0})); // null: all
    // The bool argument of StartAutoSearch arrives as the second value, 1 here.
    EXPECT_EQ(engine.CallsNamed("StartSearchProjector").at(0).values, (std::vector<int>{0, 1}));
    EXPECT_NE(engine.searchCallback, nullptr);

    engine.ClearCalls();
    engine.SetResult("DeleteSearchProjector", -4);
    // A failed clear aborts before StartSearchProjector and returns -1, for manual searches as
    // well.
    EXPECT_EQ(QuorvUtils_StartAutoSearch(false), -1);
    EXPECT_EQ(QuorvUtils_StartManualSearch(L"192.0.2.1"), -1);
    EXPECT_EQ(engine.Names(), (Strings{"DeleteSearchProjector", "DeleteSearchProjector"}));

    engine.SetResult("DeleteSearchProjector", 0);
    engine.SetResult("StartSearchProjector", -8);
    // A failed start is reported as -1 too.
    EXPECT_EQ(QuorvUtils_StartAutoSearch(false), -1);
}

TEST_F(Facade, ManualSearchAddsTheAddressTarget)
{
    engine.SetResult("AddSearchProjector", -3); // only logged
    EXPECT_EQ(QuorvUtils_StartManualSearch(L"192.0.2.77"), 0);
    // The target is added between the clear and the start.
    EXPECT_EQ(engine.Names(), (Strings{"DeleteSearchProjector", "AddSearchProjector", "StartSearchProjector"}));
    // Manual searches start with the second value 0.
    EXPECT_EQ(engine.CallsNamed("StartSearchProjector").at(0).values, (std::vector<int>{0, 0}));
    const auto target = engine.CallsNamed("AddSearchProjector").at(0).bytes;
    // The whole target record is compared; the address text sits at byte 260 and every byte not
    // written here must be zero.
    ASSERT_EQ(target.size(), 1272u);
    std::vector<uint8_t> expected(1272, 0);
    PutI32(expected, 0, 1272);
    const std::wstring address = L"192.0.2.77";
    std::memcpy(expected.data() + 260, address.c_str(), address.size() * sizeof(wchar_t));
    PutI32(expected, 1220, 1);
    PutI32(expected, 1244, -1);
    EXPECT_EQ(target, expected);
}

TEST_F(Facade, ManualSearchAddressMustFitItsField)
{
    // 45 characters fit and 46 are refused, with the refusal and a null address both coming before
    // any engine call.
    const std::wstring longest(45, L'1'), tooLong(46, L'1');
    EXPECT_EQ(QuorvUtils_StartManualSearch(tooLong.c_str()), -1);
    EXPECT_EQ(QuorvUtils_StartManualSearch(nullptr), -1);
    EXPECT_TRUE(engine.Calls().empty());
    EXPECT_EQ(QuorvUtils_StartManualSearch(longest.c_str()), 0);
    EXPECT_EQ(TextAt(engine.CallsNamed("AddSearchProjector").at(0).bytes, 260, 46), longest);
}

TEST_F(Facade, PreSearchAddsTheAccessPointTargetWithPassPhrase)
{
    RecordingLog ui(&g_pUILog);
    _PjInfo pj{};
    pj.id = 12;
    for (auto& c : pj.ssid)
        c = L'S'; // unterminated: the log line stays inside the array
    std::wcscpy(pj.name, L"Hall");
    _ConnectPreSearchInfo pre{};
    pre.connectMode = 1;
    const std::wstring phrase = L"SecretPhrase1";
    std::wcscpy(pre.wszPassPhrase, phrase.c_str());
    pre.bSavePassPhrase = 3;
    // Clearing, adding and starting run in the same order as for a manual search.
    EXPECT_EQ(QuorvUtils_StartConnectPreSearch(&pj, &pre), 0);
    EXPECT_EQ(engine.Names(), (Strings{"DeleteSearchProjector", "AddSearchProjector", "StartSearchProjector"}));
    const auto target = engine.CallsNamed("AddSearchProjector").at(0).bytes;
    std::vector<uint8_t> expected(1272, 0);
    PutI32(expected, 0, 1272);
    // The passphrase array is copied whole, 256 bytes including the zeros after the text.
    std::memcpy(expected.data() + 960, pre.wszPassPhrase, 256);
    expected[1216] = 1;
    PutI32(expected, 1220, 0);
    PutI32(expected, 1244, 12);
    PutI32(expected, 1252, 1);
    EXPECT_EQ(target, expected);
    bool sawLine = false;
    for (const auto& line : ui.Lines()) {
        // The passphrase must never reach a log line.
        EXPECT_EQ(line.find("SecretPhrase1"), std::string::npos) << line;
        // The unterminated SSID is logged as exactly its 128 characters.
        if (line.find("call AddSearchProjector(ID:12, SSID:" + std::string(128, 'S') + ", Name:Hall)") !=
            std::string::npos)
            sawLine = true;
    }
    EXPECT_TRUE(sawLine);

    // A null projector or a null pre-search info is refused.
    EXPECT_EQ(QuorvUtils_StartConnectPreSearch(nullptr, &pre), -1);
    EXPECT_EQ(QuorvUtils_StartConnectPreSearch(&pj, nullptr), -1);
}

// ------------------------------------------------------------ found records

TEST_F(Facade, FoundRecordIsConvertedKeptAndReusedInPlace)
{
    SetAllListeners();
    ASSERT_EQ(QuorvUtils_StartAutoSearch(false), 0);
    auto record = FoundRecord(21, 4);
    std::fill(std::begin(record.szSSID), std::end(record.szSSID), L'x'); // unterminated
    record.nSecurityType = 2;
    record.bNeedKeyword = 1;
    record.bFindEasyMode = 1;
    record.bNetworkPathWireless = 1;
    const uint8_t random[6] = {9, 8, 7, 6, 5, 4};
    std::memcpy(record.ucRandomData, random, 6);
    record.nOtherAppInfo = 3;
    record.nMultiPCMaxVersion = 0x205;
    engine.FireSearch(1, &record);

    ListenerRecorder& r = Recorder();
    // One found record, reported once; the listener kept both a copy and the pointer.
    ASSERT_EQ(r.copies.size(), 1u);
    const _PjInfo& info = r.copies[0];
    EXPECT_EQ(info.id, 21);
    EXPECT_EQ(std::wstring(info.name), L"Room 4");
    EXPECT_EQ(std::wstring(info.ipAddress), L"192.0.2.10");
    // The unterminated 128-character SSID comes out as 127 characters and a terminator.
    EXPECT_EQ(std::wstring(info.ssid), std::wstring(127, L'x')); // terminated inside the array
    EXPECT_EQ(std::memcmp(info.uniqInfo, record.ucUniqueInfo, 6), 0);
    // Engine status 4 with a connectable record gives pjStatus 1.
    EXPECT_EQ(info.pjStatus, 1);
    EXPECT_EQ(info.securityType, 2);
    EXPECT_EQ(info.needKeyword, 1);
    EXPECT_EQ(info.isFindManualMode, 1);
    EXPECT_EQ(info.isFindEasyMode, 1);
    EXPECT_EQ(info.bNetworkPathWireless, 1);
    EXPECT_EQ(std::memcmp(info.randomData, random, 6), 0);
    EXPECT_EQ(info.otherAppInfo, 3);
    EXPECT_EQ(info.nRWDVersion, 0x205);
    // The alignment gaps of a new record are zero.
    const auto* bytes = reinterpret_cast<const uint8_t*>(r.pointers[0]);
    EXPECT_EQ(bytes[962] | bytes[963] | bytes[994] | bytes[995], 0);

    record.nStatus = 5;
    std::wcscpy(record.szProjectorName, L"Renamed");
    // The same id found again reuses the kept record in place: same pointer, new name, and status
    // 5 becomes 2.
    engine.FireSearch(1, &record);
    ASSERT_EQ(r.pointers.size(), 2u);
    EXPECT_EQ(r.pointers[1], r.pointers[0]);
    EXPECT_EQ(std::wstring(r.copies[1].name), L"Renamed");
    EXPECT_EQ(r.copies[1].pjStatus, 2);

    // Deleting with a copy (same id, other address) frees the kept record.
    _PjInfo copy = r.copies[1];
    // Records are matched by id, so a copy at another address finds the kept one; a second delete
    // and a null pointer both give -1.
    EXPECT_EQ(QuorvUtils_DeletePjInfo(&copy), 0);
    EXPECT_EQ(QuorvUtils_DeletePjInfo(&copy), -1);
    EXPECT_EQ(QuorvUtils_DeletePjInfo(nullptr), -1);
}

// One conversion row; expected -1 means the record is neither kept nor reported.
struct StatusCase {
    int engineStatus;
    bool connectable;
    bool foundByNetwork;
    bool replied;
    int expected; // -1: not kept, not reported
};

class FoundStatus : public Facade, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(FoundStatus, Converted)
{
    SetAllListeners();
    ASSERT_EQ(QuorvUtils_StartAutoSearch(false), 0);
    const StatusCase& c = GetParam();
    auto record = FoundRecord(30, c.engineStatus, c.foundByNetwork);
    record.nMultiPCFunction = c.connectable ? 1 : 0;
    record.bReplied = c.replied ? 1 : 0;
    engine.FireSearch(1, &record);
    _PjInfo probe{};
    probe.id = 30;
    if (c.expected < 0) {
        EXPECT_TRUE(Recorder().copies.empty());
        // Nothing was kept, so deleting by id fails.
        EXPECT_EQ(QuorvUtils_DeletePjInfo(&probe), -1);
    } else {
        ASSERT_EQ(Recorder().copies.size(), 1u);
        EXPECT_EQ(Recorder().copies[0].pjStatus, c.expected);
        // A reported record is also kept and can be deleted by id.
        EXPECT_EQ(QuorvUtils_DeletePjInfo(&probe), 0);
    }
}

// Rows traced: engine statuses 0 and 9 are dropped, 1 gives 0, 4 gives 1, a replied record with
// status 5 gives 2, and 2, 3 and 8 give 3. Statuses 6, 10 and -3 give 7. A record that is not
// connectable turns 1 and 3 into 4 but leaves 7, and status 1 not found by network gives 6.
INSTANTIATE_TEST_SUITE_P(Facade, FoundStatus,
                         ::testing::Values(StatusCase{0, true, true, false, -1}, StatusCase{9, true, true, false, -1},
                                           StatusCase{1, true, true, false, 0}, StatusCase{4, true, true, false, 1},
                                           StatusCase{5, true, false, true, 2}, StatusCase{2, true, true, false, 3},
                                           StatusCase{3, true, true, false, 3}, StatusCase{8, true, true, false, 3},
                                           StatusCase{6, true, true, false, 7}, StatusCase{10, true, true, false, 7},
                                           StatusCase{-3, true, true, false, 7}, StatusCase{3, false, true, false, 4},
                                           StatusCase{1, false, true, false, 4}, StatusCase{7, false, true, false, 7},
                                           StatusCase{1, true, false, false, 6}));

TEST_F(Facade, SearchEndCodes)
{
    SetAllListeners();
    ASSERT_EQ(QuorvUtils_StartAutoSearch(false), 0);
    // End codes traced: -307 and -201 give 2, -326 gives 1, and -1 and 0 give 0.
    for (int code : {-307, -326, -201, -1, 0}) {
        int value = code;
        engine.FireSearch(0, &value);
    }
    // Search events other than 0 and 1 produce no listener call.
    engine.FireSearch(8, nullptr); // other events: nothing
    EXPECT_EQ(Recorder().Events(),
              (Strings{"searchEnd 2", "searchEnd 1", "searchEnd 2", "searchEnd 0", "searchEnd 0"}));
}

TEST_F(Facade, MissingListenerIsOnlyLogged)
{
    RecordingLog ui(&g_pUILog);
    ASSERT_EQ(QuorvUtils_StartAutoSearch(false), 0);
    int code = 0;
    engine.FireSearch(0, &code);
    auto record = FoundRecord(40);
    engine.FireSearch(1, &record);
    int notCalled = 0;
    for (const auto& line : ui.Lines())
        notCalled += line.find("Not Callback!!") != std::string::npos;
    EXPECT_EQ(notCalled, 2);
    _PjInfo probe{};
    probe.id = 40;
    // The found record is kept even though nobody was told.
    EXPECT_EQ(QuorvUtils_DeletePjInfo(&probe), 0); // kept all the same
}

// ------------------------------------------------------------ connect

TEST_F(Facade, ConnectHandsOneProjectorThroughTheExtendedList)
{
    RecordingLog ui(&g_pUILog);
    RecordingLog pj(&g_pPrjControllerLog);
    _PjInfo info{};
    info.id = 44;
    _ConnectInfo request{};
    request.connectMode = 1;
    // The name fills the array with no terminator, and all 256 characters must still arrive.
    const std::wstring name(256, L'n'); // fills the array: no terminator there
    std::wmemcpy(request.userName, name.c_str(), 256);
    std::wcsncpy(request.keyword, L"KW-7788", 16);
    EXPECT_EQ(QuorvUtils_StartConnect(&info, &request), 0);
    const auto call = engine.CallsNamed("ConnectProjector").at(0);
    EXPECT_EQ(call.text, name);
    EXPECT_EQ(call.values, (std::vector<int>{0})); // no external buffer
    const auto& bytes = call.bytes;
    // The extended record starts with its own size, 24.
    EXPECT_EQ(I32At(bytes, 0), 24);
    const std::vector<uint8_t> list(bytes.begin() + 24, bytes.end());
    // One connect list of 360 bytes; every byte not written below must be zero, and projector id
    // 44 sits at 288.
    ASSERT_EQ(list.size(), 360u);
    std::vector<uint8_t> expected(360, 0);
    PutI32(expected, 0, 360);
    PutI32(expected, 4, 1);
    PutI32(expected, 272, 3);
    PutI32(expected, 280, 1);
    PutI32(expected, 284, 76);
    PutI32(expected, 288, 44);
    std::memcpy(expected.data() + 292, request.keyword, 64);
    PutI32(expected, 356, -1);
    EXPECT_EQ(list, expected);
    // Neither the keyword nor anything of it reaches a log.
    for (const auto* log : {&ui, &pj})
        for (const auto& line : log->Lines())
            EXPECT_EQ(line.find("KW-7788"), std::string::npos) << line;
}

TEST_F(Facade, ConnectIsRefusedUnlessIdleOrWithoutName)
{
    _PjInfo pj{};
    _ConnectInfo empty{};
    // An empty user name or a null argument is refused before any engine call.
    EXPECT_EQ(QuorvUtils_StartConnect(&pj, &empty), -1);
    EXPECT_EQ(QuorvUtils_StartConnect(nullptr, &empty), -1);
    EXPECT_EQ(QuorvUtils_StartConnect(&pj, nullptr), -1);
    EXPECT_TRUE(engine.Calls().empty());

    _ConnectInfo named{};
    std::wcscpy(named.userName, L"bob");
    // Connecting, connected and closing all refuse a second connect.
    Connecting();
    EXPECT_EQ(QuorvUtils_StartConnect(&pj, &named), -1);
    Fire(e_ConnectSuccess, ConnectRecord(0));
    EXPECT_EQ(QuorvUtils_StartConnect(&pj, &named), -1);
    // Disconnect moves the state to closing, where a new connect is still refused.
    EXPECT_EQ(QuorvUtils_StartDisconnect(), 0);
    EXPECT_EQ(QuorvUtils_StartConnect(&pj, &named), -1);
    // None of the refused connects reached the engine.
    EXPECT_TRUE(engine.CallsNamed("ConnectProjector").empty());
    // The close event returns the facade to idle.
    Fire(e_ConnectClose, ConnectRecord(0));
    EXPECT_TRUE(Idle());
}

TEST_F(Facade, RefusedConnectResetsTheStatus)
{
    _PjInfo pj{};
    _ConnectInfo named{};
    std::wcscpy(named.userName, L"bob");
    engine.SetResult("ConnectProjector", -9);
    // The refusal resets the status, so the next connect with the same arguments is accepted.
    EXPECT_EQ(QuorvUtils_StartConnect(&pj, &named), -1);
    engine.SetResult("ConnectProjector", 0);
    EXPECT_EQ(QuorvUtils_StartConnect(&pj, &named), 0);
}

TEST_F(Facade, DisconnectOnlyWhileConnectingOrConnected)
{
    // From idle a disconnect is refused without an engine call.
    EXPECT_EQ(QuorvUtils_StartDisconnect(), -1);
    EXPECT_TRUE(engine.CallsNamed("DisConnectProjector").empty());
    Connecting();
    EXPECT_EQ(QuorvUtils_StartDisconnect(), 0);
    // The facade passes no list and flag 0.
    EXPECT_EQ(engine.CallsNamed("DisConnectProjector").at(0).values, (std::vector<int>{0, 0}));
    EXPECT_EQ(QuorvUtils_StartDisconnect(), -1); // closing already
    // Back to idle without firing a close event.
    ResetQuorvUtilsStatusForTesting();
    Connecting();
    engine.SetResult("DisConnectProjector", -2);
    // An engine refusal of the disconnect turns into -1.
    EXPECT_EQ(QuorvUtils_StartDisconnect(), -1);
}

// ------------------------------------------------------------ status events

TEST_F(Facade, ConnectFailedWhileConnectingIsReportedOnceAndCloseIsSilent)
{
    SetAllListeners();
    Connecting();
    Fire(e_ConnectFailed, ConnectRecord(-402));
    // On failure while connecting, the facade calls DisConnectProjector itself.
    EXPECT_EQ(engine.Names(), (Strings{"DisConnectProjector"}));
    Fire(e_ConnectClose, ConnectRecord(0));
    // The failure is reported with reason 1 and the raw code; the following close adds nothing and
    // makes no second engine call.
    EXPECT_EQ(Recorder().Events(), (Strings{"failed 1 -402"}));
    EXPECT_EQ(engine.Names(), (Strings{"DisConnectProjector"}));
    EXPECT_TRUE(Idle());
}

TEST_F(Facade, ConnectFailedReasons)
{
    SetAllListeners();
    // Reason per code: -419 gives 0, -402 gives 1, and -406 or any other code gives 7.
    const int table[][2] = {{-419, 0}, {-402, 1}, {-406, 7}, {-1, 7}};
    for (const auto& row : table) {
        ResetQuorvUtilsStatusForTesting();
        Recorder().Clear();
        Connecting();
        Fire(e_ConnectFailed, ConnectRecord(row[0]));
        EXPECT_EQ(Recorder().Events(), (Strings{"failed " + std::to_string(row[1]) + " " + std::to_string(row[0])}));
    }
}

TEST_F(Facade, NetworkErrorWhileConnectedReportsNetworkErrorAtClose)
{
    SetAllListeners();
    Connected();
    Fire(e_ConnectFailed, ConnectRecord(-406));
    // A failure while connected is not reported as failed; the facade only disconnects.
    EXPECT_TRUE(Recorder().Events().empty());
    EXPECT_EQ(engine.Names(), (Strings{"DisConnectProjector"}));
    Fire(e_ConnectClose, ConnectRecord(0));
    // The close then reports reason 1.
    EXPECT_EQ(Recorder().Events(), (Strings{"disconnected 1"}));
    EXPECT_TRUE(Idle());
}

TEST_F(Facade, ProjectorClosingIsReportedOnceAndClosesThisSide)
{
    SetAllListeners();
    Connected();
    Fire(e_ConnectClose, ConnectRecord(-403));
    // A close started by the projector makes the facade disconnect its own side and report reason
    // 2.
    EXPECT_EQ(engine.Names(), (Strings{"DisConnectProjector"}));
    EXPECT_EQ(Recorder().Events(), (Strings{"disconnected 2"}));
    Fire(e_ConnectClose, ConnectRecord(-403));
    Fire(e_AllThreadsEnded, ConnectRecord(-403));
    // Repeated close and thread-end events after that neither report nor disconnect again.
    EXPECT_EQ(Recorder().Events(), (Strings{"disconnected 2"}));
    EXPECT_EQ(engine.Names(), (Strings{"DisConnectProjector"}));
}

TEST_F(Facade, DisconnectReasons)
{
    SetAllListeners();
    // Close reasons: -421 and -406 give 1, -403 gives 2, -401, -440 and -426 give 4, and 0 or an
    // unlisted code give 0.
    const int table[][2] = {{-421, 1}, {-406, 1}, {-403, 2}, {-401, 4}, {-440, 4}, {-426, 4}, {0, 0}, {-999, 0}};
    for (const auto& row : table) {
        ResetQuorvUtilsStatusForTesting();
        Recorder().Clear();
        Connected();
        ASSERT_EQ(QuorvUtils_StartDisconnect(), 0);
        Fire(e_ConnectClose, ConnectRecord(row[0]));
        EXPECT_EQ(Recorder().Events(), (Strings{"disconnected " + std::to_string(row[1])})) << row[0];
    }
}

TEST_F(Facade, AllThreadsEndedCountsOnlyWhileClosing)
{
    SetAllListeners();
    Connected();
    // While connected this event is ignored.
    Fire(e_AllThreadsEnded, ConnectRecord(0));
    EXPECT_TRUE(Recorder().Events().empty());
    EXPECT_TRUE(engine.Calls().empty());
    ASSERT_EQ(QuorvUtils_StartDisconnect(), 0);
    // While closing it ends the connection like a close event, so -403 gives reason 2 and the
    // state returns to idle.
    Fire(e_AllThreadsEnded, ConnectRecord(-403));
    EXPECT_EQ(Recorder().Events(), (Strings{"disconnected 2"}));
    EXPECT_TRUE(Idle());
}

TEST_F(Facade, ConfigurationThreeMakesThisComputerAClient)
{
    SetAllListeners();
    Connecting();
    Fire(e_ConnectSuccess, ConnectRecord(0, true, 3));
    Fire(e_ProjectionConfigurationChange, ConfigurationRecord(3));
    Fire(e_ProjectionConfigurationChange, ConfigurationRecord(1));
    Fire(e_ConnectSuccess, ConnectRecord(0, true, 2));
    Fire(e_ConnectSuccess, ConnectRecord(0, false, 3)); // not valid: not read
    // Only configuration 3 gives clientMode: the change to 1 adds nothing, and the success marked
    // not valid reports connected without its configuration being read.
    EXPECT_EQ(Recorder().Events(),
              (Strings{"connected", "clientMode", "clientMode", "connected", "connected"}));
}

TEST_F(Facade, SuspendOnlyWhileConnectingOrConnected)
{
    SetAllListeners();
    // Suspend is ignored while idle.
    engine.FireStatus(e_NotifySuspendOS, nullptr, 0);
    Connecting();
    engine.FireStatus(e_NotifySuspendOS, nullptr, 0);
    Fire(e_ConnectSuccess, ConnectRecord(0));
    engine.FireStatus(e_NotifySuspendOS, nullptr, 0);
    // A resolution change reports nothing.
    engine.FireStatus(e_ResolutionChange, nullptr, 0);
    EXPECT_EQ(Recorder().Events(), (Strings{"suspend", "connected", "suspend"}));
}

// ------------------------------------------------------------ user lists

std::vector<uint8_t> LayoutFor(uint32_t userId)
{
    std::vector<uint8_t> expected(99, 0);
    PutI32(expected, 0, 99);
    PutI32(expected, 40, 56);
    PutI32(expected, 44, 4);
    PutI32(expected, 48, 1);
    PutI32(expected, 52, static_cast<int32_t>(userId));
    expected[56] = 1;
    return expected;
}

TEST_F(Facade, UserListsOfTwoTakeTheLayoutFirstAndReportFromTheThird)
{
    SetAllListeners();
    Connected();
    // Both users are unflagged, so the layout takes the first user's id.
    const auto twoUsers = UserListRecord({{0x1001, false}, {0x2002, false}}, 24);
    Fire(e_UserListUpdate, twoUsers);
    const auto layout = engine.CallsNamed("SetParametersInfo");
    ASSERT_EQ(layout.size(), 1u);
    // One layout request, parameter 8 with 99 bytes, on the first list of two users.
    EXPECT_EQ(layout[0].values, (std::vector<int>{8, 99}));
    EXPECT_EQ(layout[0].bytes, LayoutFor(0x1001));
    Fire(e_UserListUpdate, twoUsers);
    // The second identical list reports nothing.
    EXPECT_TRUE(Recorder().Events().empty());
    Fire(e_UserListUpdate, twoUsers);
    Fire(e_UserListUpdate, UserListRecord({{0x1001, false}, {0x2002, true}}));
    Fire(e_UserListUpdate, twoUsers);
    EXPECT_EQ(Recorder().Events(), (Strings{"multiClient", "multiClient"}));
    // Later lists never send the layout again.
    EXPECT_EQ(engine.CallsNamed("SetParametersInfo").size(), 1u);

    // A new connection counts again; one user alone takes nothing.
    Fire(e_ConnectSuccess, ConnectRecord(0));
    Fire(e_UserListUpdate, UserListRecord({{0x3003, false}}));
    Fire(e_UserListUpdate, twoUsers);
    // After the new connection success the layout is still sent only once in total.
    EXPECT_EQ(engine.CallsNamed("SetParametersInfo").size(), 1u);
}

TEST_F(Facade, TakeProjectAuthorityUsesTheStoredUserId)
{
    // Connected() below clears the record, so only the second call is counted.
    QuorvUtils_TakeProjectAuthority();
    // TakeProjectAuthority has no return value, so this failure cannot be reported.
    engine.SetResult("SetParametersInfo", -5); // not reported
    Connected();
    Fire(e_UserListUpdate, UserListRecord({{0x77, false}}));
    QuorvUtils_TakeProjectAuthority();
    const auto calls = engine.CallsNamed("SetParametersInfo");
    ASSERT_EQ(calls.size(), 1u);
    // The id of the single user from the last list is the one used.
    EXPECT_EQ(calls[0].bytes, LayoutFor(0x77));
}

TEST_F(Facade, TakeProjectAuthorityBeforeAnyUserListUsesMinusOne)
{
    QuorvUtils_TakeProjectAuthority();
    const auto calls = engine.CallsNamed("SetParametersInfo");
    ASSERT_EQ(calls.size(), 1u);
    // With no user list yet the id is -1, sent as 0xFFFFFFFF.
    EXPECT_EQ(calls[0].bytes, LayoutFor(0xFFFFFFFFu));
}

// ------------------------------------------------------------ robustness

// Heap copies of exactly the given size, so a read past them is caught.
void FireExact(RecordingEngine& engine, int event, const std::vector<uint8_t>& bytes, size_t size)
{
    // At least one byte is allocated; a size of 0 hands the callback a null pointer with size 0.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    std::memcpy(copy.get(), bytes.data(), std::min(size, bytes.size()));
    engine.FireStatus(event, size ? copy.get() : nullptr, static_cast<int>(size));
}

TEST_F(Facade, ShortEventRecordsAreReadOnlyWithinTheirSize)
{
    SetAllListeners();
    // A fixed seed makes the 400 rounds repeat on every run.
    std::mt19937 random(4646);
    const std::vector<std::vector<uint8_t>> samples = {
        ConnectRecord(-403, true, 3), ConfigurationRecord(3),
        UserListRecord({{1, false}, {2, false}, {3, false}}, 8), UserListRecord({{1, false}, {2, false}})};
    const int events[] = {e_ConnectSuccess, e_ConnectFailed, e_ConnectClose, e_UserListUpdate,
                          e_ProjectionConfigurationChange, e_AllThreadsEnded};
    for (int round = 0; round < 400; ++round) {
        const auto& sample = samples[random() % samples.size()];
        const int event = events[random() % std::size(events)];
        // Sizes run from 0 to the full sample, so every truncation point can occur.
        const size_t size = random() % (sample.size() + 1);
        FireExact(engine, event, sample, size);
    }
    // Counts past the record are cut to the users present.
    for (uint32_t claimed : {2u, 3u, 1000u, 0xFFFFFFFFu}) {
        auto list = UserListRecord({{5, false}});
        // Overwrites the user count with values larger than the single user actually present.
        PutI32(list, 16 + 1064, static_cast<int32_t>(claimed));
        for (int i = 0; i < 4; ++i)
            FireExact(engine, e_UserListUpdate, list, list.size());
    }
    // An offset far past the record.
    auto far = UserListRecord({{5, false}, {6, false}});
    // Puts an offset far beyond the record's end.
    PutI32(far, 8, 0x7FFFFFF0);
    FireExact(engine, e_UserListUpdate, far, far.size());
    // Search records announcing less than their size are ignored.
    ASSERT_EQ(QuorvUtils_StartAutoSearch(false), 0);
    Recorder().Clear();
    for (uint32_t size : {0u, 4u, 3000u, 5975u}) {
        // The buffer holds at least the 4 size bytes; records announcing sizes 0 to 5975 must be
        // dropped without a listener call.
        std::vector<uint8_t> bytes(std::max<size_t>(size, 4), 0);
        PutI32(bytes, 0, static_cast<int32_t>(size));
        engine.FireSearch(1, bytes.data());
    }
    // A null found record is ignored, and a null end code is reported as 0.
    engine.FireSearch(1, nullptr);
    engine.FireSearch(0, nullptr);
    EXPECT_EQ(Recorder().Events(), (Strings{"searchEnd 0"}));
}

// ------------------------------------------------------------ exported names

TEST(QuorvUtilsExports, DynamicSymbolTable)
{
    // nm -D --defined-only lists the library's dynamic symbols that are defined in it.
    const std::string command = std::string("nm -D --defined-only '") + LUMORA_ENGINE_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const auto space = text.rfind(' ');
        // Keeps only symbols of type T; with 64-bit addresses the type letter sits at column 17.
        if (space != std::string::npos && text.size() > 18 && text[17] == 'T')
            names.insert(text.substr(space + 1));
    }
    ASSERT_EQ(pclose(pipe), 0);

    // Every entry point is unmangled except TakeProjectAuthority, which is exported with its C++
    // mangled name.
    const std::set<std::string> expected = {
        "QuorvUtils_Initialize", "QuorvUtils_Uninitialize", "QuorvUtils_SetSearchEventListener",
        "QuorvUtils_ClearSearchEventListener", "QuorvUtils_SetConnectEventListener",
        "QuorvUtils_ClearConnectEventListener", "QuorvUtils_UI_TRACE", "QuorvUtils_StartAutoSearch",
        "QuorvUtils_StartManualSearch", "QuorvUtils_StopSearch", "QuorvUtils_DeletePjInfo",
        "QuorvUtils_StartConnectPreSearch", "QuorvUtils_StartConnect", "QuorvUtils_StartDisconnect",
        "QuorvUtils_DisconnectWLAN", "QuorvUtils_IsNeedFirewallSetting", "QuorvUtils_SetFirewallSetting",
        "QuorvUtils_RecovaryFirewallSetting", "QuorvUtils_SetProjectionStatus", "QuorvUtils_SetUseInteractivePen",
        "QuorvUtils_SetUseWebRTC", "QuorvUtils_SetAudioTransfer", "QuorvUtils_SetProjectionBand",
        "QuorvUtils_SetImageMode", "QuorvUtils_SetEncryption", "QuorvUtils_SetScreenSharingOnConnect",
        "QuorvUtils_GetWLANPowerStatus", "_Z31QuorvUtils_TakeProjectAuthorityv"};
    std::set<std::string> found;
    for (const std::string& name : names) {
        // Any exported name containing the facade prefix counts, so an extra entry point makes the
        // set comparison fail.
        if (name.find("QuorvUtils") != std::string::npos)
            found.insert(name);
        // Nor a test hook: the bundle's library cannot have its engine swapped.
        EXPECT_EQ(name.find("ForTesting"), std::string::npos) << name;
        // No class of the facade leaves the library.
        for (const char* type : {"CQuorvUtils", "UseCase", "StructConverter", "ErrorCodeConvertUtils",
                                 "InternalEngineUtils", "ListenerSlots", "CPjStatus", "CCallLocationDialog"})
            EXPECT_EQ(name.find(type), std::string::npos) << name;
    }
    EXPECT_EQ(found, expected);
    // The unmangled form of TakeProjectAuthority must not be exported.
    EXPECT_FALSE(names.count("QuorvUtils_TakeProjectAuthority"));
}

} // namespace
