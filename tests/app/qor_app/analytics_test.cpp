// Analytics: every event operation against the parameters it must send, the
// connection count and its cap, the survey rule, the connection time, the
// folder events, the local journal, the locale split, and the projector-
// information exchange against tests/peers/projector_web_peer.py.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/qor_app/Model/Driver/FirebaseAnalyticsDriver.h"
#include "app/qor_app/Model/Gateway/ProjectorInfoExchange.h"
#include "app/qor_app/Model/UseCase/GoogleAnalyticsUseCase.h"
#include "app/qor_app/UI/ViewModel/GoogleAnalyticsManager.h"
#include "app/qor_app/Utility/AppTime.h"
#include "support/AppTestEnvironment.h"
#include "support/DrawingDataFakes.h"
#include "support/LoopbackBlock.h"
#include "support/PeerProcess.h"

namespace {

using namespace lumora::app;
using lumora::test::AppTestEnvironment;
using lumora::test::LogCapture;
using lumora::test::MemoryPersistence;
using lumora::test::Wait;
namespace fs = std::filesystem;

// One recorded event: the name and the parameters exactly as the use case passed them to the
// gateway.
struct Sent {
    std::string name;
    AnalyticsParameters parameters;
};

// Records every gateway call instead of sending it, so tests compare what would have gone out;
// starts and closes count how often the start and close coroutines ran.
class RecordingGateway : public GoogleAnalyticsGatewayInterface {
public:
    // Appended in call order; the fixture's take() empties it after each check.
    std::vector<Sent> events;
    std::vector<std::string> screens;
    // One entry per setAnalyticsCollectionEnabled call, so a test sees both how often and with
    // which value collection was switched.
    std::vector<bool> collection;
    int starts = 0;
    int closes = 0;
    Task<void> start() override
    {
        ++starts;
        co_return;
    }
    void sendLogEvent(const std::string& name, const AnalyticsParameters& parameters) override
    {
        events.push_back({name, parameters});
    }
    void setAnalyticsCollectionEnabled(bool enabled) override { collection.push_back(enabled); }
    void sendScreenView(const std::string& screenName) override { screens.push_back(screenName); }
    Task<void> close() override
    {
        ++closes;
        co_return;
    }
};

// Only getUsageSurveyParam varies: it returns consent, while every check answers false and every
// save does nothing.
class FakeAppInitialize : public AppInitializeUseCaseIF {
public:
    bool consent = true;
    Task<bool> checkPrivacyStatement() override { co_return false; }
    Task<bool> checkUsageSurveyAnswered() override { co_return false; }
    Task<bool> checkSaveFolderPath() override { co_return false; }
    // Read at each call, so a test that sets consent before initialize decides the collection
    // state of the manager it builds next.
    Task<bool> getUsageSurveyParam() override { co_return bool(consent); }
    Task<void> savePrivacyStatementVer() override { co_return; }
    Task<void> saveUsageSurverAnsweredVer() override { co_return; }
    Task<void> saveUsageSurveyAnsweredParam(bool) override { co_return; }
    Task<void> saveIsResident(bool) override { co_return; }
    Task<void> saveSaveFolderPath(std::string) override { co_return; }
    Task<void> saveCurrentAppVersion(std::string) override { co_return; }
};

// Accepts any folder, reports "/stored" as the saved folder and "/default" as the application
// default, which FolderPathEvents compares against.
class DefaultFolderSelect : public SelectSaveLocationUseCaseIF {
public:
    Task<bool> checkValidFolderPath(std::string) override { co_return true; }
    Task<void> setFolderPath(std::string) override { co_return; }
    Task<std::string> getFolderPath() override { co_return std::string("/stored"); }
    Task<std::string> getAppDefaultFolderPath() override { co_return std::string("/default"); }
};

// These values reappear in the expected parameters: "12" as osVersion, "en_US" split into language
// en and country US, and the last two as the Device event's parameters in reverse order.
AnalyticsPlatformInfo TestPlatform()
{
    return {"12", "en_US", "ThinkBox 3", "Acme"};
}

// Builds an expected parameter list: the six common entries in a fixed order, then param1, param2
// and so on for the given values; for {"75"} that is the six entries followed by param1="75". The
// lists are compared with ==, so order counts.
AnalyticsParameters WithCommon(std::vector<std::string> values)
{
    AnalyticsParameters expected{{"os", "linux"},       {"osVersion", "12"},         {"country", "US"},
                                 {"language", "en"},    {"appName", "Corvane Lumora"}, {"appVersion", "Version 1.02"}};
    // Numbering starts at 1, so the first value becomes param1, not param0.
    for (size_t i = 0; i < values.size(); ++i)
        expected.emplace_back("param" + std::to_string(i + 1), values[i]);
    return expected;
}

class AnalyticsTest : public ::testing::Test {
protected:
    // The wall clock is pinned to a fixed noon so the connection-time checks depend only on
    // clock.advance.
    AnalyticsTest()
        : clock(QDateTime(QDate(2026, 5, 6), QTime(12, 0, 0))),
          useCase(gateway, persistence, &TestPlatform)
    {
        // Installed before the manager exists, so any time read during initialize comes from the
        // fixed clock.
        InstallWallClockForTesting(&clock);
        GoogleAnalyticsManager::Dependencies dependencies;
        dependencies.appInitializeUseCase = appInitialize;
        dependencies.googleAnalyticsUseCase = &useCase;
        dependencies.surveyPersistence = persistence;
        dependencies.createSelectSaveLocation = []() { return std::make_shared<DefaultFolderSelect>(); };
        dependencies.platformInfo = &TestPlatform;
        // The projector-information tests place their bounds of 1400 ms and 8000 ms around this
        // time-out.
        dependencies.pjInfoTimeout = std::chrono::milliseconds(1500);
        manager = std::make_shared<GoogleAnalyticsManager>(dependencies);
        // Runs initialize to completion, so every test body starts with the gateway started once
        // and collection set from the consent.
        Wait(manager->initialize());
    }
    // Uninstalls the clock so later tests never read the clock of a destroyed fixture.
    ~AnalyticsTest() override { InstallWallClockForTesting(nullptr); }

    // The events sent since the last call.
    std::vector<Sent> take() { return std::exchange(gateway->events, {}); }

    AppTestEnvironment env;
    FixedWallClock clock;
    std::shared_ptr<RecordingGateway> gateway = std::make_shared<RecordingGateway>();
    std::shared_ptr<MemoryPersistence> persistence = std::make_shared<MemoryPersistence>();
    std::shared_ptr<FakeAppInitialize> appInitialize = std::make_shared<FakeAppInitialize>();
    // Declared after gateway and persistence because its constructor takes them, and members are
    // built in declaration order whatever the initializer list says.
    GoogleAnalyticsUseCase useCase;
    std::shared_ptr<GoogleAnalyticsManager> manager;
};

// With consent given, initialize starts the gateway once and enables collection once; turning
// collection off flips the survey agreement, a screen view is both remembered and forwarded, and
// dispose closes the gateway once.
TEST_F(AnalyticsTest, InitializeFollowsTheConsent)
{
    EXPECT_EQ(gateway->starts, 1);
    EXPECT_EQ(gateway->collection, std::vector<bool>{true});
    EXPECT_TRUE(manager->isAgreedUsageSurvey());
    EXPECT_EQ(useCase.os(), "linux");
    manager->setAnalyticsCollectionEnabled(false);
    EXPECT_FALSE(manager->isAgreedUsageSurvey());
    manager->sendScreenView("Setting");
    EXPECT_EQ(manager->currentScreenName, "Setting");
    EXPECT_EQ(gateway->screens, std::vector<std::string>{"Setting"});
    Wait(manager->dispose());
    EXPECT_EQ(gateway->closes, 1);
}

// Each row performs one operation and must produce exactly one event with the given name and,
// after the six common entries, the given values. The rows share one manager and run in order, so
// state carries over: connection count, failed count, receive count and view state.
TEST_F(AnalyticsTest, EveryEventOperationSendsItsParameters)
{
    struct Row {
        const char* what;
        std::function<void()> send;
        std::string name;
        std::vector<std::string> values;
    };
    using M = ConnectionMethodState;
    auto stateOf = [this](ConnectionViewStatus status) { manager->updateConnectionState(status); };
    // Connected rows trace the counts: empty storage becomes "1" on the first connection; two
    // failures then give count "2" with failed "2"; the next connection reads "3" with failed "0",
    // so sending resets the failed count. A third argument of true yields "false" and
    // "Infrastructure", false yields "true" and "SimpleAP".
    std::vector<Row> rows{
        {"connected by code", [&] { Wait(manager->sendConnected(M::connectionCode, true, true, true)); }, "Connection",
         {"ConnectionCode", "true", "1", "0", "false", "Infrastructure"}},
        {"connected from history",
         [&] {
             // Two failures before the connection are reported as "2" in param4.
             manager->incrementConnectionFailedCount();
             manager->incrementConnectionFailedCount();
             Wait(manager->sendConnected(M::connectionHistory, false, false, true));
         },
         "Connection", {"History", "false", "2", "2", "true", "SimpleAP"}},
        {"failed count reset", [&] { Wait(manager->sendConnected(M::ipAddress, false, true, true)); }, "Connection",
         {"IPAddress", "false", "3", "0", "false", "Infrastructure"}},
        {"failed", [&] { manager->sendConnectionFailed(M::connectionHistory, ConnectFailedStatusGA::linkupErrorAfterWiFiChanged, false, false); },
         "ConnectionFailed", {"History", "LinkupErrorAfterWifiChanged", "false", "SimpleAP"}},
        {"settings", [&] { manager->sendConnectedSettings(AppOption{false, true, BandwidthControl::mbps15, false, false}); },
         "ConnectedSettings", {"15Mbps", "true"}},
        {"settings auto", [&] { manager->sendConnectedSettings(AppOption{}); }, "ConnectedSettings", {"Auto", "false"}},
        {"settings 1 Mbps", [&] { manager->sendConnectedSettings(AppOption{false, false, BandwidthControl::mbps1, false, false}); },
         "ConnectedSettings", {"Unknown", "false"}},
        {"receive count", [&] { manager->incrementReceiveCount(); manager->incrementReceiveCount(); manager->sendReceiveQdf2CountEvent(); },
         "ReceiveQDF2Count", {"2"}},
        {"receive count again", [&] { manager->sendReceiveQdf2CountEvent(); }, "ReceiveQDF2Count", {"0"}},
        {"error code", [&] { manager->sendErrorCode(); }, "ErrorCode", {"201"}},
        {"connect button while connecting", [&] { stateOf(ConnectionViewStatus::connecting); manager->sendConnectButtonEvent("IPAddress"); },
         "ConnectButton", {"IPAddress", "Connecting"}},
        {"another method while connecting", [&] { manager->sendButtonAnotherConnectionMethodEvent(1); },
         "ButtonAnotherConnectionMethod", {"true", "Connecting"}},
        {"open folder while connecting", [&] { manager->sendOpenSaveFolderEvent(); }, "OpenSaveFolder", {"Disconnected"}},
        {"nickname while connecting", [&] { Wait(manager->sendConfirmPjNicknameEvent("Raum Süd")); }, "PjNickname",
         {"8", "Disconnected"}},
        {"another method connected, one entry", [&] { stateOf(ConnectionViewStatus::connected); manager->sendButtonAnotherConnectionMethodEvent(1); },
         "ButtonAnotherConnectionMethod", {"false", "Connected"}},
        {"another method connected, two entries", [&] { manager->sendButtonAnotherConnectionMethodEvent(2); },
         "ButtonAnotherConnectionMethod", {"true", "Connected"}},
        {"tag from history", [&] { Wait(manager->sendTagNameEvent("Lab", {TagInfo{"Lab", 1}, TagInfo{"Hall", 2}})); }, "TagName",
         {"3", "2", "HistoryInput", "Connected"}},
        {"tag typed", [&] { Wait(manager->sendTagNameEvent("Neu", {})); }, "TagName", {"3", "0", "DirectInput", "Connected"}},
        {"another method disconnected", [&] { stateOf(ConnectionViewStatus::disconnected); manager->sendButtonAnotherConnectionMethodEvent(1); },
         "ButtonAnotherConnectionMethod", {"true", "Disconnected"}},
        {"another method, no history", [&] { manager->sendButtonAnotherConnectionMethodEvent(0); },
         "ButtonAnotherConnectionMethod", {"false", "Disconnected"}},
        {"restriction dialog", [&] { manager->sendConnectRestrictionDialogEvent(true, false); }, "SimpleAPRestriction",
         {"true", "Cancel"}},
        {"restriction dialog connect", [&] { manager->sendConnectRestrictionDialogEvent(false, true); }, "SimpleAPRestriction",
         {"false", "Connect"}},
        {"connected screen", [&] { manager->sendConnectedScreenEvent("Unpinned"); }, "ConnectedScreen", {"Unpinned"}},
        {"tray open", [&] { manager->sendTraySelectedEvent("open_app"); }, "SelectTrayItem", {"OpenAppFromTrayItem"}},
        {"tray last", [&] { manager->sendTraySelectedEvent("connect_last_pj"); }, "SelectTrayItem", {"ConnectPreviousPJ"}},
        {"tray disconnect", [&] { manager->sendTraySelectedEvent("disconnect_pj"); }, "SelectTrayItem", {"Disconnect"}},
        {"tray exit", [&] { manager->sendTraySelectedEvent("exit_app"); }, "SelectTrayItem", {"ExitApp"}},
        {"tray other", [&] { manager->sendTraySelectedEvent("settings"); }, "SelectTrayItem", {"Unknown"}},
        {"tray icon", [&] { manager->sendTrayIconEvent(); }, "SelectTrayItem", {"OpenAppFromTrayIcon"}},
        {"share option", [&] { manager->sendScreenShareOptionEvent(false); }, "ScreenShareOption", {"Disabled"}},
        {"version info", [&] { manager->sendOpenVersionInfoEvent(); }, "OpenVersionInfo", {"Open"}},
        {"satisfaction", [&] { manager->sendSatisfactionSurveyResult(4); }, "Satisfaction", {"4"}},
        {"device",
         [&] {
             // sendDeviceInfo is not awaited, so the loop spins up to ten seconds until the event
             // has arrived.
             manager->sendDeviceInfo();
             lumora::test::SpinUntil([&] { return !gateway->events.empty(); }, std::chrono::seconds(10));
         },
         "Device", {"Acme", "ThinkBox 3"}},
    };
    // ASSERT_EQ stops at the first row that sends zero or several events, since every later row
    // depends on the state the earlier rows left.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.send();
        auto sent = take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].name, row.name);
        EXPECT_EQ(sent[0].parameters, WithCommon(row.values));
    }
    // Sent only without any successful connection in the run.
    Wait(manager->sendTerminateWithoutConnection(true));
    EXPECT_TRUE(take().empty());
}

// With no connection in the run, the stored count 7 is reported unchanged and the one failure
// appears as "1"; an event with an empty parameter list is dropped and only logged.
TEST_F(AnalyticsTest, TerminateWithoutConnectionAndAnEmptyList)
{
    persistence->ints["ConnectionCount"] = 7;
    manager->incrementConnectionFailedCount();
    Wait(manager->sendTerminateWithoutConnection(false));
    auto sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "TerminateWithoutConnection");
    // "7" comes straight from storage, since no connection increments it in this test.
    EXPECT_EQ(sent[0].parameters, WithCommon({"None", "false", "7", "1", "false", "None"}));
    LogCapture log;
    manager->sendLogEvent("Nothing", {});
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(log.contains("No parameters"));
}

// 20000 rises to 20001 and is written once; further increments return 20001 without another write,
// and the stored value reads back as 20001.
TEST_F(AnalyticsTest, ConnectionCountStopsAt20001)
{
    persistence->ints["ConnectionCount"] = 20000;
    EXPECT_EQ(Wait(useCase.incrementConnectionCount()), 20001);
    EXPECT_EQ(persistence->writes, std::vector<std::string>{"ConnectionCount=20001"});
    EXPECT_EQ(Wait(useCase.incrementConnectionCount()), 20001);
    EXPECT_EQ(persistence->writes.size(), 1u) << "nothing stored beyond the cap";
    EXPECT_EQ(Wait(useCase.getConnectionCount()), 20001);

    // A failing store keeps the raised count in memory.
    GoogleAnalyticsUseCase fresh(gateway, persistence, &TestPlatform);
    persistence->ints.erase("ConnectionCount");
    persistence->failingKeys.insert("ConnectionCount");
    LogCapture log;
    // With the key erased, the count starts from 0.
    EXPECT_EQ(Wait(fresh.getConnectionCount()), 0);
    // Each store fails, yet the count still rises 1, then 2, held in memory and logged.
    EXPECT_EQ(Wait(fresh.incrementConnectionCount()), 1);
    EXPECT_EQ(Wait(fresh.incrementConnectionCount()), 2);
    EXPECT_TRUE(log.contains("Failed to store the connection count: "));
}

// The dialog shows only with consent, no earlier answer and a count of at most 20: the counts 0,
// 10 and 20 give true, 21 gives false, and withdrawn consent or a stored answer give false at
// count 10.
TEST_F(AnalyticsTest, SatisfactionSurveyRule)
{
    struct Case {
        int count;
        bool consent;
        bool answered;
        bool expected;
    };
    for (const Case& c : {Case{0, true, false, true}, Case{10, true, false, true}, Case{20, true, false, true},
                          Case{21, true, false, false}, Case{10, false, false, false}, Case{10, true, true, false}}) {
        SCOPED_TRACE(std::to_string(c.count) + (c.consent ? " consent" : " no consent") + (c.answered ? " answered" : ""));
        // Built before the stored values below are set, so the expected results require it to read
        // them later, not at construction.
        GoogleAnalyticsUseCase counting(gateway, persistence, &TestPlatform);
        persistence->ints["ConnectionCount"] = c.count;
        persistence->ints["SatisfactionAlreadyAnswered"] = c.answered ? 1 : 0;
        // Set before initialize so getUsageSurveyParam returns this case's consent.
        appInitialize->consent = c.consent;
        GoogleAnalyticsManager::Dependencies dependencies;
        dependencies.appInitializeUseCase = appInitialize;
        dependencies.googleAnalyticsUseCase = &counting;
        dependencies.surveyPersistence = persistence;
        GoogleAnalyticsManager fresh(dependencies);
        Wait(fresh.initialize());
        EXPECT_EQ(Wait(fresh.isShowSatisfactionSurveyDialog()), c.expected);
    }
}

// Without a start nothing is sent; 999 ms is under one second and is dropped; 75.9 s is truncated
// to "75"; 48 hours, 172800 s, is reported as "86400", one day.
TEST_F(AnalyticsTest, ConnectTime)
{
    manager->sendConnectTimeEvent();
    EXPECT_TRUE(take().empty()) << "no connection time";
    manager->getConnectedTime();
    clock.advance(std::chrono::milliseconds(999));
    manager->sendConnectTimeEvent();
    EXPECT_TRUE(take().empty()) << "under one second";
    // The sub-second attempt also clears the start, so each further measurement first calls
    // getConnectedTime again.
    EXPECT_FALSE(manager->connectedTime().has_value());
    manager->getConnectedTime();
    clock.advance(std::chrono::seconds(75) + std::chrono::milliseconds(900));
    manager->sendConnectTimeEvent();
    auto sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parameters, WithCommon({"75"}));
    manager->getConnectedTime();
    clock.advance(std::chrono::hours(48));
    manager->sendConnectTimeEvent();
    sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parameters, WithCommon({"86400"}));
}

// A confirm is sent only after getPreviousFolderPath has reported a folder, and that folder serves
// one event only.
TEST_F(AnalyticsTest, FolderPathEvents)
{
    manager->sendConfirmFolderPathEvent("/default", true);
    EXPECT_TRUE(take().empty()) << "the page did not report its folder first";
    Wait(manager->getPreviousFolderPath("/default"));
    manager->sendConfirmFolderPathEvent("/default", true);
    auto sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parameters, WithCommon({"Default", "InitialWizard"}));
    manager->sendConfirmFolderPathEvent("/default", true);
    EXPECT_TRUE(take().empty()) << "the previous folder was used up";
    // With the previous folder /mine and the flag false, the event reads Changed and SettingMenu
    // instead of Default and InitialWizard.
    Wait(manager->getPreviousFolderPath("/mine"));
    manager->sendConfirmFolderPathEvent("/default", false);
    sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parameters, WithCommon({"Changed", "SettingMenu"}));
}

// "zh_Hant_TW" splits at its last underscore into ("zh_Hant", "TW"); a name without an underscore
// or with three gives an empty pair.
TEST(AnalyticsValuesTest, LocaleSplitAndReasonTexts)
{
    EXPECT_EQ(SplitLocaleName("en_US"), std::make_pair(std::string("en"), std::string("US")));
    EXPECT_EQ(SplitLocaleName("zh_Hant_TW"), std::make_pair(std::string("zh_Hant"), std::string("TW")));
    EXPECT_EQ(SplitLocaleName("en"), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(SplitLocaleName("a_b_c_d"), std::make_pair(std::string(), std::string()));
    const std::vector<std::string> reported{"Internal", "ConnectionCodeSearchFailed", "PJNotFound", "OtherUserConnected",
        "VersionError", "KeywordError", "WifiChangeFailed", "WifiChangeCanceled", "SearchFailed",
        "SearchFailedWhenWirelessManualMode", "LinkupErrorAfterWifiChanged", "Other"};
    // The cast assumes the enumerators run from 0 upward in the order of this list; TextOf differs
    // from ReportedText by giving Type.member.
    for (size_t i = 0; i < reported.size(); ++i)
        EXPECT_EQ(ReportedText(static_cast<ConnectFailedStatusGA>(i)), reported[i]);
    EXPECT_EQ(TextOf(ConnectFailedStatusGA::pjNotFound), "ConnectFailedStatusGA.pjNotFound");
    // The default options are checked only by app id and key length.
    auto options = DefaultFirebaseOptions::currentPlatform();
    EXPECT_EQ(options.appId, "1:574316092835:ios:c31e7b90d4f6a25e8b17d0");
    EXPECT_EQ(options.apiKey.size(), 39u);
}

// With collection off nothing is written and the file is not even created; once enabled, each
// event becomes one JSON line, and twenty screen views push the journal past 400 bytes so it
// rotates to ".1" while the current file stays within the limit.
TEST(AnalyticsJournalTest, CollectionOffWritesNothingAndTheJournalRotates)
{
    lumora::test::TempDir dir;
    std::string path = (dir.path() / "support" / "analytics.jsonl").string();
    AnalyticsJournal journal(path, 400);
    // Routes the driver's output to this journal until it is uninstalled at the end.
    FirebaseAnalyticsDriver::InstallAnalyticsForTesting(&journal);
    FirebaseAnalyticsDriver driver;
    driver.sendLogEvent("Connection", {{"os", "linux"}, {"param1", "x"}});
    driver.sendScreenView("Main");
    EXPECT_FALSE(fs::exists(path)) << "collection is off";
    driver.setAnalyticsCollectionEnabled(true);
    driver.sendLogEvent("Connection", {{"os", "linux"}, {"param1", "x\"y"}});
    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // ordered_json keeps key order, so the dump also checks that the parameters keep their sent
    // order and that the quote is escaped.
    auto json = nlohmann::ordered_json::parse(line);
    EXPECT_EQ(json["event"], "Connection");
    EXPECT_EQ(json["parameters"].dump(), R"({"os":"linux","param1":"x\"y"})") << "parameters in order";
    for (int i = 0; i < 20; ++i)
        driver.sendScreenView("Main");
    EXPECT_TRUE(fs::exists(path + ".1"));
    EXPECT_LE(fs::file_size(path), 400u);
    FirebaseAnalyticsDriver::InstallAnalyticsForTesting(nullptr);
}

// Each request byte is printed as two lowercase hex digits and the result compared with a fixed
// sequence, split into groups only for reading.
TEST(ProjectorInfoTest, RequestBytes)
{
    auto request = ProjectorInfoRequest();
    std::string hex;
    for (uint8_t byte : request) {
        char text[3];
        // Three chars hold the two digits and the terminating zero.
        snprintf(text, sizeof(text), "%02x", byte);
        hex += text;
    }
    EXPECT_EQ(hex, "58434d2f51522e6e6574" "2002" "0000" "00" "01" "06" "01" "00000000000000000000000000000000");
}

TEST(ProjectorInfoTest, ReplyChunks)
{
    // A chunk is the ten-byte prefix, then the header bytes, then the serial text.
    auto reply = [](std::vector<uint8_t> head, std::string serial) {
        std::vector<uint8_t> bytes{'X', 'C', 'M', '/', 'Q', 'R', '.', 'n', 'e', 't'};
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.insert(bytes.end(), serial.begin(), serial.end());
        return bytes;
    };
    using V = ProjectorInfoReplyHandler::Verdict;
    struct Case {
        const char* what;
        std::vector<uint8_t> chunk;
        V verdict;
        std::string model;
    };
    // The model is the first four characters of the serial; fewer than four, or text that is not
    // UTF-8, gives "Unknown.". Chunks shorter than the prefix, or ending before the fifth header
    // byte, leave the verdict unchanged, while a different prefix, a changed first header byte,
    // another fifth byte or both third and fourth bytes set make it invalid.
    std::vector<Case> cases{
        {"valid", reply({0x20, 2, 0, 0, 0x20, 1, 6, 1}, "ABCD1234"), V::valid, "ABCD"},
        {"one reserved byte set", reply({0x20, 2, 5, 0, 0x20, 1, 6, 1}, "WXYZ9"), V::valid, "WXYZ"},
        {"both reserved bytes set", reply({0x20, 2, 5, 5, 0x20, 1, 6, 1}, "WXYZ"), V::invalid, "Unknown."},
        {"status 0x40", reply({0x20, 2, 0, 0, 0x40, 1, 6, 1}, "ABCD"), V::invalid, "Unknown."},
        {"status 0x55", reply({0x20, 2, 0, 0, 0x55, 1, 6, 1}, "ABCD"), V::invalid, "Unknown."},
        {"wrong version", reply({0x10, 2, 0, 0, 0x20, 1, 6, 1}, "ABCD"), V::invalid, "Unknown."},
        {"ends before the status", reply({0x20, 2, 0, 0}, ""), V::unchanged, "Unknown."},
        {"short serial", reply({0x20, 2, 0, 0, 0x20, 1, 6, 1}, "AB"), V::valid, "Unknown."},
        {"not UTF-8", reply({0x20, 2, 0, 0, 0x20, 1, 6, 1}, "\xff\xfe\x41\x42\x43"), V::valid, "Unknown."},
        {"non-ASCII characters", reply({0x20, 2, 0, 0, 0x20, 1, 6, 1}, "\xC3\x89\xE2\x82\xAC" "AB12"), V::valid,
         "\xC3\x89\xE2\x82\xAC" "AB"},
        {"another protocol", std::vector<uint8_t>(20, 'A'), V::invalid, "Unknown."},
        {"nine bytes", std::vector<uint8_t>(9, 'A'), V::unchanged, "Unknown."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new handler per case, so no bytes carry over from an earlier chunk.
        ProjectorInfoReplyHandler handler;
        EXPECT_EQ(handler.onData(c.chunk.data(), c.chunk.size()), c.verdict);
        EXPECT_EQ(handler.modelText(), c.model);
    }
}

// The projector-information exchange against the peer's control-port responder.
TEST_F(AnalyticsTest, ProjectorInfoExchangeAgainstThePeer)
{
    struct Case {
        const char* scenario;
        std::string model;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    using std::chrono::milliseconds;
    const std::vector<Case> cases{
        {"valid_close", "ABCD", milliseconds(0), milliseconds(1400)},
        {"status40", "Unknown.", milliseconds(0), milliseconds(1400)},
        {"silent", "Unknown.", milliseconds(1400), milliseconds(8000)},
        // A valid reply and no close: reported with the model after the time-out.
        {"valid_hold", "ABCD", milliseconds(1400), milliseconds(8000)},
        {"refuse", "Unknown.", milliseconds(0), milliseconds(1400)},
    };
    // Replies that close, carry a rejected status or are refused finish under 1400 ms, before the
    // 1500 ms time-out; silent and held replies wait for it. Each case sends exactly one PJInfo
    // event.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        lumora::test::TempDir dir;
        std::string address = lumora::test::LoopbackAddress(3);
        lumora::test::PeerProcess peer("projector_web_peer.py", {"--address", address, "--dir", dir.path().string(),
                                                                 "--pjinfo", c.scenario, "--lifetime", "60"});
        peer.waitReady(std::chrono::seconds(60));
        // Points the manager at the peer's port before the request is sent.
        manager->_pjInfoPort = peer.port("pjinfo_port");
        auto pjInfo = std::make_shared<PjInfo>();
        pjInfo->ipAddress = address;
        // steady_clock is used because the fixture pins the application's wall clock.
        auto started = std::chrono::steady_clock::now();
        Wait(manager->sendProjectorInfo(pjInfo));
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        auto sent = take();
        ASSERT_EQ(sent.size(), 1u) << "one event per call";
        EXPECT_EQ(sent[0].name, "PJInfo");
        EXPECT_EQ(sent[0].parameters, WithCommon({c.model, "Enabled", "Enabled"}));
        // A refused connection never delivers the request, so the peer has no line to print for
        // it.
        if (std::string(c.scenario) != "refuse") {
            auto line = peer.readLine(std::chrono::seconds(5));
            ASSERT_TRUE(line.has_value());
            EXPECT_EQ(*line, std::string("PJINFO request=ok scenario=") + c.scenario);
        }
    }
}

} // namespace
