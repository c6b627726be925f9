// Taking a projector off a display while the display's capture cycle is
// waiting for another projector whose send has stalled (a peer that stopped
// reading): the removal neither waits for the stalled send nor leaves the
// cycle holding the projector, which its owner then deletes.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "PictureControllerTestSupport.h"
#include "support/WaitUntil.h"

using namespace lumora::test;

namespace {

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{60};

class RemoveWhileStalled : public ::testing::Test, public CaptureFixtureBase {
protected:
    void SetUp() override
    {
        for (int id : {1, 2, 3}) {
            CaptureProjector* p = Add(id, 320, 240);
            ASSERT_NE(p, nullptr);
            p->Project(1);
            p->checkFrames = true;
            ASSERT_EQ(p->StartProjection(), 0);
            projector[id] = p;
            ASSERT_EQ(attach.CreatePictureController(id, 1), 0);
        }
        ASSERT_EQ(attach.SetPerformanceInfo(&performance), 0);
        ASSERT_EQ(attach.PrepareProjection(), 0);
        ASSERT_EQ(attach.StartProjection(1), 0);
        controller1 = attach.GetPictureController(1);
        ASSERT_TRUE(WaitUntil([&] {
            return projector[1]->sentFrames.load() > 0 && projector[2]->sentFrames.load() > 0
                && projector[3]->sentFrames.load() > 0;
        }, kWaitLimit)) << "the first whole frame";
    }
    void TearDown() override
    {
        for (CaptureProjector* p : projector) {
            if (p)
                p->ReleaseSends();
        }
        attach.RemovePictureControllerList();
    }
    void Scribble(int round)
    {
        const int x = (round * 37) % 280;
        const int y = (round * 23) % 200;
        fake.Fill(1, {x, y, 40, 40}, 0x00102030u + static_cast<uint32_t>(round));
        fake.Damage(1, {{x, y, 40, 40}});
    }

    CaptureProjector* projector[4] = {};
    CPictureController* controller1 = nullptr;
    tbb::global_control workers{tbb::global_control::max_allowed_parallelism, 2};
};

TEST_F(RemoveWhileStalled, AnotherProjectorGoesWhileTheCycleWaitsForAStalledSend)
{
    projector[1]->HoldSends();
    int round = 0;
    ASSERT_TRUE(WaitUntil([&] {
        Scribble(round++);
        return projector[1]->IsHeldInSend();
    }, kWaitLimit)) << "projector 1's send thread stops inside a frame";
    // The cycle now waits for projector 1's send thread to give its frame
    // back; projector 2 is taken off meanwhile, from another thread.
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        EXPECT_EQ(attach.DisconnectAttachProjector(2), 0);
        removed = true;
    });
    const bool prompt = WaitUntil([&] { return removed.load(); }, kWaitLimit);
    EXPECT_TRUE(prompt) << "the removal waited for another projector's stalled send";
    EXPECT_TRUE(projector[1]->IsHeldInSend()) << "the send was still stalled";
    EXPECT_FALSE(controller1->IsAttachedProjector(2));
    // Its owner deletes it while the cycle still waits: nothing the cycle
    // lent out refers to it any more (the sanitizers see a use).
    projectors.RemoveProjector(2);
    projector[2] = nullptr;
    projector[1]->ReleaseSends();
    remover.join();

    // The display goes on to the projectors left.
    const int frames1 = projector[1]->sentFrames.load();
    const int frames3 = projector[3]->sentFrames.load();
    ASSERT_TRUE(WaitUntil([&] {
        Scribble(round++);
        return projector[1]->sentFrames.load() > frames1 && projector[3]->sentFrames.load() > frames3;
    }, kWaitLimit));
    EXPECT_TRUE(controller1->IsRunThread());
    for (int id : {1, 3})
        EXPECT_EQ(projector[id]->changedUnderSend.load(), 0) << id;
}

// The stalled projector itself taken off: it is hidden from the cycle at
// once, but the frame lent to it is read to the end before the removal
// returns (the next encoding would write over it); then its owner deletes it
// and the others go on.
TEST_F(RemoveWhileStalled, TheStalledProjectorGoesOnceItsLentFrameIsRead)
{
    projector[2]->HoldSends();
    int round = 0;
    ASSERT_TRUE(WaitUntil([&] {
        Scribble(round++);
        return projector[2]->IsHeldInSend();
    }, kWaitLimit));
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        EXPECT_EQ(attach.DisconnectAttachProjector(2), 0);
        removed = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return !controller1->IsAttachedProjector(2); }, kWaitLimit)) << "hidden at once";
    EXPECT_FALSE(removed.load()) << "returned while its lent frame was still being read";
    projector[2]->ReleaseSends();
    remover.join();
    projectors.RemoveProjector(2);
    projector[2] = nullptr;

    const int frames1 = projector[1]->sentFrames.load();
    const int frames3 = projector[3]->sentFrames.load();
    ASSERT_TRUE(WaitUntil([&] {
        Scribble(round++);
        return projector[1]->sentFrames.load() > frames1 && projector[3]->sentFrames.load() > frames3;
    }, kWaitLimit));
    for (int id : {1, 3})
        EXPECT_EQ(projector[id]->changedUnderSend.load(), 0) << id;
}

// The end of a session is reported from the threads that ended it, which
// ask whether the displays' capture still runs while the user's disconnect
// removes the displays' controllers on its own thread: the question never
// reads a controller being deleted.
TEST_F(RemoveWhileStalled, TheDisconnectCheckOfAnotherThreadMeetsTheRemoval)
{
    std::atomic<bool> stop{false};
    std::atomic<int> checks{0};
    std::thread checker([&] {
        while (!stop.load()) {
            attach.StillRunning();
            ++checks;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return checks.load() > 0; }, kWaitLimit));
    attach.RemovePictureControllerList();
    const int afterRemoval = checks.load();
    ASSERT_TRUE(WaitUntil([&] { return checks.load() > afterRemoval; }, kWaitLimit));
    EXPECT_FALSE(attach.StillRunning());
    stop = true;
    checker.join();
}

} // namespace
