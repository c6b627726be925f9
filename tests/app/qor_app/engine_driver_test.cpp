// The engine binding driver over the fake engine library: the arguments the
// engine sees, the listener rules, the loading rules and the deliveries to
// the UI thread.
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "app/qor_app/Entity/quorv_utils_param.h"
#include "app/qor_app/Model/Driver/QuorvUtilsDriver.h"
#include "fake_engine/FakeEngineClient.h"
#include "support/AppTestEnvironment.h"

namespace {

using namespace lumora::app;
using lumora::test::DrainEvents;
using lumora::test::FakeEngineCall;
using lumora::test::FakeEngineIn;
using lumora::test::MakeRecord;
using lumora::test::ProcessEventsUntil;
using ::testing::ElementsAre;

class EngineDriverTest : public lumora::test::FakeEngineTest {};

// Returns the one recorded call with this entry name. A second match is a non-fatal failure and
// the later call is kept. No match throws, so gtest fails the running test instead of the caller
// dereferencing null.
const FakeEngineCall& Only(const std::vector<FakeEngineCall>& calls, const std::string& name)
{
    const FakeEngineCall* found = nullptr;
    for (const auto& call : calls)
        if (call.name == name) {
            EXPECT_EQ(found, nullptr) << name << " called twice";
            found = &call;
        }
    if (!found)
        throw std::runtime_error(name + " was not called");
    return *found;
}

// One driver runs every operation once, and then the recorded arguments and the full call order
// are checked.
TEST_F(EngineDriverTest, EveryOperationPassesItsArgumentsAsTheEngineSeesThem)
{
    QuorvUtilsDriver driver;
    // Seeded before the query, so the 3 read back below comes from the engine and not from the -5
    // placeholder.
    engine().setWlanStatus(3);
    EXPECT_EQ(driver.initialize("ja_JP"), 0);
    EXPECT_EQ(driver.startAutoSearch(true), 0);
    EXPECT_EQ(driver.startManualSearch("192.0.2.20"), 0);
    EXPECT_EQ(driver.stopSearch(), 0);
    EXPECT_EQ(driver.startDisconnect(), 0);
    driver.disconnectWLAN();
    // These three setters take no argument, yet the engine records the value 1 for each of them.
    EXPECT_EQ(driver.setEncryption(), 0);
    EXPECT_EQ(driver.setAudioTransfer(), 0);
    EXPECT_EQ(driver.setUseInteractivePen(), 0);
    // ProjectionStatus::stop reaches the engine as 1, and mbps25 reaches it as 8; the next test
    // shows play and noControl both going out as 0.
    EXPECT_EQ(driver.setProjectionStatus(ProjectionStatus::stop), 0);
    EXPECT_EQ(driver.setProjectionBand(BandwidthControl::mbps25), 0);
    int32_t status = -5;
    EXPECT_EQ(driver.getWLANPowerStatus(&status), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(driver.uninitialize(), 0);

    const auto calls = engine().calls();
    const auto& init = Only(calls, "Initialize");
    // Initialize receives three wide strings: two fixed texts the driver supplies and, last, the
    // locale widened from the narrow argument.
    ASSERT_EQ(init.texts.size(), 3u);
    EXPECT_EQ(init.texts[0], L"SOFTWARE\\CORVANE CORPORATION\\Corvane Lumora\\Setting");
    EXPECT_EQ(init.texts[1], L"Global\\Corvane_Lumora_Mutex");
    EXPECT_EQ(init.texts[2], L"ja_JP");
    EXPECT_THAT(Only(calls, "StartAutoSearch").values, ElementsAre(1));
    EXPECT_EQ(Only(calls, "StartManualSearch").texts[0], L"192.0.2.20");
    EXPECT_THAT(Only(calls, "SetEncryption").values, ElementsAre(1));
    EXPECT_THAT(Only(calls, "SetAudioTransfer").values, ElementsAre(1));
    EXPECT_THAT(Only(calls, "SetUseInteractivePen").values, ElementsAre(1));
    EXPECT_THAT(Only(calls, "SetProjectionStatus").values, ElementsAre(1));
    EXPECT_THAT(Only(calls, "SetProjectionBand").values, ElementsAre(8));
    EXPECT_THAT(Only(calls, "GetWLANPowerStatus").values, ElementsAre(2));
    // The exact list also proves the engine saw no extra calls, for example none from constructing
    // the driver.
    EXPECT_THAT(engine().callNames(),
                ElementsAre("Initialize", "StartAutoSearch", "StartManualSearch", "StopSearch", "StartDisconnect",
                            "DisconnectWLAN", "SetEncryption", "SetAudioTransfer", "SetUseInteractivePen",
                            "SetProjectionStatus", "SetProjectionBand", "GetWLANPowerStatus", "Uninitialize"));
}

// Each case resets the fake and scripts -7 for that entry alone. The driver must return -7
// unchanged and send its argument as 1 for true and 0 for false, play or noControl.
TEST_F(EngineDriverTest, ScreenSharingRecordsAndResultsPassUnchanged)
{
    QuorvUtilsDriver driver;
    struct Case {
        std::string entry;
        std::function<int()> call;
        std::vector<int> values;
    };
    const std::vector<Case> cases{
        {"SetScreenSharingOnConnect", [&] { return driver.setScreenSharingOnConnect(true); }, {1}},
        {"SetScreenSharingOnConnect", [&] { return driver.setScreenSharingOnConnect(false); }, {0}},
        {"SetProjectionStatus", [&] { return driver.setProjectionStatus(ProjectionStatus::play); }, {0}},
        {"SetProjectionBand", [&] { return driver.setProjectionBand(BandwidthControl::noControl); }, {0}},
        {"StartAutoSearch", [&] { return driver.startAutoSearch(false); }, {0}},
    };
    for (const auto& testCase : cases) {
        engine().reset();
        engine().setResult(testCase.entry, -7);
        EXPECT_EQ(testCase.call(), -7) << testCase.entry;
        EXPECT_EQ(Only(engine().calls(), testCase.entry).values, testCase.values) << testCase.entry;
    }

    engine().reset();
    // get() hands each native struct over by pointer; the marker fields set below must arrive in
    // the records the fake recorded.
    NativeRecord<_PjInfo> record;
    NativeRecord<_ConnectInfo> request;
    NativeRecord<_ConnectPreSearchInfo> preSearch;
    record.get()->id = 42;
    request.get()->connectMode = 1;
    request.get()->keyword[0] = L'k';
    preSearch.get()->bSavePassPhrase = 1;
    EXPECT_EQ(driver.startConnect(record.get(), request.get()), 0);
    EXPECT_EQ(driver.startConnectPreSearch(record.get(), preSearch.get()), 0);
    const auto calls = engine().calls();
    EXPECT_EQ(Only(calls, "StartConnect").pjInfo->id, 42);
    EXPECT_EQ(Only(calls, "StartConnect").connectInfo->keyword[0], L'k');
    EXPECT_EQ(Only(calls, "StartConnectPreSearch").preSearchInfo->bSavePassPhrase, 1);
}

// With an empty locale, the third Initialize text consists of its terminator unit alone.
TEST_F(EngineDriverTest, EmptyLocaleIsOnlyTheTerminatorAndNullRecordIsNotSent)
{
    QuorvUtilsDriver driver;
    driver.initialize("");
    const auto calls = engine().calls();
    const auto& init = Only(calls, "Initialize");
    EXPECT_EQ(init.textUnits[2], 0u);

    engine().reset();
    // A null record is refused with -1 before any engine call is made.
    EXPECT_EQ(driver.deletePjInfo(nullptr), -1);
    EXPECT_TRUE(engine().calls().empty());
}

// Only the first set of each listener group reaches the engine. A second set throws
// QuorvUtilsListenerError and leaves the first listeners in place.
TEST_F(EngineDriverTest, SecondSetFailsAndKeepsTheFirstListeners)
{
    QuorvUtilsDriver driver;
    std::vector<std::string> received;
    driver.setSearchEventListener([&](int result) { received.push_back("first " + std::to_string(result)); },
                                  [](_PjInfo*) {});
    EXPECT_THROW(driver.setSearchEventListener([&](int) { received.push_back("second"); }, [](_PjInfo*) {}),
                 QuorvUtilsListenerError);
    EXPECT_THAT(engine().callNames(), ElementsAre("SetSearchEventListener"));
    // searchEnd reports whether the engine held a listener to call.
    ASSERT_TRUE(engine().searchEnd(1));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !received.empty(); }));
    // Draining after the first arrival makes sure that no second delivery turns up later.
    DrainEvents();
    EXPECT_THAT(received, ElementsAre("first 1"));

    // The connect group has six callbacks and follows the same rule.
    driver.setConnectEventListener([] {}, [](int, int) {}, [](int) {}, [] {}, [] {}, [] {});
    EXPECT_THROW(driver.setConnectEventListener([] {}, [](int, int) {}, [](int) {}, [] {}, [] {}, [] {}),
                 QuorvUtilsListenerError);
}

// Each clear calls the engine before the driver checks whether anything was set, so the engine
// sees both clears even though both throw.
TEST_F(EngineDriverTest, ClearCallsTheEngineFirstAndFailsWhenNothingWasSet)
{
    QuorvUtilsDriver driver;
    EXPECT_THROW(driver.clearSearchEventListener(), QuorvUtilsListenerError);
    EXPECT_THROW(driver.clearConnectEventListener(), QuorvUtilsListenerError);
    EXPECT_THAT(engine().callNames(), ElementsAre("ClearSearchEventListener", "ClearConnectEventListener"));

    // Cleared listeners may be set again: the engine can be initialised
    // again after a release.
    driver.setSearchEventListener([](int) {}, [](_PjInfo*) {});
    driver.clearSearchEventListener();
    EXPECT_NO_THROW(driver.setSearchEventListener([](int) {}, [](_PjInfo*) {}));
}

// The driver is pointed at a library copy that lacks the StopSearch entry point, and FakeEngineIn
// gives access to that copy's recorder. Construction still succeeds. Only stopSearch throws, and
// the other operations reach the engine.
TEST_F(EngineDriverTest, MissingEntryPointFailsOnlyItsOperation)
{
    QuorvUtilsDriver::SetBundleContentsFolderForTesting(std::string(FAKE_ENGINE_MISSING_CONTENTS));
    auto& other = FakeEngineIn(FAKE_ENGINE_MISSING_CONTENTS);
    other.reset();
    QuorvUtilsDriver driver;
    EXPECT_THROW(driver.stopSearch(), QuorvUtilsEntryPointMissing);
    EXPECT_EQ(driver.startAutoSearch(false), 0);
    EXPECT_EQ(driver.startDisconnect(), 0);
    EXPECT_THAT(other.callNames(), ElementsAre("StartAutoSearch", "StartDisconnect"));
}

// A contents folder without the library makes construction itself throw.
TEST_F(EngineDriverTest, MissingLibraryFailsTheConstructor)
{
    QuorvUtilsDriver::SetBundleContentsFolderForTesting(std::string(FAKE_ENGINE_EMPTY_CONTENTS));
    EXPECT_THROW(QuorvUtilsDriver driver, QuorvUtilsLibraryNotFound);
}

// Scans this process's memory map for any mapping whose line contains the path; this works only
// where /proc/self/maps exists.
bool Loaded(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos)
            return true;
    return false;
}

// The working directory holds a decoy library. Each bundle folder below (empty, ".", a relative
// "Contents" and a folder without the library) must throw instead of resolving against that
// directory.
TEST_F(EngineDriverTest, DecoyInTheWorkingDirectoryIsNeverLoaded)
{
    // The destructor restores the previous working directory, even when an ASSERT ends the test
    // early, so later tests start from the same place.
    struct RestoreWorkingDirectory {
        std::filesystem::path previous = std::filesystem::current_path();
        ~RestoreWorkingDirectory() { std::filesystem::current_path(previous); }
    } restore;
    std::filesystem::current_path(FAKE_ENGINE_DECOY_DIR);
    ASSERT_TRUE(std::filesystem::exists("KDL_ZEVI.framework/KDL_ZEVI"));
    for (const char* contents : {"", ".", "Contents", FAKE_ENGINE_EMPTY_CONTENTS}) {
        QuorvUtilsDriver::SetBundleContentsFolderForTesting(std::string(contents));
        EXPECT_THROW(QuorvUtilsDriver driver, QuorvUtilsLibraryNotFound) << '"' << contents << '"';
    }
    QuorvUtilsDriver::SetBundleContentsFolderForTesting(std::string(FAKE_ENGINE_CONTENTS));
    {
        QuorvUtilsDriver driver;
        EXPECT_EQ(driver.initialize("en"), 0); // the decoy would answer 777
    }
    EXPECT_FALSE(Loaded(std::string(FAKE_ENGINE_DECOY_DIR) + "/KDL_ZEVI.framework"));
}

// Eight engine notifications, one for each listener. Nothing may arrive until the event loop runs,
// and then all eight arrive in the same order.
TEST_F(EngineDriverTest, EveryListenerRunsOnTheUiThreadInCallOrder)
{
    QuorvUtilsDriver driver;
    std::vector<std::string> received;
    bool allOnUiThread = true;
    auto note = [&](std::string what) {
        // This compares the calling thread with the application's thread; one delivery on another
        // thread turns the flag false for good.
        allOnUiThread = allOnUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        received.push_back(std::move(what));
    };
    driver.setSearchEventListener([&](int result) { note("searchEnd " + std::to_string(result)); },
                                  [&](_PjInfo* record) { note("found " + std::to_string(record->id)); });
    driver.setConnectEventListener([&] { note("connected"); },
                                   [&](int reason, int code) { note("failed " + std::to_string(reason) + " " + std::to_string(code)); },
                                   [&](int reason) { note("disconnected " + std::to_string(reason)); },
                                   [&] { note("multiClient"); }, [&] { note("becomeClient"); },
                                   [&] { note("suspend"); });
    engine().reportProjector(MakeRecord(7, L"PJ7"));
    engine().searchEnd(0);
    engine().connected();
    engine().connectFailed(1, -401);
    engine().disconnected(2);
    engine().multiClientConnected();
    engine().becomeClientMode();
    engine().suspendOS();
    EXPECT_TRUE(received.empty()) << "delivered on the engine thread";
    ASSERT_TRUE(ProcessEventsUntil([&] { return received.size() == 8; }));
    EXPECT_THAT(received, ElementsAre("found 7", "searchEnd 0", "connected", "failed 1 -401", "disconnected 2",
                                      "multiClient", "becomeClient", "suspend"));
    EXPECT_TRUE(allOnUiThread);
}

// Both notifications are accepted by the engine and queued. Clearing the listeners before the
// queue runs must drop them.
TEST_F(EngineDriverTest, DeliveryQueuedWhenTheClearReturnsNeverArrives)
{
    QuorvUtilsDriver driver;
    int searchEnds = 0;
    int connects = 0;
    driver.setSearchEventListener([&](int) { ++searchEnds; }, [](_PjInfo*) {});
    driver.setConnectEventListener([&] { ++connects; }, [](int, int) {}, [](int) {}, [] {}, [] {}, [] {});
    ASSERT_TRUE(engine().searchEnd(0));
    ASSERT_TRUE(engine().connected());
    driver.clearSearchEventListener();
    driver.clearConnectEventListener();
    DrainEvents();
    EXPECT_EQ(searchEnds, 0);
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(engine().searchEnd(0)) << "the engine's slot is empty after the clear";
}

// Each delivery copies the record's fields and then deletes the record by id from inside the
// listener.
TEST_F(EngineDriverTest, FoundReportsFromTwoEngineThreadsAreCopiesDeletedById)
{
    QuorvUtilsDriver driver;
    struct Seen {
        int id;
        std::wstring name;
        int deleteResult;
    };
    std::vector<Seen> seen;
    driver.setSearchEventListener([](int) {}, [&](_PjInfo* record) {
        Seen entry{record->id, record->name, 0};
        entry.deleteResult = driver.deletePjInfo(record);
        seen.push_back(entry);
    });

    // The same id twice before the UI runs: the engine overwrites its record
    // in place; each delivery carries the record as it was when reported.
    engine().reportProjector(MakeRecord(1, L"first"));
    engine().reportProjector(MakeRecord(1, L"second"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0].name, L"first");
    EXPECT_EQ(seen[1].name, L"second");
    EXPECT_EQ(seen[0].deleteResult, 0);
    // The existing per-delivery message covers the -1; the count below confirms the engine keeps
    // no record afterwards.
    EXPECT_EQ(seen[1].deleteResult, -1) << "the second delete of one id is a harmless -1";
    EXPECT_EQ(engine().keptRecords(), 0u);

    // Two engine threads reporting at once while the UI thread deletes.
    seen.clear();
    // Each thread reports 200 times with ids cycling through base+0..9, so left ids are 100..109
    // and right ids 200..209. For example, index 13 on the right thread gives 203, which the name
    // check reads as "right" because 203 ≥ 200.
    constexpr int kReports = 200;
    auto reporter = [&](int base) {
        for (int index = 0; index < kReports; ++index)
            engine().reportProjector(MakeRecord(base + index % 10, base == 100 ? L"left" : L"right"));
    };
    // Joined on every path, also when the wait below fails.
    std::jthread left(reporter, 100);
    std::jthread right(reporter, 200);
    // 400 deliveries under ThreadSanitizer on a loaded machine: a wide bound.
    ASSERT_TRUE(ProcessEventsUntil([&] { return seen.size() == 2 * kReports; }, std::chrono::seconds(180)));
    // Joining before the drain means every report has been queued before the last events are
    // processed.
    left.join();
    right.join();
    DrainEvents();
    EXPECT_EQ(seen.size(), size_t(2 * kReports));
    for (const auto& entry : seen)
        EXPECT_EQ(entry.name, entry.id < 200 ? L"left" : L"right");
    EXPECT_EQ(engine().keptRecords(), 0u);
    // The listener is cleared while the driver, which the listener captures, still exists.
    driver.clearSearchEventListener();
}

} // namespace
