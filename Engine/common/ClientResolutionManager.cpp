/*
 * Maps between a fixed table of 23 client resolutions and their ids, and chooses the id to ask a
 * projector for. The table and five aspect lists are static and filled at load. Each manager holds
 * the offered ids from setResolutionList plus desktop, panel, screen-type and option settings set
 * by the caller. A selection combines three inputs: a size group from the desktop, an aspect code
 * from the screen type or panel, and a walk over that aspect's list for the first offered id. When
 * nothing is found it falls back to the first offered id, or 255.
 */
#include "Engine/common/ClientResolutionManager.h"
#include "Engine/common/LogSite.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <numeric>

#include "Engine/common/CLogManager.h"

namespace {

using Resolution = ClientResolutionManager::ClientResolution;
using ResolutionList = ClientResolutionManager::ResolutionList;

// Each row's id equals its position, which getResolution(id) and MakeList rely on when they index
// by id.
ResolutionList MakeTable()
{
    return {
        {0, 640, 480},    {1, 800, 600},    {2, 1024, 768},   {3, 1280, 960},   {4, 1280, 1024}, {5, 1400, 1050},
        {6, 1280, 768},   {7, 1280, 800},   {8, 1440, 900},   {9, 1600, 1200},  {10, 1920, 1200}, {11, 1920, 1080},
        {12, 1280, 720},  {13, 1024, 640},  {14, 1024, 576},  {15, 1400, 876},  {16, 1400, 788}, {17, 1440, 1080},
        {18, 1728, 1080}, {19, 1920, 822},  {20, 1920, 720},  {21, 1280, 548},  {22, 1280, 480},
    };
}

// Defined in this file after the table, so the table is filled first.
ResolutionList MakeList(std::initializer_list<uint8_t> ids);

} // namespace

// Each aspect list runs from smallest to largest width. For example, 4x3 goes from 640x480 (id 0)
// to 1600x1200 (id 9). getCategoryID and the downward and upward walks of SelectResolutionFunc
// depend on that order.
const ResolutionList ClientResolutionManager::allResolutions = MakeTable();
const ResolutionList ClientResolutionManager::Resolutions_4x3 = MakeList({0, 1, 2, 3, 5, 17, 9});
const ResolutionList ClientResolutionManager::Resolutions_16x9 = MakeList({14, 12, 16, 11});
const ResolutionList ClientResolutionManager::Resolutions_16x10 = MakeList({13, 7, 15, 8, 18, 10});
const ResolutionList ClientResolutionManager::Resolutions_16x6 = MakeList({22, 20});
const ResolutionList ClientResolutionManager::Resolutions_21x9 = MakeList({21, 19});

namespace {

// Copies rows by indexing the table with each id, so the ids given must be below 23, as all those
// in the calls above are.
ResolutionList MakeList(std::initializer_list<uint8_t> ids)
{
    ResolutionList list;
    for (uint8_t id : ids)
        list.push_back(ClientResolutionManager::allResolutions[id]);
    return list;
}

// Returns the position of the first row with that id, or -1 when there is none.
int IndexOf(const ResolutionList& list, unsigned char id)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return static_cast<int>(i);
    return -1;
}

} // namespace

void ClientResolutionManager::setResolutionList(const std::vector<uint8_t>& ids)
{
    m_resolutions.clear();
    for (uint8_t id : ids)
        if (id < allResolutions.size())
            m_resolutions.push_back(allResolutions[id]);
}

int ClientResolutionManager::setResolutionList(unsigned char*)
{
    return 0;
}

bool ClientResolutionManager::isSupportResolutionID(unsigned char id) const
{
    return IndexOf(m_resolutions, id) >= 0;
}

// An id of 23 or more gives the default row {255, -1, -1}, so getResolutionWidth(99) returns -1.
ClientResolutionManager::ClientResolution ClientResolutionManager::getResolution(unsigned char id)
{
    if (id < allResolutions.size())
        return allResolutions[id];
    return {};
}

// Only an exact match counts. 1366x768 is not in the table, so it gives the default row, and
// getResolutionID returns 255.
ClientResolutionManager::ClientResolution ClientResolutionManager::getResolution(int width, int height)
{
    for (const ClientResolution& entry : allResolutions)
        if (entry.width == width && entry.height == height)
            return entry;
    return {};
}

unsigned char ClientResolutionManager::getResolutionID(int width, int height)
{
    return getResolution(width, height).id;
}

int ClientResolutionManager::getResolutionWidth(unsigned char id)
{
    return getResolution(id).width;
}

int ClientResolutionManager::getResolutionHeight(unsigned char id)
{
    return getResolution(id).height;
}

// A null pointer is skipped, so a caller can ask for one side only.
void ClientResolutionManager::getResolutionSet(unsigned char id, int* width, int* height)
{
    ClientResolution entry = getResolution(id);
    if (width)
        *width = entry.width;
    if (height)
        *height = entry.height;
}

// The first test that passes wins. 1280x720 fails group 1 (width above 1024) and lands in group 2.
// 1440x900 is group 3. 1600x900 is group 4, since group 3 needs a width under 1600.
int ClientResolutionManager::getResolutionGroupNumber(int width, int height) const
{
    if (width <= 1024 && height <= 768)
        return 1;
    if (width <= 1280 && height <= 800)
        return 2;
    if (width < 1600 && height <= 1050)
        return 3;
    return 4;
}

int ClientResolutionManager::getPJPanelAspectRatio(int width, int height) const
{
    // A zero side returns 0 before gcd, since gcd(0, 0) is 0 and the divisions below would divide
    // by it.
    if (width == 0 || height == 0)
        return 0;
    // Reducing by the gcd turns 1920x1080 into 16:9 (code 2) and 1280x800 into 8:5 (code 3).
    int divisor = std::gcd(width, height);
    int w = width / divisor;
    int h = height / divisor;
    if (w == 4 && h == 3)
        return 1;
    if (w == 16 && h == 9)
        return 2;
    if (w == 8 && h == 5)
        return 3;
    if (w == 8 && h == 3)
        return 4;
    if (w == 7 && h == 3)
        return 5;
    return 0;
}

// Screen types 1 to 5 are taken directly as the aspect code. Type 0 derives the code from the
// panel size, and any other type gives 0.
int ClientResolutionManager::getTargetAspectRatio(int width, int height) const
{
    if (m_nScreenType >= 1 && m_nScreenType <= 5)
        return m_nScreenType;
    if (m_nScreenType == 0)
        return getPJPanelAspectRatio(width, height);
    return 0;
}

unsigned char ClientResolutionManager::SelectResolutionFunc(unsigned char start, unsigned char low,
                                                            unsigned char high, const ResolutionList& list) const
{
    // For example, start 2, low 2, high 9 on the 4x3 list first checks id 2 and stops there going
    // down. It then checks ids 2, 3, 5, 17 and 9 going up, returning the first offered one. A
    // start not in the list returns 255.
    int startIndex = IndexOf(list, start);
    if (startIndex < 0)
        return kNoResolution;
    // If `low` is never met, the downward walk runs to the first row. The start row is checked in
    // both walks.
    for (int i = startIndex; i >= 0; --i) {
        if (isSupportResolutionID(list[i].id))
            return list[i].id;
        if (list[i].id == low)
            break;
    }
    for (std::size_t i = static_cast<std::size_t>(startIndex); i < list.size(); ++i) {
        if (isSupportResolutionID(list[i].id))
            return list[i].id;
        if (list[i].id == high)
            break;
    }
    return kNoResolution;
}

unsigned char ClientResolutionManager::getCategoryID(int width, int height, const ResolutionList& list) const
{
    // Returns the first row, in the list's ascending order, that is at least as wide and as tall
    // as asked. For 1366x768 on the 16x9 list, that is 1400x788 (id 16).
    if (width < 0 || height < 0 || list.empty())
        return kNoResolution;
    for (const ClientResolution& entry : list)
        if (entry.width >= width && entry.height >= height)
            return entry.id;
    // A size larger than every row gets the largest row.
    return list.back().id;
}

unsigned char ClientResolutionManager::FirstOffered() const
{
    return m_resolutions.empty() ? kNoResolution : m_resolutions.front().id;
}

unsigned char ClientResolutionManager::SelectForAspect(int aspect, bool high, bool drop) const
{
    unsigned char id = kNoResolution;
    switch (aspect) {
    // Drop checks 1024x768 then 1280x960. High walks from 1600x1200 down to 1024x768. Normal walks
    // from 1024x768 up.
    case 1:
        if (drop)
            return SelectResolutionFunc(2, 2, 3, Resolutions_4x3);
        id = high ? SelectResolutionFunc(9, 2, 9, Resolutions_4x3) : SelectResolutionFunc(2, 2, 9, Resolutions_4x3);
        // Only the 4:3 case falls back below 1024x768, to 800x600 and then 640x480.
        if (id == kNoResolution)
            id = SelectResolutionFunc(1, 0, 1, Resolutions_4x3);
        return id;
    // Normal tries 1280x720, then 1024x576, then 1400x788 and 1920x1080. Drop stops after
    // 1280x720.
    case 2:
        if (drop)
            return SelectResolutionFunc(12, 14, 12, Resolutions_16x9);
        return high ? SelectResolutionFunc(11, 14, 11, Resolutions_16x9)
                    : SelectResolutionFunc(12, 14, 11, Resolutions_16x9);
    case 3:
        if (drop)
            return SelectResolutionFunc(7, 13, 7, Resolutions_16x10);
        return high ? SelectResolutionFunc(10, 13, 10, Resolutions_16x10)
                    : SelectResolutionFunc(7, 13, 10, Resolutions_16x10);
    // For these two lists, the low side is tried first unless high is asked for without drop.
    case 4:
        return high && !drop ? SelectResolutionFunc(20, 22, 20, Resolutions_16x6)
                             : SelectResolutionFunc(22, 22, 20, Resolutions_16x6);
    case 5:
        return high && !drop ? SelectResolutionFunc(19, 21, 19, Resolutions_21x9)
                             : SelectResolutionFunc(21, 21, 19, Resolutions_21x9);
    default:
        return kNoResolution;
    }
}

unsigned char ClientResolutionManager::selectClientResolutionID() const
{
    int group = getResolutionGroupNumber(m_nDesktopWidth, m_nDesktopHeight);
    // The log line is written only when the channel exists, so the selection also runs before
    // logging is set up.
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls. %ld. [SCREENTYPEBUG]crManager[nScreenType=%d category=%d "
                                  L"getDesktopWidth()=%d getDesktopHeight()=%d isResolutionDropOptionChecked()=%d "
                                  L"isResolutionDropBandWidthControl=%d].",
                                      LOG_AT(L"ClientResolutionManager::selectClientResolutionID"),
                                  m_nScreenType, group, m_nDesktopWidth, m_nDesktopHeight,
                                  static_cast<int>(m_bResolutionDropOption),
                                  static_cast<int>(m_bResolutionDropBandWidthControl));

    // A panel-derived screen type on a group-1 desktop takes 1024x768 directly whenever it is
    // offered.
    if (m_nScreenType == 0 && group == 1 && isSupportResolutionID(2))
        return 2;

    int aspect = getTargetAspectRatio(m_nPJPanelWidth, m_nPJPanelHeight);
    unsigned char id;
    if (aspect == 0) {
        // Aimed at the panel itself, offered or not.
        id = getResolutionID(m_nPJPanelWidth, m_nPJPanelHeight);
    } else {
        // High and drop both take effect only for a group-4 desktop. A smaller desktop always gets
        // the normal walk.
        bool drop = m_bResolutionDropOption || m_bResolutionDropBandWidthControl;
        bool groupFour = group == 4;
        id = SelectForAspect(aspect, groupFour, groupFour && drop);
    }
    // 255 from either path falls back to the first offered id, which is itself 255 when nothing is
    // offered.
    return id == kNoResolution ? FirstOffered() : id;
}

unsigned char ClientResolutionManager::selectClientResolutionIDMulti() const
{
    int aspect = getTargetAspectRatio(m_nPJPanelWidth, m_nPJPanelHeight);
    // Uses the multi-screen high option instead of the desktop group, and never drops. An aspect
    // code of 0 makes SelectForAspect return 255, so the first offered id is used.
    unsigned char id = SelectForAspect(aspect, m_bMultiHighResoOption, false);
    return id == kNoResolution ? FirstOffered() : id;
}

unsigned char ClientResolutionManager::selectClientResolutionIDMaxArea() const
{
    unsigned char best = kNoResolution;
    // Starting at -1 lets the first row win. The strict comparison keeps the earliest of equal
    // areas, and an empty offered list returns 255.
    int64_t bestArea = -1;
    for (const ClientResolution& entry : m_resolutions) {
        // The product is formed in 64 bits so that no int32 pair can overflow.
        int64_t area = static_cast<int64_t>(entry.width) * entry.height;
        if (area > bestArea) {
            bestArea = area;
            best = entry.id;
        }
    }
    return best;
}

int ClientResolutionManager::selectClientResolutionWidth() const
{
    // Each call runs the whole selection again, logging included. A result of 255 gives -1 through
    // getResolution.
    return getResolutionWidth(selectClientResolutionID());
}

int ClientResolutionManager::selectClientResolutionHeight() const
{
    return getResolutionHeight(selectClientResolutionID());
}
