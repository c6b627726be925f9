/*
 * Keeps one CDisplayMac per online display id, forwards display reconfiguration notices to the
 * controller's callback, and passes the display stream's dirty rectangles on to the displays that
 * are capturing. Initialize registers the reconfiguration handler once, keeping its token;
 * UnInitialize removes it, and the destructor calls UnInitialize before clearing the display list.
 * DisplayCaptureStart and DisplayCaptureEnd edit the capturing list, and ScreenRefreshCallback
 * walks it; all three hold m_mtxCapturing.
 */
#include "Engine/Mac/CommonMac/CDisplayManagerMac.h"
#include "Engine/common/LogSite.h"

#include <algorithm>

#include "Engine/Mac/CommonMac/CDisplayMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/Mac/CommonMac/PixReader.h"

using lumora::platform::CurrentDisplaySystem;
using lumora::platform::DisplayGeometry;
using lumora::platform::DisplayRect;

CDisplayManagerMac::~CDisplayManagerMac()
{
    UnInitialize();
    ClearDisplayList();
}

bool CDisplayManagerMac::OnlineDisplays(std::vector<unsigned int>& ids)
{
    // More than kMaxDisplays ids are cut to the first ten; an empty list reports false.
    ids = CurrentDisplaySystem().ActiveDisplays();
    if (ids.size() > kMaxDisplays)
        ids.resize(kMaxDisplays);
    return !ids.empty();
}

int CDisplayManagerMac::Initialize(int mode)
{
    m_nAppMode = mode;
    // A zero token means no handler is registered, so repeated calls register only once.
    if (!m_nReconfigurationToken)
        m_nReconfigurationToken = CurrentDisplaySystem().AddReconfigurationHandler(
            [this](unsigned int id, uint32_t flags) { OnReconfiguration(id, flags); });
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls", L"create tempOpenGLSource");
    std::vector<unsigned int> ids;
    if (OnlineDisplays(ids)) {
        // The main display is the first whose geometry reports main; the first online id is used
        // otherwise.
        unsigned int mainId = ids.front();
        for (unsigned int id : ids) {
            DisplayGeometry geometry;
            if (CurrentDisplaySystem().Geometry(id, geometry) && geometry.main) {
                mainId = id;
                break;
            }
        }
        // Creates a reader for the main display and destroys it again at once; Initialize returns
        // 1 whichever way this goes.
        delete new GLPixReader(mainId);
    }
    return 1;
}

void CDisplayManagerMac::UnInitialize()
{
    if (m_nReconfigurationToken)
        CurrentDisplaySystem().RemoveReconfigurationHandler(m_nReconfigurationToken);
    m_nReconfigurationToken = 0;
}

void CDisplayManagerMac::OnReconfiguration(unsigned int displayID, uint32_t flags)
{
    // Callback and context are read once each, and nothing is sent unless both are set.
    DisplayChangeCallback callback = m_pCallback.load();
    void* context = m_pCallbackContext.load();
    if (!callback || !context)
        return;
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls. %ld. Callback ChangeDisplaySetting.(ID=%d)",
                                  LOG_AT(L"DisplayReconfigurationCallback"), static_cast<int>(displayID));
    callback(context, flags);
}

int CDisplayManagerMac::CreateDisplayList()
{
    std::vector<unsigned int> ids;
    if (!OnlineDisplays(ids))
        return -1;
    for (size_t i = 0; i < ids.size(); ++i) {
        const unsigned int id = ids[i];
        // Displays already in the map are kept as they are, so only new ids get objects; ids no
        // longer online are not removed here.
        if (m_DisplayMap.count(id))
            continue;
        auto* display = new (std::nothrow) CDisplayMac(this);
        if (!display)
            return -1;
        DisplayGeometry geometry;
        CurrentDisplaySystem().Geometry(id, geometry);
        display->SetDisplayID(id);
        // The display number is its index in the online list, not a count of the objects created.
        display->SetDisplayNo(static_cast<int>(i));
        display->SetScreenX(geometry.x);
        display->SetScreenY(geometry.y);
        display->SetWidth(geometry.width);
        display->SetHeight(geometry.height);
        display->SetBpp(static_cast<int16_t>(BitsPerPixelFromDisplayID(id)));
        display->SetDisplayStatus(geometry.main ? CDisplay::kStatusMain : CDisplay::kStatusOther);
        // A display is enabled only when both sides of its geometry are positive.
        display->SetEnableDisplay(geometry.width > 0 && geometry.height > 0 ? 1 : 0);
        m_DisplayMap[id] = display;
        if (g_pPrjControllerLog)
            g_pPrjControllerLog->outW(L"%ls. %ld. Insert Display Object.(ID=%d)",
                                      LOG_AT(L"CreateDisplayList"), static_cast<int>(id));
    }
    return 0;
}

int CDisplayManagerMac::CheckChangingDisplaySettings()
{
    // The base class's non-zero result wins; otherwise 1 means an online id has no display object
    // yet.
    const int result = CDisplayManager::CheckChangingDisplaySettings();
    if (result != 0)
        return result;
    std::vector<unsigned int> ids;
    if (!OnlineDisplays(ids))
        return -1;
    for (unsigned int id : ids)
        if (!m_DisplayMap.count(id))
            return 1;
    return result;
}

void CDisplayManagerMac::DisplayCaptureStart(CDisplayMac* display)
{
    std::lock_guard<std::mutex> lock(m_mtxCapturing);
    // A display is added only once, however often it starts capturing.
    if (std::find(m_CapturingList.begin(), m_CapturingList.end(), display) == m_CapturingList.end())
        m_CapturingList.push_back(display);
}

void CDisplayManagerMac::DisplayCaptureEnd(CDisplayMac* display)
{
    std::lock_guard<std::mutex> lock(m_mtxCapturing);
    // Removes every entry for the display; a display not in the list is ignored.
    m_CapturingList.erase(std::remove(m_CapturingList.begin(), m_CapturingList.end(), display),
                          m_CapturingList.end());
}

void CDisplayManagerMac::ScreenRefreshCallback(unsigned int count, const DisplayRect* rects)
{
    std::lock_guard<std::mutex> lock(m_mtxCapturing);
    for (CDisplayMac* display : m_CapturingList)
        display->ScreenRefresh(count, rects);
}

void CDisplayManagerMac::StScreenRefreshCallback(unsigned int count, const DisplayRect* rects, void* userInfo)
{
    // userInfo carries the manager; a null one drops the rectangles.
    if (userInfo)
        static_cast<CDisplayManagerMac*>(userInfo)->ScreenRefreshCallback(count, rects);
}
