#pragma once
// The list of online displays, keyed by display id (walked in ascending id
// order), and the one callback that passes display reconfigurations on.
#include <atomic>
#include <cstdint>
#include <map>

#include "CDisplay.h"
#include "LumoraExport.h"
#include "RectTypes.h"

// Display parameter ids of SetDisplayParametersInfo.
constexpr int PARAM_LAYEREDWINDOW = 4;

class LUMORA_EXPORT CDisplayManager {
public:
    using DisplayChangeCallback = void (*)(void* context, uint32_t flags);
    static constexpr int kLocaleChars = 260;

    CDisplayManager();
    virtual ~CDisplayManager();
    CDisplayManager(const CDisplayManager&) = delete;
    CDisplayManager& operator=(const CDisplayManager&) = delete;

    virtual int CreateDisplayList() { return 0; }
    virtual bool UpdateDisplayList();
    virtual int CreateDisplayImage(int, void**, tagSIZE*, int*, int*) { return 0; }
    virtual void OnDisplaySettingChanged(void*);
    virtual int SetDisplayParametersInfo(int id, void* data, int size);
    virtual int Initialize(int mode)
    {
        m_nAppMode = mode;
        return 1;
    }
    virtual void UnInitialize() {}
    virtual int CheckChangingDisplaySettings();
    virtual int SetExternalBuffer(void*, int, int, int, int, int, int, int, int) { return 0; }
    virtual int RefreshExternalBuffer(void*, int, int, int, int, int, int, int, int) { return 0; }

    void ResetDisplayListInformation();
    int GetDisplayCount() const { return static_cast<int>(m_DisplayMap.size()); }
    // 0; an index without display leaves the record untouched.
    int GetDisplayInfo(int index, _ENGINE_DISPLAYINFO* info);
    // -1 asks for the main display.
    CDisplay* GetDisplay(int id);
    void ClearDisplayList();
    void SetLocale(const wchar_t* locale);
    const wchar_t* GetLocale() const { return m_szLocale; }
    void SetCallbackDisplayChange(DisplayChangeCallback callback, void* context);

protected:
    int m_nAppMode = 3;
    std::map<unsigned int, CDisplay*> m_DisplayMap;
    // Read on the display system's notice thread.
    std::atomic<DisplayChangeCallback> m_pCallback{nullptr};
    std::atomic<void*> m_pCallbackContext{nullptr};
    wchar_t m_szLocale[kLocaleChars] = {};
};
