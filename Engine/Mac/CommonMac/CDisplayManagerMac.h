#pragma once
// The display list over the display system: at most 10 online displays,
// reconfiguration notices passed to the controller's callback.
#include <mutex>
#include <vector>

#include "Engine/common/CDisplayManager.h"
#include "Platform/Display/Display.h"

class CDisplayMac;

class LUMORA_EXPORT CDisplayManagerMac : public CDisplayManager {
public:
    static constexpr int kMaxDisplays = 10;

    CDisplayManagerMac() = default;
    ~CDisplayManagerMac() override;

    int CreateDisplayList() override;
    int Initialize(int mode) override;
    void UnInitialize() override;
    int CheckChangingDisplaySettings() override;

    void DisplayCaptureStart(CDisplayMac* display);
    void DisplayCaptureEnd(CDisplayMac* display);
    void ScreenRefreshCallback(unsigned int count, const lumora::platform::DisplayRect* rects);
    static void StScreenRefreshCallback(unsigned int count, const lumora::platform::DisplayRect* rects,
                                        void* userInfo);
    // The reconfiguration callback.
    void OnReconfiguration(unsigned int displayID, uint32_t flags);

    // The first (at most) 10 online display ids; false when they cannot be read.
    static bool OnlineDisplays(std::vector<unsigned int>& ids);

private:
    // Capture threads of several displays start and end capture at once, and
    // the display system's refresh callback walks the list.
    std::mutex m_mtxCapturing;
    std::vector<CDisplayMac*> m_CapturingList;
    int m_nReconfigurationToken = 0;
};
