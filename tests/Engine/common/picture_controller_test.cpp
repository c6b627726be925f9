// The attach manager and the picture controller's relations, client
// resolution and capture decisions, over fake displays and projectors of the
// test generation.
#include <gtest/gtest.h>
#include "Engine/common/ProjectorNegotiationStates.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "Engine/Mac/CommonMac/CDisplayMac.h"
#include "Engine/Mac/CommonMac/CGeometoryMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CPictureControllerTRV.h"
#include "Engine/common/ClientResolutionManager.h"
#include "Platform/Clock/Clock.h"
#include "Platform/System/System.h"
#include "PictureControllerTestSupport.h"
#include "support/ScopedTestHook.h"
#include "support/WaitUntil.h"

using namespace lumora::test;

namespace {

// Connected projectors run their send threads, as a session starts them on
// connect: a frame lent to one comes back when its send ends.
class AttachFixture : public ::testing::Test, public CaptureFixtureBase {
protected:
    // Same parameters and defaults as the base Add, which it shadows. A null projector from the
    // base is passed through without a start. EXPECT rather than ASSERT is used because gtest's
    // ASSERT macros only work in functions returning void; a failed start is reported and the
    // projector is still returned.
    CaptureProjector* Add(int id, uint32_t width = 1280, uint32_t height = 800, bool dynamic = false,
                          const CapBytes& ids = {}, unsigned char platform = 7)
    {
        CaptureProjector* projector = CaptureFixtureBase::Add(id, width, height, dynamic, ids, platform);
        if (projector) {
            EXPECT_EQ(projector->StartProjection(), 0);
        }
        return projector;
    }
};

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{10};

// ---------------------------------------------------------------- attach manager

TEST_F(AttachFixture, ProjectorsOfOneDisplayShareOneControllerAttachedOnce)
{
    Add(1);
    Add(2);
    // Projector 2 is attached twice to display 1. Both calls return 0, yet the projector count
    // below stays at 2, so a repeated pair is accepted without a second entry.
    EXPECT_EQ(attach.CreatePictureController(1, 1), 0);
    EXPECT_EQ(attach.CreatePictureController(2, 1), 0);
    EXPECT_EQ(attach.CreatePictureController(2, 1), 0);
    ASSERT_EQ(attach.GetPictureControllers().size(), 1u);
    CPictureController* controller1 = attach.GetPictureController(1);
    ASSERT_NE(controller1, nullptr);
    EXPECT_EQ(controller1->GetProjectorCount(), 2);
    // The projector's display is found through the controller it is attached to. Projector 9 was
    // never attached, so the lookup gives null.
    EXPECT_EQ(attach.GetAttachedDisplay(2), displays->GetDisplay(1));
    EXPECT_EQ(attach.GetAttachedDisplay(9), nullptr);

    // Unknown projector or display, and no managers: -1.
    EXPECT_EQ(attach.CreatePictureController(9, 1), -1);
    // Display 7 is not known to the fake display manager, so no controller is made.
    EXPECT_EQ(attach.CreatePictureController(1, 7), -1);
    // A manager with no projector or display managers set cannot resolve either id and fails the
    // same way.
    CAttachManager bare;
    EXPECT_EQ(bare.CreatePictureController(1, 1), -1);
}

// Display -1 is resolved to the display that GetDisplay(-1) returns. The controller is then stored
// under that display's real ID, so a lookup by -1 finds nothing.
TEST_F(AttachFixture, DisplayMinusOneIsStoredUnderTheFoundDisplaysId)
{
    Add(1);
    CDisplay* first = displays->GetDisplay(-1);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(attach.CreatePictureController(1, -1), 0);
    EXPECT_NE(attach.GetPictureController(static_cast<int>(first->GetDisplayID())), nullptr);
    EXPECT_EQ(attach.GetPictureController(-1), nullptr);
}

// The list is handled in order, and the handling ends at the first entry that fails. Entry 0
// attaches projector 1, entry 1 fails on the absent projector 2, and entry 2 is never handled. A
// null list fails at once.
TEST_F(AttachFixture, ConnectListStopsAtTheFirstFailure)
{
    Add(1);
    Add(3);
    ConnectList list(3);
    list.Set(0, 1, 1);
    list.Set(1, 2, 1); // no projector 2
    list.Set(2, 3, 1);
    EXPECT_EQ(attach.CreatePictureController(list.list(), 1), -1);
    EXPECT_EQ(attach.GetPictureController(1)->GetProjectorCount(), 1) << "projector 3 is never reached";
    EXPECT_EQ(attach.CreatePictureController(nullptr, 1), -1);
}

// PrepareProjection sets each controller's multi-thread flag from the number of controllers that
// have projectors. With one such controller the flag is false; with two it is true on both.
TEST_F(AttachFixture, MultiThreadFlagFollowsTheActiveControllers)
{
    Add(1);
    Add(2);
    Add(3);
    attach.CreatePictureController(1, 1);
    ASSERT_EQ(attach.PrepareProjection(), 0);
    EXPECT_FALSE(attach.GetPictureController(1)->GetMultiThreadFlag()) << "one active controller";

    attach.CreatePictureController(2, 2);
    ASSERT_EQ(attach.PrepareProjection(), 0);
    EXPECT_TRUE(attach.GetPictureController(1)->GetMultiThreadFlag());
    EXPECT_TRUE(attach.GetPictureController(2)->GetMultiThreadFlag());

    // A controller left without projectors is neither flagged nor prepared.
    attach.GetPictureController(2)->RemoveProjector(2);
    // The flag is forced on a controller that has just lost its only projector. The next
    // preparation skips that controller entirely, so the forced value survives and the controller
    // stays unprepared. Controller 1 is now the only active one, so its flag drops back to false.
    attach.GetPictureController(2)->SetMultiThreadFlag(true);
    ASSERT_EQ(attach.PrepareProjection(), 0);
    EXPECT_FALSE(attach.GetPictureController(1)->GetMultiThreadFlag());
    EXPECT_TRUE(attach.GetPictureController(2)->GetMultiThreadFlag()) << "untouched";
    EXPECT_FALSE(attach.GetPictureController(2)->IsPrepared());
}

// Display 2 has no controller. Each operation on it returns -1, and the preparation logs the
// failed lookup.
TEST_F(AttachFixture, OperationsOnADisplayWithoutControllerAndDisconnect)
{
    Add(1);
    attach.CreatePictureController(1, 1);
    EXPECT_EQ(attach.PrepareProjection(2), -1);
    EXPECT_TRUE(log.Contains("failed to GetPictureController()"));
    EXPECT_EQ(attach.StartProjection(2), -1);
    EXPECT_EQ(attach.StopProjection(2), -1);
    EXPECT_EQ(attach.PauseProjection(2), -1);

    // Disconnecting detaches the projector but keeps its controller, now with no projectors. A
    // second disconnect of the same projector fails because it is attached nowhere.
    EXPECT_EQ(attach.DisconnectAttachProjector(9), -1);
    EXPECT_EQ(attach.DisconnectAttachProjector(1), 0);
    EXPECT_NE(attach.GetPictureController(1), nullptr) << "the controller stays";
    EXPECT_EQ(attach.GetPictureController(1)->GetProjectorCount(), 0);
    EXPECT_EQ(attach.DisconnectAttachProjector(1), -1) << "attached nowhere now";
    EXPECT_EQ(attach.SetTransferThumbnailInfo(nullptr), -1) << "no controller serves a master";
}

// The application type must be set before the controller is created. Type 0 makes the manager
// build the older generation's controller class, which the dynamic_cast checks.
TEST_F(AttachFixture, OlderGenerationGetsItsOwnController)
{
    Add(1);
    attach.SetApplicationType(0);
    EXPECT_EQ(attach.CreatePictureController(1, 1), 0);
    CPictureController* made = attach.GetPictureController(1);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CPictureControllerTRV*>(made), nullptr);
    EXPECT_EQ(made->GetApplicationType(), 0);
}

// The callback counts thread-end notices through the context pointer, which points at `ended`.
// Once both controllers have been removed, it must have counted exactly two.
TEST_F(AttachFixture, StillRunningAsksEveryControllerAndThreadEndsAreReported)
{
    std::atomic<int> ended{0};
    controller.SetEngineCallback(
        [](void* context, int code, void*, int) -> int32_t {
            if (code == CPictureController::kNoticeThreadEnded)
                ++*static_cast<std::atomic<int>*>(context);
            return 0;
        },
        &ended);
    // The projectors' send threads report their own ends after this test.
    struct Forget {
        // Forget clears the callback when the test body ends, while `ended` still exists. Send
        // threads that end later, during fixture teardown, then find no callback holding a pointer
        // to it.
        CProjectionController& controller;
        ~Forget() { controller.SetEngineCallback(nullptr, nullptr); }
    } forget{controller};
    Add(1);
    Add(2);
    attach.CreatePictureController(1, 1);
    attach.CreatePictureController(2, 2);
    ASSERT_EQ(attach.PrepareProjection(), 0);
    ASSERT_EQ(attach.StartProjection(1), 0);
    ASSERT_EQ(attach.StartProjection(2), 0);
    EXPECT_TRUE(attach.StillRunning());
    // StillRunning asks every controller in turn. Each answer logs one "is running" line, so the
    // count equals the number of controllers.
    EXPECT_EQ(log.Count("is running"), 2u) << "both controllers were asked";
    EXPECT_EQ(attach.PauseProjection(1), 0);
    EXPECT_TRUE(attach.GetPictureController(1)->IsPauseThread());
    // StartProjection on a paused controller resumes its thread rather than starting a new one.
    EXPECT_EQ(attach.StartProjection(1), 0) << "resumes the paused thread";
    EXPECT_FALSE(attach.GetPictureController(1)->IsPauseThread());
    attach.RemovePictureControllerList();
    EXPECT_FALSE(attach.StillRunning());
    EXPECT_EQ(ended.load(), 2);
}

// Projector 1 and projector 2 share one controller on display 1, so removing one of them leaves
// the other still projecting.
TEST_F(AttachFixture, RemoveProjectorStopsOnlyWhenTheLastGoes)
{
    Add(1);
    Add(2);
    attach.CreatePictureController(1, 1);
    attach.CreatePictureController(2, 1);
    CPictureController* c = attach.GetPictureController(1);
    ASSERT_EQ(attach.PrepareProjection(), 0);
    ASSERT_EQ(c->StartProjection(), 0);
    EXPECT_EQ(c->RemoveProjector(2), 0);
    EXPECT_TRUE(c->IsRunThread()) << "one of two removed: still running";
    // An id the controller does not hold is a no-op that still returns 0.
    EXPECT_EQ(c->RemoveProjector(5), 0) << "unknown: nothing happens";
    EXPECT_EQ(c->RemoveProjector(1), 0);
    EXPECT_FALSE(c->IsRunThread()) << "the last one stops projection first";
    EXPECT_EQ(c->GetProjectorCount(), 0);

    // After the last removal the controller has to be filled, prepared and started again before
    // the -1 case is tried.
    c->AddProjector(projectors.GetProjector(1));
    c->AddProjector(projectors.GetProjector(2));
    ASSERT_EQ(c->PrepareProjection(), 0);
    ASSERT_EQ(c->StartProjection(), 0);
    // Id -1 removes every projector at once. As with removing the last one, projection is stopped
    // first.
    EXPECT_EQ(c->RemoveProjector(-1), 0);
    EXPECT_FALSE(c->IsRunThread());
    EXPECT_EQ(c->GetProjectorCount(), 0);
    // Stopping an already stopped controller still returns 0.
    EXPECT_EQ(c->StopProjection(), 0) << "stopping a stopped controller";
}

// A projector that never hands its frame back: the stop waits its full time,
// shuts the picture channel down, waits again, and keeps the picture data for
// a later removal. On the manual clock only its time moves.
TEST_F(AttachFixture, AFrameNeverHandedBackIsWaitedForThenItsChannelIsShutDown)
{
    // The projector's send thread blocks inside its first lent frame. So the stop has to wait for
    // a frame that is never handed back.
    CaptureProjector* held = Add(1);
    ASSERT_NE(held, nullptr);
    held->HoldSends();
    held->Project(CPictureController::kModeLive);
    attach.CreatePictureController(1, 1);
    ASSERT_EQ(attach.PrepareProjection(), 0);
    ASSERT_EQ(attach.StartProjection(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return held->IsHeldInSend(); }, kWaitLimit));

    // The manual clock is installed only after the send thread is known to be held. Its earlier
    // frames were therefore timed on the real clock.
    auto& clock = engineClock.Install<lumora::platform::ManualClock>(true);
    // The send thread leaves this clock before it goes.
    struct ReleaseFirst {
        CaptureProjector* projector;
        ~ReleaseFirst()
        {
            projector->ReleaseSends();
            projector->StopSendThread();
        }
    } releaseFirst{held};
    const uint64_t start = clock.NowMicroseconds();
    EXPECT_EQ(attach.StopProjection(1), 0);
    // The stop's waiting is measured in milliseconds on the manual clock, which only the stop's
    // waits move. The lower bound is the sum of both wait counts times the step length. With 5 and
    // 5 steps of 100 ms, for example, at least 1000 ms must have passed.
    const uint64_t waitedMs = (clock.NowMicroseconds() - start) / 1000;
    // One abort shows that the picture channel was shut down exactly once, between the two waits.
    EXPECT_EQ(held->aborts.load(), 1) << "its picture channel was shut down";
    EXPECT_GE(waitedMs, static_cast<uint64_t>(CPictureController::kRemoveWaitSteps + CPictureController::kAbortWaitSteps) *
                            CPictureController::kRemoveWaitStepMs);
    EXPECT_TRUE(log.Contains("its picture data is kept"));
    // The send is still held, so the frame stays lent. This is why the controller kept the picture
    // data instead of freeing it under the send thread.
    EXPECT_TRUE(held->IsNowSending()) << "the frame is still lent";
}

// ---------------------------------------------------------------- preparation

class Preparation : public AttachFixture {
protected:
    // Each id is attached to display 1, and that display's controller is returned. The result is
    // null if no id could be attached.
    CPictureController* Controller(std::initializer_list<int> ids)
    {
        for (int id : ids)
            attach.CreatePictureController(id, 1);
        return attach.GetPictureController(1);
    }
};

TEST_F(Preparation, EmptyListFailsAndASecondCallDoesNotRebuild)
{
    // This controller is given a display but no projectors, so preparation has nothing to group
    // and fails with -1.
    CPictureController empty;
    empty.SetDisplay(displays->GetDisplay(1));
    EXPECT_EQ(empty.PrepareProjection(), -1);
    EXPECT_FALSE(empty.IsPrepared());

    Add(1);
    CPictureController* c = Controller({1});
    ASSERT_EQ(c->PrepareProjection(), 0);
    EXPECT_TRUE(c->IsPrepared());
    // The first condition's address is kept, so the second preparation can be shown to return
    // early without rebuilding the list.
    CPictureData* first = c->GetPictureDataList().front();
    ASSERT_EQ(c->PrepareProjection(), 0);
    EXPECT_EQ(c->GetPictureDataList().front(), first) << "nothing rebuilt";
}

// All three projectors use the default 1280×800 panel and are not dynamic. So one default
// condition serves them all, and the attach map still holds one entry for each projector.
TEST_F(Preparation, EqualProjectorsShareTheDefaultCondition)
{
    Add(1);
    Add(2);
    Add(3);
    CPictureController* c = Controller({1, 2, 3});
    ASSERT_EQ(c->PrepareProjection(), 0);
    EXPECT_EQ(c->GetGroupType(), CPictureController::INCLUDE_CLIRESO_NONE);
    ASSERT_EQ(c->GetPictureDataList().size(), 1u);
    EXPECT_TRUE(c->GetPictureDataList().front()->IsDefaultPicData());
    EXPECT_EQ(c->GetActivePictureDataList().size(), 1u);
    EXPECT_EQ(c->GetAttachMap().size(), 3u);
    EXPECT_TRUE(log.Contains("Projector GroupType = INCLUDE_CLIRESO_NONE."));
    EXPECT_TRUE(log.Contains("Created AttachMap   = 3."));
    // Preparation creates fresh status records, so nothing may be sent to projector 1 before the
    // first capture decision.
    EXPECT_TRUE(c->IsEnableToSendData(1) == false) << "status records made zeroed";
}

// A 1920×1080 panel differs from the default 1280×800 one, so it gets its own condition beside the
// default. Exactly one of the two conditions is the default.
TEST_F(Preparation, DifferentPanelsGetTheirOwnConditions)
{
    Add(1, 1280, 800);
    Add(2, 1920, 1080);
    CPictureController* c = Controller({1, 2});
    ASSERT_EQ(c->PrepareProjection(), 0);
    EXPECT_EQ(c->GetPictureDataList().size(), 2u);
    EXPECT_EQ(c->GetActivePictureDataList().size(), 2u);
    int defaults = 0;
    for (CPictureData* d : c->GetPictureDataList())
        defaults += d->IsDefaultPicData() ? 1 : 0;
    EXPECT_EQ(defaults, 1);
}

// Two dynamic projectors share the id list {2, 7, 10}, and a third, static projector joins them. A
// mixed group is PART: the static one keeps the default condition, and each dynamic one owns a
// condition.
TEST_F(Preparation, TwoDynamicAndOneOtherArePartAndMergeWhenTheyAgree)
{
    const CapBytes ids = {2, 7, 10};
    CaptureProjector* a = Add(1, 1280, 800, true, ids);
    CaptureProjector* b = Add(2, 1280, 800, true, ids);
    Add(3, 1280, 800);
    CPictureController* c = Controller({1, 2, 3});
    ASSERT_EQ(c->PrepareProjection(), 0);
    EXPECT_EQ(c->GetGroupType(), CPictureController::INCLUDE_CLIRESO_PART);
    EXPECT_EQ(c->GetPictureDataList().size(), 3u);
    ASSERT_EQ(c->GetOwnConditionMap().size(), 2u);
    for (auto& [p, d] : c->GetOwnConditionMap())
        EXPECT_FALSE(d->IsDefaultPicData());
    EXPECT_TRUE(c->GetAttachMap().at(projectors.GetProjector(3))->IsDefaultPicData());
    // Both chose the same id for the same panel: the preparation's
    // re-balancing moved one of them to the other's condition.
    EXPECT_EQ(a->GetClientResolution(), b->GetClientResolution());
    EXPECT_EQ(c->GetAttachMap().at(a), c->GetAttachMap().at(b));
    EXPECT_EQ(c->GetActivePictureDataList().size(), 2u);

    // Their ids part: the shared condition is split again.
    b->SetClientResolution(a->GetClientResolution() == 2 ? 7 : 2);
    // DetachRelationMap returns the number of relations it broke, here one.
    // ResetActivePictureDatas then rebuilds the active list, which grows back to three once b has
    // its own condition again.
    EXPECT_EQ(c->DetachRelationMap(), 1);
    c->ResetActivePictureDatas();
    EXPECT_NE(c->GetAttachMap().at(a), c->GetAttachMap().at(b));
    EXPECT_EQ(c->GetActivePictureDataList().size(), 3u);
    EXPECT_TRUE(log.Contains("Delete Relaion(ProjectorID="));
    EXPECT_TRUE(log.Contains("Create Relaion(ProjectorID="));
}

// When every projector is dynamic the group is ALL. Both projectors join the anchor's default
// condition, and the condition left behind is still counted in the owned list.
TEST_F(Preparation, AllDynamicJoinTheAnchorAndTheLeftConditionStaysOwned)
{
    const CapBytes ids = {7, 10};
    CaptureProjector* a = Add(1, 1280, 800, true, ids);
    CaptureProjector* b = Add(2, 1280, 800, true, ids);
    CPictureController* c = Controller({1, 2});
    ASSERT_EQ(c->PrepareProjection(), 0);
    EXPECT_EQ(c->GetGroupType(), CPictureController::INCLUDE_CLIRESO_ALL);
    EXPECT_EQ(c->GetPictureDataList().size(), 2u) << "both conditions stay owned";
    EXPECT_EQ(c->GetAttachMap().at(a), c->GetAttachMap().at(b));
    CPictureData* shared = c->GetAttachMap().at(a);
    EXPECT_TRUE(shared->IsDefaultPicData()) << "joined at the anchor's default condition";
    EXPECT_EQ(c->GetActivePictureDataList().size(), 1u);
}

// With `minimum` alive the preparation runs as minimum-setting. Projectors are grouped by equal
// minimum sizes: a and b, both 1024×768, share a condition, while d at 1280×720 gets another.
TEST_F(Preparation, MinimumStrategySharesByEqualMinimumSettingSizes)
{
    MinimumStrategySettings minimum;
    CaptureProjector* a = Add(1, 1280, 800);
    CaptureProjector* b = Add(2, 1280, 800);
    CaptureProjector* d = Add(3, 1920, 1080);
    a->minimumWidth = b->minimumWidth = 1024;
    a->minimumHeight = b->minimumHeight = 768;
    d->minimumWidth = 1280;
    d->minimumHeight = 720;
    attach.SetPerformanceInfo(&performance);
    CPictureController* c = Controller({1, 2, 3});
    c->SetPerformanceInfo(&performance);
    ASSERT_EQ(c->PrepareProjection(), 0);
    EXPECT_TRUE(c->IsMinimumSetting());
    EXPECT_TRUE(log.Contains("is minimum-setting."));
    EXPECT_EQ(c->GetPictureDataList().size(), 2u);
    EXPECT_EQ(c->GetAttachMap().at(a), c->GetAttachMap().at(b));
    EXPECT_NE(c->GetAttachMap().at(a), c->GetAttachMap().at(d));
    // The display's panel becomes the smaller of the panel sizes in use, 1280×800 rather than
    // 1920×1080.
    EXPECT_EQ(displays->GetDisplay(1)->GetPanelWidth(), 1280) << "the smallest panel";
    EXPECT_EQ(displays->GetDisplay(1)->GetPanelHeight(), 800);
}

// Every condition creation yields null. This drives the preparation's creation-failure path
// without touching memory.
class FailingCreation : public CPictureController {
protected:
    CPictureData* NewPictureData() override { return nullptr; }
};

TEST_F(Preparation, OptimizeStrategyReportsAFailedCreation)
{
    Add(1);
    FailingCreation c;
    c.SetDisplay(displays->GetDisplay(1));
    c.AddProjector(projectors.GetProjector(1));
    // A failed creation reports -2, which tells it apart from the -1 of an empty projector list.
    EXPECT_EQ(c.PrepareProjection(), -2);
}

// ---------------------------------------------------------------- client resolution

class ClientResolution : public Preparation {};

// Status kListReceived with the best id already current finishes at kIdle and leaves the id
// untouched.
TEST_F(ClientResolution, StatusThreeWithTheBestIdCurrentGoesToZero)
{
    const CapBytes ids = {7, 10};
    CaptureProjector* a = Add(1, 1280, 800, true, ids);
    CPictureController* c = Controller({1});
    ASSERT_EQ(c->PrepareProjection(), 0);
    const unsigned char current = a->GetClientResolution();
    a->SetClientResolutionStatus(ClientResolutionStatus::kListReceived);
    ASSERT_EQ(c->ConfirmClientResolutionStatus(), 0);
    EXPECT_EQ(a->GetClientResolutionStatus(), ClientResolutionStatus::kIdle);
    EXPECT_EQ(a->GetClientResolution(), current);

    // Another current id: an update of the best id is requested.
    a->SetClientResolution(2);
    a->SetClientResolutionStatus(ClientResolutionStatus::kChooseAgain);
    ASSERT_EQ(c->ConfirmClientResolutionStatus(), 0);
    EXPECT_EQ(a->GetClientResolutionStatus(), ClientResolutionStatus::kUpdateChosen);
    EXPECT_EQ(a->GetUpdateClientResolution(), current);

    // Accepted (2): applied to the condition, status 6.
    a->SetClientResolution(10);
    a->SetClientResolutionStatus(ClientResolutionStatus::kAccepted);
    ASSERT_EQ(c->UpdateClientResolution(), 0);
    EXPECT_EQ(a->GetClientResolutionStatus(), ClientResolutionStatus::kApplied);
    EXPECT_EQ(c->GetAttachMap().at(a)->GetPanelWidth(), ClientResolutionManager::getResolutionWidth(10));
}

// At partition 2 the projector's multi-screen id is taken as its new client resolution, and the
// display's panel partition follows.
TEST_F(ClientResolution, PartitionTwoTakesTheMultiScreenIdAndNotifiesNothing)
{
    CaptureProjector* a = Add(1, 1280, 800, true, {7, 10});
    CPictureController* c = Controller({1});
    ASSERT_EQ(c->PrepareProjection(), 0);
    a->SetMultiClientResolution(2);
    ASSERT_EQ(c->UpdatePartition(2), 0);
    EXPECT_EQ(c->GetPicturePartition(), 2);
    EXPECT_EQ(c->GetNewClientResolution(a), 2);
    EXPECT_EQ(displays->GetDisplay(1)->GetPanelPartition(), 2);
    const size_t before = log.Count("partition=");
    a->SetClientResolutionStatus(ClientResolutionStatus::kIdle);
    // NotifyUpdateCondition at partition 2 neither logs a partition line nor changes the
    // projector's status.
    c->NotifyUpdateCondition();
    EXPECT_EQ(log.Count("partition="), before) << "nothing at partition 2";
    EXPECT_EQ(a->GetClientResolutionStatus(), ClientResolutionStatus::kIdle);
}

// The multi-screen id equals the condition's current id, so UpdateMultiResolution has nothing to
// change. It logs no new size and keeps the panel width.
TEST_F(ClientResolution, OptimizeLeavesAConditionAloneWhenTheIdIsCurrent)
{
    CaptureProjector* a = Add(1, 1280, 800, true, {7, 10});
    CPictureController* c = Controller({1});
    ASSERT_EQ(c->PrepareProjection(), 0);
    CPictureData* d = c->GetAttachMap().at(a);
    const int width = d->GetPanelWidth();
    a->SetMultiClientResolution(d->GetClientResolution());
    const size_t before = log.Count("resoW=");
    ASSERT_EQ(c->UpdateMultiResolution(2), 0);
    EXPECT_EQ(d->GetPanelWidth(), width);
    EXPECT_EQ(log.Count("resoW="), before);
}

// Under the minimum strategy the 640×400 minimum is scaled by the partition. At partition 4 each
// side is doubled: 640×2 gives 1280 and 400×2 gives 800.
TEST_F(ClientResolution, MinimumStrategyAtPartitionFourDoublesBothSides)
{
    MinimumStrategySettings minimum;
    CaptureProjector* a = Add(1, 1280, 800, true, {7, 10});
    a->minimumWidth = 640;
    a->minimumHeight = 400;
    attach.SetPerformanceInfo(&performance);
    CPictureController* c = Controller({1});
    c->SetPerformanceInfo(&performance);
    ASSERT_EQ(c->PrepareProjection(), 0);
    ASSERT_TRUE(c->IsMinimumSetting());
    ASSERT_EQ(c->UpdatePartition(4), 0);
    CPictureData* d = c->GetAttachMap().at(a);
    EXPECT_EQ(d->GetPanelWidth(), 1280);
    EXPECT_EQ(d->GetPanelHeight(), 800);
}

// The controller has no display, so each client-resolution call fails or returns kNoResolution.
// The projector's status is left at kListReceived.
TEST_F(ClientResolution, WithoutADisplayNothingChanges)
{
    CaptureProjector* a = Add(1, 1280, 800, true, {7, 10});
    CPictureController c;
    c.AddProjector(a);
    a->SetClientResolutionStatus(ClientResolutionStatus::kListReceived);
    EXPECT_EQ(c.ConfirmClientResolutionStatus(), -1);
    EXPECT_EQ(c.UpdateClientResolution(), -1);
    EXPECT_EQ(c.GetNewClientResolution(a), ClientResolutionManager::kNoResolution);
    EXPECT_EQ(c.PrepareClientResolution(a), -1);
    EXPECT_EQ(a->GetClientResolutionStatus(), ClientResolutionStatus::kListReceived);
}

// ---------------------------------------------------------------- capture decisions

class CaptureDecision : public Preparation {
protected:
    // Both projectors sit on display 1, and capture is started without a thread, so each test
    // drives the decision and capture steps by hand. TearDown ends that capture.
    void SetUp() override
    {
        a = Add(1);
        b = Add(2);
        c = Controller({1, 2});
        ASSERT_EQ(c->PrepareProjection(), 0);
        ASSERT_EQ(c->StartCapture(), 0);
    }
    void TearDown() override { c->EndCapture(); }
    // RequireCaptureProccess also reports, through `nonSend`, a flag these tests do not check.
    // Only the due answer is returned.
    bool Due()
    {
        bool nonSend = false;
        return c->RequireCaptureProccess(&nonSend);
    }
    CaptureProjector* a = nullptr;
    CaptureProjector* b = nullptr;
    CPictureController* c = nullptr;
};

// With no projector connected, nothing is due whatever the modes are.
TEST_F(CaptureDecision, LiveWinsOverPauseAndNothingIsDueWithoutModesOrReceivers)
{
    a->connected = false;
    b->connected = false;
    EXPECT_FALSE(Due()) << "no connected projector";
    a->connected = true;
    b->connected = true;
    a->Project(1);
    // Mode 1 on one projector and mode 4 on the other still make the effective mode live, so live
    // outranks pause.
    b->Project(4);
    EXPECT_TRUE(Due());
    EXPECT_EQ(c->GetPreviousProjectionMode(), CPictureController::kModeLive);
    EXPECT_FALSE(c->IsPauseImageMode());
    EXPECT_TRUE(c->IsEnableToSendData(1));

    // Connected projectors that may not receive make the cycle not due and disable sending to
    // projector 1.
    a->mayReceive = false;
    b->mayReceive = false;
    EXPECT_FALSE(Due()) << "nobody may receive";
    EXPECT_FALSE(c->IsEnableToSendData(1));
}

TEST_F(CaptureDecision, SubModeWithoutSlideShowSendsTheWaitingImageOnce)
{
    // The sub-mode bit with no slide show running turns live into the waiting image. It is due
    // once; after that the mode stays waiting and no further send is due.
    a->Project(1 | CPictureController::kSubModeBit);
    b->connected = false;
    EXPECT_TRUE(Due());
    EXPECT_TRUE(c->IsWaitingImageRequested());
    EXPECT_EQ(c->GetPreviousProjectionMode(), CPictureController::kModeWaiting);
    EXPECT_FALSE(Due()) << "the mode stays 2: nothing more";
}

// The first decision sets the mode to live, so the change to 4 below is entered from live. That
// transition takes one snapshot into the display's pause image.
TEST_F(CaptureDecision, EnteringPauseTakesOneSnapshotAndAFullRequestResendsIt)
{
    a->Project(1);
    b->connected = false;
    ASSERT_TRUE(Due());
    a->Project(4);
    EXPECT_TRUE(Due());
    EXPECT_TRUE(c->IsPauseImageMode());
    EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureSent);
    CDIB* snapshot = displays->GetDisplay(1)->GetPauseImage();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_FALSE(Due()) << "pause held: nothing due";
    // A full-capture request makes pause due again. It resends the existing snapshot, which the
    // pointer comparison checks.
    a->SetRequireAllCapture(true);
    EXPECT_TRUE(Due());
    EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureSent);
    EXPECT_EQ(displays->GetDisplay(1)->GetPauseImage(), snapshot) << "the same snapshot, not a new one";
}

} // namespace

namespace {

using lumora::platform::InstallClockForTesting;
using lumora::platform::ManualClock;
using lumora::test::ScopedTestHook;

// Real time that counts the sleeps taken on it. Of the threads here only the
// capture thread sleeps on the engine clock, once at the start of each
// cycle: a sleep begun after some moment means the cycle under way then has
// ended.
class SleepCountingClock final : public lumora::platform::Clock {
public:
    // Time and real waits are passed straight to a monotonic clock. Only the sleeps are counted on
    // top.
    uint64_t NowMicroseconds() override { return m_real.NowMicroseconds(); }
    void SleepMicroseconds(uint64_t duration) override
    {
        ++m_sleeps;
        m_real.SleepMicroseconds(duration);
    }
    uint64_t RealWaitMicroseconds(uint64_t duration) override { return m_real.RealWaitMicroseconds(duration); }
    int Sleeps() const { return m_sleeps.load(); }

private:
    lumora::platform::MonotonicClock m_real;
    std::atomic<int> m_sleeps{0};
};

// The projector sends once and then sees no change. After that the controller must wait the resend
// interval before it resends the unchanged screen, piece by piece, until nothing is left to
// resend.
TEST_F(CaptureDecision, StaticScreenWaitsForTheResendIntervalThenResendsUntilNothingIsLeft)
{
    // Time moves only when the test says: the send threads' timed waits
    // must not move it.
    auto& clock = engineClock.Install<ManualClock>(false);
    struct StopFirst {
        CaptureProjector* a;
        CaptureProjector* b;
        ~StopFirst()
        {
            a->StopSendThread();
            b->StopSendThread();
        }
    } stopFirst{a, b};
    a->Project(1);
    b->connected = false;
    ASSERT_TRUE(Due());
    ASSERT_EQ(c->CaptureProccess(false), CPictureController::kCaptureSent) << "the first frame is whole";
    // The first frame has to come back from the send thread before the next capture, or the frame
    // would still be lent.
    ASSERT_TRUE(WaitUntil([&] { return a->sentFrames.load() == 1; }, kWaitLimit));

    ASSERT_TRUE(Due());
    EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureNoChange);
    // The clock is first moved to 10 ms short of the resend interval, then 20 ms on, to 10 ms past
    // it. With a 500 ms interval, for example, the moves are 490 ms with no change and then 510
    // ms, which starts the resend.
    clock.Advance(static_cast<uint64_t>(c->GetResendInterval() - 10) * 1000);
    EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureNoChange) << "the interval has not passed";
    clock.Advance(20 * 1000);

    std::vector<int> results;
    // The 200-cycle cap keeps a resend that never finishes from looping forever. Each pass before
    // the end must be a sent resend frame.
    for (int i = 0; i < 200; ++i) {
        const int result = c->CaptureProccess(false);
        results.push_back(result);
        if (result == CPictureController::kCaptureNothingToResend)
            break;
        EXPECT_EQ(result, CPictureController::kCaptureSent);
        EXPECT_EQ(c->GetResendType(), CPictureController::kResendTypeResend);
    }
    ASSERT_GE(results.size(), 2u) << "at least one resend frame";
    EXPECT_EQ(results.back(), CPictureController::kCaptureNothingToResend);
    EXPECT_EQ(c->GetResendType(), CPictureController::kResendTypeNone);
    EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureNoChange) << "then quiet again";

    // A change is sent as a new frame.
    fake.Fill(1, {10, 10, 40, 40}, 0x00FF0000);
    fake.Damage(1, {{10, 10, 40, 40}});
    EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureSent);
}

TEST_F(CaptureDecision, ThreadSendsChangesPausesAndStartsAgainWithAWholeFrame)
{
    // The capture thread runs for real here. Counting its sleeps tells the test when a cycle has
    // begun and, by the same token, when the one before it has ended.
    auto& clock = engineClock.Install<SleepCountingClock>();
    // The capture and send threads leave this clock before it goes.
    struct StopFirst {
        // Capture stops before the send threads, so no cycle can lend a frame to a send thread
        // that has already gone.
        CPictureController* c;
        CaptureProjector* a;
        CaptureProjector* b;
        ~StopFirst()
        {
            c->StopProjection();
            a->StopSendThread();
            b->StopSendThread();
        }
    } stopFirst{c, a, b};
    a->Project(1);
    b->Project(1);
    ASSERT_EQ(c->StartProjection(), 0);
    ASSERT_TRUE(WaitUntil([&] { return a->sentFrames.load() >= 1 && b->sentFrames.load() >= 1; }, kWaitLimit));

    // Each round damages a 20×20 square further along the top row, at x = 0, 20, 40, 60 and 80.
    // Every round must produce at least one more frame for projector a.
    for (int i = 0; i < 5; ++i) {
        const int before = a->sentFrames.load();
        fake.Fill(1, {i * 20, 0, 20, 20}, 0x0000FF00u + static_cast<uint32_t>(i));
        fake.Damage(1, {{i * 20, 0, 20, 20}});
        ASSERT_TRUE(WaitUntil([&] { return a->sentFrames.load() > before; }, kWaitLimit)) << i;
    }

    ASSERT_EQ(c->PauseProjection(), 0);
    // A cycle begun before the pause may still hand over its frame: once the
    // next cycle has begun, and the send thread is done, the count stands.
    const int sleepsAtPause = clock.Sleeps();
    // The cycle that was running when the pause came may still send a frame. Both conditions are
    // needed: one more sleep means a new cycle has begun, and an idle sender means that last frame
    // was delivered.
    ASSERT_TRUE(WaitUntil([&] { return clock.Sleeps() > sleepsAtPause && !a->IsNowSending(); }, kWaitLimit));
    const int paused = a->sentFrames.load();
    fake.Damage(1, {{0, 0, 50, 50}});
    // A whole cycle after the damage, paused.
    const int sleepsAtDamage = clock.Sleeps();
    // Two more sleeps guarantee that a full cycle started and finished after the damage. That
    // cycle would have sent the damage had the pause not held it back.
    ASSERT_TRUE(WaitUntil([&] { return clock.Sleeps() >= sleepsAtDamage + 2; }, kWaitLimit));
    EXPECT_EQ(a->sentFrames.load(), paused) << "paused: no pictures";
    EXPECT_FALSE(a->IsNowSending());
    ASSERT_EQ(c->StartProjection(), 0);
    EXPECT_FALSE(c->IsPauseThread());

    ASSERT_EQ(c->StopProjection(), 0);
    EXPECT_TRUE(log.Contains("Stop Projection."));
    // Stopping frees the picture data, so PauseProjection finds no thread. Preparation must be run
    // again before the controller can restart.
    EXPECT_TRUE(c->GetPictureDataList().empty());
    EXPECT_EQ(c->PauseProjection(), -1) << "no thread";
    // A new start begins with a whole frame, changed or not.
    ASSERT_EQ(c->PrepareProjection(), 0);
    const int before = a->sentFrames.load();
    ASSERT_EQ(c->StartProjection(), 0);
    ASSERT_TRUE(WaitUntil([&] { return a->sentFrames.load() > before; }, kWaitLimit)) << "sent without any damage";
    ASSERT_EQ(c->StopProjection(), 0);
}

// Projector a is the master, so the partition it reports becomes the controller's partition. The
// changed condition adds a screen format ahead of the next frame.
TEST_F(CaptureDecision, AMasterPartitionChangeSendsANewScreenFormat)
{
    a->Project(1);
    b->Project(1);
    a->master = true;
    ASSERT_TRUE(Due());
    ASSERT_EQ(c->CaptureProccess(false), CPictureController::kCaptureSent);
    ASSERT_TRUE(WaitUntil([&] { return a->sentFrames.load() == 1 && b->sentFrames.load() == 1; }, kWaitLimit));
    const size_t formatsA = a->Formats().size();

    a->SetPicturePartition(2);
    b->SetPicturePartition(2);
    ASSERT_TRUE(Due());
    EXPECT_EQ(c->GetPicturePartition(), 2);
    ASSERT_EQ(c->CaptureProccess(false), CPictureController::kCaptureSent);
    ASSERT_TRUE(WaitUntil([&] { return a->sentFrames.load() == 2; }, kWaitLimit));
    EXPECT_EQ(a->Formats().size(), formatsA + 1) << "the condition changed: a new screen format";
}

// The projector has sent `sent` frames and holds no lent frame: a frame lent
// by the last capture would show in one or the other.
bool NothingLent(CaptureProjector* projector, int sent)
{
    // The last send is finished and the count is still `sent`. A frame from the last capture would
    // show either as pending send data or as one more sent frame.
    return projector->GetSendData() == nullptr && projector->sentFrames.load() == sent;
}

// Resize type 3 makes every cell fail to scale. Each cycle then reports kCaptureResizeFailed,
// sends nothing, and asks for a whole next frame, because the damage it consumed was never sent.
TEST_F(CaptureDecision, AFrameThatCannotBeScaledIsNotSentAndTheNextFrameIsWhole)
{
    a->Project(1);
    b->connected = false;
    ASSERT_TRUE(Due());
    ASSERT_FALSE(c->GetActivePictureDataList().empty());
    // A method the resize library does not know: every cell fails.
    for (CPictureData* d : c->GetActivePictureDataList())
        d->SetResizeTypeForTesting(3);
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_TRUE(Due());
        EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureResizeFailed) << cycle;
        EXPECT_TRUE(c->IsAllCaptureRequested()) << "the changes were taken in: the next frame is whole";
        EXPECT_TRUE(NothingLent(a, 0)) << cycle;
    }
    // The failure is logged only on the first failing cycle. Recovery gets a single "scaled again"
    // line once linear scaling is restored.
    EXPECT_EQ(log.Count("could not be scaled"), 1u) << "logged when it starts, not every cycle";
    EXPECT_TRUE(log.Contains("Error!!"));

    for (CPictureData* d : c->GetActivePictureDataList())
        d->SetResizeTypeForTesting(CGeometoryMac::kLinear);
    ASSERT_TRUE(Due());
    EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureSent);
    ASSERT_TRUE(WaitUntil([&] { return NothingLent(a, 1); }, kWaitLimit));
    EXPECT_TRUE(log.Contains("scaled again"));
}

// ---------------------------------------------------------------- still pictures that do not load

// The fake system's first display, whose waiting and pause pictures load only
// once the test makes them available: until then the loads find no picture,
// as with a missing file.
class StillPictureDisplay : public CDisplayMac {
public:
    // The constructor stands in for display 1 of the fake system: 320×240 at 32 bits per pixel,
    // with display number 0, enabled.
    explicit StillPictureDisplay(CDisplayManager* owner) : CDisplayMac(owner)
    {
        SetDisplayID(1);
        SetDisplayNo(0);
        SetWidth(320);
        SetHeight(240);
        SetBpp(32);
        SetDisplayStatus(0);
        SetEnableDisplay(1);
    }
    // Each call is counted. While the picture is unavailable the call returns 0 and leaves every
    // output unset, which the controller reads as no picture.
    int LoadWaitingImage(wchar_t*, unsigned char** buffer, int* bytes, int* width, int* height, int* bpp,
                         int* rowBytes) override
    {
        ++waitingLoads;
        if (!available)
            return 0;
        // Rows are padded to the stride that RowBytesFor reports, and the buffer holds 240 such
        // rows. `bytes` still gives the unpadded 320×4×240 = 307200, while `rowBytes` carries the
        // padded stride.
        const int padded = CDIB::RowBytesFor(320, 32);
        *buffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(padded), 240));
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                std::memcpy(*buffer + y * padded + x * 4, "\x30\x60\x90\xFF", 4);
        *bytes = 320 * 4 * 240;
        *width = 320;
        *height = 240;
        *bpp = 32;
        *rowBytes = padded;
        return 0;
    }
    // Each call is counted. While unavailable, the call returns 0 with no picture, just like the
    // waiting load. Once available, it decodes through CDisplayMac's own loader.
    int LoadPauseImage(void* jpeg, unsigned long size, unsigned char** buffer, int* bytes, int* width, int* height,
                       int* bpp, int* rowBytes) override
    {
        ++pauseLoads;
        if (!available)
            return 0;
        return CDisplayMac::LoadPauseImage(jpeg, size, buffer, bytes, width, height, bpp, rowBytes);
    }
    std::atomic<bool> available{false};
    std::atomic<int> waitingLoads{0};
    std::atomic<int> pauseLoads{0};
};

// `what` names the test instance. `logged` is the picture name expected after "Error!! The " in
// the log.
struct StillCase {
    const char* what;
    int applicationType;
    int mode; // entered from live
    const char* logged;
};

// Each parameter sets the application type, the still mode entered from live, and the expected log
// text for one run.
class StillPictures : public Preparation, public ::testing::WithParamInterface<StillCase> {
protected:
    void SetUp() override
    {
        // The application type is set before the controller is made, so the older generation's
        // case gets its own controller class.
        attach.SetApplicationType(GetParam().applicationType);
        a = Add(1);
        b = Add(2);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        c = Controller({1, 2});
        ASSERT_NE(c, nullptr);
        // The scripted display replaces display 1 before preparation, so every picture load during
        // the run goes to it.
        c->SetDisplay(&display);
        ASSERT_EQ(c->PrepareProjection(), 0);
        ASSERT_EQ(c->StartCapture(), 0);
        // Only projector a stays connected, so its mode alone decides what is due.
        b->connected = false;
    }
    void TearDown() override
    {
        // SetUp may have failed before the controller was made. In that case there is nothing to
        // stop or restore.
        if (!c)
            return;
        c->StopProjection();
        c->EndCapture();
        a->StopSendThread();
        b->StopSendThread();
        // The scripted display goes before the controller does.
        c->SetDisplay(displays->GetDisplay(1));
    }
    bool Due()
    {
        bool nonSend = false;
        return c->RequireCaptureProccess(&nonSend);
    }
    StillPictureDisplay display{displays.get()};
    CaptureProjector* a = nullptr;
    CaptureProjector* b = nullptr;
    CPictureController* c = nullptr;
};

TEST_P(StillPictures, APictureThatDoesNotLoadIsLoggedAndTriedAgainEachCycleUntilItIsSent)
{
    const StillCase& k = GetParam();
    // A whole live frame is sent and handed back first, so the switch below is entered from live
    // with nothing lent.
    a->Project(CPictureController::kModeLive);
    ASSERT_TRUE(Due());
    ASSERT_EQ(c->CaptureProccess(false), CPictureController::kCaptureSent);
    ASSERT_TRUE(WaitUntil([&] { return NothingLent(a, 1); }, kWaitLimit));

    a->Project(k.mode);
    // The picture is missing, so each cycle is still due and tries to load it again. Each try
    // reports kCaptureNoStillPicture and sends no frame.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(Due()) << "tried again every cycle";
        EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureNoStillPicture);
        EXPECT_TRUE(NothingLent(a, 1)) << "no frame";
    }
    EXPECT_EQ(log.Count(std::string("Error!! The ") + k.logged), 1u) << "logged when it starts, not every cycle";
    // A pause case is checked against the pause loader's count, and every other mode against the
    // waiting loader's count. At least one load per cycle must have happened.
    const std::atomic<int>& loads =
        k.mode == CPictureController::kModePause ? display.pauseLoads : display.waitingLoads;
    EXPECT_GE(loads.load(), 3);

    // Once the picture loads, it is sent once and logged once as loaded late. The mode is
    // unchanged afterwards, so no further cycle is due.
    display.available = true;
    ASSERT_TRUE(Due());
    EXPECT_EQ(c->CaptureProccess(false), CPictureController::kCaptureSent);
    ASSERT_TRUE(WaitUntil([&] { return NothingLent(a, 2); }, kWaitLimit));
    EXPECT_EQ(log.Count("loaded after all"), 1u);
    EXPECT_FALSE(Due()) << "sent once: nothing more is due";
}

// Each instance is named by its `what` field, which gives Waiting, WaitingOlderGeneration and
// Pause.
INSTANTIATE_TEST_SUITE_P(
    Modes, StillPictures,
    ::testing::Values(StillCase{"Waiting", CPictureController::kApplicationTypeTRV10, CPictureController::kModeWaiting,
                                "waiting picture"},
                      StillCase{"WaitingOlderGeneration", CPictureController::kApplicationTypeTRV,
                                CPictureController::kModeWaiting, "waiting picture"},
                      StillCase{"Pause", CPictureController::kApplicationTypeTRV10, CPictureController::kModePause,
                                "pause picture"}),
    [](const ::testing::TestParamInfo<StillCase>& info) { return std::string(info.param.what); });

} // namespace
