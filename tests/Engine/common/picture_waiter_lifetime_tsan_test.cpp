// What a picture controller shares with the projectors' send threads (its
// waiter, its encoded frames) outlives every send still under way: a send
// thread lowers its sending flag and only then signals the waiter, so the
// controller that waited for the flag may be stopped, lose its projectors or
// be deleted in between. The sanitizers see any use after the free.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "PictureControllerTestSupport.h"
#include "support/WaitUntil.h"

using namespace lumora::test;

namespace {

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{120};

class WaiterLifetime : public ::testing::Test, public CaptureFixtureBase {
protected:
    void SetUp() override { ASSERT_EQ(attach.SetPerformanceInfo(&performance), 0); }
    void TearDown() override
    {
        for (int id : ids) {
            if (CaptureProjector* p = projectors.Capture(id))
                p->ReleaseSends();
        }
        attach.RemovePictureControllerList();
    }

    // A projector of display 1 whose send thread runs and reads each lent
    // frame twice, a little apart.
    CaptureProjector* Attach(int id)
    {
        CaptureProjector* p = Add(id, 320, 240);
        if (!p)
            return nullptr;
        p->Project(1);
        p->checkFrames = true;
        if (p->StartProjection() != 0 || attach.CreatePictureController(id, 1) != 0)
            return nullptr;
        ids.push_back(id);
        return p;
    }
    void Scribble(int round)
    {
        const int x = (round * 37) % 280;
        const int y = (round * 23) % 200;
        fake.Fill(1, {x, y, 40, 40}, 0x00102030u + static_cast<uint32_t>(round));
        fake.Damage(1, {{x, y, 40, 40}});
    }
    void DeleteProjectors()
    {
        for (int id : ids)
            projectors.RemoveProjector(id);
        ids.clear();
    }

    std::vector<int> ids;
    tbb::global_control workers{tbb::global_control::max_allowed_parallelism, 2};
};

// The controller deleted while a send thread is inside a frame it lent
// (captured on the caller's thread, no capture thread): the deletion returns
// only once that send is over, and the waiter the send then signals is still
// there.
TEST_F(WaiterLifetime, AControllerDeletedMidSendWaitsForTheFrameItLent)
{
    CaptureProjector* p = Attach(1);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(attach.PrepareProjection(), 0);
    CPictureController* controller = attach.GetPictureController(1);
    ASSERT_EQ(controller->StartCapture(), 0);
    bool nonSend = false;
    ASSERT_TRUE(controller->RequireCaptureProccess(&nonSend));
    p->HoldSends();
    ASSERT_EQ(controller->CaptureProccess(false), CPictureController::kCaptureSent);
    ASSERT_TRUE(WaitUntil([&] { return p->IsHeldInSend(); }, kWaitLimit));
    controller->EndCapture();

    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        attach.RemovePictureController(1);
        deleted = true;
    });
    // A controller that waits for the lent frame gives up on the stalled
    // send after a while and shuts its channel down (counted here); one
    // that does not wait is gone long before.
    ASSERT_TRUE(WaitUntil([&] { return deleted.load() || p->aborts.load() > 0; }, kWaitLimit));
    EXPECT_FALSE(deleted.load()) << "the controller went while a send thread still read the frame it lent";
    p->ReleaseSends();
    deleter.join();
    EXPECT_FALSE(p->IsNowSending());
    EXPECT_EQ(p->sentFrames.load(), 1);
    EXPECT_EQ(p->changedUnderSend.load(), 0);
    DeleteProjectors();
}

// Rounds of three projectors on a captured display whose frames keep coming;
// each round ends them a different way while the send threads are finishing
// frames: the capture stopped, the projectors taken off one by one, or the
// controller deleted at once. Then the projectors are deleted.
TEST_F(WaiterLifetime, StopRemoveAndReleaseWhileSendThreadsFinishFrames)
{
    enum class Ending { kStop, kRemove, kRelease };
    constexpr Ending kEndings[] = {Ending::kStop, Ending::kRemove, Ending::kRelease};
    constexpr int kRoundsPerEnding = 2;
    int scribbles = 0;
    for (int round = 0; round < kRoundsPerEnding * 3; ++round) {
        const Ending ending = kEndings[round % 3];
        std::vector<CaptureProjector*> attached;
        for (int k = 1; k <= 3; ++k) {
            CaptureProjector* p = Attach(round * 3 + k);
            ASSERT_NE(p, nullptr) << round;
            attached.push_back(p);
        }
        ASSERT_EQ(attach.PrepareProjection(), 0) << round;
        ASSERT_EQ(attach.StartProjection(1), 0) << round;
        // A frame through every send thread; the last damage leaves another
        // on its way as the ending begins.
        ASSERT_TRUE(WaitUntil([&] {
            Scribble(scribbles++);
            for (CaptureProjector* p : attached) {
                if (p->sentFrames.load() < 1)
                    return false;
            }
            return true;
        }, kWaitLimit)) << round;
        Scribble(scribbles++);

        switch (ending) {
        case Ending::kStop:
            EXPECT_EQ(attach.StopProjection(1), 0) << round;
            attach.RemovePictureControllerList();
            break;
        case Ending::kRemove:
            for (int id : ids) {
                Scribble(scribbles++);
                EXPECT_EQ(attach.DisconnectAttachProjector(id), 0) << round << " " << id;
            }
            attach.RemovePictureControllerList();
            break;
        case Ending::kRelease:
            attach.RemovePictureControllerList();
            break;
        }
        for (CaptureProjector* p : attached) {
            EXPECT_FALSE(p->IsNowSending()) << round;
            EXPECT_EQ(p->changedUnderSend.load(), 0) << round;
        }
        DeleteProjectors();
    }
}

} // namespace
