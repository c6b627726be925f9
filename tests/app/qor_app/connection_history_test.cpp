// The connection history: the stored file and its rules, the rows of the
// history list with their order and pin counters, and the view model.
#include <QDateTime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "Platform/Paths/Paths.h"
#include "app/qor_app/Model/Gateway/ConnectionHistoryIO.h"
#include "app/qor_app/Model/UseCase/ConnectionHistoryUseCase.h"
#include "app/qor_app/UI/State/ManagedConnectionInfoListState.h"
#include "app/qor_app/UI/ViewModel/ConnectionHistoryListManager.h"
#include "app/qor_app/Utility/AppTime.h"
#include "app/qor_app/Utility/ServiceLocator.h"
#include "support/AppTestEnvironment.h"
#include "support/Fakes.h"

namespace {

using namespace lumora::app;
using lumora::test::AppTestEnvironment;
using lumora::test::LogCapture;
using lumora::test::Wait;

// A file that cannot be opened yields no characters, so a missing file reads as "".
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tests read and write this file directly, outside the use case.
std::string HistoryFile()
{
    return lumora::platform::ApplicationSupportFolder("com.corvane.projector.lumora") + "/connection_history.json";
}

void WriteHistoryFile(const std::string& text)
{
    // The support folder may not exist yet in a fresh environment, and ofstream does not create
    // directories.
    std::filesystem::create_directories(std::filesystem::path(HistoryFile()).parent_path());
    std::ofstream(HistoryFile(), std::ios::binary) << text;
}

// No seconds and no zone, so QDateTime takes local time.
QDateTime Local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

PjInfo Projector(int k)
{
    char text[32];
    PjInfo pj;
    std::snprintf(text, sizeof text, "PJ%02d", k);
    pj.name = text;
    pj.ipAddress = "192.0.2." + std::to_string(k);
    std::snprintf(text, sizeof text, "AP-%02d", k);
    pj.ssid = text;
    std::snprintf(text, sizeof text, "00-00-00-00-00-%02d", k);
    pj.uniqInfo = text;
    return pj;
}

// Fresh process-wide singletons, a settings fake, a fixed clock and a dialog fake.
struct HistoryFixture : ::testing::Test {
    // Declared first, so it is built before the other members and destroyed after them.
    AppTestEnvironment environment;
    // 00:15, which the date format shows as "24:15".
    FixedWallClock clock{Local(2026, 3, 7, 0, 15)};
    std::shared_ptr<lumora::test::FakeSettingViewManager> settings =
        std::make_shared<lumora::test::FakeSettingViewManager>();
    std::shared_ptr<lumora::test::FakeDialogService> dialogs = std::make_shared<lumora::test::FakeDialogService>();
    ProviderContainer container;

    // Shared singletons are reset so no cached history from another test carries over; the
    // destructor repeats this for the next test.
    HistoryFixture()
    {
        ConnectionHistoryUseCase::resetSharedForTesting();
        ConnectionHistoryListManager::resetSharedForTesting();
        InstallWallClockForTesting(&clock);
        ServiceLocator::instance().registerSingleton<DialogService>(dialogs);
        settings->option.isShowHistory = true;
    }
    ~HistoryFixture() override
    {
        ServiceLocator::instance().unregister<DialogService>();
        InstallWallClockForTesting(nullptr);
        ConnectionHistoryUseCase::resetSharedForTesting();
        ConnectionHistoryListManager::resetSharedForTesting();
    }
    std::shared_ptr<ConnectionHistoryListManager> manager()
    {
        return Wait(ConnectionHistoryListManager::create(container, settings));
    }
    // Connects as the connection manager does: the new row, then its state
    // once the connection is over.
    void connect(ConnectionHistoryListManager& m, const PjInfo& pj)
    {
        Wait(m.addItem(pj));
        m.changeStatus(m.currentIndex(), ConnectionListState::disconnected);
    }
    // Returns the row id, not the list position; an absent name fails the test and gives -1.
    int rowIdOf(ConnectionHistoryListManager& m, const std::string& name)
    {
        for (const auto& row : m.managedConnectionInfoList())
            if (row.connectionHistoryInfo.pjName == name)
                return row.index;
        ADD_FAILURE() << "no row " << name;
        return -1;
    }
};

// Month/day with no year, and hour 0 shown as 24.
TEST(ConnectionDate, PatternHasNoYearAndHour24AfterMidnight)
{
    const std::vector<std::pair<QDateTime, std::string>> table{
        {Local(2026, 1, 2, 0, 15), "01/02 24:15"}, {Local(2026, 1, 2, 0, 0), "01/02 24:00"},
        {Local(2026, 12, 31, 23, 59), "12/31 23:59"}, {Local(2026, 7, 9, 1, 5), "07/09 01:05"},
        {Local(2026, 10, 10, 12, 0), "10/10 12:00"}};
    for (const auto& [time, text] : table)
        EXPECT_EQ(FormatConnectionDate(time), text);
}

// Name and address match when the argument was connected manually; otherwise the unique info must
// match. Names compare case-sensitively.
TEST(ConnectionHistoryRules, SameProjectorIsAsymmetric)
{
    ConnectionHistoryInfo stored{0, "PJ", "", "192.0.2.1", "", "U1", "", false, false, -1};
    ConnectionHistoryInfo byIp = stored;
    byIp.uniqInfo = "U2";
    byIp.isConnectedManual = true;
    ConnectionHistoryInfo byCode = byIp;
    byCode.uniqInfo = "U3";
    byCode.isConnectedManual = false;
    EXPECT_TRUE(stored.isSameProjectorAs(byIp));  // the target's manual flag counts
    EXPECT_TRUE(byCode.isSameProjectorAs(byIp));
    EXPECT_FALSE(byIp.isSameProjectorAs(byCode)); // not the entry's own
    EXPECT_FALSE(stored.isSameProjectorAs(byCode));
    ConnectionHistoryInfo otherName = stored;
    otherName.pjName = "pj";
    EXPECT_FALSE(stored.isSameProjectorAs(otherName));
}

// The list is newest first, and only P28 and P29 are pinned. Adding one keeps 30 entries by
// dropping the oldest unpinned one, and indices are renumbered 0 to 29.
TEST(ConnectionHistoryRules, AddDropsAtMostOneUnpinnedEntry)
{
    auto entry = [](const std::string& name, bool pinned, int pinIndex) {
        return ConnectionHistoryInfo{0, name, "", "", "", "U" + name, "", false, pinned, pinIndex};
    };
    std::vector<ConnectionHistoryInfo> list;
    for (int i = 0; i < 30; ++i)
        list.push_back(entry("P" + std::to_string(i), i >= 28, i >= 28 ? i - 28 : -1));
    const auto added = ConnectionHistoryIO::addedList(list, entry("new", false, -1));
    ASSERT_EQ(added.size(), 30u);
    EXPECT_EQ(added[0].pjName, "new");
    EXPECT_EQ(added[27].pjName, "P26"); // P27, the oldest unpinned, went
    EXPECT_EQ(added[28].pjName, "P28"); // pinned entries survive though older
    EXPECT_EQ(added[29].pjName, "P29");
    for (size_t i = 0; i < added.size(); ++i)
        EXPECT_EQ(added[i].index, static_cast<int>(i));
    EXPECT_EQ(list.size(), 30u); // the given list is not changed
    EXPECT_EQ(list[0].pjName, "P0");

    std::vector<ConnectionHistoryInfo> pinned;
    for (int i = 0; i < 30; ++i)
        pinned.push_back(entry("P" + std::to_string(i), true, i));
    // With every entry pinned the list grows to 31.
    EXPECT_EQ(ConnectionHistoryIO::addedList(pinned, entry("new", true, 30)).size(), 31u); // all pinned: none drops
}

// Two adds to the shared use case accumulate in its cache and in what it returns.
TEST(ConnectionHistoryUseCaseCache, AddsAccumulate)
{
    AppTestEnvironment environment;
    ConnectionHistoryUseCase::resetSharedForTesting();
    auto useCase = Wait(ConnectionHistoryUseCase::create());
    Wait(useCase->addConnectionHistoryInfo(ConnectionHistoryInfo{0, "A", "", "", "", "a", "", false, false, -1}));
    auto list = Wait(useCase->addConnectionHistoryInfo(ConnectionHistoryInfo{0, "B", "", "", "", "b", "", false, false, -1}));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(useCase->cache().size(), 2u);
    EXPECT_EQ(Wait(useCase->getConnectionHistory()).size(), 2u);
    ConnectionHistoryUseCase::resetSharedForTesting();
}

// Four pins are allowed; the fifth is refused with one dialog. Thirty-one projectors leave 30
// entries, and the later clock marks the last two connections.
TEST_F(HistoryFixture, ScriptedSequenceWritesTheGoldenFile)
{
    auto m = manager();
    for (int k = 1; k <= 4; ++k)
        connect(*m, Projector(k));
    for (int k = 1; k <= 4; ++k)
        m->pinItem(nullptr, rowIdOf(*m, Projector(k).name), true);
    connect(*m, Projector(5));
    m->pinItem(nullptr, rowIdOf(*m, "PJ05"), true); // a fifth pin is refused
    EXPECT_FALSE(m->isPinned(rowIdOf(*m, "PJ05")));
    for (int k = 6; k <= 31; ++k)
        connect(*m, Projector(k));
    // Unpinning index 1 moves the pins after it down by one, so PJ03 goes from 2 to 1.
    m->pinItem(nullptr, rowIdOf(*m, "PJ02"), false); // pin index 1 of 0-3
    auto row3 = m->managedConnectionInfoList();
    auto found = std::find_if(row3.begin(), row3.end(),
                              [](const auto& row) { return row.connectionHistoryInfo.pjName == "PJ03"; });
    ASSERT_NE(found, row3.end());
    EXPECT_EQ(found->connectionHistoryInfo.pinIndex, 1);
    auto stored = Wait(m->updateNicknameAndGetList(*found, "Hall"));
    EXPECT_EQ(stored.size(), 30u);

    clock.set(Local(2026, 12, 31, 9, 5));
    PjInfo byIp = Projector(10); // same name and address, found by address, other unique information
    byIp.uniqInfo = "AA-AA-AA-AA-AA-10";
    byIp.isFindManualMode = true;
    connect(*m, byIp);
    PjInfo byCode = Projector(20); // same name, found by code, other unique information
    byCode.uniqInfo = "BB-BB-BB-BB-BB-20";
    connect(*m, byCode);

    EXPECT_EQ(ReadAll(HistoryFile()), ReadAll(APP_GOLDEN_DIR "/connection_history.json"));
    EXPECT_EQ(m->length(), 30);
    EXPECT_EQ(dialogs->calls(),
              std::vector<std::string>{"showNotificationDialogOneButton(DialogType.information, You can pin up to 4 "
                                       "projectors. Unpin a projector and try again.)"});

    // A restart loads the same list: the oldest row first gets id 0.
    ConnectionHistoryUseCase::resetSharedForTesting();
    // With both singletons reset and a fresh container, the rows come from the file alone.
    ConnectionHistoryListManager::resetSharedForTesting();
    ProviderContainer fresh;
    auto again = Wait(ConnectionHistoryListManager::create(fresh, settings));
    const auto rows = again->managedConnectionInfoList();
    ASSERT_EQ(rows.size(), 30u);
    // Thirty rows get ids 0 to 29, and the newest has 29.
    EXPECT_EQ(again->currentIndex(), 29);
    // The remaining pins PJ01, PJ03 and PJ04 hold indices 0 to 2.
    EXPECT_EQ(fresh.notifier(connectionHistoryListProvider).currentPinIndex(), 2);
    EXPECT_EQ(fresh.notifier(connectionHistoryListProvider).nextPinIndex(), 3);
    std::vector<std::string> top;
    for (size_t i = 0; i < 5; ++i)
        top.push_back(rows[i].connectionHistoryInfo.pjName);
    // Pins come first in pin order, then the newest unpinned: PJ20, connected last, then PJ10.
    EXPECT_EQ(top, (std::vector<std::string>{"PJ01", "PJ03", "PJ04", "PJ20", "PJ10"}));
}

// Without changeStatus, the reconnected row stays connected and therefore live on top. Its stored
// entry keeps its nickname and pin index 0 but gets the new date.
TEST_F(HistoryFixture, ReconnectKeepsNicknameAndPinAndMovesToTheFront)
{
    auto m = manager();
    connect(*m, Projector(1));
    connect(*m, Projector(2));
    m->pinItem(nullptr, rowIdOf(*m, "PJ01"), true);
    auto rows = m->managedConnectionInfoList();
    Wait(m->updateNickname(rows[0], "Lab"));
    clock.set(Local(2026, 3, 8, 13, 45));
    Wait(m->addItem(Projector(1)));
    rows = m->managedConnectionInfoList();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].connectionHistoryInfo.pjName, "PJ01");
    EXPECT_EQ(rows[0].connectionState, ConnectionListState::connected);
    EXPECT_EQ(rows[0].connectionHistoryInfo.nickname, "Lab");
    EXPECT_TRUE(rows[0].connectionHistoryInfo.isPinned);
    EXPECT_EQ(rows[0].connectionHistoryInfo.lastConnectionDate, "03/08 13:45");
    // create() here yields the use case whose cache the manager wrote.
    const auto& cache = Wait(ConnectionHistoryUseCase::create())->cache();
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache[0].pjName, "PJ01");
    EXPECT_EQ(cache[0].nickname, "Lab");
    EXPECT_EQ(cache[0].pinIndex, 0);
}

// The empty file stays empty with history off, yet the row is still listed.
TEST_F(HistoryFixture, HistoryOffStoresNothingButShowsTheRow)
{
    settings->option.isShowHistory = false;
    WriteHistoryFile("");
    auto m = manager();
    Wait(m->addItem(Projector(1)));
    EXPECT_EQ(ReadAll(HistoryFile()), "");
    EXPECT_EQ(m->managedConnectionInfoList().size(), 1u);
}

// Each new row is inserted at 0 over 700 ms; reconnecting PJ01 removes its old row at position 1
// first.
TEST_F(HistoryFixture, InsertionIsAnimatedFor700Milliseconds)
{
    auto m = manager();
    auto& state = container.notifier(connectionHistoryListProvider);
    std::vector<std::string> events;
    state.listKey().insertItem = [&](int position, std::chrono::milliseconds duration) {
        events.push_back("insert " + std::to_string(position) + " " + std::to_string(duration.count()));
    };
    state.listKey().removeItem = [&](int position, const ManagedConnectionInfo& row, std::chrono::milliseconds) {
        events.push_back("remove " + std::to_string(position) + " " + row.connectionHistoryInfo.pjName);
    };
    connect(*m, Projector(1));
    connect(*m, Projector(2));
    Wait(m->addItem(Projector(1)));
    EXPECT_EQ(events, (std::vector<std::string>{"insert 0 700", "insert 0 700", "remove 1 PJ01", "insert 0 700"}));
    // Id 999 matches no row, so it is not pinned and changeStatus leaves every row as it was.
    EXPECT_FALSE(m->isPinned(999));
    m->changeStatus(999, ConnectionListState::connectionFailed, "x"); // no such row: nothing changes
    EXPECT_EQ(m->managedConnectionInfoList()[0].connectionState, ConnectionListState::connected);
}

// Missing, empty or non-array content gives an empty cache with no parse log. Truncated text is
// logged, and an entry with a missing key or a wrong type is logged and skipped while valid
// entries load.
TEST_F(HistoryFixture, CorruptFilesGiveTheValidEntriesAndNeverThrow)
{
    const std::string valid =
        R"({"index":0,"pjName":"A","lastConnectionDate":"01/01 24:00","ipAddress":"192.0.2.1","ssid":"s",)"
        R"("uniqInfo":"u","nickname":"","isConnectedManual":false,"isPinned":false,"pinIndex":-1})";
    const std::string missingKey =
        R"({"index":1,"pjName":"B","lastConnectionDate":"x","ipAddress":"","ssid":"","uniqInfo":"",)"
        R"("nickname":"","isConnectedManual":false,"isPinned":false})";
    const std::string numberName =
        R"({"index":2,"pjName":7,"lastConnectionDate":"x","ipAddress":"","ssid":"","uniqInfo":"",)"
        R"("nickname":"","isConnectedManual":false,"isPinned":false,"pinIndex":-1})";
    struct Case {
        std::optional<std::string> file; // none: missing
        std::vector<std::string> names;
        std::string log;
    };
    const std::vector<Case> table{
        {std::nullopt, {}, ""},
        {"", {}, ""},
        {"{\"a\":1}", {}, ""},
        {"42", {}, ""},
        {"[" + valid.substr(0, 40), {}, "Failed to parse Json: "},
        {"[" + valid + "," + missingKey + "]", {"A"}, "Failed to parse Json: missing key \"pinIndex\""},
        {"[" + numberName + "," + valid + "]", {"A"}, "Failed to parse Json: \"pjName\" is not a string"},
    };
    for (const auto& c : table) {
        ConnectionHistoryUseCase::resetSharedForTesting();
        std::filesystem::remove(HistoryFile());
        if (c.file)
            WriteHistoryFile(*c.file);
        LogCapture logs;
        std::shared_ptr<ConnectionHistoryUseCase> useCase;
        ASSERT_NO_THROW(useCase = Wait(ConnectionHistoryUseCase::create())) << c.file.value_or("<missing>");
        std::vector<std::string> names;
        for (const auto& entry : useCase->cache())
            names.push_back(entry.pjName);
        EXPECT_EQ(names, c.names) << c.file.value_or("<missing>");
        if (!c.log.empty())
            EXPECT_TRUE(logs.contains(c.log)) << c.file.value_or("<missing>");
        else
            EXPECT_FALSE(logs.contains("Failed to parse Json")) << c.file.value_or("<missing>");
        // Loading leaves a file even when none existed, and it is empty in that case.
        EXPECT_TRUE(std::filesystem::exists(HistoryFile()));
        EXPECT_EQ(ReadAll(HistoryFile()), c.file.value_or("")); // rewritten only at the next change
    }
}

TEST(ConnectionHistoryRows, OrderTable)
{
    // Builds a row with its id, history index, state and pin index; a pin index of 0 or more marks
    // it pinned.
    auto row = [](int id, int index, ConnectionListState state, int pinIndex) {
        ConnectionHistoryInfo entry;
        entry.pjName = "r" + std::to_string(id);
        entry.index = index;
        entry.isPinned = pinIndex >= 0;
        entry.pinIndex = pinIndex;
        return ManagedConnectionInfo{id, entry, state, ""};
    };
    using S = ConnectionListState;
    struct Case {
        std::vector<ManagedConnectionInfo> rows;
        std::vector<int> expectedIds;
    };
    const std::vector<Case> table{
        // newest first among the unpinned
        {{row(0, 2, S::disconnected, -1), row(1, 0, S::disconnected, -1), row(2, 1, S::disconnected, -1)}, {1, 2, 0}},
        // pins by pin index above the rest
        {{row(0, 0, S::disconnected, -1), row(1, 3, S::disconnected, 1), row(2, 4, S::disconnected, 0)}, {2, 1, 0}},
        // the live row (connected or disconnecting) on top, even above pins
        {{row(0, 0, S::disconnected, 0), row(1, 5, S::connected, -1), row(2, 1, S::disconnected, -1)}, {1, 0, 2}},
        {{row(0, 0, S::connectionFailed, -1), row(1, 5, S::disconnecting, -1), row(2, 1, S::disconnected, 0)},
         {1, 2, 0}},
        // other states count as not live
        {{row(0, 1, S::connecting, -1), row(1, 0, S::canceled, -1), row(2, 2, S::pjNotFound, 0)}, {2, 1, 0}},
    };
    for (const auto& c : table) {
        auto rows = c.rows;
        ManagedConnectionInfoListState::sortRows(rows);
        std::vector<int> ids;
        for (const auto& r : rows)
            ids.push_back(r.index);
        EXPECT_EQ(ids, c.expectedIds);
    }
}

// P0 is the newest entry, and P0 and P1 are pinned at 0 and 1. Ids run oldest first, so the
// counters start at current 4 / next 5 and pin 1 / next 2.
TEST(ConnectionHistoryRows, PinCountersFollowInitPinAndUnpin)
{
    ManagedConnectionInfoListState state;
    std::vector<ConnectionHistoryInfo> stored;
    for (int i = 0; i < 5; ++i)
        stored.push_back({i, "P" + std::to_string(i), "", "", "", "", "", false, i < 2, i < 2 ? i : -1});
    state.init(stored);
    EXPECT_EQ(state.currentIndex(), 4);
    EXPECT_EQ(state.nextIndex(), 5);
    EXPECT_EQ(state.currentPinIndex(), 1);
    EXPECT_EQ(state.nextPinIndex(), 2);
    // Row ids: the oldest entry (P4) has id 0.
    const auto find = [&](const std::string& name) {
        for (const auto& r : state.state())
            if (r.connectionHistoryInfo.pjName == name)
                return r;
        throw std::runtime_error(name);
    };
    EXPECT_EQ(find("P4").index, 0);
    EXPECT_EQ(find("P0").index, 4);
    // A new pin takes the next pin index, 2.
    state.pinItem(find("P3"));
    EXPECT_EQ(find("P3").connectionHistoryInfo.pinIndex, 2);
    EXPECT_EQ(state.currentPinIndex(), 2);
    // Removing pin 0 shifts P1 to 0 and P3 to 1, and the pin counters fall back to 1 and 2.
    state.unpinItem(find("P0"));
    EXPECT_EQ(find("P0").connectionHistoryInfo.pinIndex, -1);
    EXPECT_EQ(find("P1").connectionHistoryInfo.pinIndex, 0);
    EXPECT_EQ(find("P3").connectionHistoryInfo.pinIndex, 1);
    EXPECT_EQ(state.currentPinIndex(), 1);
    EXPECT_EQ(state.nextPinIndex(), 2);
    std::vector<std::string> order;
    for (const auto& r : state.state())
        order.push_back(r.connectionHistoryInfo.pjName);
    // Pins first by pin index, then the unpinned newest first.
    EXPECT_EQ(order, (std::vector<std::string>{"P1", "P3", "P0", "P2", "P4"}));
    state.clear();
    EXPECT_TRUE(state.state().empty());
    EXPECT_EQ(state.currentPinIndex(), 1); // clear keeps the counters
}

} // namespace
