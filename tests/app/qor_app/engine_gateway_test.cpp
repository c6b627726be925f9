// The engine gateway over the real driver and the fake engine library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Network/FakeNetworkWorld.h"
#include "app/qor_app/Model/Gateway/QuorvUtilsGateway.h"
#include "fake_engine/FakeEngineClient.h"
#include "support/AppTestEnvironment.h"

namespace {

using namespace lumora::app;
using lumora::test::DrainEvents;
using lumora::test::FakeEngineCall;
using lumora::test::LogCapture;
using lumora::test::MakeRecord;
using lumora::test::ProcessEventsUntil;
using ::testing::ElementsAre;

// Every gateway handler records a readable line in events, and found projector records are
// collected separately in found.
class EngineGatewayTest : public lumora::test::FakeEngineTest {
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        gateway = std::make_unique<QuorvUtilsGateway>(
            [this](ConnectFailedReason reason, int code) { events.push_back("failed " + TextOf(reason) + " " + std::to_string(code)); },
            [this] { events.push_back("connected"); },
            [this](DisconnectReason reason) { events.push_back("disconnected " + TextOf(reason)); },
            [this] { events.push_back("sleep"); },
            [this](SearchResult result) { events.push_back("searchEnded " + TextOf(result)); },
            [this](PjInfo info) { found.push_back(info); }, Logger("QuorvUtilsGateway"));
    }
    // Uninitialize runs only if listeners are still registered, since a test may have released
    // already or failed to initialise. Draining before the reset lets queued deliveries run while
    // the gateway still exists.
    void TearDown() override
    {
        if (engine().searchListenersSet())
            gateway->uninitialize();
        DrainEvents();
        gateway.reset();
        FakeEngineTest::TearDown();
    }
    // The ASSERT ends only this helper. Clearing the calls leaves each test seeing just its own
    // engine traffic.
    void initialize()
    {
        ASSERT_EQ(gateway->initialize("en"), 0);
        engine().clearCalls();
    }

    std::unique_ptr<QuorvUtilsGateway> gateway;
    std::vector<std::string> events;
    std::vector<PjInfo> found;
};

// A negative Initialize result is returned as it stands and registers no listeners, while a
// positive one such as 2 registers both groups.
TEST_F(EngineGatewayTest, InitializeRegistersListenersOnlyForNonNegativeResults)
{
    engine().setResult("Initialize", -2);
    EXPECT_EQ(gateway->initialize(""), -2);
    EXPECT_THAT(engine().callNames(), ElementsAre("Initialize"));
    EXPECT_FALSE(engine().searchListenersSet());
    EXPECT_EQ(engine().calls()[0].textUnits[2], 0u);

    engine().reset();
    engine().setResult("Initialize", 2);
    EXPECT_EQ(gateway->initialize("de"), 2);
    EXPECT_THAT(engine().callNames(), ElementsAre("Initialize", "SetSearchEventListener", "SetConnectEventListener"));
    EXPECT_TRUE(engine().searchListenersSet());
    EXPECT_TRUE(engine().connectListenersSet());

    // The two empty listeners and the others all reach the UI thread.
    engine().multiClientConnected();
    engine().becomeClientMode();
    engine().suspendOS();
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.size() == 1; }));
    EXPECT_THAT(events, ElementsAre("sleep"));

    engine().reset();
    engine().setResult("Initialize", 0);
    EXPECT_EQ(gateway->uninitialize(), 0);
}

// A release followed by a fresh initialise must work on the same gateway.
TEST_F(EngineGatewayTest, UninitializeClearsSearchThenConnectThenReleases)
{
    initialize();
    EXPECT_EQ(gateway->uninitialize(), 0);
    EXPECT_THAT(engine().callNames(),
                ElementsAre("ClearSearchEventListener", "ClearConnectEventListener", "Uninitialize"));
    // Released and initialised again on the same gateway.
    EXPECT_EQ(gateway->initialize("en"), 0);
    EXPECT_TRUE(engine().searchListenersSet());
    // Returns 0 without calling the engine's RecovaryFirewallSetting entry.
    EXPECT_EQ(gateway->recoveryFirewallSetting(), 0);
    EXPECT_THAT(engine().callNames(), ::testing::Not(::testing::Contains("RecovaryFirewallSetting")));
}

// Every native field is set so that each conversion can be checked.
TEST_F(EngineGatewayTest, FoundRecordBecomesPjInfoAndIsDeletedAfterwards)
{
    initialize();
    _PjInfo record = MakeRecord(12, L"Room \U0001F600");
    std::wcscpy(record.ssid, L"DIRECT-PJ12");
    const uint8_t uniq[6] = {0x00, 0x1a, 0xff, 0x10, 0x02, 0x03};
    std::memcpy(record.uniqInfo, uniq, 6);
    const uint8_t random[6] = {'0', '0', '0', '4', '2', 0};
    std::memcpy(record.randomData, random, 6);
    record.pjStatus = 6;
    record.securityType = 2;
    record.needKeyword = 1;
    record.isFindEasyMode = 1;
    record.bNetworkPathWireless = 1;
    record.otherAppInfo = 2;
    record.nRWDVersion = 3;
    engine().reportProjector(record);
    ASSERT_TRUE(ProcessEventsUntil([&] { return found.size() == 1; }));
    const PjInfo& info = found[0];
    EXPECT_EQ(info.id, 12);
    // The wide name, including a character outside the basic plane, becomes UTF-8. uniqInfo
    // becomes lowercase hex pairs joined by dashes, for example 0x1a → "1a". The random bytes
    // become "00042". pjStatus 6 becomes needPreConnectSearch, securityType 2 becomes
    // needPassphrase, and otherAppInfo 2 becomes rwdMax.
    EXPECT_EQ(info.name, "Room \xF0\x9F\x98\x80");
    EXPECT_EQ(info.ssid, "DIRECT-PJ12");
    EXPECT_EQ(info.ipAddress, "192.0.2.20");
    EXPECT_EQ(info.uniqInfo, "00-1a-ff-10-02-03");
    EXPECT_EQ(info.randomData, "00042");
    EXPECT_EQ(info.pjStatus, PjStatus::needPreConnectSearch);
    EXPECT_EQ(info.securityType, SecurityType::needPassphrase);
    EXPECT_TRUE(info.needKeyword && info.isFindManualMode && info.isFindEasyMode && info.bNetworkPathWireless);
    EXPECT_EQ(info.otherAppInfo, OtherAppInfo::rwdMax);
    EXPECT_EQ(info.nRWDVersion, 3);
    EXPECT_EQ(engine().keptRecords(), 0u);
    // The found record is deleted right after conversion, and that delete is the only engine call.
    EXPECT_THAT(engine().callNames(), ElementsAre("DeletePjInfo"));
}

TEST_F(EngineGatewayTest, FoundRecordEdgeCases)
{
    initialize();
    LogCapture log;
    _PjInfo noAddress = MakeRecord(1, L"A", L"");
    noAddress.needKeyword = 2;
    engine().reportProjector(noAddress);
    _PjInfo badStatus = MakeRecord(2, L"B");
    badStatus.pjStatus = 9;
    engine().reportProjector(badStatus);
    // Waiting for both the delivery and the log line makes sure that both reports have been
    // handled.
    ASSERT_TRUE(ProcessEventsUntil([&] { return found.size() == 1 && log.contains("CallbackSearchPjInfo"); }));
    DrainEvents();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ipAddress, "192.168.88.1");
    EXPECT_FALSE(found[0].needKeyword);
    EXPECT_TRUE(log.contains("CallbackSearchPjInfo Other Error: "));
    // Only the good record was deleted; the bad one stays with the engine.
    std::vector<int> deleted;
    for (const auto& call : engine().calls())
        if (call.name == "DeletePjInfo")
            deleted.push_back(call.values[0]);
    EXPECT_THAT(deleted, ElementsAre(1));
    // The rejected record is never deleted, so the engine still keeps one.
    EXPECT_EQ(engine().keptRecords(), 1u);
}

// Failure reason 8, disconnect reason 5 and search result 3 are each logged and call no handler.
// Reason 1 maps to illegalKeyword and keeps its code.
TEST_F(EngineGatewayTest, ValuesOutsideTheirSetsAreLoggedAndCallNoHandler)
{
    initialize();
    LogCapture log;
    engine().connectFailed(8, -1);
    engine().disconnected(5);
    engine().searchEnd(3);
    engine().connectFailed(1, -401); // the process and the deliveries go on
    ASSERT_TRUE(ProcessEventsUntil([&] { return !events.empty(); }));
    DrainEvents();
    EXPECT_THAT(events, ElementsAre("failed ConnectFailedReason.illegalKeyword -401"));
    EXPECT_TRUE(log.contains("callbackConnectFailed(8, -1) failed"));
    EXPECT_TRUE(log.contains("callbackConnectDisconnected(5) failed"));
    EXPECT_TRUE(log.contains("callbackSearchEnd(3) failed"));
}

// The searching flag is set only when a start succeeds, and it is cleared by the search-end
// notification; search result 1 reads as errorChangeSSID.
TEST_F(EngineGatewayTest, SearchingFlag)
{
    initialize();
    engine().setResult("StartAutoSearch", -1);
    EXPECT_EQ(gateway->startAutoSearch(false), -1);
    EXPECT_FALSE(gateway->isSearching());
    engine().setResult("StartAutoSearch", 0);
    EXPECT_EQ(gateway->startAutoSearch(true), 0);
    EXPECT_TRUE(gateway->isSearching());
    EXPECT_EQ(gateway->stopSearch(), 0);
    EXPECT_TRUE(gateway->isSearching()) << "a stop leaves the flag to the search end";
    engine().searchEnd(1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !events.empty(); }));
    EXPECT_FALSE(gateway->isSearching());
    EXPECT_THAT(events, ElementsAre("searchEnded SearchResult.errorChangeSSID"));
    EXPECT_EQ(gateway->startManualSearch("192.0.2.21"), 0);
    EXPECT_TRUE(gateway->isSearching());
}

// A failed query gives false whatever the status. Statuses 3 and 2 both have the 2 bit and give
// true; 1 lacks it and gives false.
TEST_F(EngineGatewayTest, WifiAvailableOnlyWithPowerBitAndSuccess)
{
    struct Case {
        int result;
        int status;
        bool expected;
    };
    for (const Case& testCase : {Case{-1, 3, false}, Case{0, 3, true}, Case{0, 2, true}, Case{0, 1, false}}) {
        engine().setResult("GetWLANPowerStatus", testCase.result);
        engine().setWlanStatus(testCase.status);
        EXPECT_EQ(gateway->isWifiAvailable(), testCase.expected) << testCase.result << " " << testCase.status;
    }
}

TEST_F(EngineGatewayTest, AWifiDeviceIsOneTheRadioLists)
{
    // A device switched off counts: only a computer without one has none.
    lumora::platform::FakeNetworkWorld network;
    // Installs the fake network world for this gateway's device query; it is removed again at the
    // end so that other tests see no fake interfaces.
    lumora::platform::InstallNetworkWorldForTesting(&network);
    lumora::platform::FakeInterface wired;
    wired.name = "eth0";
    network.AddInterface(wired);
    EXPECT_FALSE(gateway->hasWifiDevice()) << "a wired interface only";
    lumora::platform::FakeInterface wifi;
    wifi.name = "wlan0";
    wifi.wifi = true;
    wifi.ethernet = false;
    wifi.active = false;
    network.AddInterface(wifi);
    network.SetPowerOn(false);
    // A Wi-Fi interface that is inactive, with the radio powered off, still counts as a device.
    EXPECT_TRUE(gateway->hasWifiDevice());
    lumora::platform::InstallNetworkWorldForTesting(nullptr);
}

// Sample projector for the connect tests. On the native side, appUsing must arrive as 3,
// needPassphrase as 2, rwd as 0 and nRWDVersion as 0.
PjInfo Projector()
{
    PjInfo info;
    info.id = 5;
    info.ssid = "DIRECT-5";
    info.name = "PJ5";
    info.ipAddress = "192.0.2.25";
    info.uniqInfo = "00-1a-ff-10-02-03";
    info.pjStatus = PjStatus::appUsing;
    info.securityType = SecurityType::needPassphrase;
    info.needKeyword = true;
    info.isFindManualMode = true;
    info.randomData = "00042";
    info.otherAppInfo = OtherAppInfo::rwd;
    info.nRWDVersion = 2;
    return info;
}

// Each connect first sets encryption, audio transfer and the interactive pen. The request's second
// field never reaches the engine, a fixed user name is sent instead, and easy mode goes out as 1.
TEST_F(EngineGatewayTest, StartConnectSetsOptionsAndSendsBothRecords)
{
    initialize();
    ConnectInfo request{ConnectMode::easy, "ignored", "KEY123"};
    EXPECT_EQ(gateway->startConnect(Projector(), request, false), 0);
    EXPECT_THAT(engine().callNames(),
                ElementsAre("SetEncryption", "SetAudioTransfer", "SetUseInteractivePen", "StartConnect"));
    const FakeEngineCall call = engine().calls().back();
    EXPECT_EQ(call.pjInfo->id, 5);
    EXPECT_EQ(std::wstring(call.pjInfo->name), L"PJ5");
    EXPECT_EQ(std::wstring(call.pjInfo->ssid), L"DIRECT-5");
    EXPECT_EQ(std::wstring(call.pjInfo->ipAddress), L"192.0.2.25");
    EXPECT_EQ(call.pjInfo->uniqInfo[2], 0xff);
    EXPECT_EQ(call.pjInfo->pjStatus, 3);
    EXPECT_EQ(call.pjInfo->securityType, 2);
    EXPECT_EQ(call.pjInfo->needKeyword, 1);
    EXPECT_EQ(call.pjInfo->isFindManualMode, 1);
    EXPECT_EQ(call.pjInfo->isFindEasyMode, 0);
    EXPECT_EQ(call.pjInfo->randomData[4], '2');
    EXPECT_EQ(call.pjInfo->otherAppInfo, 0);
    EXPECT_EQ(call.pjInfo->nRWDVersion, 0);
    EXPECT_EQ(call.connectInfo->connectMode, 1);
    EXPECT_EQ(std::wstring(call.connectInfo->userName), L"TQLS User");
    EXPECT_EQ(std::wstring(call.connectInfo->keyword), L"KEY123");

    engine().reset();
    // With the third argument true, SetScreenSharingOnConnect is inserted before StartConnect with
    // the value 0.
    EXPECT_EQ(gateway->startConnect(Projector(), request, true), 0);
    EXPECT_THAT(engine().callNames(), ElementsAre("SetEncryption", "SetAudioTransfer", "SetUseInteractivePen",
                                                  "SetScreenSharingOnConnect", "StartConnect"));
    EXPECT_THAT(engine().calls()[3].values, ElementsAre(0));
}

// Both pre-searches send connect mode 1, even though the first one requests manual; the passphrase
// and the save flag pass through unchanged.
TEST_F(EngineGatewayTest, PreSearchAlwaysSendsEasyMode)
{
    initialize();
    EXPECT_EQ(gateway->startConnectPreSearch(Projector(), {ConnectMode::manual, "pass phrase", true}), 0);
    EXPECT_EQ(gateway->startConnectPreSearch(Projector(), {ConnectMode::easy, "", false}), 0);
    const auto calls = engine().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].preSearchInfo->connectMode, 1);
    EXPECT_EQ(std::wstring(calls[0].preSearchInfo->wszPassPhrase), L"pass phrase");
    EXPECT_EQ(calls[0].preSearchInfo->bSavePassPhrase, 1);
    EXPECT_EQ(calls[1].preSearchInfo->connectMode, 1);
    EXPECT_EQ(calls[1].preSearchInfo->bSavePassPhrase, 0);
}

// Any field too long for the engine refuses the whole operation with -1 before any engine call,
// and a refused manual search leaves the searching flag off.
TEST_F(EngineGatewayTest, OverlongInputSendsNothing)
{
    initialize();
    LogCapture log;
    PjInfo longName = Projector();
    longName.name = std::string(64, 'n');
    PjInfo longSsid = Projector();
    longSsid.ssid = std::string(128, 's');
    PjInfo longAddress = Projector();
    longAddress.ipAddress = std::string(46, '1');
    EXPECT_EQ(gateway->startConnect(Projector(), {ConnectMode::manual, "", std::string(16, 'k')}, false), -1);
    EXPECT_EQ(gateway->startConnect(longName, {ConnectMode::manual, "", "k"}, false), -1);
    EXPECT_EQ(gateway->startConnect(longSsid, {ConnectMode::manual, "", "k"}, true), -1);
    EXPECT_EQ(gateway->startConnectPreSearch(Projector(), {ConnectMode::easy, std::string(64, 'p'), true}), -1);
    EXPECT_EQ(gateway->startConnectPreSearch(longAddress, {ConnectMode::easy, "p", true}), -1);
    EXPECT_EQ(gateway->startManualSearch(std::string(46, '1')), -1);
    EXPECT_TRUE(engine().calls().empty());
    EXPECT_FALSE(gateway->isSearching());
    EXPECT_TRUE(log.contains("startConnect refused"));
    for (const auto& record : log.records())
        EXPECT_EQ(record.message.find("kkkk"), std::string::npos) << "a keyword reached the log";
    // Exactly at the limits the records go out.
    EXPECT_EQ(gateway->startConnect(Projector(), {ConnectMode::manual, "", std::string(15, 'k')}, false), 0);
    EXPECT_EQ(gateway->startConnectPreSearch(Projector(), {ConnectMode::easy, std::string(63, 'p'), true}), 0);
}

} // namespace
