// The share-information thread, and the delivery paths where threads meet:
// blocks of one transfer on the session thread (TCP) and the datagram
// thread (UDP) while the session thread runs the time-out check and
// announcements and the share-information thread takes the data, with an
// engine callback that calls back into the manager.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/common/CShareInfomationMgr.h"
#include "TRV10ShareTestSupport.h"
#include "support/WaitUntil.h"

using lumora::test::WaitUntil;

namespace {

using namespace std::chrono_literals;
using namespace trv10_share_test;

// Reads the installed clock in microseconds and truncates to whole milliseconds. In the
// ShareThread fixture that clock is the ManualClock installed in SetUp, which is why the tests can
// compare exact differences such as 100 ms.
uint64_t EngineMs() { return lumora::platform::CurrentClock().NowMicroseconds() / 1000; }

// Hands on the scripted number of items, then nothing; records when and
// from which thread it was asked.
class ScriptedSource : public IShareInformationSource {
public:
    struct Call {
        int phase;
        int index;
        uint64_t ms;
        int result;
        std::thread::id thread;
    };
    // Hands out one item per call while pending is above zero: after Pending(2) the calls return
    // 0, 0, -1, -1 and so on. The record is written under the mutex because the share-information
    // thread calls in while the test thread reads Calls().
    int ShareInformationNotify(_e_ShareInformationNotifyPhase* phase, int* index,
                               _SHARE_INFORMATION_MGR_DATA*) override
    {
        std::lock_guard lock(mutex);
        const int result = pending > 0 ? 0 : -1;
        if (pending > 0)
            --pending;
        // Copies the phase and index out of the caller's pointers, together with the engine time
        // and the calling thread, so tests can check timing and that one thread did all the
        // asking.
        calls.push_back({*phase, *index, EngineMs(), result, std::this_thread::get_id()});
        return result;
    }
    // Keeps every notice code in arrival order; the tests count e_AllThreadsEnded entries to tell
    // how many times a thread ended.
    int CallbackMessage(int code, void*, int) override
    {
        std::lock_guard lock(mutex);
        codes.push_back(code);
        return 0;
    }
    // Returns a copy taken under the lock, so the caller can iterate over it while the
    // share-information thread keeps appending.
    std::vector<Call> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::vector<int> Codes()
    {
        std::lock_guard lock(mutex);
        return codes;
    }
    void Pending(int count)
    {
        std::lock_guard lock(mutex);
        pending = count;
    }

private:
    // Guards pending, calls and codes, which the share-information thread and the test thread both
    // touch.
    std::mutex mutex;
    int pending = 0;
    std::vector<Call> calls;
    std::vector<int> codes;
};

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{10};

class ShareThread : public ::testing::Test {
protected:
    void SetUp() override { hook.emplace(lumora::platform::InstallClockForTesting, &clock); }
    // Destroys the manager before removing the clock hook, so the manual clock is still installed
    // while the manager goes away.
    void TearDown() override
    {
        thread.reset();
        hook.reset();
    }
    lumora::platform::ManualClock clock{true};
    std::optional<lumora::test::ScopedTestHook<lumora::platform::Clock*>> hook;
    // The manager under test, one per test; despite the member's name it is a CShareInfomationMgr,
    // not a std::thread.
    std::unique_ptr<CShareInfomationMgr> thread = std::make_unique<CShareInfomationMgr>();
    ScriptedSource source;
};

TEST_F(ShareThread, IdleRoundsEveryHundredMillisecondsAndItemsWithoutPause)
{
    // Two items and then nothing, so six calls mean the two items plus four idle rounds.
    source.Pending(2);
    ASSERT_EQ(thread->StartThread(&source), 0);
    ASSERT_TRUE(WaitUntil([&] { return source.Calls().size() >= 6; }, kWaitLimit));
    // The thread-id check below shows that this second start did not start another thread.
    EXPECT_EQ(thread->StartThread(&source), 0) << "already running";
    ASSERT_EQ(thread->EndThread(), 0);
    EXPECT_FALSE(thread->IsRunThread());
    const auto calls = source.Calls();
    ASSERT_GE(calls.size(), 6u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.phase, e_ShareInformationNotifyPhaseDelivery);
        EXPECT_EQ(call.index, -1);
        EXPECT_EQ(call.thread, calls[0].thread) << "one thread only";
    }
    // Two items: asked again at once; then idle rounds 100 ms apart.
    EXPECT_EQ(calls[0].result, 0);
    EXPECT_EQ(calls[1].result, 0);
    // Calls 0 and 1 both got an item, so the next question followed at once: calls 0, 1 and 2
    // share one engine time.
    EXPECT_EQ(calls[1].ms, calls[0].ms);
    EXPECT_EQ(calls[2].ms, calls[1].ms);
    // From call 3 on, each call follows an empty answer, and the thread sleeps 100 ms of engine
    // time first: call 2 at t gives call 3 at t + 100 and call 4 at t + 200.
    for (size_t i = 3; i < 6; ++i)
        EXPECT_EQ(calls[i].ms - calls[i - 1].ms, 100u) << i;
    // EndThread posts one e_AllThreadsEnded through the source's CallbackMessage, and StillRunning
    // is false once EndThread has returned.
    EXPECT_EQ(source.Codes(), (std::vector<int>{e_AllThreadsEnded})) << "notice 14 once";
    EXPECT_FALSE(thread->StillRunning());
}

// With no thread running, EndThread still returns 0 but only sleeps: the engine clock moves by
// exactly 100 ms and no end notice is posted.
TEST_F(ShareThread, EndWithoutRunningThreadOnlySleeps)
{
    const uint64_t before = EngineMs();
    EXPECT_EQ(thread->EndThread(), 0);
    EXPECT_EQ(EngineMs() - before, 100u);
    EXPECT_TRUE(source.Codes().empty());
}

// Each EndThread may stop a thread that has not yet asked the source anything; twenty notices for
// twenty rounds show that no end went unreported.
TEST_F(ShareThread, EndRightAfterStartStopsTheThread)
{
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(thread->StartThread(&source), 0);
        ASSERT_EQ(thread->EndThread(), 0);
    }
    EXPECT_EQ(source.Codes().size(), 20u);
    EXPECT_FALSE(thread->IsRunThread());
}

// The same manager starts a second thread after the first one ended. Calls() accumulates over both
// runs, so the second wait counts calls from the first run too, and two end notices show that both
// runs ended.
TEST_F(ShareThread, RestartsForTheNextConnection)
{
    ASSERT_EQ(thread->StartThread(&source), 0);
    ASSERT_TRUE(WaitUntil([&] { return !source.Calls().empty(); }, kWaitLimit));
    EXPECT_TRUE(thread->StillRunning());
    thread->EndThread();
    ASSERT_EQ(thread->StartThread(&source), 0);
    ASSERT_TRUE(WaitUntil([&] { return source.Calls().size() >= 3; }, kWaitLimit));
    thread->EndThread();
    EXPECT_EQ(source.Codes().size(), 2u);
}

// ------------------------------------------------------------ through the real manager

class ShareManagerThread : public ShareBench {
protected:
    // The engine callback, with this fixture as context, reacts to three kinds of notice, ignores
    // the rest and returns 0 in every case.
    static int32_t Callback(void* context, int code, void* data, int size)
    {
        auto* self = static_cast<ShareManagerThread*>(context);
        // A 27-byte delivery notice whose Word at 4 is 1 is answered from inside the callback with
        // SetSendRequestDeliveryInformation, so the manager is entered again while it is posting.
        if (code == e_NotifyDeliveryInformation && size == 27 && Word(Bytes(data, size), 4) == 1) {
            // The engine answers a start notice with a control request.
            _TRVENGINE_CONTROL_DELIVERY request{};
            request.nControlKind = 3;
            self->manager->SetSendRequestDeliveryInformation(&request);
            // Counted so the stress test can check that at least one such round trip finished.
            self->starts.fetch_add(1);
        }
        // A 59-byte record carries a data pointer at byte 32 and a length as Word at 24. The bytes
        // are copied inside the callback, so nothing depends on the pointed-to memory after the
        // callback returns.
        if (code == e_NotifyDeliveryInformation && size == 59) {
            std::lock_guard lock(self->mutex);
            const std::vector<unsigned char> record = Bytes(data, size);
            const unsigned char* pointer = nullptr;
            // Uses memcpy rather than a cast because the pointer's bytes inside the vector need
            // not be aligned for a pointer read.
            std::memcpy(&pointer, record.data() + 32, sizeof pointer);
            self->delivered.emplace_back(pointer, pointer + Word(record, 24));
            // 12 and 11 are this fixture's markers for a delivered transfer and a thumbnail; the
            // ordering test expects 12 before 11.
            self->order.push_back(12);
        }
        if (code == e_NotifyThumbnail) {
            std::lock_guard lock(self->mutex);
            self->order.push_back(11);
        }
        return 0;
    }
    static std::vector<unsigned char> Bytes(void* data, int size)
    {
        auto* bytes = static_cast<unsigned char*>(data);
        return std::vector<unsigned char>(bytes, bytes + size);
    }
    void SetUp() override
    {
        ShareBench::SetUp();
        // Installed after the bench's SetUp, which provides controller.
        controller.SetEngineCallback(&Callback, this);
    }
    void TearDown() override
    {
        // Stops the share-information thread while the manager still exists, before the bench
        // tears the manager down.
        manager->GetShareInfomationMgr().EndThread();
        ShareBench::TearDown();
    }
    // Feeds block `number` (1-based) of a transfer to the manager as if it came from the master
    // projector, on the UDP path when udp is set. Block n starts at (n - 1) * length and the last
    // block carries the remainder: 250 bytes in 3 blocks of 100 gives block 3 at offset 200 with
    // 50 bytes. octets points into data without copying it.
    void Block(uint32_t sequence, const std::vector<uint8_t>& data, uint32_t blocks, uint32_t length,
               uint32_t number, bool udp)
    {
        vask_records::e_command_delivery_data record;
        record.word[0] = sequence;
        record.word[1] = static_cast<uint32_t>(data.size());
        record.word[2] = blocks;
        record.word[3] = number;
        VASK_OCTET_STRING octets;
        octets.data = data.data() + static_cast<size_t>(number - 1) * length;
        octets.length = number == blocks ? static_cast<uint32_t>(data.size() - (blocks - 1) * length) : length;
        manager->AnalysisDeliveryData(Projector(kMasterId), &record, &octets, udp);
    }
    std::vector<int> Order()
    {
        std::lock_guard lock(mutex);
        return order;
    }
    std::vector<std::vector<uint8_t>> Delivered()
    {
        std::lock_guard lock(mutex);
        return delivered;
    }

    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::vector<uint8_t>> delivered;
    std::atomic<int> starts{0};
};

// Three TCP blocks complete transfer 1, and a thumbnail is received before the thread starts, so
// both are waiting when it begins. The thread must deliver the transfer before the thumbnail, with
// the 250 bytes unchanged.
TEST_F(ShareManagerThread, DeliveryNoticeFirstThenTheThumbnail)
{
    Session({0x200}, 4);
    const std::vector<uint8_t> data(250, 0x42);
    for (uint32_t number = 1; number <= 3; ++number)
        Block(1, data, 3, 100, number, false);
    {
        // RecvThumbnailData is called with the user-list lock held by this thread.
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        e_u2u_command_free_data_param_thumbnail_data header{};
        header.nWidth = 16;
        header.nHeight = 10;
        header.info = {1, 4, 1, 0};
        VASK_USER_ID sender = UserId(0x200);
        const uint8_t jpeg[4] = {0xFF, 0xD8, 0xFF, 0xD9};
        ASSERT_EQ(Users()->RecvThumbnailData(&header, &sender, jpeg, 4), 1);
    }
    ASSERT_EQ(manager->GetShareInfomationMgr().StartThread(manager.get()), 0);
    ASSERT_TRUE(WaitUntil([&] { return Order().size() >= 2; }, kWaitLimit));
    EXPECT_EQ(Order(), (std::vector<int>{12, 11}));
    ASSERT_EQ(Delivered().size(), 1u);
    EXPECT_EQ(Delivered()[0], data);
    EXPECT_TRUE(manager->StillRunning());
    manager->EndShareInformationThread();
    EXPECT_FALSE(manager->GetShareInfomationMgr().IsRunThread());
}

TEST_F(ShareManagerThread, BlocksOnTwoThreadsWhileTheSessionThreadChecksAndTheThreadTakesTheData)
{
    // Real time: on the manual clock the thread's idle sleeps would move
    // the time past every transfer's time-out.
    engineClock.Install<lumora::platform::MonotonicClock>();
    Session({0x200}, 4);
    ASSERT_EQ(manager->GetShareInfomationMgr().StartThread(manager.get()), 0);
    // Sets up 30 transfers of 16 blocks of 64 bytes. Each transfer is 16 * 64 - 5 = 1019 bytes, so
    // its 16th block carries 59 bytes. Transfer t is filled with byte t + 1 (1 to 30), so a buffer
    // that mixed two transfers would show two different bytes.
    constexpr uint32_t kTransfers = 30;
    constexpr uint32_t kBlocks = 16;
    constexpr uint32_t kLength = 64;
    std::vector<std::vector<uint8_t>> transfers;
    for (uint32_t t = 0; t < kTransfers; ++t)
        transfers.emplace_back(kBlocks * kLength - 5, static_cast<uint8_t>(t + 1));
    std::atomic<uint32_t> current{0};
    std::atomic<bool> done{false};
    std::atomic<int> arrived{0};
    // TCP sends the odd blocks 1, 3, ..., 15 and UDP the even blocks 2, ..., 16. After its eight
    // blocks, a sender waits until arrived reaches 2 * (t + 1), which is 2 for t = 0, so both
    // halves are in before either sender moves on.
    auto sender = [&](bool udp) {
        for (uint32_t t = 0; t < kTransfers; ++t) {
            for (uint32_t number = udp ? 2 : 1; number <= kBlocks; number += 2)
                Block(100 + t, transfers[t], kBlocks, kLength, number, udp);
            // Both halves of a transfer are in before the next one starts.
            arrived.fetch_add(1);
            while (arrived.load() < static_cast<int>(2 * (t + 1)))
                std::this_thread::yield();
            // Both senders store the same value, and the session thread then announces sequence
            // number 100 + t + 1.
            current = t + 1;
        }
    };
    std::thread tcp(sender, false);
    std::thread udp(sender, true);
    // Runs the session thread's steps in a loop until done: the time-out check, an announcement of
    // the current transfer with the sizes Block uses, then NextU2UCmd. All of this races the two
    // senders and the share-information thread.
    std::thread session([&] {
        while (!done.load()) {
            manager->CheckTimeoutDelivery();
            vask_records::e_command_notify_delivery start;
            start.word1 = 100 + current.load();
            start.word2 = kBlocks * kLength - 5;
            start.word3 = kBlocks;
            start.byte = 1;
            manager->AnalysisNotifyDeliveryData(Projector(kMasterId), &start);
            manager->NextU2UCmd();
            std::this_thread::yield();
        }
    });
    tcp.join();
    udp.join();
    // Waits for one delivered transfer rather than thirty; each buffer that did arrive is then
    // checked to be whole.
    ASSERT_TRUE(WaitUntil([&] { return !Delivered().empty(); }, kWaitLimit));
    // done is set after both senders have joined and a delivery has arrived, so the session thread
    // keeps announcing while blocks are still coming in.
    done = true;
    session.join();
    manager->EndShareInformationThread();
    // Shows that the callback's re-entry into the manager returned at least once instead of
    // holding up the delivery path.
    EXPECT_GE(starts.load(), 1) << "the start notice came back into the manager and returned";
    // Each delivered buffer must be 1019 bytes of one repeated value; bytes from two transfers in
    // one buffer would break the equality.
    for (const auto& bytes : Delivered()) {
        ASSERT_EQ(bytes.size(), kBlocks * kLength - 5);
        const uint8_t first = bytes[0];
        for (uint8_t byte : bytes)
            ASSERT_EQ(byte, first) << "a delivered transfer holds one transfer's bytes";
    }
}

} // namespace
