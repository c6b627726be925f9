#pragma once
// Run-time binding of the WebRTC media library: loaded lazily from the
// Frameworks folder of the bundle this code was loaded from (never the
// working directory), its seven entry points bound by name, all or none.
// The calls of one connection follow each other in time; the wrapper takes
// no lock.
#include <string>

#include "Base/LumoraExport.h"
#include "Engine/common/IWebRTCWrapper.h"
#include "webrtc/WebRTCManager.h"

class LUMORA_EXPORT CWebRTCWrapperMac : public IWebRTCWrapper {
public:
    // Inside the bundle's Contents folder.
    static constexpr const char* kLibraryPath = "Frameworks/libWebRTCManager.so";

    CWebRTCWrapperMac() = default;
    ~CWebRTCWrapperMac() override;
    CWebRTCWrapperMac(const CWebRTCWrapperMac&) = delete;
    CWebRTCWrapperMac& operator=(const CWebRTCWrapperMac&) = delete;

    // 0 once the library is loaded and initialised; -1 when it cannot be loaded.
    int Init(_WEBRTC_INFO_INIT* info) override;
    // 0; the library is freed and the next Init loads it again.
    int Uninit() override;
    // The library's result, or -1 when it is not loaded or its offer buffer
    // holds no terminator.
    int CreateOfferSDP(_WEBRTC_INFO_CREATE_OFFER_SDP* info) override;
    int Start(_WEBRTC_INFO_START* info) override;
    // The library's result; without the library only logs and gives 0.
    int Stop() override;
    int SetUseDisplayID(int displayID) override;
    int SetAudioEnabled(bool enabled) override;

    bool LoadLibraryWebRTC();
    void FreeLibraryWebRTC();
    bool IsLoaded() const { return m_hLibrary != nullptr; }

    // Test-only hook: the library file to open instead of the bundle's (empty
    // restores the bundle's).
    static void SetLibraryPathForTesting(const std::string& path);

private:
    void* m_hLibrary = nullptr;
    PFN_WebRTC_Init m_pfnInit = nullptr;
    PFN_WebRTC_Uninit m_pfnUninit = nullptr;
    PFN_WebRTC_CreateOfferSDP m_pfnCreateOfferSDP = nullptr;
    PFN_WebRTC_Start m_pfnStart = nullptr;
    PFN_WebRTC_Stop m_pfnStop = nullptr;
    PFN_WebRTC_SetUseDisplayID m_pfnSetUseDisplayID = nullptr;
    PFN_WebRTC_SetAudioEnabled m_pfnSetAudioEnabled = nullptr;
};

// An SDP text with the value of every "a=ice-pwd:" line replaced by "***",
// for logging.
LUMORA_EXPORT std::string RedactIcePasswords(const std::string& sdp);
