/*
 * Keeps the engine's displays in a map from display id to an owned CDisplay, deleted when removed
 * from the map, when the list is cleared or when the manager is destroyed. A settings change only
 * marks each display through OnDisplaySettingChanged. UpdateDisplayList later applies those marks
 * to displays that are not capturing, lets CreateDisplayList refresh the set, and drops
 * disconnected displays. Lookups go by id, by position in ascending id order, or to the main
 * display.
 */
#include "Engine/common/CDisplayManager.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <cwchar>
#include <iterator>

#include "Engine/common/CLogManager.h"

CDisplayManager::CDisplayManager() = default;

CDisplayManager::~CDisplayManager() { ClearDisplayList(); }

// Displays busy capturing are skipped in both passes. Their pending resolution mark stays set, so
// a later call applies it, and they are kept even when disconnected. The result is false when any
// applied setting or CreateDisplayList failed, and the remaining steps still run.
bool CDisplayManager::UpdateDisplayList()
{
    bool result = true;
    for (auto& entry : m_DisplayMap) {
        CDisplay* display = entry.second;
        if (display->IsNowCapturing() || !display->IsChangeResolution())
            continue;
        if (!display->UpdateDisplaySetting())
            result = false;
        display->SetChangeResolution(false);
    }
    if (CreateDisplayList() != 0)
        result = false;
    for (auto it = m_DisplayMap.begin(); it != m_DisplayMap.end();) {
        CDisplay* display = it->second;
        if (!display->IsNowCapturing() && !display->IsConnectedDisplay()) {
            if (g_pPrjControllerLog)
                g_pPrjControllerLog->outW(L"%ls. %ld. Delete Display Object.(ID=%d)",
                                          LOG_AT(L"UpdateDisplayList"), static_cast<int>(it->first));
            delete display;
            // erase returns the next iterator, which keeps the walk valid after the entry is
            // removed.
            it = m_DisplayMap.erase(it);
        } else {
            ++it;
        }
    }
    return result;
}

void CDisplayManager::OnDisplaySettingChanged(void*)
{
    for (auto& entry : m_DisplayMap)
        entry.second->SetChangeResolution(true);
}

// Unlike UpdateDisplayList, this reapplies every display's setting whatever its capture state and
// ignores failures.
void CDisplayManager::ResetDisplayListInformation()
{
    for (auto& entry : m_DisplayMap) {
        entry.second->SetChangeResolution(true);
        entry.second->UpdateDisplaySetting();
        entry.second->SetChangeResolution(false);
    }
}

int CDisplayManager::SetDisplayParametersInfo(int id, void* data, int)
{
    // Only PARAM_LAYEREDWINDOW acts. The 32-bit value at byte 12 of data turns layered capture on
    // for every display when it is 1 and off for any other value. The size argument is not read,
    // and a null data changes nothing.
    if (id != PARAM_LAYEREDWINDOW)
        return 0;
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls. %ld. Parameter is PARAM_LAYEREDWINDOW",
                                  LOG_AT(L"SetDisplayParametersInfo"));
    if (data) {
        int32_t value = 0;
        std::memcpy(&value, static_cast<const unsigned char*>(data) + 12, sizeof value);
        for (auto& entry : m_DisplayMap)
            entry.second->SetCaptureLayered(value == 1);
    }
    return 0;
}

int CDisplayManager::CheckChangingDisplaySettings()
{
    int result = 0;
    // A -1 from any display outranks a 1 from any display. With neither, the last display's result
    // is returned, or 0 for an empty map. For example, results 1, -1, 0 give -1.
    bool anyMinusOne = false, anyOne = false;
    for (auto& entry : m_DisplayMap) {
        result = entry.second->CheckChangingDisplaySetting();
        anyMinusOne |= result == -1;
        anyOne |= result == 1;
    }
    if (anyMinusOne)
        return -1;
    if (anyOne)
        return 1;
    return result;
}

int CDisplayManager::GetDisplayInfo(int index, _ENGINE_DISPLAYINFO* info)
{
    if (!info || index < 0 || index >= GetDisplayCount())
        return 0;
    // The record is zero-filled first, so fields a display leaves unset reach the caller as zero.
    // The index counts displays in ascending id order.
    _ENGINE_DISPLAYINFO record{};
    std::next(m_DisplayMap.begin(), index)->second->GetDisplayInfo(&record);
    *info = record;
    return 0;
}

CDisplay* CDisplayManager::GetDisplay(int id)
{
    if (id == -1) {
        // Returns the first display with main status in ascending id order, or null when none is
        // marked main.
        for (auto& entry : m_DisplayMap)
            if (entry.second->GetDisplayStatus() == CDisplay::kStatusMain)
                return entry.second;
        return nullptr;
    }
    auto found = m_DisplayMap.find(static_cast<unsigned int>(id));
    return found == m_DisplayMap.end() ? nullptr : found->second;
}

void CDisplayManager::ClearDisplayList()
{
    for (auto& entry : m_DisplayMap)
        delete entry.second;
    m_DisplayMap.clear();
}

void CDisplayManager::SetLocale(const wchar_t* locale)
{
    if (!locale)
        return;
    // At most 259 characters are kept and the last slot is forced to zero, so a longer locale is
    // cut rather than overrun. A null locale leaves the old one in place.
    std::wcsncpy(m_szLocale, locale, kLocaleChars - 1);
    m_szLocale[kLocaleChars - 1] = 0;
}

void CDisplayManager::SetCallbackDisplayChange(DisplayChangeCallback callback, void* context)
{
    m_pCallback = callback;
    m_pCallbackContext = context;
}
