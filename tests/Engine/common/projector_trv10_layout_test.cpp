// The multi-user manager's layout answers, user lists, notices and moderator
// rules, driven through the handlers the session client calls, with three
// projectors (mirrors 1 and 2, master 3) and no projector on the other side.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/common/CStLock.h"
#include "Platform/Clock/Clock.h"
#include "ProjectorTRV10TestSupport.h"
#include "support/ScopedTestHook.h"

using namespace trv10_test;

namespace {

// kOwn is the id this computer is given in SetUp, and kOther is another user. The three notice
// codes are the ones the tests filter on.
constexpr uint32_t kOwn = 0x100;
constexpr uint32_t kOther = 0x200;
constexpr int kUserListNotice = 6;
constexpr int kLayoutNotice = 7;
constexpr int kConfigurationNotice = 10;

// Builds a non-empty user with colour 1 and the name "U" followed by the decimal id. For example,
// 0x300 becomes L"U768", as the configuration record test expects.
VASK_USER_ID User(uint32_t uid)
{
    VASK_USER_ID user;
    user.uniqueID = uid;
    user.color = 1;
    user.name = L"U" + std::to_wstring(uid);
    return user;
}

// An empty slot whose uniqueID holds a slot number instead of a user id.
VASK_USER_ID Empty(uint32_t slot)
{
    VASK_USER_ID user;
    user.isEmpty = true;
    user.uniqueID = slot;
    return user;
}

// Screen 0 shows the user, and screens 1 to 3 are empty slots numbered 2 to 4.
VASK_USER_ID_LIST Screens(uint32_t uid) { return {User(uid), Empty(2), Empty(3), Empty(4)}; }

// Copies four bytes in host byte order. The caller must keep offset + 4 within bytes.
uint32_t Word(const std::vector<unsigned char>& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

class LayoutBench : public ManagerBench {
protected:
    void SetUp() override
    {
        ManagerBench::SetUp();
        // Projectors 1 and 2 stay mirrors, and only projector 3 is marked as master.
        AddProjector({1, 3});
        AddProjector({2, 4});
        AddProjector({3, 2});
        Projector(3)->SetTRV10MasterPrj(true);
        CUserInfo own;
        own.UniqID = kOwn;
        own.name = L"me";
        own.HasControlPad = true;
        {
            // The user list is changed only under this lock. Because the assert sits inside the
            // braces, the lock is released at the closing brace even when the assert returns early
            // from SetUp.
            CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
            ASSERT_TRUE(users()->SetUserInfoMySelf(own));
        }
        ASSERT_EQ(manager->SetRWDControlModeInfo(Projector(3), nullptr), 0); // collaboration
    }
    CUserInfoList* users() { return manager->GetUserInfoList(); }
    int Configuration()
    {
        // Configuration is read under the same lock that guards every other user-list access.
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        return users()->GetProjectionConfiguration();
    }

    // The answers of the master (id 3) and the user list.
    int MasterAccept(uint32_t sequence, uint32_t updater)
    {
        VASK_USER_ID user = User(updater);
        VASK_USER_ID_LIST active = {User(updater)};
        VASK_USER_ID_LIST reserve = Screens(updater);
        // The answer names updater as both the user making the change and the only active user,
        // with the same four screens as Screens gives.
        return manager->AnalysisAcceptUpdateActiveList(Projector(3), sequence, &user, &active, &reserve);
    }
    int MirrorAccept(int id, uint32_t sequence, uint32_t updater)
    {
        VASK_USER_ID user = User(updater);
        VASK_USER_ID_LIST active = {User(updater)};
        VASK_USER_ID_LIST reserve = Screens(updater);
        return manager->AnalysisAcceptMirrorUpdateActiveList(Projector(id), sequence, &user, &active, &reserve);
    }
    int UserList(uint32_t sequence, uint32_t onScreen, std::vector<uint32_t> all = {kOwn})
    {
        VASK_USER_ID_LIST everyone;
        for (uint32_t uid : all)
            everyone.push_back(User(uid));
        VASK_USER_ID_LIST active = {User(onScreen)};
        VASK_USER_ID_LIST reserve = Screens(onScreen);
        // all lists every user the master knows, and by default it holds only this computer.
        return manager->AnalysisUserList(Projector(3), sequence, &active, &reserve, &everyone, false);
    }
    // This computer's update in flight: step 1, as after a sent 264.
    void OwnUpdateSent() { manager->SetUpdateLayoutStepOnlyForTesting(1); }
};

// ------------------------------------------------------------ rejects

struct RejectCase {
    const char* name;
    bool ownUpdate;
    int category;
    int cause;
    int result;
};

class MasterReject : public LayoutBench, public ::testing::WithParamInterface<RejectCase> {};

// A master rejection always ends the update: the step returns to 0, no flag stays set, and exactly
// one user-list notice is posted. The result is 1 for category 4 with cause 4, or when this
// computer has no update of its own. It is -5 otherwise.
TEST_P(MasterReject, ResultAndUserListNotice)
{
    const RejectCase& c = GetParam();
    if (c.ownUpdate)
        OwnUpdateSent();
    EXPECT_EQ(manager->AnalysisRejectUpdateActiveList(Projector(3), 1, c.category, c.cause), c.result);
    EXPECT_EQ(notices.Of(kUserListNotice).size(), 1u);
    EXPECT_EQ(manager->GetUpdateLayoutStep(), 0);
    EXPECT_FALSE(manager->AnyUpdateLayoutFlag());
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterReject,
                         ::testing::Values(RejectCase{"OtherUserOperating", true, 4, 4, 1},
                                           RejectCase{"OtherReject", true, 4, 1, -5},
                                           RejectCase{"OtherCategory", true, 2, 4, -5},
                                           RejectCase{"NoOwnUpdate", false, 4, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Mirror answers while this computer updates; the user list of the same
// number ends the update with IsEndUpdateLayout's result.
struct MirrorCase {
    const char* name;
    int firstCategory, firstCause;   // mirror 1 (0/0: accept)
    int secondCategory, secondCause; // mirror 2
    int result;
    bool retry;
};

class MirrorAnswers : public LayoutBench, public ::testing::WithParamInterface<MirrorCase> {
protected:
    void Answer(int id, uint32_t sequence, int category, int cause)
    {
        // Whether a mirror accepts or rejects, the result is 3 because the update still waits for
        // the user list.
        if (category == 0)
            EXPECT_EQ(MirrorAccept(id, sequence, kOwn), 3);
        else
            EXPECT_EQ(manager->AnalysisRejectMirrorUpdateActiveList(Projector(id), sequence, category, cause), 3);
    }
};

TEST_P(MirrorAnswers, EndOfOwnUpdate)
{
    const MirrorCase& c = GetParam();
    OwnUpdateSent();
    ASSERT_EQ(MasterAccept(5, kOwn), 0);
    Answer(1, 5, c.firstCategory, c.firstCause);
    Answer(2, 5, c.secondCategory, c.secondCause);
    // Mirror answers alone post nothing. The notices wait for the user list with the same number.
    EXPECT_TRUE(notices.Of(kUserListNotice).empty());
    EXPECT_TRUE(notices.Of(kLayoutNotice).empty());
    EXPECT_EQ(UserList(5, kOwn), c.result);
    EXPECT_EQ(manager->GetUpdateLayoutStep(), 0);
    EXPECT_EQ(notices.Of(kUserListNotice).size(), c.retry ? 0u : 1u);
    EXPECT_EQ(manager->AnyUpdateLayoutFlag(), c.retry);
    if (!c.retry)
        return;
    // One retry only: the same answer a second time fails the update.
    notices.Clear();
    OwnUpdateSent();
    ASSERT_EQ(MasterAccept(6, kOwn), 0);
    Answer(1, 6, c.firstCategory, c.firstCause);
    Answer(2, 6, c.secondCategory, c.secondCause);
    EXPECT_EQ(UserList(6, kOwn), -4);
    EXPECT_EQ(notices.Of(kUserListNotice).size(), 1u);
    EXPECT_FALSE(manager->AnyUpdateLayoutFlag());
}

// Category 4 with cause 9 counts as an accept. Category 4 with cause 4 returns 0 and keeps the
// update flag set for one retry. Any other rejection returns -4. Between two answers, a rejection
// overrides an "operating" answer in either order.
INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorAnswers,
    ::testing::Values(MirrorCase{"AllAccept", 0, 0, 0, 0, 6, false},
                      MirrorCase{"FourNineCountsAsAccept", 4, 9, 0, 0, 6, false},
                      MirrorCase{"OperatingRetriesOnce", 4, 4, 0, 0, 0, true},
                      MirrorCase{"BothOperatingRetriesOnce", 4, 4, 4, 4, 0, true},
                      MirrorCase{"OtherReject", 4, 1, 0, 0, -4, false},
                      MirrorCase{"RejectThenOperatingKeepsTheFirst", 4, 1, 4, 4, -4, false},
                      MirrorCase{"OperatingThenRejectTakesTheSecond", 4, 4, 4, 1, -4, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutBench, WithoutMirrorsTheMastersAnswerEndsTheUpdate)
{
    manager->RemoveProjector(1);
    manager->RemoveProjector(2);
    OwnUpdateSent();
    EXPECT_EQ(MasterAccept(5, kOwn), 0);
    // With no mirrors left, the master's accept leaves step 1. Only the user list with number 5
    // ends the update and returns 6.
    EXPECT_EQ(manager->GetUpdateLayoutStep(), 1);
    EXPECT_EQ(UserList(5, kOwn), 6);
    EXPECT_EQ(manager->GetUpdateLayoutStep(), 0);
    EXPECT_EQ(notices.Of(kUserListNotice).size(), 1u);
}

TEST_F(LayoutBench, AnAcceptOfThisComputerWithoutOwnUpdateIsIgnored)
{
    // An accept that names this computer while it has no update in flight returns 2 and posts
    // nothing.
    EXPECT_EQ(MasterAccept(5, kOwn), 2);
    EXPECT_TRUE(notices.All().empty());
}

// ------------------------------------------------------------ sequence numbers

TEST_F(LayoutBench, OlderSequenceNumbers)
{
    // Sequence 7 is seen here for the first time, so it is taken as another user's layout and
    // returns 1.
    ASSERT_EQ(MirrorAccept(1, 7, kOther), 1); // unseen: another user's layout
    notices.Clear();
    // Number 6 is older than 7. Both the accept and the reject of 6 return 0 and post nothing.
    EXPECT_EQ(MirrorAccept(2, 6, kOther), 0);
    EXPECT_EQ(manager->AnalysisRejectMirrorUpdateActiveList(Projector(2), 6, 4, 1), 0);
    EXPECT_TRUE(notices.All().empty());
    // The master's accept with a number the user list already holds (the
    // list is applied; the other user's update has not ended yet).
    ASSERT_EQ(UserList(8, kOwn, {kOwn, kOther}), 0);
    notices.Clear();
    // The user list already holds number 8, so the master's accept of 8 returns -1. It posts a
    // user-list notice but no layout notice.
    EXPECT_EQ(MasterAccept(8, kOther), -1);
    EXPECT_EQ(notices.Of(kUserListNotice).size(), 1u);
    EXPECT_TRUE(notices.Of(kLayoutNotice).empty());
}

TEST_F(LayoutBench, AnotherUsersUpdateSeenFirstOnAMirror)
{
    auto& clock = engineClock.Install<lumora::platform::ManualClock>();
    EXPECT_EQ(MirrorAccept(1, 9, kOther), 1);
    // The second mirror answering with the same number returns 3 and posts the layout, with the
    // updating user's id at offset 12.
    EXPECT_EQ(MirrorAccept(2, 9, kOther), 3); // seen now: waiting for the others
    ASSERT_EQ(notices.Of(kLayoutNotice).size(), 1u);
    const std::vector<unsigned char> layout = notices.Of(kLayoutNotice)[0].bytes;
    ASSERT_EQ(layout.size(), 99u);
    EXPECT_EQ(Word(layout, 12), kOther);
    // While it runs this computer's own request waits.
    EXPECT_EQ(manager->UpdateActiveList(nullptr), -417);
    // No end within 10000 ms: the flag clears with a user-list notice.
    clock.Advance(10000 * 1000);
    EXPECT_EQ(manager->NextMalutiLayoutCmd(), 0);
    EXPECT_TRUE(notices.Of(kUserListNotice).empty());
    clock.Advance(1000);
    EXPECT_EQ(manager->NextMalutiLayoutCmd(), 0);
    EXPECT_EQ(notices.Of(kUserListNotice).size(), 1u);
    EXPECT_FALSE(manager->IsOtherUserUpdating());
    // Once the other user's update has timed out, this computer's own request is accepted again.
    EXPECT_EQ(manager->UpdateActiveList(nullptr), 0);
}

TEST_F(LayoutBench, AnotherUsersUpdateEndsWhenEveryProjectorAnswered)
{
    ASSERT_EQ(MasterAccept(3, kOther), 1);
    EXPECT_TRUE(manager->IsOtherUserUpdating());
    EXPECT_EQ(MirrorAccept(1, 3, kOther), 3);
    // Both mirrors have answered, but the update ends only when the user list with number 3
    // arrives. That user list returns 6 and clears the flag.
    EXPECT_EQ(MirrorAccept(2, 3, kOther), 3); // the user list of 3 is still due
    EXPECT_EQ(UserList(3, kOther, {kOwn, kOther}), 6);
    EXPECT_FALSE(manager->IsOtherUserUpdating());
    EXPECT_EQ(notices.Of(kLayoutNotice).size(), 1u);
    EXPECT_EQ(notices.Of(kUserListNotice).size(), 1u);
}

TEST_F(LayoutBench, AMirrorRejectOfAnUnseenNumberSendsTheAllZeroLayout)
{
    // A mirror rejection with a number never seen before returns 1. It posts a 99-byte layout
    // whose bytes are all zero.
    EXPECT_EQ(manager->AnalysisRejectMirrorUpdateActiveList(Projector(1), 4, 4, 1), 1);
    const auto layouts = notices.Of(kLayoutNotice);
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_EQ(layouts[0].bytes, std::vector<unsigned char>(99, 0));
}

// ------------------------------------------------------------ user list

TEST_F(LayoutBench, FirstUserListAloneInitialisesTheLayout)
{
    // The first user list returns 4 and posts one notice that holds the user list followed by the
    // layout.
    EXPECT_EQ(UserList(1, kOwn), 4);
    const auto lists = notices.Of(kUserListNotice);
    ASSERT_EQ(lists.size(), 1u);
    const auto& bytes = lists[0].bytes;
    // One user: the user list is 1068 + 1044 bytes, the layout follows it.
    EXPECT_EQ(Word(bytes, 0), 2112u + 118u);
    EXPECT_EQ(Word(bytes, 8), 0u);
    ASSERT_EQ(Word(bytes, 12), 2112u);
    const size_t layout = 16 + 2112;
    ASSERT_GE(bytes.size(), layout + 96);
    EXPECT_EQ(Word(bytes, layout), 99u);
    EXPECT_EQ(Word(bytes, layout + 48), 1u);   // screen 0: a user ...
    EXPECT_EQ(Word(bytes, layout + 52), kOwn); // ... this computer (the next layout)
    EXPECT_TRUE(manager->AnyUpdateLayoutFlag()); // the layout goes out next
    // Only the first list initialises.
    notices.Clear();
    // A second user list returns 6 instead of 4, so only the first one sets up the layout.
    EXPECT_EQ(UserList(2, kOwn), 6);
}

TEST_F(LayoutBench, FirstUserListInConnectModeOnePostsNothing)
{
    manager->SetConnectMode(1);
    // In connect mode 1 the first user list returns 7 and posts no user-list notice.
    EXPECT_EQ(UserList(1, kOwn), 7);
    EXPECT_TRUE(notices.Of(kUserListNotice).empty());
}

TEST_F(LayoutBench, ScreenDivisionInModerationOwesAUserListNotice)
{
    VASK_RWD_CONTROL_MODE mode;
    mode.mode = 3;
    mode.user = User(kOther);
    // Mode 3 naming another user makes the configuration 3, which the set-up below then refuses.
    ASSERT_EQ(manager->AnalysisRWDControlMode(Projector(3), &mode, false), 0);
    ASSERT_EQ(Configuration(), 3);
    notices.Clear();
    _TRVENGINE_MULTILAYOUT layout{};
    layout.nSize = 99;
    // The refusal with -433 posts nothing at once. The user-list notice it owes is posted on the
    // next NextMalutiLayoutCmd.
    EXPECT_EQ(manager->SetProjectionParametersInfo(8, &layout, 99), -433);
    EXPECT_TRUE(notices.All().empty());
    EXPECT_EQ(manager->NextMalutiLayoutCmd(), 0);
    EXPECT_EQ(notices.Of(kUserListNotice).size(), 1u);
}

// ------------------------------------------------------------ notices

TEST_F(LayoutBench, LayoutNoticeRecord)
{
    ASSERT_EQ(MasterAccept(2, kOther), 1);
    const auto layouts = notices.Of(kLayoutNotice);
    ASSERT_EQ(layouts.size(), 1u);
    std::vector<unsigned char> bytes = layouts[0].bytes;
    ASSERT_EQ(bytes.size(), 99u);
    // Offsets 16 to 27 are derived by the user list: masked.
    std::fill(bytes.begin() + 16, bytes.begin() + 28, 0);
    const std::vector<unsigned char> expected = {
        0x63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0, 0, // size 99, 0, 0, updater
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,          // derived (masked), 1
        0, 0, 0, 0, 0, 0, 0, 0, 0x38, 0, 0, 0, 4, 0, 0, 0,       // kind 0, operation, 56, 4 screens
        1, 0, 0, 0, 0x00, 0x02, 0, 0, 1, 0, 0, 0,                // screen 0: the other user, active
        0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,                      // screens 1 to 3 empty (the user
        0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,                      // list gives an empty screen its
        0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,                      // number)
        0, 0, 0};
    for (size_t i = 0; i < 99; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << "offset " << i;
}

TEST_F(LayoutBench, ConfigurationNoticeRecords)
{
    ASSERT_EQ(manager->ProjectionConfigurationNotifyUI(false), 0);
    auto records = notices.Of(kConfigurationNotice);
    ASSERT_EQ(records.size(), 1u);
    // The configuration record is 1060 bytes (0x0424). In collaboration it is all zero except word
    // 8, which is 2.
    std::vector<unsigned char> expected(1060, 0);
    expected[0] = 0x24; // 1060
    expected[1] = 0x04;
    expected[8] = 2;
    EXPECT_EQ(records[0].bytes, expected);

    VASK_RWD_CONTROL_MODE mode;
    mode.mode = 3;
    mode.user = User(0x300);
    notices.Clear();
    ASSERT_EQ(manager->AnalysisRWDControlMode(Projector(3), &mode, false), 0);
    records = notices.Of(kConfigurationNotice);
    ASSERT_EQ(records.size(), 1u);
    // Mode 3 sets word 8 to 3 and writes the moderator's entry. Word 12 is 1044 (0x0414), and the
    // name's characters start at 16, one every 4 bytes. The id 0x300 is at 1040, the colour at
    // 1044, and the Play byte at 1052.
    expected[8] = 3;
    expected[12] = 0x14; // 1044
    expected[13] = 0x04;
    const std::wstring name = L"U768";
    for (size_t i = 0; i < name.size(); ++i)
        expected[16 + 4 * i] = static_cast<unsigned char>(name[i]);
    expected[1040] = 0x00; // unique id 0x300
    expected[1041] = 0x03;
    expected[1044] = 1; // colour
    expected[1052] = 1; // Play
    EXPECT_EQ(records[0].bytes, expected);
    // The unknown moderator was added: the user-list notice follows.
    EXPECT_EQ(notices.Of(kUserListNotice).size(), 1u);
}

TEST_F(LayoutBench, NoticesWithoutController)
{
    // A manager with no projection controller refuses every notice: the three UI notices give -101
    // and the delivery notice gives -1.
    CProjectorManagerTRV10 alone; // never given a projection controller
    CUserInfo own;
    own.UniqID = kOwn;
    ASSERT_TRUE(alone.GetUserInfoList()->SetUserInfoMySelf(own));
    EXPECT_EQ(alone.UserListNotifyUI(false), -101);
    EXPECT_EQ(alone.LayoutNotifyUI(nullptr, nullptr, nullptr), -101);
    EXPECT_EQ(alone.ProjectionConfigurationNotifyUI(false), -101);
    unsigned char record[27] = {27};
    EXPECT_EQ(alone.DeliveryInfoNotifyUI(record, 27), -1);
}

// ------------------------------------------------------------ moderator role

TEST_F(LayoutBench, UserModeTable)
{
    // Before any moderator exists, mode 0 gives -434 and mode 2 gives -433.
    EXPECT_EQ(manager->SetUserMode(0, nullptr), -434); // not the moderator
    EXPECT_EQ(manager->SetUserMode(2, nullptr), -433);
    VASK_RWD_CONTROL_MODE mode;
    mode.mode = 2; // this computer is the moderator
    ASSERT_EQ(manager->AnalysisRWDControlMode(Projector(3), &mode, false), 0);
    ASSERT_EQ(Configuration(), 4);
    // Once this computer is moderator, mode 1 gives -434 and mode 0 is accepted and starts step 1.
    EXPECT_EQ(manager->SetUserMode(1, nullptr), -434);
    EXPECT_EQ(manager->SetUserMode(0, nullptr), 0);
    EXPECT_EQ(manager->GetUserModeStep(), 1);
    mode.mode = 3;
    mode.user = User(kOther);
    ASSERT_EQ(manager->AnalysisRWDControlMode(Projector(3), &mode, false), 0);
    ASSERT_EQ(Configuration(), 3);
    // Under another user's moderation both requests give -433. Mode 3 naming this computer gives
    // configuration 4 again.
    EXPECT_EQ(manager->SetUserMode(1, nullptr), -433);
    EXPECT_EQ(manager->SetProjectionModeParameter(-1, 2), -433);
    mode.user = User(kOwn); // mode 3 naming this computer
    ASSERT_EQ(manager->AnalysisRWDControlMode(Projector(3), &mode, false), 0);
    EXPECT_EQ(Configuration(), 4);
    mode.mode = 7;
    // Mode 7 is refused with -2 both as a control mode and as control-mode info.
    EXPECT_EQ(manager->AnalysisRWDControlMode(Projector(3), &mode, false), -2);
    EXPECT_EQ(manager->SetRWDControlModeInfo(Projector(3), &mode), -2);
}

TEST_F(LayoutBench, ModeratorPasswords)
{
    unsigned char digits[4] = {1, 2, 3, 4};
    // Projector 2 holds the digits 1 to 4. Null, empty, wrong and 16-character passwords are all
    // refused with -802 and leave the step at 0.
    Projector(2)->SetModeratorPassword(4, digits);
    EXPECT_EQ(manager->SetUserMode(1, nullptr), -802);
    EXPECT_EQ(manager->SetUserMode(1, const_cast<wchar_t*>(L"")), -802);
    EXPECT_EQ(manager->SetUserMode(1, const_cast<wchar_t*>(L"1235")), -802);
    EXPECT_EQ(manager->SetUserMode(1, const_cast<wchar_t*>(L"1234567890123456")), -802);
    EXPECT_EQ(manager->GetUserModeStep(), 0);
    EXPECT_EQ(manager->SetUserMode(1, const_cast<wchar_t*>(L"1234")), 0);
    EXPECT_EQ(manager->GetUserModeStep(), 1);
    EXPECT_TRUE(manager->IsModeratorPasswordChecked());
    // Accepted once: later requests pass at once.
    EXPECT_EQ(manager->SetUserMode(1, nullptr), 0);
}

TEST_F(LayoutBench, NoProjectorWithAPasswordLetsAnyPasswordPass)
{
    // With no projector holding a password, the length check still applies: 16 characters give
    // -802, while "42" passes.
    EXPECT_EQ(manager->CheckModeratorPassword(L"1234567890123456"), -802); // too long all the same
    EXPECT_EQ(manager->CheckModeratorPassword(L"42"), 0);
}

TEST_F(LayoutBench, AcceptAndRejectOfARequest)
{
    ASSERT_EQ(UserList(1, kOwn, {kOwn, kOther}), 6);
    notices.Clear();
    ASSERT_EQ(manager->SetUserMode(1, nullptr), 0);
    // The master's rejection resets the step. It posts a configuration notice with word 4 set to 1
    // and leaves configuration 2.
    EXPECT_EQ(manager->AnalysisRejectModeration(Projector(3), 4, 1), 0);
    EXPECT_EQ(manager->GetUserModeStep(), 0);
    ASSERT_EQ(notices.Of(kConfigurationNotice).size(), 1u);
    EXPECT_EQ(Word(notices.Of(kConfigurationNotice)[0].bytes, 4), 1u);
    EXPECT_EQ(Configuration(), 2);
    notices.Clear();
    // The master's accept makes configuration 4 and connect user mode 1. It posts the
    // configuration notice first, then the user-list notice.
    EXPECT_EQ(manager->AnalysisAcceptModeration(Projector(3)), 0);
    EXPECT_EQ(Configuration(), 4);
    EXPECT_EQ(manager->GetUseConnectUserMode(), 1);
    ASSERT_EQ(notices.All().size(), 2u);
    EXPECT_EQ(notices.All()[0].code, kConfigurationNotice);
    EXPECT_EQ(notices.All()[1].code, kUserListNotice);
}

TEST_F(LayoutBench, ARequestPendingAtSessionStartTravelsWithIt)
{
    ASSERT_EQ(manager->SetUserMode(1, nullptr), 0);
    // A request still pending when the session starts is moved into connect user mode 1, and the
    // step is cleared.
    manager->ChkUserModeRequest();
    EXPECT_EQ(manager->GetUserModeStep(), 0);
    EXPECT_EQ(manager->GetUseConnectUserMode(), 1);
    // The control mode that answers it carries the request flag.
    VASK_RWD_CONTROL_MODE mode;
    mode.mode = 1;
    // The control mode that answers carries the request flag and posts a configuration notice with
    // word 4 set to 1.
    ASSERT_EQ(manager->AnalysisRWDControlMode(Projector(3), &mode, true), 0);
    ASSERT_EQ(notices.Of(kConfigurationNotice).size(), 1u);
    EXPECT_EQ(Word(notices.Of(kConfigurationNotice)[0].bytes, 4), 1u);
}

// ------------------------------------------------------------ reconnect rules

TEST_F(LayoutBench, ARestartedModeratorResendsEveryScreensMode)
{
    // Three users, with the other user placed on screen 0 by the master's accept.
    ASSERT_EQ(UserList(1, kOther, {kOwn, kOther, 0x300}), 6);
    ASSERT_EQ(MasterAccept(2, kOther), 1); // the other user's layout puts it on screen 0
    VASK_RWD_CONTROL_MODE mode;
    mode.mode = 2;
    ASSERT_EQ(manager->AnalysisRWDControlMode(Projector(3), &mode, true), 0);
    CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    // After a restarted moderator's control mode, only the user on a screen is marked to resend
    // its projection status. The unseen user 0x300 and this computer are not marked.
    EXPECT_TRUE(users()->GetUserInfoByUniqeID(kOther)->bSendProjectionStatus);
    EXPECT_FALSE(users()->GetUserInfoByUniqeID(0x300)->bSendProjectionStatus);
    EXPECT_FALSE(users()->GetUserInfoMySelf()->bSendProjectionStatus);
}

TEST_F(LayoutBench, ARestartedParticipantReportsItsModeAfterThePictureRequest)
{
    VASK_RWD_CONTROL_MODE mode;
    mode.mode = 3;
    mode.user = User(kOther);
    ASSERT_EQ(manager->AnalysisRWDControlMode(Projector(3), &mode, true), 0);
    // Mode 3 with the restart flag waits for the first picture request.
    // NotifyNowProjectionModeToModerator clears that wait and leaves a moderator notice pending
    // for the moderator's entry.
    EXPECT_TRUE(manager->IsFirstRecvRequireConnectPconAfterReconnect());
    manager->NotifyNowProjectionModeToModerator();
    EXPECT_FALSE(manager->IsFirstRecvRequireConnectPconAfterReconnect());
    CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
    EXPECT_TRUE(users()->GetUserInfoByUniqeID(kOther)->bModeratorNoticePending);
}

} // namespace
