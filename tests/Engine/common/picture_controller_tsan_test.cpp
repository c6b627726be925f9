// The frame hand-off between capture threads and projectors' send threads:
// three projectors on two displays with scripted damage, a session that
// drops while its send thread still reads the lent frame, and a projector
// removed while its display is captured.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <chrono>
#include <thread>

#include "PictureControllerTestSupport.h"
#include "support/WaitUntil.h"

using namespace lumora::test;

namespace {

class HandOff : public ::testing::Test, public CaptureFixtureBase {
protected:
    void SetUp() override
    {
        // Panels of the displays' own size keep the work small enough for
        // the sanitizer's pace.
        for (int id : {1, 2, 3}) {
            CaptureProjector* p = Add(id, 320, 240);
            ASSERT_NE(p, nullptr);
            p->Project(1);
            p->checkFrames = true;
            ASSERT_EQ(p->StartProjection(), 0);
            projector[id] = p;
        }
        ASSERT_EQ(attach.CreatePictureController(1, 1), 0);
        ASSERT_EQ(attach.CreatePictureController(2, 1), 0);
        ASSERT_EQ(attach.CreatePictureController(3, 2), 0);
        ASSERT_EQ(attach.SetPerformanceInfo(&performance), 0);
        ASSERT_EQ(attach.PrepareProjection(), 0);
        ASSERT_EQ(attach.StartProjection(1), 0);
        ASSERT_EQ(attach.StartProjection(2), 0);
    }
    void TearDown() override { attach.RemovePictureControllerList(); }

    // Damage on both displays for a bounded number of rounds.
    void Scribble(int rounds)
    {
        for (int i = 0; i < rounds; ++i) {
            for (lumora::platform::DisplayId display : {1u, 2u}) {
                const int x = (i * 37) % 280;
                const int y = (i * 23) % 200;
                fake.Fill(display, {x, y, 40, 40}, 0x00102030u + static_cast<uint32_t>(i));
                fake.Damage(display, {{x, y, 40, 40}});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Each wait below is bounded by this: a guard against a hang, not a tuned pause.
    static constexpr std::chrono::seconds kWaitLimit{60};

    CaptureProjector* projector[4] = {};
    // The resizes' workers stay few: under the thread sanitizer the parallel
    // resizes otherwise take most of each cycle.
    tbb::global_control workers{tbb::global_control::max_allowed_parallelism, 2};
};

TEST_F(HandOff, ThreeProjectorsOnTwoDisplaysGetStableFrames)
{
    Scribble(20);
    ASSERT_TRUE(WaitUntil([&] {
        return projector[1]->sentFrames.load() > 1 && projector[2]->sentFrames.load() > 1
            && projector[3]->sentFrames.load() > 1;
    }, kWaitLimit));
    for (int id : {1, 2, 3})
        EXPECT_EQ(projector[id]->changedUnderSend.load(), 0) << id;
}

TEST_F(HandOff, ASessionDroppingMidFrameKeepsItsFrameUntilItsSendThreadIsDone)
{
    Scribble(10);
    // Dropped while its send thread may be reading: the controller must still
    // wait for it before encoding again.
    projector[2]->connected = false;
    Scribble(15);
    projector[2]->connected = true;
    Scribble(10);
    for (int id : {1, 2, 3})
        EXPECT_EQ(projector[id]->changedUnderSend.load(), 0) << id;
}

TEST_F(HandOff, AProjectorThatStopsReadingHasItsSendEndedBeforeItsFrameGoes)
{
    projector[3]->stallSends = true;
    std::thread damage([&] { Scribble(40); });
    ASSERT_TRUE(WaitUntil([&] { return projector[3]->stalled.load(); }, kWaitLimit));
    damage.join();
    // Display 2's capture stops while projector 3's send thread is still
    // inside the lent frame: the frame must outlive that send.
    CPictureController* controller = attach.GetPictureController(2);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->StopProjection(), 0);
    EXPECT_EQ(projector[3]->aborts.load(), 1);
    EXPECT_EQ(projector[3]->changedUnderSend.load(), 0);
    EXPECT_FALSE(projector[3]->IsNowSending());
}

TEST_F(HandOff, RemovingAProjectorWhileItsDisplayIsCaptured)
{
    std::thread damage([&] { Scribble(30); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(attach.DisconnectAttachProjector(2), 0);
    CPictureController* controller = attach.GetPictureController(1);
    EXPECT_TRUE(controller->IsRunThread()) << "projector 1 still shows display 1";
    const int before = projector[1]->sentFrames.load();
    damage.join();
    EXPECT_TRUE(WaitUntil([&] { return projector[1]->sentFrames.load() > before; }, kWaitLimit));
    EXPECT_EQ(attach.DisconnectAttachProjector(1), 0);
    EXPECT_FALSE(controller->IsRunThread()) << "the last projector stopped it";
    for (int id : {1, 2, 3})
        EXPECT_EQ(projector[id]->changedUnderSend.load(), 0) << id;
}

} // namespace
