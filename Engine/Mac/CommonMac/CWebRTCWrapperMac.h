#pragma once
// Run-time binding of the WebRTC media library: loaded lazily from the
// Frameworks folder of the bundle this code was loaded from (never the
// working directory), its seven entry points bound by name, all or none.
// Calls come from several threads: the session's offer, start and stop, the
// audio setting from the caller's, and Uninit from the end of a disconnect.
// Uninit refuses calls that begin after it and waits for those in flight
// before it shuts and closes the library; Init and Uninit run one at a time.
#include <condition_variable>
#include <mutex>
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

    // False from the moment Uninit begins.
    bool IsLoaded() const;

    // Test-only hook: the library file to open instead of the bundle's (empty
    // restores the bundle's).
    static void SetLibraryPathForTesting(const std::string& path);

private:
    class LibraryCall;

    bool LoadLibraryWebRTC();
    void FreeLibraryWebRTC();

    std::mutex m_lifetimeMutex; // Init and Uninit, one at a time
    mutable std::mutex m_stateMutex; // the handle, the entry points and the two below
    std::condition_variable m_callsEnded;
    int m_callsInFlight = 0;
    bool m_closing = false;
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
