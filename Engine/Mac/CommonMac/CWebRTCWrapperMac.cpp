#include "Engine/Mac/CommonMac/CWebRTCWrapperMac.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>

#include "Engine/Mac/CommonMac/SystemShimsMac.h"
#include "Engine/common/CIPAddress.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/ChannelLog.h"
#include "Platform/Bundle/Bundle.h"

namespace {

std::mutex g_testPathMutex;
std::string g_testPath; // set only by tests

std::string LibraryPath()
{
    {
        std::lock_guard<std::mutex> lock(g_testPathMutex);
        if (!g_testPath.empty())
            return g_testPath;
    }
    const std::string contents = lumora::platform::BundleContentsFolder();
    if (contents.empty())
        return {};
    return contents + "/" + CWebRTCWrapperMac::kLibraryPath;
}

template <typename Function>
bool Bind(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

} // namespace

std::string RedactIcePasswords(const std::string& sdp)
{
    static constexpr char kKey[] = "a=ice-pwd:";
    std::string out;
    out.reserve(sdp.size());
    size_t start = 0;
    while (start < sdp.size()) {
        size_t end = sdp.find('\n', start);
        end = end == std::string::npos ? sdp.size() : end + 1;
        std::string line = sdp.substr(start, end - start);
        if (line.compare(0, sizeof kKey - 1, kKey) == 0) {
            size_t valueEnd = line.find_first_of("\r\n");
            std::string ending = valueEnd == std::string::npos ? std::string() : line.substr(valueEnd);
            line = std::string(kKey) + "***" + ending;
        }
        out += line;
        start = end;
    }
    return out;
}

void CWebRTCWrapperMac::SetLibraryPathForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_testPathMutex);
    g_testPath = path;
}

CWebRTCWrapperMac::~CWebRTCWrapperMac() { Uninit(); }

bool CWebRTCWrapperMac::LoadLibraryWebRTC()
{
    if (m_hLibrary)
        return true;
    const std::string path = LibraryPath();
    if (path.empty())
        return false;
    m_hLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_hLibrary)
        return false;
    const bool bound = Bind(m_hLibrary, "WebRTC_Init", m_pfnInit) && Bind(m_hLibrary, "WebRTC_Uninit", m_pfnUninit) &&
                       Bind(m_hLibrary, "WebRTC_CreateOfferSDP", m_pfnCreateOfferSDP) &&
                       Bind(m_hLibrary, "WebRTC_Start", m_pfnStart) && Bind(m_hLibrary, "WebRTC_Stop", m_pfnStop) &&
                       Bind(m_hLibrary, "WebRTC_SetUseDisplayID", m_pfnSetUseDisplayID) &&
                       Bind(m_hLibrary, "WebRTC_SetAudioEnabled", m_pfnSetAudioEnabled);
    if (!bound) {
        // Close without the unload line: the library never counted as loaded.
        dlclose(m_hLibrary);
        m_hLibrary = nullptr;
        FreeLibraryWebRTC();
        return false;
    }
    ControllerLog(L"%ls. %ld Load DLL", LOG_AT(L"CWebRTCWrapperMac::LoadLibraryWebRTC"));
    return true;
}

void CWebRTCWrapperMac::FreeLibraryWebRTC()
{
    if (m_hLibrary) {
        ControllerLog(L"%ls. %ld Unload DLL", LOG_AT(L"CWebRTCWrapperMac::FreeLibraryWebRTC"));
        dlclose(m_hLibrary);
    }
    m_hLibrary = nullptr;
    m_pfnInit = nullptr;
    m_pfnUninit = nullptr;
    m_pfnCreateOfferSDP = nullptr;
    m_pfnStart = nullptr;
    m_pfnStop = nullptr;
    m_pfnSetUseDisplayID = nullptr;
    m_pfnSetAudioEnabled = nullptr;
}

int CWebRTCWrapperMac::Init(_WEBRTC_INFO_INIT* info)
{
    if (!LoadLibraryWebRTC())
        return -1;
    m_pfnInit(info);
    return 0;
}

int CWebRTCWrapperMac::Uninit()
{
    if (m_pfnUninit)
        m_pfnUninit();
    FreeLibraryWebRTC();
    return 0;
}

int CWebRTCWrapperMac::CreateOfferSDP(_WEBRTC_INFO_CREATE_OFFER_SDP* info)
{
    static constexpr wchar_t kName[] = L"CWebRTCWrapperMac::CreateOfferSDP";
    if (!m_hLibrary) {
        ControllerLog(L"%ls. %ld DLL Not Loading", LOG_AT(kName));
        return -1;
    }
    if (!info)
        return -1;
    // The record is large: kept off the stack of the session thread.
    auto request = std::make_unique<_WEBRTC_INFO_CREATE_OFFER_SDP_MAC>();
    std::memset(request.get(), 0, sizeof *request);
    request->nWidth = 0;
    request->nHeight = 0;
    request->nBandwidth = -1;
    request->bAudioEnabled = 1;
    request->nScaleFactor = 1;

    request->nWidth = info->nWidth;
    request->nHeight = info->nHeight;
    request->nBandwidth = info->nBandwidth;
    request->nScaleFactor = static_cast<int32_t>(GetScreenFactorScale());
    request->bAudioEnabled = info->bAudioEnabled ? 1 : 0;
    request->nPerformance = info->nPerformance;
    request->nPicturePartition = info->nPicturePartition;
    request->nDisplayID = info->nDisplayID;
    std::string address = info->pProjectorIPAddr ? info->pProjectorIPAddr->GetString() : "";
    request->pszProjectorIPAddr = address.c_str();

    const int result = m_pfnCreateOfferSDP(request.get());
    if (result == 0) {
        const char* offer = request->szOfferSDP;
        // A library that filled the buffer without a terminator would have us
        // read past it: refused, the request's text unchanged.
        if (!std::memchr(offer, 0, sizeof request->szOfferSDP)) {
            ControllerLog(L"%ls. %ld OfferSDP not terminated", LOG_AT(kName));
            return -1;
        }
        info->strOfferSDP.assign(offer);
        ControllerLog(L"%ls. %ld OfferSDP : %s", LOG_AT(kName), RedactIcePasswords(info->strOfferSDP).c_str());
    }
    return result;
}

int CWebRTCWrapperMac::Start(_WEBRTC_INFO_START* info)
{
    static constexpr wchar_t kName[] = L"CWebRTCWrapperMac::Start";
    if (!m_hLibrary) {
        ControllerLog(L"%ls. %ld DLL Not Loading", LOG_AT(kName));
        return -1;
    }
    if (!info)
        return -1;
    ControllerLog(L"%ls. %ld AnserSDP : %s", LOG_AT(kName), RedactIcePasswords(info->strAnswerSDP).c_str());
    _WEBRTC_INFO_START_MAC answer{info->strAnswerSDP.c_str()};
    return m_pfnStart(&answer);
}

int CWebRTCWrapperMac::Stop()
{
    if (!m_hLibrary) {
        ControllerLog(L"%ls. %ld DLL Not Loading", LOG_AT(L"CWebRTCWrapperMac::Stop"));
        return 0;
    }
    return m_pfnStop();
}

int CWebRTCWrapperMac::SetUseDisplayID(int displayID)
{
    if (!m_hLibrary) {
        ControllerLog(L"%ls. %ld DLL Not Loading", LOG_AT(L"CWebRTCWrapperMac::SetUseDisplayID"));
        return -1;
    }
    return m_pfnSetUseDisplayID(displayID);
}

int CWebRTCWrapperMac::SetAudioEnabled(bool enabled)
{
    if (!m_hLibrary) {
        ControllerLog(L"%ls. %ld DLL Not Loading", LOG_AT(L"CWebRTCWrapperMac::SetAudioEnabled"));
        return -1;
    }
    return m_pfnSetAudioEnabled(enabled);
}
