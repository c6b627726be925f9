/*
 * Loads the WebRTC media library with dlopen, binds its entry points and forwards calls while
 * keeping it from being unloaded mid-call. Init and Uninit serialise on m_lifetimeMutex. Every
 * other call builds a LibraryCall, which enters under m_stateMutex only if the library is loaded
 * and not closing, and counts itself in m_callsInFlight. Uninit sets m_closing, waits on
 * m_callsEnded for the count to reach 0, calls the library's Uninit, then clears the entry points
 * and closes the handle. SDP texts are logged with ICE passwords masked by RedactIcePasswords.
 */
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

// Guards the test override, which LibraryPath may read on any thread while a test sets it.
std::mutex g_testPathMutex;
std::string g_testPath; // set only by tests

// A non-empty test override wins. Otherwise the path is the bundle's Contents folder plus
// kLibraryPath, or empty when no Contents folder is known, which makes loading fail.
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

// Casts the dlsym result to the entry point's type; returns false when the symbol is absent.
template <typename Function>
bool Bind(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

} // namespace

// Walks the text line by line, each line keeping its own newline. A line starting with
// "a=ice-pwd:" keeps the key and its ending but its value becomes "***", so "a=ice-pwd:abc\r\n"
// becomes "a=ice-pwd:***\r\n". A last line without a newline is handled the same way, and other
// lines are copied unchanged.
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

// One call into the library: counted in flight from a check that the library
// is loaded and not closing until the call returns, so Uninit waits for it.
// The entry points may be read while it is entered.
class CWebRTCWrapperMac::LibraryCall {
public:
    explicit LibraryCall(CWebRTCWrapperMac& wrapper) : m_wrapper(wrapper)
    {
        std::lock_guard<std::mutex> lock(wrapper.m_stateMutex);
        // Entry is refused as soon as Uninit sets m_closing, even while the handle is still open.
        m_entered = wrapper.m_hLibrary && !wrapper.m_closing;
        if (m_entered)
            ++wrapper.m_callsInFlight;
    }
    ~LibraryCall()
    {
        if (!m_entered)
            return;
        // Notified under the lock: once the count is 0 Uninit may return and
        // the wrapper be freed, so nothing of it is touched after the unlock.
        std::lock_guard<std::mutex> lock(m_wrapper.m_stateMutex);
        --m_wrapper.m_callsInFlight;
        m_wrapper.m_callsEnded.notify_all();
    }
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

    bool Entered() const { return m_entered; }

private:
    CWebRTCWrapperMac& m_wrapper;
    bool m_entered = false;
};

CWebRTCWrapperMac::~CWebRTCWrapperMac() { Uninit(); }

bool CWebRTCWrapperMac::IsLoaded() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_hLibrary && !m_closing;
}

// Under the lifetime lock.
bool CWebRTCWrapperMac::LoadLibraryWebRTC()
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Already loaded: returns true without reopening, so a repeated Init reuses the handle and
        // runs only the library's Init again.
        if (m_hLibrary)
            return true;
    }
    const std::string path = LibraryPath();
    if (path.empty())
        return false;
    // RTLD_NOW resolves all symbols at load, so an unresolved dependency fails here rather than
    // mid-call. RTLD_LOCAL keeps the library's symbols out of global lookup.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    PFN_WebRTC_Init init = nullptr;
    PFN_WebRTC_Uninit uninit = nullptr;
    PFN_WebRTC_CreateOfferSDP createOfferSDP = nullptr;
    PFN_WebRTC_Start start = nullptr;
    PFN_WebRTC_Stop stop = nullptr;
    PFN_WebRTC_SetUseDisplayID setUseDisplayID = nullptr;
    PFN_WebRTC_SetAudioEnabled setAudioEnabled = nullptr;
    // The && chain stops at the first missing symbol, and nothing is published unless all seven
    // were found.
    const bool bound = Bind(library, "WebRTC_Init", init) && Bind(library, "WebRTC_Uninit", uninit) &&
                       Bind(library, "WebRTC_CreateOfferSDP", createOfferSDP) && Bind(library, "WebRTC_Start", start) &&
                       Bind(library, "WebRTC_Stop", stop) &&
                       Bind(library, "WebRTC_SetUseDisplayID", setUseDisplayID) &&
                       Bind(library, "WebRTC_SetAudioEnabled", setAudioEnabled);
    if (!bound) {
        // Closed without the unload line: the library never counted as loaded.
        dlclose(library);
        return false;
    }
    {
        // The handle and the entry points are published together under the state lock, so an
        // entered LibraryCall never finds a handle without its functions.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_hLibrary = library;
        m_pfnInit = init;
        m_pfnUninit = uninit;
        m_pfnCreateOfferSDP = createOfferSDP;
        m_pfnStart = start;
        m_pfnStop = stop;
        m_pfnSetUseDisplayID = setUseDisplayID;
        m_pfnSetAudioEnabled = setAudioEnabled;
    }
    ControllerLog(L"%ls. %ld Load DLL", LOG_AT(L"CWebRTCWrapperMac::LoadLibraryWebRTC"));
    return true;
}

// Under the lifetime lock, with no call in flight.
void CWebRTCWrapperMac::FreeLibraryWebRTC()
{
    // Takes the handle and clears every entry point under the lock, then closes the library
    // outside it. m_closing is reset so a later Init can load again.
    void* library = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        library = m_hLibrary;
        m_hLibrary = nullptr;
        m_pfnInit = nullptr;
        m_pfnUninit = nullptr;
        m_pfnCreateOfferSDP = nullptr;
        m_pfnStart = nullptr;
        m_pfnStop = nullptr;
        m_pfnSetUseDisplayID = nullptr;
        m_pfnSetAudioEnabled = nullptr;
        m_closing = false;
    }
    if (library) {
        ControllerLog(L"%ls. %ld Unload DLL", LOG_AT(L"CWebRTCWrapperMac::FreeLibraryWebRTC"));
        dlclose(library);
    }
}

int CWebRTCWrapperMac::Init(_WEBRTC_INFO_INIT* info)
{
    std::lock_guard<std::mutex> lifetime(m_lifetimeMutex);
    if (!LoadLibraryWebRTC())
        return -1;
    // Uninit, the only writer of the entry points once loaded, waits for
    // the lifetime lock.
    m_pfnInit(info);
    return 0;
}

int CWebRTCWrapperMac::Uninit()
{
    std::lock_guard<std::mutex> lifetime(m_lifetimeMutex);
    PFN_WebRTC_Uninit uninit = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_stateMutex);
        // With nothing loaded this returns 0 at once, so the destructor after an earlier Uninit
        // does nothing.
        if (!m_hLibrary)
            return 0;
        m_closing = true;
        // From here new calls are refused. The wait ends when every LibraryCall destructor has
        // brought the count down to 0.
        m_callsEnded.wait(lock, [this] { return m_callsInFlight == 0; });
        uninit = m_pfnUninit;
    }
    // Runs outside the state lock; m_closing stays set, so no call can enter until
    // FreeLibraryWebRTC closes the handle.
    uninit();
    FreeLibraryWebRTC();
    return 0;
}

int CWebRTCWrapperMac::CreateOfferSDP(_WEBRTC_INFO_CREATE_OFFER_SDP* info)
{
    static constexpr wchar_t kName[] = L"CWebRTCWrapperMac::CreateOfferSDP";
    LibraryCall call(*this);
    if (!call.Entered()) {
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
    // The scale factor comes from the screen, not from the caller's info.
    request->nScaleFactor = static_cast<int32_t>(GetScreenFactorScale());
    request->bAudioEnabled = info->bAudioEnabled ? 1 : 0;
    request->nPerformance = info->nPerformance;
    request->nPicturePartition = info->nPicturePartition;
    request->nDisplayID = info->nDisplayID;
    // address must outlive the library call because the request keeps only its c_str pointer. A
    // missing projector address is passed as an empty string.
    std::string address = info->pProjectorIPAddr ? info->pProjectorIPAddr->GetString() : "";
    request->pszProjectorIPAddr = address.c_str();

    // On a non-zero result the library's code is returned and info->strOfferSDP is left unchanged.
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
    LibraryCall call(*this);
    if (!call.Entered()) {
        ControllerLog(L"%ls. %ld DLL Not Loading", LOG_AT(kName));
        return -1;
    }
    if (!info)
        return -1;
    ControllerLog(L"%ls. %ld AnserSDP : %s", LOG_AT(kName), RedactIcePasswords(info->strAnswerSDP).c_str());
    // The answer record points into info's string, which stays alive for the whole call.
    _WEBRTC_INFO_START_MAC answer{info->strAnswerSDP.c_str()};
    return m_pfnStart(&answer);
}

int CWebRTCWrapperMac::Stop()
{
    LibraryCall call(*this);
    if (!call.Entered()) {
        ControllerLog(L"%ls. %ld DLL Not Loading", LOG_AT(L"CWebRTCWrapperMac::Stop"));
        // Without the library, Stop reports success (0), unlike the other calls, which give -1.
        return 0;
    }
    return m_pfnStop();
}

int CWebRTCWrapperMac::SetUseDisplayID(int displayID)
{
    LibraryCall call(*this);
    if (!call.Entered()) {
        ControllerLog(L"%ls. %ld DLL Not Loading", LOG_AT(L"CWebRTCWrapperMac::SetUseDisplayID"));
        return -1;
    }
    return m_pfnSetUseDisplayID(displayID);
}

int CWebRTCWrapperMac::SetAudioEnabled(bool enabled)
{
    LibraryCall call(*this);
    if (!call.Entered()) {
        ControllerLog(L"%ls. %ld DLL Not Loading", LOG_AT(L"CWebRTCWrapperMac::SetAudioEnabled"));
        return -1;
    }
    return m_pfnSetAudioEnabled(enabled);
}
