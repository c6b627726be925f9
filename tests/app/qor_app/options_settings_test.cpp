// The user's options and the settings view models: the cache and the write
// order of the options, the history and band changes by connection state,
// the version page and the satisfaction-survey flags.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

#include "Platform/Paths/Paths.h"
#include "app/qor_app/Model/Driver/PlistIO.h"
#include "app/qor_app/Model/UseCase/ConnectionHistoryUseCase.h"
#include "app/qor_app/Model/UseCase/SatisfactionSurveyDialogUsecase.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/ConnectionHistoryListManager.h"
#include "app/qor_app/UI/ViewModel/SettingViewManager.h"
#include "app/qor_app/Utility/ServiceLocator.h"
#include "support/AppTestEnvironment.h"
#include "support/Fakes.h"

namespace {

using namespace lumora::app;
using lumora::test::AppTestEnvironment;
using lumora::test::LogCapture;
using lumora::test::Wait;

// An in-memory store that records every write and can fail chosen keys.
class CountingPersistence : public PersistenceServiceIF {
public:
    std::map<std::string, int64_t> ints;
    std::map<std::string, std::string> texts;
    // Each save appends "key=value" in call order before any failure is raised, so a failed write
    // is still counted.
    std::vector<std::string> writes;
    // Only integer saves check this set. A listed key throws the same text as a failing plist
    // write and leaves ints unchanged.
    std::set<std::string> failingKeys;

    Task<void> saveIntDataLocal(std::string key, int64_t value) override
    {
        writes.push_back(key + "=" + std::to_string(value));
        if (failingKeys.count(key))
            throw AppException("plist write Exception: plist writing failed");
        ints[key] = value;
        co_return;
    }
    Task<void> saveStrDataLocal(std::string key, std::string value) override
    {
        writes.push_back(key + "=" + value);
        texts[key] = value;
        co_return;
    }
    // A missing key throws KeyNotFound, which is what the use case sees for a key that was never
    // written.
    Task<int64_t> loadIntDataLocal(std::string key) override
    {
        auto found = ints.find(key);
        if (found == ints.end())
            throw KeyNotFound();
        co_return found->second;
    }
    Task<std::string> loadStrDataLocal(std::string key) override
    {
        auto found = texts.find(key);
        if (found == texts.end())
            throw KeyNotFound();
        co_return found->second;
    }
};

// Every load on the empty store throws KeyNotFound, and the use case turns that into the all-off
// default.
TEST(AppOptions, FreshStoreGivesAllOffAndTheCacheServesLaterReads)
{
    auto store = std::make_shared<CountingPersistence>();
    AppOptionUsecase useCase(store, Logger("test"));
    EXPECT_EQ(Wait(useCase.getAppOption()), AppOption{});
    EXPECT_EQ(Wait(useCase.getAppOption()).toString(),
              "AppOption(isUsageSurvey: false, isConnectAndProjection: false, projectionBand: "
              "BandwidthControl.noControl, isResidentApp: false, isShowHistory: false)");
    // The value is set after the first read, yet the cached option still reads false. No read ever
    // writes.
    store->ints["ResidentApp"] = 1; // read once per run
    EXPECT_FALSE(Wait(useCase.getAppOption()).isResidentApp);
    EXPECT_TRUE(store->writes.empty());
}

// The stored 8 reads as mbps25, and ConnectAndProjection 2 reads as false. AppOption's fields run
// in this order: survey, connect-and-project, band, resident, history.
TEST(AppOptions, StoredValuesAndWriteOrder)
{
    auto store = std::make_shared<CountingPersistence>();
    store->ints = {{"ResearchUsageSituation", 1}, {"ProjectionBand", 8}, {"ConnectAndProjection", 2},
                   {"ResidentApp", 1}, {"ShowProjectorHistory", 0}};
    AppOptionUsecase useCase(store, Logger("test"));
    const AppOption stored{true, false, BandwidthControl::mbps25, true, false};
    EXPECT_EQ(Wait(useCase.getAppOption()), stored);

    // Setting the value that was just read makes no write at all.
    Wait(useCase.setAppOption(stored)); // confirmed without a change
    EXPECT_TRUE(store->writes.empty());

    // Every field changes here. The writes come in a fixed order, one per key, with kbps512 stored
    // as 4 and the flags as 0 or 1.
    Wait(useCase.setAppOption(AppOption{false, true, BandwidthControl::kbps512, false, true}));
    EXPECT_EQ(store->writes, (std::vector<std::string>{"ResearchUsageSituation=0", "ProjectionBand=4",
                                                       "ConnectAndProjection=1", "ResidentApp=0",
                                                       "ShowProjectorHistory=1"}));
}

// 9 is out of range, so the read falls back to noControl and logs the value. Nothing writes the
// stored 9 back.
TEST(AppOptions, UnknownBandReadsAsNoControlAndStaysStored)
{
    LogCapture logs;
    auto store = std::make_shared<CountingPersistence>();
    store->ints["ProjectionBand"] = 9;
    AppOptionUsecase useCase(store, Logger("test"));
    EXPECT_EQ(Wait(useCase.getAppOption()).projectionBand, BandwidthControl::noControl);
    EXPECT_TRUE(logs.contains("ProjectionBand 9 names no band"));
    EXPECT_EQ(store->ints["ProjectionBand"], 9);
}

// The band write fails, but setAppOption does not throw. All five keys are still attempted, and
// the history flag after the band is stored. The cache already holds the wanted option, so a later
// read returns it despite the failed write.
TEST(AppOptions, FailedWriteIsLoggedAndTheRestGoOn)
{
    LogCapture logs;
    auto store = std::make_shared<CountingPersistence>();
    store->failingKeys = {"ProjectionBand"};
    AppOptionUsecase useCase(store, Logger("test"));
    const AppOption wanted{true, true, BandwidthControl::mbps2, true, true};
    EXPECT_NO_THROW(Wait(useCase.setAppOption(wanted)));
    EXPECT_EQ(store->writes.size(), 5u);
    EXPECT_EQ(store->ints["ShowProjectorHistory"], 1);
    EXPECT_TRUE(logs.contains("Failed to save ProjectionBand"));
    EXPECT_EQ(Wait(useCase.getAppOption()), wanted);
}

// setupAppOptionSingleton registers one use case in the service locator, and both default-built
// view models reach it. A change made through one is read by the other and lands in the real
// store, where mbps7 is 6. Unregistering at the end keeps it from other tests.
TEST(AppOptions, SingletonIsRegisteredAndShared)
{
    AppTestEnvironment environment;
    setupAppOptionSingleton();
    SettingViewManager first;
    SettingViewManager second;
    Wait(first.setAppOption(false, false, BandwidthControl::mbps7, true, false));
    EXPECT_EQ(Wait(second.getAppOption()).projectionBand, BandwidthControl::mbps7);
    auto persisted = PersistenceServiceFactory::createPersistenceService(Logger("test"));
    EXPECT_EQ(Wait(persisted->loadIntDataLocal("ProjectionBand")), 6);
    ServiceLocator::instance().unregister<AppOptionUseCaseIF>();
}

// Each test gets its own environment, a counting store under the settings view model, a provider
// container and a fake connection manager.
struct SettingsFixture : ::testing::Test {
    AppTestEnvironment environment;
    std::shared_ptr<CountingPersistence> store = std::make_shared<CountingPersistence>();
    std::shared_ptr<AppOptionUsecase> useCase = std::make_shared<AppOptionUsecase>(store, Logger("test"));
    SettingViewManager settings{useCase};
    ProviderContainer container;
    ProviderRef ref{container};
    lumora::test::FakeConnectionManager connectionManager;

    // The shared history singletons are reset on both construction and destruction, so a history
    // loaded by one test is not seen by the next.
    SettingsFixture()
    {
        ConnectionHistoryUseCase::resetSharedForTesting();
        ConnectionHistoryListManager::resetSharedForTesting();
    }
    ~SettingsFixture() override
    {
        ConnectionHistoryUseCase::resetSharedForTesting();
        ConnectionHistoryListManager::resetSharedForTesting();
    }
    bool visible() { return ref.read(visiblePjHistoryProvider); }
    size_t rows() { return ref.read(connectionHistoryListProvider).size(); }
    // Only the history flag varies, and the other options stay off.
    void setShowHistory(bool on) { Wait(settings.setAppOption(false, false, BandwidthControl::noControl, false, on)); }
    // Writes count entries, indexed 0 to count-1 and named P0, P1 and so on, as a JSON array in
    // the support folder's connection_history.json. A count of 0 writes an empty array.
    void storeHistory(int count)
    {
        std::string text = "[";
        for (int i = 0; i < count; ++i)
            text += std::string(i ? "," : "") + R"({"index":)" + std::to_string(i) + R"(,"pjName":"P)" +
                    std::to_string(i) +
                    R"(","lastConnectionDate":"01/01 10:00","ipAddress":"","ssid":"","uniqInfo":"u","nickname":"",)"
                    R"("isConnectedManual":false,"isPinned":false,"pinIndex":-1})";
        const std::string path =
            lumora::platform::ApplicationSupportFolder("com.corvane.projector.lumora") + "/connection_history.json";
        // The support folder may not exist yet in a fresh environment, so its parents are created
        // first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text << "]";
    }
};

// With the option on but no entries, the list stays hidden and empty.
TEST_F(SettingsFixture, HistoryOnWithAnEmptyHistoryStaysHidden)
{
    setShowHistory(true);
    Wait(settings.changeShowHistory(ref));
    EXPECT_FALSE(visible());
    EXPECT_EQ(rows(), 0u);
}

TEST_F(SettingsFixture, HistoryOnWithEntriesShowsThemAndOffHidesAndClears)
{
    storeHistory(3);
    setShowHistory(true);
    Wait(settings.changeShowHistory(ref));
    EXPECT_TRUE(visible());
    EXPECT_EQ(rows(), 3u);
    setShowHistory(false);
    Wait(settings.changeShowHistory(ref));
    EXPECT_FALSE(visible());
    EXPECT_EQ(rows(), 0u);
}

// In each of the four busy states, turning the option off neither hides nor clears the list. Each
// pass enters one state through a pointer to a member of the notifier.
TEST_F(SettingsFixture, HistoryChangeWhileConnectedWaitsForTheConnectionToEnd)
{
    storeHistory(2);
    setShowHistory(true);
    Wait(settings.changeShowHistory(ref));
    ASSERT_TRUE(visible());
    for (auto enter : {&ConnectionStateNotifier::connected, &ConnectionStateNotifier::connecting,
                       &ConnectionStateNotifier::disconnecting, &ConnectionStateNotifier::canceling}) {
        (ref.notifier(connectionStateProvider).*enter)();
        setShowHistory(false);
        Wait(settings.changeShowHistory(ref));
        EXPECT_TRUE(visible());
        EXPECT_EQ(rows(), 2u);
    }
    // The option is still stored even though the view did not change.
    EXPECT_FALSE(Wait(settings.getAppOption()).isShowHistory); // the option itself is stored
}

// Before a connection, changing the band calls nothing on the connection manager. Once connected,
// the band is sent. mbps15 is stored as 7.
TEST_F(SettingsFixture, BandChangeReachesOnlyARunningConnection)
{
    Wait(settings.setAppOption(false, false, BandwidthControl::mbps15, false, false));
    Wait(settings.changeBandwidthControl(ref, connectionManager));
    EXPECT_TRUE(connectionManager.calls().empty());
    ref.notifier(connectionStateProvider).connected();
    Wait(settings.changeBandwidthControl(ref, connectionManager));
    EXPECT_EQ(connectionManager.calls(), std::vector<std::string>{"setBandwidthControl(BandwidthControl.mbps15)"});
    EXPECT_EQ(store->ints["ProjectionBand"], 7);
}

// Turning the usage-survey option on must end with analytics collection switched on.
TEST_F(SettingsFixture, UsageSurveyOptionSwitchesAnalyticsCollection)
{
    auto analytics = std::make_shared<lumora::test::FakeAnalyticsManager>();
    ServiceLocator::instance().registerSingleton<GoogleAnalyticsManagerIF>(analytics);
    Wait(settings.setAppOption(true, false, BandwidthControl::noControl, false, false));
    Wait(settings.changeUsageSurveyEnabled());
    // The fake is unregistered before the asserts, so an ASSERT that returns early cannot leave it
    // registered for later tests.
    ServiceLocator::instance().unregister<GoogleAnalyticsManagerIF>();
    ASSERT_FALSE(analytics->calls().empty());
    EXPECT_EQ(analytics->calls().back(), "setAnalyticsCollectionEnabled(true)");
}

// The latest-version check answers false, and opening the updater does not throw.
TEST(VersionInfo, NoUpdateCheck)
{
    VersionInfoViewManager version;
    EXPECT_FALSE(Wait(version.checkLatestVersion()));
    EXPECT_NO_THROW(Wait(version.openUpdateApp()));
}

// On a fresh store both loads fail, read as false and are logged. Once a flag is true the instance
// keeps it: saving false stores 0, but only a new instance reads that 0 back as false.
TEST(SatisfactionSurveyFlags, CachedOnceTrue)
{
    LogCapture logs;
    auto store = std::make_shared<CountingPersistence>();
    SatisfactionSurveyDialogUsecase first(store, Logger("test"));
    EXPECT_FALSE(Wait(first.getNotShowSatisfactionSurveyDialogFlag()));
    EXPECT_FALSE(Wait(first.getAnsweredSatisfactionSurveyFlag()));
    EXPECT_TRUE(logs.contains("Failed to load NotShowSatisfactionDialog"));
    Wait(first.saveAnsweredSatisfactionSurveyFlag());
    Wait(first.saveNotShowSatisfactionSurveyDialogFlag(true));
    EXPECT_EQ(store->ints["SatisfactionAlreadyAnswered"], 1);
    EXPECT_TRUE(Wait(first.getAnsweredSatisfactionSurveyFlag()));
    EXPECT_TRUE(Wait(first.getNotShowSatisfactionSurveyDialogFlag()));
    Wait(first.saveNotShowSatisfactionSurveyDialogFlag(false));
    EXPECT_EQ(store->ints["NotShowSatisfactionDialog"], 0);
    EXPECT_TRUE(Wait(first.getNotShowSatisfactionSurveyDialogFlag())); // stays true in this instance
    SatisfactionSurveyDialogUsecase second(store, Logger("test"));
    EXPECT_FALSE(Wait(second.getNotShowSatisfactionSurveyDialogFlag()));
    EXPECT_TRUE(Wait(second.getAnsweredSatisfactionSurveyFlag()));
}

} // namespace
