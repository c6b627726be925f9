// The facade where engine threads and the caller meet: kept records read by
// a listener while the caller deletes them, status events racing the
// caller's connect and disconnect, and Clear racing listener calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Engine/QuorvUtils/QuorvUtils.h"
#include "Engine/QuorvUtils/QuorvUtilsTestHooks.h"
#include "EventRecords.h"
#include "RecordingEngine.h"
#include "support/WaitUntil.h"

using namespace quorv_test;

namespace {

// The id on every found record the engine reports and on the copy the caller deletes, so both
// threads name the same kept record.
constexpr int kProjectorId = 7;

// Each test starts from reset status with one network interface, an initialized facade and a
// started search; TearDown clears both listeners before Uninitialize.
class FacadeThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetQuorvUtilsStatusForTesting();
        engine.nics = {{2, true}};
        ASSERT_EQ(QuorvUtils_Initialize(L"/s", nullptr, L"en"), 0);
        ASSERT_EQ(QuorvUtils_StartAutoSearch(false), 0);
    }
    void TearDown() override
    {
        QuorvUtils_ClearSearchEventListener();
        QuorvUtils_ClearConnectEventListener();
        QuorvUtils_Uninitialize();
        ResetQuorvUtilsStatusForTesting();
    }
    RecordingEngine engine;
};

// ------------------------------------------------------------ kept records

std::atomic<int> g_foundCalls{0};
// Counts listener copies whose id or name differ from the record FoundRecord built, which is what
// a freed or half-rewritten record would show.
std::atomic<int> g_wrongRecords{0};

// Copying every byte of the record touches all of it, so a delete that frees or rewrites it
// mid-call shows up under the race detector or as a wrong field.
void CopyingListener(_PjInfo* info)
{
    // As the application's binding does on the engine thread.
    _PjInfo copy;
    std::memcpy(&copy, info, sizeof copy);
    if (copy.id != kProjectorId || std::wcscmp(copy.name, L"Room 4") != 0)
        g_wrongRecords.fetch_add(1);
    g_foundCalls.fetch_add(1);
}

// The end-of-search notice plays no part here.
void IgnoreEnd(int) {}

TEST_F(FacadeThreads, DeletingWhileTheFoundListenerCopiesTheRecord)
{
    g_foundCalls = 0;
    g_wrongRecords = 0;
    QuorvUtils_SetSearchEventListener(&IgnoreEnd, &CopyingListener);
    std::atomic<bool> done{false};
    std::atomic<int> deleted{0};
    // Only searchThread writes fired, and the main thread reads it after join, so it needs no
    // atomic.
    int fired = 0;
    std::thread searchThread([&] {
        auto record = FoundRecord(kProjectorId);
        // 3000 reports at least, and on until a delete has met a kept
        // record, however the two threads are scheduled.
        for (; fired < 1000000 && (fired < 3000 || deleted.load() == 0); ++fired)
            engine.FireSearch(1, &record);
        done = true;
    });
    _PjInfo copy{};
    // Only the id is set; every other field of the caller's copy stays zero.
    copy.id = kProjectorId;
    while (!done)
        deleted += QuorvUtils_DeletePjInfo(&copy) == 0;
    searchThread.join();
    // Every report reached the listener exactly once, however the deletes interleaved.
    EXPECT_EQ(g_foundCalls.load(), fired);
    EXPECT_EQ(g_wrongRecords.load(), 0);
    // At least one delete succeeded while reports ran, so the race was really exercised.
    EXPECT_GT(deleted.load(), 0);
}

std::atomic<int> g_deletedByListener{0};

void DeletingListener(_PjInfo* info)
{
    CopyingListener(info);
    // A listener may call back into the facade: the record it was given
    // stays whole until it returns.
    g_deletedByListener += QuorvUtils_DeletePjInfo(info) == 0;
    // Reads the record again after deleting it from inside the call; it must still hold the
    // reported id.
    if (info->id != kProjectorId)
        g_wrongRecords.fetch_add(1);
}

TEST_F(FacadeThreads, FoundListenerDeletesTheRecordItWasGiven)
{
    g_foundCalls = 0;
    g_wrongRecords = 0;
    g_deletedByListener = 0;
    QuorvUtils_SetSearchEventListener(&IgnoreEnd, &DeletingListener);
    // Per thread, so the listener should run 2 * 2000 = 4000 times.
    constexpr int kReports = 2000;
    auto report = [this] {
        auto record = FoundRecord(kProjectorId);
        for (int i = 0; i < kReports; ++i)
            engine.FireSearch(1, &record);
    };
    // Two reporting threads: a record one listener still reads is never
    // rewritten for the other.
    std::thread first(report), second(report);
    first.join();
    second.join();
    EXPECT_EQ(g_foundCalls.load(), 2 * kReports);
    EXPECT_EQ(g_wrongRecords.load(), 0);
    EXPECT_GT(g_deletedByListener.load(), 0);
}

// ------------------------------------------------------------ status events

std::atomic<int> g_connectEvents{0};
// All six connect slots feed one counter; the test only needs events to get through while the
// caller works.
void CountConnected() { g_connectEvents.fetch_add(1); }
void CountFailed(int, int) { g_connectEvents.fetch_add(1); }
void CountDisconnected(int) { g_connectEvents.fetch_add(1); }
void CountOther() { g_connectEvents.fetch_add(1); }

TEST_F(FacadeThreads, StatusEventsWhileTheCallerConnectsAndDisconnects)
{
    QuorvUtils_SetConnectEventListener(&CountConnected, &CountFailed, &CountDisconnected, &CountOther, &CountOther,
                                       &CountOther);
    std::atomic<bool> done{false};
    std::thread engineThread([&] {
        auto success = ConnectRecord(0, true, 3);
        auto failed = ConnectRecord(-406);
        auto closed = ConnectRecord(-403);
        auto users = UserListRecord({{1, false}, {2, false}});
        for (int i = 0; i < 2000; ++i) {
            engine.FireStatus(e_ConnectSuccess, success.data(), static_cast<int>(success.size()));
            engine.FireStatus(e_UserListUpdate, users.data(), static_cast<int>(users.size()));
            engine.FireStatus(e_NotifySuspendOS, nullptr, 0);
            // The failed notice is sent when i % 3 is 0, so i = 0 sends failed and i = 1 and 2
            // send close.
            engine.FireStatus(i % 3 ? e_ConnectClose : e_ConnectFailed, (i % 3 ? closed : failed).data(),
                              static_cast<int>(closed.size()));
            engine.FireStatus(e_AllThreadsEnded, closed.data(), static_cast<int>(closed.size()));
        }
        done = true;
    });
    _PjInfo pj{};
    pj.id = 3;
    _ConnectInfo info{};
    std::wcscpy(info.userName, L"carol");
    // Stops at 100000 rounds or as soon as the engine thread has fired everything.
    for (int i = 0; i < 100000 && !done; ++i) {
        QuorvUtils_StartConnect(&pj, &info);
        QuorvUtils_StartDisconnect();
        QuorvUtils_TakeProjectAuthority();
    }
    engineThread.join();
    // Only proves events were delivered; the races themselves are judged by the thread sanitizer.
    EXPECT_GT(g_connectEvents.load(), 0);
}

// ------------------------------------------------------------ Clear

std::atomic<bool> g_cleared{false};
// Counts listener entries or exits seen after Clear had returned.
std::atomic<int> g_callsAfterClear{0};
std::atomic<int> g_calls{0};

// The 200 microsecond sleep keeps a call in flight long enough for Clear to land inside it; if
// Clear did not wait, the second check would see g_cleared set.
void SlowConnected()
{
    if (g_cleared)
        g_callsAfterClear.fetch_add(1);
    g_calls.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (g_cleared)
        g_callsAfterClear.fetch_add(1);
}

TEST_F(FacadeThreads, NoListenerRunsAfterClearReturned)
{
    for (int round = 0; round < 20; ++round) {
        g_cleared = false;
        g_calls = 0;
        // Only the connected slot is set; the others are null.
        QuorvUtils_SetConnectEventListener(&SlowConnected, nullptr, nullptr, nullptr, nullptr, nullptr);
        std::atomic<bool> stop{false};
        std::atomic<int> fired{0};
        std::thread engineThreads[2];
        constexpr int kFiresPerThread = 20000;
        for (auto& thread : engineThreads) {
            thread = std::thread([&] {
                auto success = ConnectRecord(0);
                for (int i = 0; i < kFiresPerThread && !stop; ++i) {
                    engine.FireStatus(e_ConnectSuccess, success.data(), static_cast<int>(success.size()));
                    fired.fetch_add(1);
                }
            });
        }
        const auto shortPause = [] { std::this_thread::sleep_for(std::chrono::microseconds(50)); };
        // Clear once both threads are delivering.
        EXPECT_TRUE(lumora::test::WaitUntil([&] { return g_calls.load() >= 4; }, std::chrono::seconds(30), shortPause))
            << "round " << round;
        QuorvUtils_ClearConnectEventListener();
        // Set only after Clear returns, so any listener that sees it ran at least partly after
        // Clear returned.
        g_cleared = true;
        // Then let the threads fire on past the clear (unless they are through).
        const int firedAtClear = fired.load();
        // With firedAtClear at 120, this waits until 170 fires, or until both threads have fired
        // all 40000.
        lumora::test::WaitUntil(
            [&] { return fired.load() >= firedAtClear + 50 || fired.load() == 2 * kFiresPerThread; },
            std::chrono::seconds(30), shortPause);
        // Ends the firing loops early so the threads can be joined.
        stop = true;
        for (auto& thread : engineThreads)
            thread.join();
        EXPECT_EQ(g_callsAfterClear.load(), 0) << "round " << round;
    }
}

std::atomic<int> g_selfClearCalls{0};
void ClearingItself()
{
    g_selfClearCalls.fetch_add(1);
    // If Clear waited for every running listener, it would wait forever on this call.
    QuorvUtils_ClearConnectEventListener(); // must not wait for this very call
}

TEST_F(FacadeThreads, ClearFromInsideAListenerDoesNotWaitForItself)
{
    g_selfClearCalls = 0;
    QuorvUtils_SetConnectEventListener(&ClearingItself, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::thread engineThread([&] {
        auto success = ConnectRecord(0);
        engine.FireStatus(e_ConnectSuccess, success.data(), static_cast<int>(success.size()));
        // The second event comes after the listener cleared itself, so it must not run it again.
        engine.FireStatus(e_ConnectSuccess, success.data(), static_cast<int>(success.size()));
    });
    engineThread.join();
    // One call only: the first event ran the listener, and the clear it made kept the second away.
    EXPECT_EQ(g_selfClearCalls.load(), 1);
}

} // namespace
