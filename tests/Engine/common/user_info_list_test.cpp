// Multi-PC user list: sequence numbers, lists from the projector, layouts,
// engine records (fixtures from the record tables) and block reassembly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/common/CUserInfoList.h"
#include "ProtocolTestUsers.h"
#include "support/Hex.h"

using lumora::test::FromHex;
using lumora::test::ToHex;
using Bytes = std::vector<uint8_t>;

namespace {

// Describe prints ids in decimal, so in the expected strings 16 is this PC, 32 is kA, 48 kB, 64 kC
// and 80 kD, while empty slots print as their slot number with a minus sign.
constexpr uint32_t kMe = 0x10, kA = 0x20, kB = 0x30, kC = 0x40, kD = 0x50;

// Every user built here shares the same name and colour unless a test passes others, so a test
// that checks a carried-over field (colour 6, the name "B again") must set it explicitly.
VASK_USER_ID User(uint32_t id, const wchar_t* name = L"user", uint32_t color = 1)
{
    return protocol_test::MakeUser(name, id, color);
}

// Empty(n) makes the placeholder for slot n; once placed in a layout it prints as "-n", e.g.
// Empty(3) in the third reserve position gives "-3".
constexpr auto Empty = protocol_test::MakeEmptySlot;

// A list with this PC's own entry.
void AddMe(CUserInfoList& list) { ASSERT_TRUE(list.SetUserInfoMySelf(CUserInfo(User(kMe, L"me", 9)))); }

// Slots from ids (0 = empty, holding its slot number) and active flags.
void MakeSlots(CScreenInfo* slots, std::initializer_list<uint32_t> ids, std::initializer_list<bool> active)
{
    // Ids are written slot by slot from index 0 and only as many slots as there are ids are
    // touched, so callers pass four ids and four flags to set a whole layout.
    int i = 0;
    for (uint32_t id : ids) {
        slots[i].bEmpty = id == 0;
        // An empty slot gets its 1-based slot number as id, mirroring Empty(i + 1), so index 2
        // prints as "-3".
        slots[i].UserUniqID = id ? id : static_cast<uint32_t>(i + 1);
        ++i;
    }
    // Active flags go in a second pass because they come from a separate list; index i of each
    // list refers to the same slot.
    i = 0;
    for (bool on : active)
        slots[i++].bActive = on;
}

// "32* 48 -3 -4 ": ids in decimal, "-" for an empty slot, "*" for an active one.
std::string Describe(const CScreenInfo* slots)
{
    std::string out;
    // Always reads kScreenSlotCount entries, so every array handed in must hold a full set of
    // slots.
    for (int i = 0; i < kScreenSlotCount; ++i) {
        // E.g. an active slot with id 32 followed by an inactive empty slot numbered 3 gives "32*
        // -3 "; the space after each slot is why every expected string ends in a space.
        out += slots[i].bEmpty ? "-" + std::to_string(slots[i].UserUniqID) : std::to_string(slots[i].UserUniqID);
        out += slots[i].bActive ? "* " : " ";
    }
    return out;
}

// Applies a layout operation (type 1) from the given current layout.
std::string Operate(uint32_t operation, std::initializer_list<uint32_t> ids, std::initializer_list<bool> active)
{
    // Every call builds a fresh list, so the cases of the Operations table cannot affect one
    // another.
    CUserInfoList list;
    AddMe(list);
    VASK_USER_ID_LIST all;
    // The all-users list takes each occupied id other than this PC, then this PC last, so this PC
    // is known whether or not a slot holds it and is never listed twice.
    for (uint32_t id : ids)
        if (id && id != kMe)
            all.push_back(User(id));
    all.push_back(User(kMe));
    VASK_USER_ID_LIST reserve, activeList;
    int i = 0;
    // The reserve list mirrors the slots one for one, with empty positions as Empty(i + 1); the
    // active list is drawn from these same entries, so each active entry matches a reserve slot.
    for (uint32_t id : ids) {
        reserve.push_back(id ? User(id) : Empty(static_cast<uint32_t>(i + 1)));
        ++i;
    }
    i = 0;
    for (bool on : active) {
        if (on)
            activeList.push_back(reserve[i]);
        ++i;
    }
    // Sequence 1 is taken on a fresh list, so these lists become the current layout that the
    // operation starts from.
    EXPECT_EQ(list.UpdateUserList(1, &all, &activeList, &reserve), 0);
    _TRVENGINE_MULTILAYOUT request{};
    request.nLayoutType = 1;
    request.nOperation = operation;
    EXPECT_EQ(list.SetNextMultiLayout(&request), 0);
    // The operation writes the next layout, not the current one, so the result is read from
    // GetNextScreen.
    return Describe(list.GetNextScreen());
}

} // namespace

TEST(CUserInfoListSequence, UserAndActiveListNumbers)
{
    CUserInfoList list;
    AddMe(list);
    const VASK_USER_ID_LIST all = {User(kMe), User(kA)};
    const VASK_USER_ID_LIST reserve = {User(kMe), User(kA), Empty(3), Empty(4)};
    const VASK_USER_ID_LIST active = {User(kMe)};
    const VASK_USER_ID requester = User(kA);
    struct Step {
        const char* name;
        bool userList;
        uint32_t sequence;
        int result;
    };
    // Traced in order on one list: 0 is taken twice, 7 is taken, then 5 and a second 7 return 1 as
    // not newer; the active list 7 is refused against the same bar while 8 passes, and the user
    // list 8 still passes, so an active list does not raise the number user lists are checked
    // against.
    const Step steps[] = {
        {"first user list, number 0", true, 0, 0},
        {"0 keeps the next one open", true, 0, 0},
        {"user list 7", true, 7, 0},
        {"user list 5 after 7", true, 5, 1},
        {"user list 7 again", true, 7, 1},
        {"active list 7", false, 7, 1},
        {"active list 8", false, 8, 0},
        {"user list 8: the active list did not raise the bar", true, 8, 0},
    };
    // The steps share one list, so each result depends on the numbers left by the steps before it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int result = step.userList ? list.UpdateUserList(step.sequence, &all, &active, &reserve)
                                         : list.UpdateActiveList(step.sequence, &requester, &active, &reserve);
        EXPECT_EQ(result, step.result);
    }
    // Both counters end at 8: the user-list number from the last step, the other from the active
    // list 8 and the user list 8 alike.
    EXPECT_EQ(list.GetUserListSeqNo(), 8u);
    EXPECT_EQ(list.GetSeqNo(), 8u);
}

TEST(CUserInfoListLists, CreateScreenList)
{
    struct Case {
        const char* name;
        VASK_USER_ID_LIST active;
        VASK_USER_ID_LIST reserve;
        bool noReserve;
        int result;
        std::string slots;
    };
    // Traced results: a reserve of three entries gives -2, five active entries -1, and one
    // matching plus one unmatched active entry -3; with no reserve every slot comes out empty and
    // inactive, two unmatched active entries mark the first two slots active, and an active
    // Empty(3) marks the third slot.
    const Case cases[] = {
        {"reserve of 3", {}, {User(kA), User(kB), Empty(3)}, false, -2, ""},
        {"no reserve", {}, {}, true, 0, "-1 -2 -3 -4 "},
        {"two active, neither matches", {User(kC), User(kD)}, {User(kA), User(kB), Empty(3), Empty(4)}, false, 0,
         "32* 48* -3 -4 "},
        {"two active, one matches", {User(kA), User(kD)}, {User(kA), User(kB), Empty(3), Empty(4)}, false, -3, ""},
        {"five active", {User(1), User(2), User(3), User(4), User(5)}, {}, true, -1, ""},
        {"empty slot active", {Empty(3)}, {User(kA), User(kB), Empty(3), Empty(4)}, false, 0, "32 48 -3* -4 "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CUserInfoList list;
        CScreenInfo slots[kScreenSlotCount];
        // noReserve passes a null pointer rather than the empty vector, so the "no reserve" case
        // exercises the null path.
        EXPECT_EQ(list.CreateScreenList(slots, &test.active, test.noReserve ? nullptr : &test.reserve), test.result);
        // Slots are compared only on success; after an error their contents are left unchecked.
        if (test.result == 0) {
            EXPECT_EQ(Describe(slots), test.slots);
        }
    }
}

TEST(CUserInfoListLists, MergeMarksLeaversAndReturners)
{
    CUserInfoList list;
    AddMe(list);
    const VASK_USER_ID_LIST first = {User(kMe), User(kA, L"A"), User(kB, L"B")};
    ASSERT_EQ(list.UpdateUserList(&first), 0);
    ASSERT_EQ(list.GetUserCount(), 3);
    // The lock request is set on B so the next update can show it is cleared when B leaves.
    list.GetUserInfoByUniqeID(kB)->bScreenLockRequest = 1;

    const VASK_USER_ID_LIST second = {User(kA, L"A")}; // B and this PC are not listed
    // Users missing from a new list are marked disconnected and lose their screen-lock request,
    // but this PC's own entry is not marked although it is absent here too.
    ASSERT_EQ(list.UpdateUserList(&second), 0);
    EXPECT_TRUE(list.GetUserInfoByUniqeID(kB)->Disconnect);
    EXPECT_EQ(list.GetUserInfoByUniqeID(kB)->bScreenLockRequest, 0);
    EXPECT_FALSE(list.GetUserInfoMySelf()->Disconnect);
    EXPECT_EQ(list.GetUserCount(), 3); // entries are never removed

    const VASK_USER_ID_LIST third = {User(kA, L"A"), User(kB, L"B again", 6)};
    // A returning user has Disconnect cleared and takes the new record's fields, here colour 6.
    ASSERT_EQ(list.UpdateUserList(&third), 0);
    EXPECT_FALSE(list.GetUserInfoByUniqeID(kB)->Disconnect);
    EXPECT_EQ(list.GetUserInfoByUniqeID(kB)->Color, 6u);

    // A user on a slot but missing from the all-users list is refused.
    const VASK_USER_ID_LIST reserve = {User(kC), Empty(2), Empty(3), Empty(4)};
    const VASK_USER_ID_LIST active = {User(kC)};
    // kC sits on a slot but is not in the all-users list third, so the four-list update returns
    // -3.
    EXPECT_EQ(list.UpdateUserList(5, &third, &active, &reserve), -3);
    // The refused list leaves the user-list number at 0; the earlier one-list updates did not set
    // it either.
    EXPECT_EQ(list.GetUserListSeqNo(), 0u);
}

TEST(CUserInfoListLists, ActiveListAndListsForSending)
{
    CUserInfoList list;
    AddMe(list);
    const VASK_USER_ID_LIST reserve = {User(kMe), User(kA), Empty(3), Empty(4)};
    const VASK_USER_ID_LIST active = {User(kA)};
    const VASK_USER_ID empty = Empty(1);
    // An empty placeholder as requester is refused with -1.
    EXPECT_EQ(list.UpdateActiveList(1, &empty, &active, &reserve), -1);
    const VASK_USER_ID requester = User(kA, L"A");
    // kA is not in the list yet; the update adds it from the requester record and the layout shows
    // up in the send screen as "16 32* -3 -4 ".
    ASSERT_EQ(list.UpdateActiveList(1, &requester, &active, &reserve), 0);
    EXPECT_EQ(Describe(list.GetSendScreen()), "16 32* -3 -4 ");
    ASSERT_NE(list.GetUserInfoByUniqeID(kA), nullptr); // added from the requester's record

    list.GetUserInfoByUniqeID(kA)->Disconnect = true;
    VASK_USER_ID_LIST sendActive, sendReserve;
    // Both lists are built from the send layout; a disconnected user's active entry goes out empty
    // with its slot number, here 2 for the second slot, while the reserve list keeps this PC first
    // and slot 4 empty.
    list.GetVaskActiveList(&sendActive);
    list.GetVaskReserveList(&sendReserve);
    ASSERT_EQ(sendActive.size(), 1u);
    EXPECT_TRUE(sendActive[0].isEmpty); // a departed user's slot is sent empty
    EXPECT_EQ(sendActive[0].uniqueID, 2u);
    ASSERT_EQ(sendReserve.size(), 4u);
    EXPECT_EQ(sendReserve[0].uniqueID, kMe);
    EXPECT_FALSE(sendReserve[0].isEmpty);
    EXPECT_TRUE(sendReserve[3].isEmpty);
}

TEST(CUserInfoListLayouts, SortButtonUILayout)
{
    CUserInfoList list;
    CScreenInfo slots[kScreenSlotCount];
    MakeSlots(slots, {0, kA, 0, kB}, {true, false, false, true});
    // Occupied ids move to the front in their order and empty slots follow, renumbered by
    // position, while the active flags stay where they were: {-1*, 32, -3, 48*} becomes "32* 48 -3
    // -4*", so kA takes slot 0's flag and the empty slot 4 keeps the flag B had.
    list.SortButtonUILayout(slots);
    EXPECT_EQ(Describe(slots), "32* 48 -3 -4* ");
}

TEST(CUserInfoListLayouts, Operations)
{
    struct Case {
        const char* name;
        uint32_t operation;
        std::initializer_list<uint32_t> ids;
        std::initializer_list<bool> active;
        std::string expected;
    };
    // Traced: operation 0 puts this PC in the first empty slot, or over the last slot when all
    // four are taken, and leaves only that slot active; 4 removes this PC and closes the gap; 2
    // activates the occupied slots, and with three occupied the empty fourth too; 3 places this PC
    // and activates it beside kA; 1 leaves only this PC active; an unknown operation keeps the
    // current layout.
    const Case cases[] = {
        {"place me, all slots taken", 0, {kA, kB, kC, kD}, {true, false, false, false}, "32 48 64 16* "},
        {"place me in the first empty slot", 0, {kA, 0, 0, 0}, {true, false, false, false}, "32 16* -3 -4 "},
        {"place me where I already am", 0, {kA, kMe, 0, 0}, {true, false, false, false}, "32 16* -3 -4 "},
        {"remove me", 4, {kA, kMe, kB, 0}, {true, true, false, false}, "32* 48* -3 -4 "},
        {"show all, three occupied", 2, {kA, kB, kC, 0}, {true, false, false, false}, "32* 48* 64* -4* "},
        {"show all, two occupied", 2, {kA, kB, 0, 0}, {true, false, false, false}, "32* 48* -3 -4 "},
        {"place me and show all", 3, {kA, 0, 0, 0}, {true, false, false, false}, "32* 16* -3 -4 "},
        {"show all, none occupied", 4, {0, 0, 0, 0}, {true, false, false, false}, "-1* -2 -3 -4 "},
        {"only me", 1, {kA, kMe, 0, 0}, {true, false, false, false}, "32 16* -3 -4 "},
        {"unknown operation keeps the slots", 9, {kA, kB, 0, 0}, {true, false, false, false}, "32* 48 -3 -4 "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Operate(test.operation, test.ids, test.active), test.expected);
    }
}

TEST(CUserInfoListLayouts, ScreenTableRequests)
{
    CUserInfoList list;
    AddMe(list);
    const VASK_USER_ID_LIST all = {User(kMe), User(kA)};
    ASSERT_EQ(list.UpdateUserList(&all), 0);
    // kA is marked departed before the layout is initialised, so the default layout holds only
    // this PC, active in slot 0.
    list.GetUserInfoByUniqeID(kA)->Disconnect = true;
    ASSERT_EQ(list.InitializeMultiLayout(false), 0);
    const std::string before = Describe(list.GetNextScreen());
    EXPECT_EQ(before, "16* -2 -3 -4 ");

    // Every request sets the force-update and input-source flags so the accepted request at the
    // end can show both are carried into the list; the second entry names the user under test and
    // the last two stay empty.
    auto request = [](uint32_t count, uint32_t user, uint32_t type = 0) {
        _TRVENGINE_MULTILAYOUT r{};
        r.nLayoutType = type;
        r.nScreenCount = count;
        r.nCompulsionUpdate = 1;
        r.bRequestChangeInputSrcLan = 1;
        r.screens[0] = {1, kMe, 1, {}};
        r.screens[1] = {1, user, 1, {}};
        r.screens[2] = {0, 3, 0, {}};
        r.screens[3] = {0, 4, 0, {}};
        return r;
    };
    struct Case {
        const char* name;
        _TRVENGINE_MULTILAYOUT request;
        int result;
    };
    // Each bad request returns its own code and leaves the next layout exactly as initialised.
    const Case cases[] = {
        {"a departed user", request(4, kA), -10},
        {"an unknown user", request(4, 0x99), -4},
        {"three screens", request(3, kMe), -3},
        {"unknown layout type", request(4, kMe, 7), -2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(list.SetNextMultiLayout(&test.request), test.result);
        EXPECT_EQ(Describe(list.GetNextScreen()), before);
    }
    list.GetUserInfoByUniqeID(kA)->Disconnect = false;
    // With kA back, the same table is accepted; SetSendMultiLayout then copies the next layout
    // into the one for sending.
    const _TRVENGINE_MULTILAYOUT good = request(4, kA);
    ASSERT_EQ(list.SetNextMultiLayout(&good), 0);
    ASSERT_EQ(list.SetSendMultiLayout(), 0);
    EXPECT_EQ(Describe(list.GetSendScreen()), "16* 32* -3 -4 ");
    EXPECT_EQ(list.GetCompulsionUpdateFlg(), 1u);
    EXPECT_TRUE(list.IsRequestChangeInputSrcLan());
}

TEST(CUserInfoListRecords, MultiLayoutCases)
{
    struct Case {
        const char* name;
        std::initializer_list<uint32_t> ids;
        std::initializer_list<bool> active;
        uint32_t placement;
        uint8_t others;
        uint32_t state;
    };
    // In these cases nMySelfScreenState is 4 exactly where nMySelfPlacement is non-zero and 3
    // elsewhere, and bOthersOnScreen is 0 only for this PC alone on the screen and for the case
    // with no active occupant.
    const Case cases[] = {
        {"nobody projecting", {0, kA, 0, 0}, {true, false, false, false}, 0, 0, 3},
        {"me alone on the only active slot", {kMe, 0, 0, 0}, {true, false, false, false}, 2, 0, 4},
        {"me active, another PC on a slot", {kMe, kA, 0, 0}, {true, false, false, false}, 2, 1, 4},
        {"one division, me not on screen", {kA, 0, 0, 0}, {true, false, false, false}, 0, 1, 3},
        {"one division, me inactive", {kA, kMe, 0, 0}, {true, false, false, false}, 0, 1, 3},
        {"two divisions, me inactive", {kA, kB, kMe, 0}, {true, true, false, false}, 0, 1, 3},
        {"two divisions, me active", {kA, kMe, 0, 0}, {true, true, false, false}, 1, 1, 4},
        {"three divisions, me inactive", {kA, kB, kC, kMe}, {true, true, true, false}, 1, 1, 4},
        {"four divisions, me absent", {kA, kB, kC, kD}, {true, true, true, true}, 0, 1, 3},
    };
    // One list serves every case; only the slots change, and the own entry added here is what "me"
    // refers to.
    CUserInfoList list;
    AddMe(list);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CScreenInfo slots[kScreenSlotCount];
        MakeSlots(slots, test.ids, test.active);
        // The record is laid over a zeroed byte buffer of its full size, and size reports that
        // capacity.
        uint8_t buffer[kTRVEngineMultiLayoutSize] = {};
        auto* record = reinterpret_cast<_TRVENGINE_MULTILAYOUT*>(buffer);
        uint32_t size = sizeof buffer;
        ASSERT_EQ(list.GetMultiLayoutNormal(slots, 7, record, &size), 0);
        EXPECT_EQ(record->nMySelfPlacement, test.placement);
        EXPECT_EQ(record->bOthersOnScreen, test.others);
        EXPECT_EQ(record->nMySelfScreenState, test.state);
    }
}

TEST(CUserInfoListRecords, MultiLayoutFixture)
{
    CUserInfoList list;
    AddMe(list);
    CScreenInfo slots[kScreenSlotCount];
    MakeSlots(slots, {kMe, kA, 0, 0}, {true, false, false, false});
    uint32_t size = 0;
    // A null record with a size pointer is a size query: it returns 1 and stores the needed size,
    // 99 bytes; with no size pointer either, -1.
    EXPECT_EQ(list.GetMultiLayoutNormal(slots, kMe, nullptr, &size), 1);
    EXPECT_EQ(size, 99u);
    EXPECT_EQ(list.GetMultiLayoutNormal(slots, kMe, nullptr, nullptr), -1);
    Bytes buffer(size, 0);
    // A buffer of exactly the reported size is filled and returns 0.
    ASSERT_EQ(list.GetMultiLayoutNormal(slots, kMe, reinterpret_cast<_TRVENGINE_MULTILAYOUT*>(buffer.data()), &size), 0);
    const Bytes expected = FromHex("63000000 00000000 00000000 10000000 02000000 01000000 04000000 01000000"
                                   "00000000 00000000 38000000 04000000"
                                   "01000000 10000000 01000000 01000000 20000000 00000000"
                                   "00000000 03000000 00000000 00000000 04000000 00000000 000000");
    // Comparing as hex text makes a failure print the differing bytes.
    EXPECT_EQ(ToHex(buffer), ToHex(expected));
}

TEST(CUserInfoListRecords, UserListAndNotice)
{
    CUserInfoList list;
    uint32_t size = 0;
    // Even an empty list reports a size, 2112 bytes, but filling a buffer needs this PC's own
    // entry and returns -2 without it.
    EXPECT_EQ(list.GetUserList(nullptr, &size), 1);
    EXPECT_EQ(size, 2112u);
    EXPECT_EQ(list.GetUserList(nullptr, nullptr), -1);
    Bytes noOwn(size, 0);
    EXPECT_EQ(list.GetUserList(reinterpret_cast<_TRVENGINE_USERLIST*>(noOwn.data()), &size), -2);

    const VASK_USER_ID_LIST others = {User(kA, L"Ann", 2), User(kB, L"Ben", 3)};
    // The others are added before the own entry so the dump below can show the own entry is still
    // written first.
    ASSERT_EQ(list.UpdateUserList(&others), 0); // two users before this PC's own entry
    AddMe(list);
    size = 0;
    ASSERT_EQ(list.GetUserList(nullptr, &size), 1);
    // A 1068-byte head plus 1044 bytes per user: 1068 + 3 × 1044 = 4200.
    ASSERT_EQ(size, 1068u + 3 * 1044);
    Bytes buffer(size + 1, 0);
    uint32_t smaller = size - 1;
    // One byte short counts as too small and returns 1, as a query does.
    EXPECT_EQ(list.GetUserList(reinterpret_cast<_TRVENGINE_USERLIST*>(buffer.data()), &smaller), 1);
    ASSERT_EQ(list.GetUserList(reinterpret_cast<_TRVENGINE_USERLIST*>(buffer.data()), &size), 0);
    // memcpy reads each 32-bit field without relying on the offset being aligned within the byte
    // vector.
    auto u32At = [&](size_t offset) {
        uint32_t v;
        std::memcpy(&v, buffer.data() + offset, 4);
        return v;
    };
    // Offset 0 repeats the total size and offset 1064, the last word of the 1068-byte head, holds
    // the user count.
    EXPECT_EQ(u32At(0), 1068u + 3 * 1044);
    EXPECT_EQ(u32At(4), 1060u);
    EXPECT_EQ(u32At(12), 1u); // collaboration
    EXPECT_EQ(u32At(1064), 3u);
    // This PC first, then the others in list order.
    EXPECT_EQ(u32At(1068), 1044u);
    // Names start 4 bytes into an entry and are read as 32-bit words, so each wide character takes
    // four bytes; the id sits at 1028 and the colour at 1032.
    EXPECT_EQ(u32At(1068 + 4), static_cast<uint32_t>(L'm'));
    EXPECT_EQ(u32At(1068 + 1028), kMe);
    EXPECT_EQ(u32At(1068 + 1032), 9u);
    EXPECT_EQ(u32At(1068 + 1040), 1u);
    EXPECT_EQ(u32At(1068 + 1044 + 1028), kA);
    EXPECT_EQ(u32At(1068 + 2 * 1044 + 1028), kB);
    EXPECT_EQ(u32At(1068 + 2 * 1044 + 4), static_cast<uint32_t>(L'B'));

    uint32_t infoSize = 0;
    ASSERT_EQ(list.GetUserListInfo(nullptr, &infoSize, false), 1);
    // The info record holds the user list plus 99 bytes, the layout record's size from the fixture
    // above, plus 19 more.
    EXPECT_EQ(infoSize, size + 99 + 19);
    Bytes info(infoSize + 1, 0);
    ASSERT_EQ(list.GetUserListInfo(reinterpret_cast<_TRVENGINE_USERLIST_INFO*>(info.data()), &infoSize, false), 0);
    uint32_t words[4];
    std::memcpy(words, info.data(), sizeof words);
    EXPECT_EQ(words[0], size + 99 + 19);
    EXPECT_EQ(info[4], 0); // slot 0 of the current layout is empty after SetUserInfoMySelf
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], size);
    uint32_t layoutSize;
    // The layout record starts after a 16-byte head and the whole user list, and its first word is
    // 99, its size.
    std::memcpy(&layoutSize, info.data() + 16 + size, 4);
    EXPECT_EQ(layoutSize, 99u);
}

TEST(CUserInfoListRecords, ModeratorInConfiguration)
{
    CUserInfoList list;
    AddMe(list);
    bool changed = false, added = false;
    struct Step {
        const char* name;
        uint32_t mode;
        VASK_USER_ID moderator;
        int result;
        int configuration;
        bool changed;
        bool added;
    };
    // Steps run in order on one list, and changed and added are rewritten by every call, so
    // repeating the same moderator reports both false; naming this PC gives configuration 4,
    // naming the unknown kA gives 3 and adds it, mode 1 gives 2, mode 2 gives 4, and an unknown
    // mode returns -2 and changes nothing.
    const Step steps[] = {
        {"this PC named as moderator", 3, User(kMe), 0, 4, true, false},
        {"an unknown user named", 3, User(kA, L"Ann"), 0, 3, true, true},
        {"the same moderator again", 3, User(kA, L"Ann"), 0, 3, false, false},
        {"collaboration", 1, User(0), 0, 2, true, false},
        {"administration", 2, User(0), 0, 4, true, false},
        {"unknown mode", 9, User(0), -2, 4, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(list.SetProjectionMode(step.mode, &step.moderator, &changed, &added), step.result);
        EXPECT_EQ(list.GetProjectionConfiguration(), step.configuration);
        EXPECT_EQ(changed, step.changed);
        EXPECT_EQ(added, step.added);
    }
    // By the end the moderator is this PC's own entry, and the configuration info names its id.
    EXPECT_EQ(list.GetModeratorUserInfo(), list.GetUserInfoMySelf());
    _TRVENGINE_PROJECTION_CONFIGURATION_INFO info{};
    EXPECT_EQ(list.GetProjectionConfigurationInfo(&info), 0);
    EXPECT_EQ(info.Moderator.UniqID, kMe);
    EXPECT_EQ(list.SetProjectionMode(0), 0);
    // Mode 0 gives the same configuration as mode 1.
    EXPECT_EQ(list.GetProjectionConfiguration(), 2);
    list.RemoveAll();
    // Once RemoveAll drops the own entry, both setting a mode and updating the own id return -1.
    EXPECT_EQ(list.SetProjectionMode(1), -1);
    EXPECT_EQ(list.UpdateUserIDMySelf(User(kMe)), -1);
    AddMe(list);
    // Updating the own entry needs the same unique id, -2 otherwise; a match takes the new colour
    // but keeps the name "me".
    EXPECT_EQ(list.UpdateUserIDMySelf(User(kA, L"x", 4)), -2);
    EXPECT_EQ(list.UpdateUserIDMySelf(User(kMe, L"x", 4)), 0);
    EXPECT_EQ(list.GetUserInfoMySelf()->Color, 4u);
    EXPECT_TRUE(list.GetUserInfoMySelf()->name == L"me");
}

namespace {

// sequence identifies one transfer, total is its byte count, count its number of blocks and number
// this block's index; length is this block's payload size and result the expected return.
struct Block {
    uint32_t sequence, total, count, number;
    uint32_t length;
    int result;
};

// Feeds blocks of one sender's thumbnail; block n is filled with n + 1.
void Feed(CUserInfoList& list, const VASK_USER_ID& sender, const std::vector<Block>& blocks)
{
    for (const Block& block : blocks) {
        SCOPED_TRACE(testing::Message() << "sequence " << block.sequence << " block " << block.number);
        // Width 64 is checked on completed transfers; the four counters come straight from the
        // Block.
        e_u2u_command_free_data_param_thumbnail_data header{64, 48, {block.sequence, block.total, block.count, block.number}};
        // Block n carries bytes of value n + 1, so the reassembled hex shows where each block
        // landed.
        const Bytes bytes(block.length, static_cast<uint8_t>(block.number + 1));
        EXPECT_EQ(list.RecvThumbnailData(&header, &sender, bytes.data(), block.length), block.result);
    }
}

} // namespace

TEST(CUserInfoListThumbnails, Reassembly)
{
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        bool complete;
        std::string data; // hex of the completed transfer
    };
    // Return 1 marks the block that completes a transfer; blocks of 4, 2 and 4 bytes for a 10-byte
    // total complete in any order, the last one landing at offset 8; a repeated block returns -6
    // and discards the transfer; a newer sequence drops the older partial transfer while an older
    // one returns -3; a zero total gives -2, a block beyond count -5, one longer than the total
    // -8, and overrunning bytes or a non-last length differing from the others -7.
    const Case cases[] = {
        {"out of order", {{1, 10, 3, 0, 4, 0}, {1, 10, 3, 2, 2, 0}, {1, 10, 3, 1, 4, 1}}, true,
         "01 01 01 01 02 02 02 02 03 03"},
        {"duplicate discards", {{1, 10, 3, 2, 2, 0}, {1, 10, 3, 2, 2, -6}, {1, 10, 3, 0, 4, 0}}, false, ""},
        {"newer id restarts", {{1, 10, 3, 0, 4, 0}, {2, 4, 2, 1, 2, 0}, {2, 4, 2, 0, 2, 1}}, true, "01 01 02 02"},
        {"older id", {{5, 10, 3, 0, 4, 0}, {4, 10, 3, 1, 4, -3}}, false, ""},
        {"zero header fields", {{1, 0, 3, 0, 4, -2}}, false, ""},
        {"block longer than the total", {{1, 3, 1, 0, 4, -8}}, false, ""},
        {"block number out of range", {{1, 10, 3, 3, 2, -5}}, false, ""},
        {"more bytes than the total", {{1, 6, 3, 0, 4, 0}, {1, 6, 3, 1, 4, -7}}, false, ""},
        {"non-last block of another length", {{1, 12, 4, 0, 4, 0}, {1, 12, 4, 1, 3, -7}, {1, 12, 4, 2, 4, 0}}, false, ""},
        {"last block first, then the others", {{1, 9, 3, 2, 1, 0}, {1, 9, 3, 0, 4, 0}, {1, 9, 3, 1, 4, 1}}, true,
         "01 01 01 01 02 02 02 02 03"},
        {"total above the cap", {{1, kDefaultMaxShareInformationSize + 1, 2, 0, 4, -4}}, false, ""},
        {"total at the cap", {{1, kDefaultMaxShareInformationSize, 2, 1, 4, 0}}, false, ""},
    };
    // Each case starts a fresh list holding this PC and kA; a total one byte above
    // kDefaultMaxShareInformationSize returns -4 while the cap itself is accepted.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CUserInfoList list;
        AddMe(list);
        const VASK_USER_ID_LIST all = {User(kA)};
        ASSERT_EQ(list.UpdateUserList(&all), 0);
        Feed(list, User(kA), test.blocks);
        const CUserInfo* sender = list.GetUserInfoByUniqeID(kA);
        EXPECT_EQ(sender->ShareInfo.bComplete, test.complete);
        if (test.complete) {
            EXPECT_EQ(ToHex(sender->ShareInfo.pData, sender->ShareInfo.nDataSize), test.data);
            // When complete the data sits in pData, nDataSize bytes long, and the receive buffer
            // has been released.
            EXPECT_EQ(sender->ShareInfo.pBuffer, nullptr);
            EXPECT_EQ(sender->ShareInfo.nWidth, 64u);
        }
    }
}

TEST(CUserInfoListThumbnails, ErrorsDiscardAndBuffersStartZeroed)
{
    CUserInfoList list;
    AddMe(list);
    const VASK_USER_ID_LIST all = {User(kA)};
    ASSERT_EQ(list.UpdateUserList(&all), 0);
    // A sender absent from the list is refused with -1.
    Feed(list, User(0x77), {{1, 10, 3, 0, 4, -1}}); // not a known user

    // A smaller cap refuses like an allocation failure.
    list.SetMaxShareInformationSize(8);
    Feed(list, User(kA), {{1, 9, 3, 0, 4, -4}});
    const CUserInfo* sender = list.GetUserInfoByUniqeID(kA);
    // The refused transfer leaves no trace: the sequence stays 0 and no buffer is allocated.
    EXPECT_EQ(sender->ShareInfo.nSequence, 0u);
    EXPECT_EQ(sender->ShareInfo.pBuffer, nullptr);

    list.SetMaxShareInformationSize(kDefaultMaxShareInformationSize);
    // Only the last block of a 10-byte transfer arrives; it is written at offset 8 (10 − 2) and
    // the rest of the buffer reads as zero.
    Feed(list, User(kA), {{3, 10, 3, 2, 2, 0}});
    ASSERT_NE(sender->ShareInfo.pBuffer, nullptr);
    EXPECT_EQ(ToHex(sender->ShareInfo.pBuffer, 10), "00 00 00 00 00 00 00 00 03 03");
    // The received-block set records block 2 and can be queried through the list.
    EXPECT_TRUE(list.IsThumbnailRecevedBlockNo(&sender->ReceivedBlocks, 2));
    // Block 0 of 5 bytes is taken, then block 1 of 4 bytes differs from it and returns -7, which
    // drops the buffer and the received-block set together.
    Feed(list, User(kA), {{3, 10, 3, 0, 5, 0}, {3, 10, 3, 1, 4, -7}});
    EXPECT_EQ(sender->ShareInfo.pBuffer, nullptr);
    EXPECT_TRUE(sender->ReceivedBlocks.empty());

    // A copied entry owns its own buffers.
    Feed(list, User(kA), {{4, 4, 2, 0, 2, 0}});
    // The entry is mid-transfer (block 0 of 2), so it holds a partial buffer for the copy to
    // duplicate.
    CUserInfo copy(*sender);
    ASSERT_NE(copy.ShareInfo.pBuffer, nullptr);
    EXPECT_NE(copy.ShareInfo.pBuffer, sender->ShareInfo.pBuffer);
}

TEST(CUserInfoListLists, CurrentLayoutFollowsUserLists)
{
    CUserInfoList list;
    AddMe(list);
    const VASK_USER_ID_LIST all = {User(kMe), User(kA), User(kB)};
    const VASK_USER_ID_LIST reserve = {User(kA), User(kB), Empty(3), Empty(4)};
    const VASK_USER_ID_LIST active = {User(kA)};
    // Sequence 1 sets the current layout straight from the reserve and active lists: kA active in
    // slot 0, kB inactive.
    ASSERT_EQ(list.UpdateUserList(1, &all, &active, &reserve), 0);
    EXPECT_EQ(Describe(list.GetCurrentScreen()), "32* 48 -3 -4 ");
    EXPECT_EQ(list.GetNowActiveScreenCount(), 1);
    EXPECT_FALSE(list.IsProjectionMySelf());

    // A user that leaves the screen is set back to play.
    list.GetUserInfoByUniqeID(kA)->ProjectionStatus = 5;
    list.GetUserInfoByUniqeID(kB)->ProjectionStatus = 5;
    const VASK_USER_ID_LIST reserve2 = {User(kMe), User(kB), Empty(3), Empty(4)};
    const VASK_USER_ID_LIST active2 = {User(kMe)};
    // kA has left the slots, so its status is reset to 1; kB stays on a slot and keeps 5, and this
    // PC is now the active one.
    ASSERT_EQ(list.UpdateUserList(2, &all, &active2, &reserve2), 0);
    EXPECT_EQ(list.GetUserInfoByUniqeID(kA)->ProjectionStatus, 1u);
    EXPECT_EQ(list.GetUserInfoByUniqeID(kB)->ProjectionStatus, 5u);
    EXPECT_TRUE(list.IsProjectionMySelf());

    // Without lists the layout last handed over for sending is taken, slot 0 active when none is.
    ASSERT_EQ(list.InitializeMultiLayout(true), 0);
    ASSERT_EQ(list.SetSendMultiLayout(), 0);
    // Null lists are still accepted and record sequence 3.
    ASSERT_EQ(list.UpdateUserList(3, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Describe(list.GetCurrentScreen()), "-1* -2 -3 -4 ");
    EXPECT_EQ(list.GetUserListSeqNo(), 3u);
}
