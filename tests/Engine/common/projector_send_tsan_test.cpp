// The projector's send thread and the frame hand-off with the picture
// thread: lend, signal, wait until no projector is sending, over thousands
// of frames and several projectors; the thread's start, pause and stop rules
// and its end notice.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CWaitObjectMac.h"
#include "Engine/common/CEncodeChunk.h"
#include "ProjectorTestSupport.h"

namespace {

using lumora::test::MakeProjectorInfo;
using lumora::test::TestManager;
using lumora::test::TestProjector;

// Counts the end notices (code 14) of every send thread in the process; SetUp zeroes it because
// the counter outlives each test and the checks compare absolute totals.
std::atomic<int> g_endNotices{0};

// Engine callback that counts only code 14 and ignores every other code; it is reached from the
// send threads, so the counter it bumps is atomic.
int32_t CountEnds(void*, int code, void*, int)
{
    if (code == 14)
        ++g_endNotices;
    return 0;
}

// A frame whose payload the picture thread rewrites between lends; the send
// thread reads it. Any overlap is a data race the sanitizer reports.
struct Frame : CEncodeChunkList {
    // Set by the picture thread only while no projector is sending, then read by each send thread
    // during SendPictureData.
    int payload = 0;
};

// A projector that checks the lent frame it sends.
class CheckingProjector : public TestProjector {
public:
    using TestProjector::TestProjector;
    // Stops the send thread here, before this class's atomics are destroyed; the running thread
    // calls SendPictureData below, which reads them, and a base-class destructor would run only
    // after they are gone.
    ~CheckingProjector() override { StopSendThread(); }
    // Runs on the send thread: it checks that the lent frame still holds the payload the picture
    // thread announced, adds it to the running sum and then passes the frame on to TestProjector,
    // whose sentFrames counter the tests read.
    int SendPictureData(CEncodeChunkList* frame) override
    {
        auto* lent = static_cast<Frame*>(frame);
        if (lent->payload != expected.load(std::memory_order_relaxed))
            ++mismatches;
        sum += lent->payload;
        return TestProjector::SendPictureData(frame);
    }
    // Written by the picture thread before each lend and read by the send thread, hence atomic;
    // relaxed order is enough because the lend and signal that follow carry the hand-off.
    std::atomic<int> expected{0};
    // Any non-zero count means the send thread saw a frame whose payload had already moved on.
    std::atomic<int> mismatches{0};
    // Summed over all frames so that a dropped or doubled frame shows up even when every payload
    // matched.
    std::atomic<long long> sum{0};
};

class CheckingManager : public TestManager {
public:
    // Lets the manager build CheckingProjector objects, which makes the static_cast in Checking
    // valid for any id added through this manager.
    CProjector* MakeProjector(_CProjectorInfo*) override { return new CheckingProjector(this); }
    CheckingProjector* Checking(int id) { return static_cast<CheckingProjector*>(GetProjector(id)); }
};

class SendThreadFixture : public ::testing::Test {
protected:
    // Wires the counting callback before the manager is set up, so end notices from the first
    // thread of a test are already counted.
    void SetUp() override
    {
        g_endNotices = 0;
        controller.SetEngineCallback(CountEnds, nullptr);
        manager.Initialize(&controller, 3);
    }
    CheckingProjector* Add(int id)
    {
        _CProjectorInfo info = MakeProjectorInfo(id, "127.0.0.1", "127.0.0." + std::to_string(1 + id));
        EXPECT_EQ(manager.AddProjector(&info), 0);
        return manager.Checking(id);
    }

    // Declared before the manager, so members are destroyed in reverse order: the manager, its
    // projectors and their send threads go before the controller they report to.
    CProjectionController controller;
    CheckingManager manager;
};

// The picture thread's side of one frame, as the picture controller does it.
void LendAndWait(const std::vector<CheckingProjector*>& projectors, Frame& frame, CWaitObjectMac& waiter)
{
    // Lends the same frame to every projector and signals each, so all send threads can read it at
    // the same time.
    for (CheckingProjector* projector : projectors) {
        projector->SetSendData(&frame);
        projector->SetSendSignal();
    }
    // Spins until no projector reports sending; only then may the caller rewrite the frame. The
    // bounded wait keeps a missed signal from hanging the loop, and the reset lets the next wait
    // block again.
    for (;;) {
        bool sending = false;
        for (CheckingProjector* projector : projectors)
            sending = sending || projector->IsNowSending();
        if (!sending)
            return;
        waiter.WaitForSignal(10);
        waiter.ResetSignal();
    }
}

TEST_F(SendThreadFixture, HandOffRoundTrips)
{
    std::vector<CheckingProjector*> projectors = {Add(1), Add(2), Add(3)};
    // One waiter is shared by all three projectors, so a signal from any send thread wakes the
    // picture thread.
    const std::shared_ptr<CWaitObjectMac> shared = CWaitObjectMac::CreateShared();
    CWaitObjectMac& waiter = *shared;
    for (CheckingProjector* projector : projectors) {
        projector->SetPictureWaiter(shared);
        ASSERT_EQ(projector->StartProjection(), 0);
        ASSERT_EQ(projector->SetProjectionMode(1), 0);
    }

    constexpr int kFrames = 3000;
    long long expectedSum = 0;
    std::thread picture([&] {
        Frame frame;
        for (int i = 1; i <= kFrames; ++i) {
            // Safe to rewrite only because the previous LendAndWait returned with no projector
            // sending.
            frame.payload = i; // the frame is the picture thread's again
            // Stored before the lend so that the send thread's check compares against this frame's
            // payload.
            for (CheckingProjector* projector : projectors)
                projector->expected.store(i, std::memory_order_relaxed);
            LendAndWait(projectors, frame, waiter);
            // After 3000 frames this is 1 + 2 + ... + 3000 = 4501500, which each projector's sum
            // must match.
            expectedSum += i;
        }
    });
    picture.join();

    for (CheckingProjector* projector : projectors) {
        EXPECT_EQ(projector->sentFrames.load(), kFrames);
        EXPECT_EQ(projector->mismatches.load(), 0);
        EXPECT_EQ(projector->sum.load(), expectedSum);
        // A null send-data pointer after the last round shows that the send thread clears the lent
        // frame once it has sent it.
        EXPECT_EQ(projector->GetSendData(), nullptr);
        EXPECT_FALSE(projector->IsNowSending());
    }
    for (CheckingProjector* projector : projectors)
        EXPECT_EQ(projector->StopProjection(), 0);
    // Stopping each of the three started threads posts exactly one end notice.
    EXPECT_EQ(g_endNotices.load(), 3) << "notice 14 once per ended thread";
}

TEST_F(SendThreadFixture, PausedThreadStillSendsALentFrame)
{
    CheckingProjector* projector = Add(1);
    const std::shared_ptr<CWaitObjectMac> shared = CWaitObjectMac::CreateShared();
    CWaitObjectMac& waiter = *shared;
    projector->SetPictureWaiter(shared);
    ASSERT_EQ(projector->StartProjection(), 0);
    // Pausing must not stop a lent frame from going out: LendAndWait would otherwise loop forever
    // waiting for the send to finish.
    EXPECT_EQ(projector->PauseProjection(), 0);
    Frame frame;
    frame.payload = 7;
    projector->expected = 7;
    LendAndWait({projector}, frame, waiter);
    EXPECT_EQ(projector->sentFrames.load(), 1);
    EXPECT_EQ(projector->StopProjection(), 0);
}

TEST_F(SendThreadFixture, StartStopRules)
{
    CheckingProjector* projector = Add(1);
    // Pausing before any start fails, because there is no thread to pause.
    EXPECT_EQ(projector->PauseProjection(), -1) << "no thread";
    EXPECT_FALSE(projector->StillRunning());

    ASSERT_EQ(projector->StartProjection(), 0);
    EXPECT_TRUE(projector->StillRunning());
    // A second start is refused only while the thread is running and not paused; the next start,
    // after a pause, resumes it and returns 0.
    EXPECT_EQ(projector->StartProjection(), -1) << "running and not paused";
    EXPECT_EQ(projector->PauseProjection(), 0);
    EXPECT_EQ(projector->StartProjection(), 0) << "a paused thread resumes";
    EXPECT_FALSE(projector->IsPauseThread());
    EXPECT_EQ(projector->StopProjection(), 0);
    EXPECT_FALSE(projector->IsRunThread());
    // The first stop ended the thread, so one end notice so far; the second start and stop below
    // add one more.
    EXPECT_EQ(g_endNotices.load(), 1);

    // A stop right after a start finds the thread.
    ASSERT_EQ(projector->StartProjection(), 0);
    EXPECT_EQ(projector->StopProjection(), 0);
    EXPECT_EQ(g_endNotices.load(), 2);
    EXPECT_FALSE(projector->StillRunning());
}

TEST_F(SendThreadFixture, StopBeforeStartMeansNoThreadForGood)
{
    CheckingProjector* projector = Add(1);
    // A stop before any start returns -1 and leaves a mark that makes later starts return 0
    // without creating a thread, so no end notice ever arrives.
    EXPECT_EQ(projector->StopProjection(), -1);
    EXPECT_EQ(projector->StartProjection(), 0);
    EXPECT_FALSE(projector->IsRunThread()) << "no thread was started";
    EXPECT_EQ(projector->StartProjection(), 0);
    EXPECT_FALSE(projector->IsRunThread());
    EXPECT_EQ(g_endNotices.load(), 0);
}

TEST_F(SendThreadFixture, ProjectorDeletedWhileItsThreadRuns)
{
    CheckingProjector* projector = Add(1);
    ASSERT_EQ(projector->StartProjection(), 0);
    std::atomic<bool> stop{false};
    // Settings flip from another thread while the send thread runs.
    std::thread modes([&] {
        // Flips between modes 4 and 1 (even i gives 4) as fast as it can, so mode changes race
        // with the running send thread.
        for (int i = 0; !stop.load(); ++i)
            projector->SetProjectionMode(i % 2 ? 1 : 4);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    modes.join();
    // Removes the projector while its thread is still running; the thread must end and post its
    // one end notice during the removal.
    manager.RemoveProjector(1);
    EXPECT_EQ(g_endNotices.load(), 1);
}

} // namespace
