// The projector's audio permission is re-derived on projection-mode changes
// that the multi-user manager makes while it holds the user-list lock (a
// plain, non-recursive mutex); the own-user test inside it must therefore
// not take that lock again.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "Engine/common/CStLock.h"
#include "ProjectorTRV10TestSupport.h"

using namespace trv10_test;

namespace {

constexpr int kModePlay = 1;
constexpr int kModeStop = 2;

class UserListLock : public ManagerBench {
protected:
    // The own-user test, run on another thread while this one holds the
    // user-list lock: it must answer without waiting for the lock.
    bool AnswersUnderTheLock(bool& answer)
    {
        CStLock held(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        auto asked = std::async(std::launch::async, [&] { return Projector(1)->GetNewUpdateCanAudioSendingFlgCore(); });
        const bool answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        held.Unlock(); // a waiting call ends once the lock is free
        answer = asked.get();
        return answered;
    }
};

TEST_F(UserListLock, OwnUserFlagFollowsTheList)
{
    CUserInfoList list;
    EXPECT_FALSE(list.HasUserInfoMySelf());
    CUserInfo own;
    own.UniqID = 0x1234;
    ASSERT_TRUE(list.SetUserInfoMySelf(own));
    EXPECT_TRUE(list.HasUserInfoMySelf());
    ASSERT_TRUE(list.SetUserInfoMySelf(own)); // an update keeps it
    EXPECT_TRUE(list.HasUserInfoMySelf());
    list.RemoveAll();
    EXPECT_FALSE(list.HasUserInfoMySelf());
}

TEST_F(UserListLock, AudioPermissionCoreNeedsNoUserListLock)
{
    AddProjector({1, 2});
    CProjectorTRV10* projector = Projector(1);
    ASSERT_NE(projector, nullptr);
    projector->SetPicturePartition(1);
    ASSERT_EQ(projector->SetProjectionMode(kModePlay), 0);

    bool answer = true;
    EXPECT_TRUE(AnswersUnderTheLock(answer)) << "the own-user test waited for the user-list lock";
    EXPECT_FALSE(answer) << "no own user yet";

    {
        CStLock users(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfo own;
        own.UniqID = 0x1234;
        ASSERT_TRUE(manager->GetUserInfoList()->SetUserInfoMySelf(own));
    }
    EXPECT_TRUE(AnswersUnderTheLock(answer)) << "the own-user test waited for the user-list lock";
    EXPECT_TRUE(answer) << "own user, play, whole screen";

    ASSERT_EQ(projector->SetProjectionMode(kModeStop), 0);
    EXPECT_TRUE(AnswersUnderTheLock(answer));
    EXPECT_FALSE(answer) << "stopped";
}

} // namespace
