// The client-resolution choice: the table and aspect lists, the static
// conversions, the grouping and aspect rules, and the one-screen and
// multi-screen choices as tables of cases.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "Engine/common/CLogManager.h"
#include "Engine/common/ClientResolutionManager.h"
#include "RecordingLog.h"

namespace {

using Manager = ClientResolutionManager;
using Ids = std::vector<uint8_t>;

// Copies the ids of a resolution list, in order, into ints so that whole lists can be compared
// with one EXPECT_EQ against a braced vector.
std::vector<int> IdsOf(const Manager::ResolutionList& list)
{
    std::vector<int> ids;
    for (const auto& entry : list)
        ids.push_back(entry.id);
    return ids;
}

TEST(ClientResolutionTable, EntriesInIdOrderWithTheirSizes)
{
    // Row id holds the width and height expected for table entry id; for example, row 11 is
    // 1920x1080. The loop checks that the entry, the reverse lookup getResolutionID and the
    // out-parameter form getResolutionSet all agree for each id.
    const int sizes[23][2] = {{640, 480},   {800, 600},   {1024, 768},  {1280, 960},  {1280, 1024}, {1400, 1050},
                              {1280, 768},  {1280, 800},  {1440, 900},  {1600, 1200}, {1920, 1200}, {1920, 1080},
                              {1280, 720},  {1024, 640},  {1024, 576},  {1400, 876},  {1400, 788},  {1440, 1080},
                              {1728, 1080}, {1920, 822},  {1920, 720},  {1280, 548},  {1280, 480}};
    // ASSERT rather than EXPECT, so a shorter table ends the test before the loop indexes past its
    // end.
    ASSERT_EQ(Manager::allResolutions.size(), 23u);
    for (int id = 0; id < 23; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Manager::allResolutions[id].id, id);
        EXPECT_EQ(Manager::allResolutions[id].width, sizes[id][0]);
        EXPECT_EQ(Manager::allResolutions[id].height, sizes[id][1]);
        EXPECT_EQ(Manager::getResolutionID(sizes[id][0], sizes[id][1]), id);
        int width = 0, height = 0;
        // getResolutionSet takes the id as unsigned char, so the int loop counter is narrowed
        // here.
        Manager::getResolutionSet(static_cast<unsigned char>(id), &width, &height);
        EXPECT_EQ(width, sizes[id][0]);
        EXPECT_EQ(height, sizes[id][1]);
    }
}

TEST(ClientResolutionTable, AspectListsAscending)
{
    // Each aspect list runs from small to large, so list order is not id order: 4:3 goes 640x480,
    // 800x600, 1024x768, 1280x960, 1400x1050, 1440x1080, 1600x1200. Ids 4 (1280x1024) and 6
    // (1280x768) belong to no aspect list.
    EXPECT_EQ(IdsOf(Manager::Resolutions_4x3), (std::vector<int>{0, 1, 2, 3, 5, 17, 9}));
    EXPECT_EQ(IdsOf(Manager::Resolutions_16x9), (std::vector<int>{14, 12, 16, 11}));
    EXPECT_EQ(IdsOf(Manager::Resolutions_16x10), (std::vector<int>{13, 7, 15, 8, 18, 10}));
    EXPECT_EQ(IdsOf(Manager::Resolutions_16x6), (std::vector<int>{22, 20}));
    EXPECT_EQ(IdsOf(Manager::Resolutions_21x9), (std::vector<int>{21, 19}));
    // The largest size sits last, so index 3 of the 16:9 list is 1920x1080.
    EXPECT_EQ(Manager::Resolutions_16x9[3].width, 1920);
}

TEST(ClientResolutionTable, UnknownIdsAndSizes)
{
    // Id 23 is the first past the table. The ids above it, including 255, come back as id 255 with
    // width and height -1.
    for (unsigned char id : {23, 100, 254, 255}) {
        SCOPED_TRACE(static_cast<int>(id));
        Manager::ClientResolution entry = Manager::getResolution(id);
        EXPECT_EQ(entry.id, 255);
        EXPECT_EQ(entry.width, -1);
        EXPECT_EQ(entry.height, -1);
        EXPECT_EQ(Manager::getResolutionWidth(id), -1);
        EXPECT_EQ(Manager::getResolutionHeight(id), -1);
    }
    // Only exact sizes match. 1366x768 has no entry, and 1080x1920, the swapped 1920x1080, is not
    // found either.
    EXPECT_EQ(Manager::getResolutionID(1366, 768), 255);
    EXPECT_EQ(Manager::getResolution(1080, 1920).width, -1);
    int width = 0, height = 0;
    // An unknown id writes -1 into both out-parameters instead of leaving the caller's zeros.
    Manager::getResolutionSet(40, &width, &height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
}

TEST(ClientResolutionManager, ResolutionListKeepsKnownIdsInOrderWithRepeats)
{
    Manager manager;
    // Ids of 23 and above are dropped, so from {25, 3} only id 3 (1280x960) is kept.
    manager.setResolutionList(Ids{25, 3});
    ASSERT_EQ(manager.getResolutionList().size(), 1u);
    EXPECT_EQ(manager.getResolutionList()[0].width, 1280);
    EXPECT_EQ(manager.getResolutionList()[0].height, 960);

    // Setting a list replaces the old one rather than appending, which is why id 3 is no longer
    // supported afterwards. Repeats and offered order are kept, and only the out-of-range 23 is
    // removed.
    manager.setResolutionList(Ids{11, 2, 11, 23, 22});
    EXPECT_EQ(IdsOf(manager.getResolutionList()), (std::vector<int>{11, 2, 11, 22}));
    EXPECT_TRUE(manager.isSupportResolutionID(22));
    EXPECT_FALSE(manager.isSupportResolutionID(23));
    EXPECT_FALSE(manager.isSupportResolutionID(3));

    // The raw-array overload returns 0 and leaves the list as it was, so the four entries from the
    // vector call remain.
    unsigned char raw[] = {1, 2};
    EXPECT_EQ(manager.setResolutionList(raw), 0);
    EXPECT_EQ(manager.getResolutionList().size(), 4u) << "the raw form leaves the list alone";
}

TEST(ClientResolutionManager, FieldsStartEmptyAndAreStored)
{
    Manager manager;
    EXPECT_EQ(manager.getDesktopWidth(), 0);
    EXPECT_EQ(manager.getPJPanelHeight(), 0);
    EXPECT_FALSE(manager.isResolutionDropOptionChecked());
    EXPECT_FALSE(manager.isMultiHighResoOptionChecked());
    EXPECT_FALSE(manager.isResolutionDropBandWidthControl());
    EXPECT_TRUE(manager.getResolutionList().empty());
    manager.setDesktopWidth(1);
    manager.setDesktopHeight(2);
    manager.setPJPanelWidth(3);
    manager.setPJPanelHeight(4);
    manager.setResolutionDropOptionChecked(true);
    manager.setMultiHighResoOptionChecked(true);
    manager.setResolutionDropBandWidthControl(true);
    EXPECT_EQ(manager.getDesktopWidth(), 1);
    EXPECT_EQ(manager.getDesktopHeight(), 2);
    EXPECT_EQ(manager.getPJPanelWidth(), 3);
    EXPECT_EQ(manager.getPJPanelHeight(), 4);
    EXPECT_TRUE(manager.isResolutionDropOptionChecked());
    EXPECT_TRUE(manager.isMultiHighResoOptionChecked());
    EXPECT_TRUE(manager.isResolutionDropBandWidthControl());
}

struct GroupCase {
    int width, height, group;
};

// Desktop sizes map to four groups. Group 1 covers up to 1024x768, and one more pixel in either
// direction gives group 2. Group 2 reaches 1280x800, and a height of 801 gives group 3. From a
// width of 1600 or a height of 1051 the group is 4. A 0x0 desktop falls in group 1.
TEST(ClientResolutionManager, GroupOfTheDesktopSize)
{
    const GroupCase cases[] = {
        {1024, 768, 1}, {1025, 768, 2}, {1024, 769, 2}, {1280, 800, 2}, {1280, 801, 3},
        {1599, 1050, 3}, {1600, 900, 4}, {1599, 1051, 4}, {0, 0, 1},    {3840, 2160, 4},
    };
    Manager manager;
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(manager.getResolutionGroupNumber(c.width, c.height), c.group);
    }
}

struct AspectCase {
    int screenType, width, height, panelAspect, target;
};

TEST(ClientResolutionManager, PanelAndTargetAspect)
{
    // The panel aspect code is 1 for 1024x768, 2 for 1920x1080, 3 for 1280x800, 4 for 1920x720 and
    // 5 for 1680x720. It is 0 for sizes not listed, such as 1366x768, or when either side is 0.
    // With screen type 0 the target equals the panel code. Types 1, 3 and 5 give their own number
    // whatever the panel, while 6 and -1 give 0.
    const AspectCase cases[] = {
        {0, 1024, 768, 1, 1},  {0, 1920, 1080, 2, 2}, {0, 1280, 800, 3, 3}, {0, 1920, 720, 4, 4},
        {0, 1680, 720, 5, 5},  {0, 1366, 768, 0, 0},  {0, 0, 768, 0, 0},    {0, 1920, 0, 0, 0},
        {3, 1920, 1080, 2, 3}, {5, 1024, 768, 1, 5},  {1, 0, 0, 0, 1},      {6, 1920, 1080, 2, 0},
        {-1, 1920, 1080, 2, 0},
    };
    for (const AspectCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.screenType) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        // A fresh manager per case keeps one case's screen type from reaching the next.
        Manager manager;
        manager.setScreenType(c.screenType);
        EXPECT_EQ(manager.getPJPanelAspectRatio(c.width, c.height), c.panelAspect);
        EXPECT_EQ(manager.getTargetAspectRatio(c.width, c.height), c.target);
    }
}

struct SearchCase {
    const char* name;
    Ids offered;
    unsigned char start, low, high;
    const Manager::ResolutionList* list;
    int expected;
};

TEST(ClientResolutionManager, SearchOfOneAspectList)
{
    // When the start id is not offered, the search walks down the list toward low, then up toward
    // high. In "downwards stops at low" it tries 5 and then 3, never reaching the offered 1, then
    // goes up past 17 to the offered 9. A start id missing from the list gives 255, even if
    // another id of that list is offered.
    const SearchCase cases[] = {
        {"start offered", {5, 3}, 5, 0, 9, &Manager::Resolutions_4x3, 5},
        {"downwards first", {9, 3}, 5, 0, 9, &Manager::Resolutions_4x3, 3},
        {"downwards stops at low", {9, 1}, 5, 3, 9, &Manager::Resolutions_4x3, 9},
        {"upwards stops at high", {9}, 5, 3, 17, &Manager::Resolutions_4x3, 255},
        {"nothing offered", {}, 11, 14, 11, &Manager::Resolutions_16x9, 255},
        {"start not in list", {11}, 2, 14, 11, &Manager::Resolutions_16x9, 255},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Manager manager;
        manager.setResolutionList(c.offered);
        EXPECT_EQ(manager.SelectResolutionFunc(c.start, c.low, c.high, *c.list), c.expected);
    }
}

TEST(ClientResolutionManager, CategoryIdIsFirstLargeEnoughEntry)
{
    // The result is the first entry in list order whose width and height both cover the request,
    // with equality counting. 1300x700 skips 1024x768 and 1280x960 and lands on 1400x1050.
    // Anything larger than every entry gets the last id, 9, and a negative side gives 255.
    Manager manager;
    EXPECT_EQ(manager.getCategoryID(1000, 700, Manager::Resolutions_4x3), 2);
    EXPECT_EQ(manager.getCategoryID(1024, 768, Manager::Resolutions_4x3), 2);
    EXPECT_EQ(manager.getCategoryID(1300, 700, Manager::Resolutions_4x3), 5);
    EXPECT_EQ(manager.getCategoryID(4000, 3000, Manager::Resolutions_4x3), 9);
    EXPECT_EQ(manager.getCategoryID(-1, 600, Manager::Resolutions_4x3), 255);
    EXPECT_EQ(manager.getCategoryID(800, -1, Manager::Resolutions_16x9), 255);
}

// One decision: screen type, panel, desktop, options and offered ids; the
// expected one-screen id and the multi-screen ids with and without the
// multi-high-resolution option.
struct ChoiceCase {
    // Also becomes the generated test name, so it must stay distinct once punctuation is replaced.
    const char* name;
    int screenType;
    int panelWidth, panelHeight;
    int desktopWidth, desktopHeight;
    bool drop, dropBandwidth;
    Ids offered;
    // Id expected from selectClientResolutionID, or 255 when nothing can be chosen.
    int single;
    // Expected from selectClientResolutionIDMulti with the multi-high-resolution option on;
    // multiLow is the same call with it off.
    int multiHigh;
    int multiLow;
};

// In "group 4 with drop", the drop option with a group-4 desktop moves the one-screen choice from
// 11 down to 12. The same flags over a 1440x900 desktop (group 3) leave it at the largest. The
// last case gives id 6 for one screen with nothing offered, while both multi-screen results stay
// 255.
const ChoiceCase kChoices[] = {
    // 16:9 panel followed by screen type 0.
    {"1080p panel, group 4, 11 offered", 0, 1920, 1080, 1920, 1080, false, false, {14, 12, 16, 11}, 11, 11, 12},
    {"1080p panel, group 4, 16 best", 0, 1920, 1080, 1920, 1080, false, false, {14, 12, 16}, 16, 16, 12},
    {"1080p panel, group 4, 12 best", 0, 1920, 1080, 1920, 1080, false, false, {2, 12, 14}, 12, 12, 12},
    {"1080p panel, group 4, 14 only", 0, 1920, 1080, 1920, 1080, false, false, {2, 14}, 14, 14, 14},
    {"1080p panel, group 4, no 16:9 offered", 0, 1920, 1080, 1920, 1080, false, false, {7, 2}, 7, 7, 7},
    {"1080p panel, group 4 with drop", 0, 1920, 1080, 1920, 1080, true, false, {14, 12, 16, 11}, 12, 11, 12},
    {"1080p panel, group 4 with bandwidth drop", 0, 1920, 1080, 1920, 1080, false, true, {16, 11}, 16, 11, 16},
    {"1080p panel, group 3 ignores drop", 0, 1920, 1080, 1440, 900, true, true, {16, 11}, 16, 11, 16},
    {"1080p panel, group 2", 0, 1920, 1080, 1280, 800, false, false, {14, 12, 16, 11}, 12, 11, 12},
    // 21:9 and 8:3.
    {"1680x720 panel aims at 21:9", 0, 1680, 720, 1920, 1080, false, false, {2, 21, 19}, 19, 19, 21},
    {"21:9 group 4 with drop", 0, 1680, 720, 1920, 1080, true, false, {2, 21, 19}, 21, 19, 21},
    {"21:9 only 19 offered", 0, 1680, 720, 1024, 640, false, false, {19}, 19, 19, 19},
    {"8:3 group 4", 0, 1920, 720, 1920, 1200, false, false, {22, 20}, 20, 20, 22},
    {"8:3 group 4 with drop", 0, 1920, 720, 1920, 1200, true, false, {22, 20}, 22, 20, 22},
    {"8:3 group 1", 0, 1920, 720, 800, 600, false, false, {20, 22}, 22, 20, 22},
    // 16:10.
    {"16:10 group 4", 0, 1280, 800, 1920, 1200, false, false, {13, 7, 15, 8, 18, 10}, 10, 10, 7},
    {"16:10 group 4, 18 best", 0, 1280, 800, 1920, 1200, false, false, {13, 7, 8, 18}, 18, 18, 7},
    {"16:10 group 4 with drop", 0, 1280, 800, 1920, 1200, true, false, {13, 7, 10}, 7, 10, 7},
    {"16:10 group 4 with drop, 7 missing", 0, 1280, 800, 1920, 1200, true, false, {10, 13}, 13, 10, 13},
    {"16:10 group 4 with drop, neither", 0, 1280, 800, 1920, 1200, true, false, {10, 8}, 10, 10, 8},
    {"16:10 group 3", 0, 1280, 800, 1440, 900, false, false, {10, 8, 15}, 15, 10, 15},
    // 4:3 and the 1024x768 rule.
    {"4:3 group 4", 0, 1024, 768, 1920, 1200, false, false, {0, 1, 2, 3, 5, 17, 9}, 9, 9, 2},
    {"4:3 group 4, then 1", 0, 1024, 768, 1920, 1200, false, false, {0, 1, 11}, 1, 1, 1},
    {"4:3 group 4 with drop, 3", 0, 1024, 768, 1920, 1200, true, false, {3, 9}, 3, 9, 3},
    {"4:3 group 4 with drop, only small", 0, 1024, 768, 1920, 1200, true, false, {1, 0}, 1, 1, 1},
    {"4:3 group 3", 0, 1024, 768, 1440, 900, false, false, {9, 17, 1}, 17, 9, 17},
    {"4:3 group 3, only small", 0, 1024, 768, 1440, 900, false, false, {0, 1}, 1, 1, 1},
    {"1024x768 rule over a 16:9 panel", 0, 1920, 1080, 1024, 768, false, false, {11, 2}, 2, 11, 11},
    {"1024x768 rule over the panel id", 0, 1366, 768, 800, 600, false, false, {11, 2}, 2, 11, 11},
    {"1024x768 rule needs id 2", 0, 1920, 1080, 1024, 768, false, false, {11, 3}, 11, 11, 11},
    {"1024x768 rule needs screen type 0", 2, 1920, 1080, 1024, 768, false, false, {11, 2, 12}, 12, 11, 12},
    // Screen types.
    {"screen type 1 over a 16:9 panel", 1, 1920, 1080, 1920, 1080, false, false, {11, 17, 2}, 17, 17, 2},
    {"screen type 3 over a 4:3 panel", 3, 1024, 768, 1024, 768, false, false, {2, 10, 7}, 7, 10, 7},
    {"screen type 6 aims at the panel id", 6, 1920, 1080, 1920, 1080, false, false, {2, 12}, 11, 2, 2},
    {"screen type 6, panel not in the table", 6, 1366, 768, 1920, 1080, false, false, {12, 2}, 12, 12, 12},
    {"1366x768 panel: first offered", 0, 1366, 768, 1920, 1080, false, false, {7, 12, 11}, 7, 7, 7},
    {"panel not in the table, nothing offered", 0, 1366, 768, 1920, 1080, false, false, {}, 255, 255, 255},
    // Nothing offered.
    {"nothing offered, 16:9", 0, 1920, 1080, 1920, 1080, false, false, {}, 255, 255, 255},
    {"nothing offered, 4:3 group 1", 0, 1024, 768, 1024, 768, false, false, {}, 255, 255, 255},
    {"nothing offered, aspect 0 with a table panel", 0, 1280, 768, 1920, 1080, false, false, {}, 6, 255, 255},
};

class ClientResolutionChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ClientResolutionChoice, OneScreenAndMultiScreen)
{
    const ChoiceCase& c = GetParam();
    Manager manager;
    manager.setScreenType(c.screenType);
    manager.setPJPanelWidth(c.panelWidth);
    manager.setPJPanelHeight(c.panelHeight);
    manager.setDesktopWidth(c.desktopWidth);
    manager.setDesktopHeight(c.desktopHeight);
    manager.setResolutionDropOptionChecked(c.drop);
    manager.setResolutionDropBandWidthControl(c.dropBandwidth);
    // The same slider position is used in every case, so the table does not vary it.
    manager.setSliderPosition(3);
    manager.setResolutionList(c.offered);

    EXPECT_EQ(manager.selectClientResolutionID(), c.single);
    // The width and height of the choice follow from its id through the static table. For 255 both
    // sides are -1.
    EXPECT_EQ(manager.selectClientResolutionWidth(), Manager::getResolutionWidth(static_cast<unsigned char>(c.single)));
    EXPECT_EQ(manager.selectClientResolutionHeight(),
              Manager::getResolutionHeight(static_cast<unsigned char>(c.single)));
    // The same configured manager is queried twice, so only the option changes between the two
    // multi-screen expectations.
    manager.setMultiHighResoOptionChecked(true);
    EXPECT_EQ(manager.selectClientResolutionIDMulti(), c.multiHigh);
    manager.setMultiHighResoOptionChecked(false);
    EXPECT_EQ(manager.selectClientResolutionIDMulti(), c.multiLow);
}

// Parameterised test names may hold only letters, digits and underscores. Each other character
// becomes '_', so "1080p panel, group 4, 11 offered" turns into
// "1080p_panel__group_4__11_offered".
INSTANTIATE_TEST_SUITE_P(Cases, ClientResolutionChoice, testing::ValuesIn(kChoices),
                         [](const testing::TestParamInfo<ChoiceCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(ClientResolutionManager, NothingOfferedGivesNoSize)
{
    // With no list set, every choice fails. Width and height come back as -1 and the max-area id
    // as 255.
    Manager manager;
    manager.setPJPanelWidth(1920);
    manager.setPJPanelHeight(1080);
    manager.setDesktopWidth(1920);
    manager.setDesktopHeight(1080);
    EXPECT_EQ(manager.selectClientResolutionWidth(), -1);
    EXPECT_EQ(manager.selectClientResolutionHeight(), -1);
    EXPECT_EQ(manager.selectClientResolutionIDMaxArea(), 255);
}

TEST(ClientResolutionManager, MaxAreaTakesFirstOfEqualAreas)
{
    Manager manager;
    // The areas are 1920x1200 = 2304000, 1920x1080 = 2073600, 1600x1200 = 1920000, 1440x1080 =
    // 1555200 and 1024x768 = 786432, so id 10 wins wherever it sits in the list.
    manager.setResolutionList(Ids{2, 11, 17, 10, 9});
    EXPECT_EQ(manager.selectClientResolutionIDMaxArea(), 10) << "1920x1200 beats 1600x1200";
    // 1400x876 (1226400) against 1280x960 (1228800).
    manager.setResolutionList(Ids{15, 3, 3});
    EXPECT_EQ(manager.selectClientResolutionIDMaxArea(), 3);
}

TEST(ClientResolutionManager, OneScreenChoiceIsLogged)
{
    // Records what is written to the controller log while this object is in scope.
    lumora::test::RecordingLog log(&g_pPrjControllerLog);
    Manager manager;
    manager.setScreenType(2);
    manager.setDesktopWidth(1600);
    manager.setDesktopHeight(900);
    manager.setResolutionDropBandWidthControl(true);
    manager.selectClientResolutionID();
    // The line must match exactly. A 1600x900 desktop reports category 4, the same group that
    // GroupOfTheDesktopSize expects, and the flags print as 0 and 1.
    EXPECT_TRUE(log.Contains("[SCREENTYPEBUG]crManager[nScreenType=2 category=4 getDesktopWidth()=1600 "
                             "getDesktopHeight()=900 isResolutionDropOptionChecked()=0 "
                             "isResolutionDropBandWidthControl=1]."));
    EXPECT_TRUE(log.Contains("ClientResolutionManager::selectClientResolutionID. "));
}

} // namespace
