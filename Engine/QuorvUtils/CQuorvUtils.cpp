/*
 * Implements the facade's entry points: it checks arguments and lengths, then calls the engine
 * through InternalEngineUtils or hands off to the search, connection and callback use cases,
 * folding results to 0 or -1. Initialize brings up the engine and the network environment, each
 * tracked by a flag so that repeat calls skip finished steps, and returns warning bits.
 * Uninitialize undoes the same steps in reverse under the same lifecycle lock. The static
 * callbacks recover the facade from their user pointer and forward engine events to the callback
 * use cases.
 */
#include "Engine/QuorvUtils/CQuorvUtils.h"

#include <cstring>
#include <cwchar>
#include <memory>

#include "Engine/QuorvUtils/FacadeLog.h"
#include "Engine/QuorvUtils/InternalEngineUtils.h"
#include "Engine/QuorvUtils/QuorvUtilsParams.h"
#include "Engine/QuorvUtils/QuorvUtilsTestHooks.h"
#include "Engine/common/EngineRecords.h"
#include "Engine/common/IEngine.h"

namespace {

constexpr int kApplicationType = 3;
constexpr int kConnectKind = 5;
constexpr char kClientIdentifier[] = "TQLS100";
// The settings path must stay below 256 characters; the locale fills at most
// its 260-character field with the terminator.
constexpr size_t kMaxSettingsPathLength = 255;
// One less than the field size leaves room for the terminator.
constexpr size_t kMaxLocaleLength = kEnginePathLength - 1;
constexpr size_t kMaxIpAddressLength = 45;

// The facade lives from library load to process exit.
CQuorvUtils theFacade;

} // namespace

CQuorvUtils& CQuorvUtils::GetInstance()
{
    // Every caller shares the one namespace-scope object.
    return theFacade;
}

void ResetQuorvUtilsStatusForTesting()
{
    CQuorvUtils::GetInstance().ResetStatusForTesting();
}

// Members are built in declaration order: the data lock and status come before the use cases, but
// m_listeners and the location dialog come after them. The use case constructors must therefore
// not touch those two through the facade reference.
CQuorvUtils::CQuorvUtils()
    : m_search(*this), m_connection(*this), m_statusCallback(*this), m_searchCallback(*this),
      m_pLocationDialog(new CCallLocationDialog())
{
}

CQuorvUtils::~CQuorvUtils()
{
    // The facade owns the dialog it allocated in the constructor.
    delete m_pLocationDialog;
}

void CQuorvUtils::ResetStatusForTesting()
{
    // Restores the fresh state under the data lock: idle status, a cleared user list count and no
    // user id (-1).
    std::lock_guard<std::mutex> lock(m_dataLock);
    m_status.Reset();
    m_statusCallback.ResetUserListCount();
    m_connection.SetUserId(-1);
}

int CQuorvUtils::Initialize(const wchar_t* settingsPath, const wchar_t* mutexName, const wchar_t* localeName)
{
    static const wchar_t* const kFunction = L"CQuorvUtils::Initialize()";
    static const char* const kFunctionA = "CQuorvUtils::Initialize()";
    (void)mutexName; // not used on this platform
    // A null path or locale fails before any lock is taken or any engine call is made.
    if (!settingsPath || !localeName) {
        QU_UILOG(L"%ls settings path or locale is null", kFunction);
        return -1;
    }
    // wcsnlen reads at most one character past each limit. A 256-character path measures 256,
    // which is more than 255, and is refused.
    if (wcsnlen(settingsPath, kMaxSettingsPathLength + 1) > kMaxSettingsPathLength ||
        wcsnlen(localeName, kMaxLocaleLength + 1) > kMaxLocaleLength) {
        QU_UILOG(L"%ls settings path or locale too long", kFunction);
        return -1;
    }

    // Concurrent Initialize and Uninitialize calls run one at a time under this lock.
    std::lock_guard<std::mutex> lock(m_lifecycleLock);
    IEngine* engine = InternalEngineUtils::Engine();
    int flags = 0;
    // On repeat calls after a successful init this block is skipped, but the audio and NIC steps
    // below still run.
    if (!m_bEngineInitialized) {
        m_pLocationDialog->CallLocationDialog();
        auto info = std::make_unique<_ENGINE_INITINFO>();
        // The zero fill supplies the terminators. The copies below move only the characters, and
        // the length checks above keep room for the zero after them.
        std::memset(info.get(), 0, sizeof *info);
        info->nSize = _ENGINE_INITINFO::kSize;
        info->nApplicationType = kApplicationType;
        info->nConnectKind = kConnectKind;
        info->bFindModeFlag = 1;
        std::wmemcpy(info->szSettingPath, settingsPath, wcslen(settingsPath));
        // sizeof kClientIdentifier includes its terminator.
        std::memcpy(info->szClientIdentifier, kClientIdentifier, sizeof kClientIdentifier);
        std::wmemcpy(info->wszLocale, localeName, wcslen(localeName));
        info->pfnCallback = &CQuorvUtils::StatusCallback;
        // StatusCallback casts this pointer back to reach the facade.
        info->pCallbackUser = this;
        QU_UILOG(L"%ls call Initialize()", kFunction);
        const int result = engine->Initialize(info.get());
        QU_UILOG(L"%ls Initialize() Ret:%d", kFunction, result);
        // A failed engine init leaves m_bEngineInitialized false, so the next call retries it,
        // location request included.
        if (result != 0)
            return -1;
        m_bEngineInitialized = true;
    }

    int audioDriver = 0;
    // Failing to read the driver state returns -1, even though the engine is now up.
    if (!m_connection.GetParametersInfo(PARAM_AUDIODRIVER, audioDriver))
        return -1;
    // Ready adds nothing. Not installed returns -2 before the NIC step. Not loaded sets flag 2 and
    // goes on; with no wireless NIC as well, the result is 2|1 = 3.
    switch (audioDriver) {
    case kAudioDriverReady:
        break;
    case kAudioDriverNotInstalled:
        return -2;
    case kAudioDriverNotLoaded:
        flags |= 2;
        break;
    default:
        return -1;
    }

    if (!m_bNetworkEnvSet) {
        int nicId = -1;
        _TRVENGINE_NICLIST* list = nullptr;
        const int listResult = engine->CreateNICList(&list);
        // A list the engine did return is freed even on failure. A failed list sets flag 1 and
        // leaves nicId at -1.
        if (listResult != 0 || !list) {
            if (list)
                engine->FreeAllocMemory(list);
            flags |= 1;
        } else {
            // Entries follow the header; in find mode 5 the flag byte marks Wi-Fi.
            const auto* entries = reinterpret_cast<const uint8_t*>(list) + offsetof(_TRVENGINE_NICLIST, stNICInfo);
            for (uint32_t i = 0; i < list->nCount; ++i) {
                _TRVENGINE_NICINFO entry;
                std::memcpy(&entry, entries + i * sizeof(_TRVENGINE_NICINFO), sizeof entry);
                // The first wireless entry wins.
                if (entry.bWireless) {
                    nicId = static_cast<int>(entry.nNICID);
                    break;
                }
            }
            // nicId is already a copied value, so the list can be freed here.
            engine->FreeAllocMemory(list);
            if (nicId == -1)
                flags |= 1;
        }
        // The value is stored and sent even when it is -1; GetWLANPowerStatus later turns a
        // negative id into 0.
        m_nSelectedNicId = nicId;
        QU_UILOG(L"%s Call SetTRVNetworkEnv(INIT, NICID:%d)", kFunctionA, nicId);
        // On failure m_bNetworkEnvSet stays false, so a later Initialize searches the NICs again.
        if (engine->SetTRVNetworkEnv(kNetworkEnvInit, nicId) != 0)
            return -1;
        m_bNetworkEnvSet = true;
    }
    // 0 means everything is ready. Flag 1 means no wireless NIC was found, and flag 2 means the
    // audio driver is not loaded.
    return flags;
}

int CQuorvUtils::Uninitialize()
{
    std::lock_guard<std::mutex> lock(m_lifecycleLock);
    IEngine* engine = InternalEngineUtils::Engine();
    // The steps run in reverse of Initialize, each only if its flag is set, so a second call does
    // nothing but the record cleanup. The engine results are not checked, and the flags are
    // cleared regardless.
    if (m_bNetworkEnvSet) {
        QU_UILOG(L"%s Call SetTRVNetworkEnv(UNINIT)", "CQuorvUtils::Uninitialize()");
        engine->SetTRVNetworkEnv(kNetworkEnvUninit, -1);
        m_bNetworkEnvSet = false;
    }
    if (m_bEngineInitialized) {
        QU_UILOG(L"%ls call Destroy()", L"CQuorvUtils::Uninitialize()");
        engine->Destroy();
        m_bEngineInitialized = false;
    }
    // After Destroy: a found listener still running holds the data lock.
    m_searchCallback.DeleteAllPjInfo();
    return 0;
}

void CQuorvUtils::SetSearchEventListener(callbackSearchEnd searchEnd, callbackSearchPjInfo searchPjInfo)
{
    m_listeners.SetSearch(searchEnd, searchPjInfo);
}

void CQuorvUtils::ClearSearchEventListener()
{
    m_listeners.ClearSearch();
}

void CQuorvUtils::SetConnectEventListener(callbackConnectConnected connected, callbackConnectFailed failed,
                                          callbackConnectDisconnected disconnected,
                                          callbackConnectMultiClientConnected multiClient,
                                          callbackConnectBecomeClientMode becomeClientMode,
                                          callbackNotifySuspendOS suspendOS)
{
    m_listeners.SetConnect(connected, failed, disconnected, multiClient, becomeClientMode, suspendOS);
}

void CQuorvUtils::ClearConnectEventListener()
{
    m_listeners.ClearConnect();
}

void CQuorvUtils::UI_TRACE(const wchar_t* text)
{
    if (!text)
        return;
    QU_PJLOG(L"%ls", text);
}

int CQuorvUtils::StartAutoSearch(bool onlyManualSearch)
{
    // Any nonzero result from the use case becomes -1.
    return m_search.StartAutoSearch(onlyManualSearch) == 0 ? 0 : -1;
}

int CQuorvUtils::StartManualSearch(const wchar_t* ipAddress)
{
    if (!ipAddress) {
        QU_UILOG(L"%ls address is null", L"CQuorvUtils::StartManualSearch()");
        return -1;
    }
    // The 45-character address limit is checked the same way as the limits in Initialize.
    if (wcsnlen(ipAddress, kMaxIpAddressLength + 1) > kMaxIpAddressLength) {
        QU_UILOG(L"%ls address too long", L"CQuorvUtils::StartManualSearch()");
        return -1;
    }
    return m_search.StartManualSearch(ipAddress) == 0 ? 0 : -1;
}

int CQuorvUtils::StopSearch()
{
    // Goes straight to the engine, without the lifecycle lock and without checking that Initialize
    // ran.
    const int result = InternalEngineUtils::Engine()->EndSearchProjector();
    QU_UILOG(L"%ls EndSearchProjector() Ret:%d", L"CQuorvUtils::StopSearch()", result);
    return result == 0 ? 0 : -1;
}

int CQuorvUtils::DeletePjInfo(const _PjInfo* pjInfo)
{
    return m_searchCallback.DeletePjInfo(pjInfo) == 0 ? 0 : -1;
}

int CQuorvUtils::StartConnectPreSearch(const _PjInfo* pjInfo, const _ConnectPreSearchInfo* preSearchInfo)
{
    if (!pjInfo || !preSearchInfo) {
        QU_UILOG(L"%ls record is null", L"CQuorvUtils::StartConnectPreSearch()");
        return -1;
    }
    return m_search.StartConnectPreSearch(pjInfo, preSearchInfo) == 0 ? 0 : -1;
}

int CQuorvUtils::StartConnect(const _PjInfo* pjInfo, const _ConnectInfo* connectInfo)
{
    static const wchar_t* const kFunction = L"CQuorvUtils::StartConnect()";
    if (!pjInfo || !connectInfo) {
        QU_UILOG(L"%ls record is null", kFunction);
        return -1;
    }
    // An empty user name is refused before the status is touched.
    if (connectInfo->userName[0] == L'\0') {
        QU_UILOG(L"%ls user name is empty", kFunction);
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_dataLock);
        // Only an idle status may start a connect, and the check and the claim share one hold of
        // the lock.
        if (!m_status.IsConnectable()) {
            QU_UILOG(L"%ls NowStatus:%d", kFunction, m_status.m_nState);
            return -1;
        }
        // Reset clears the previous connection's report flags before the claim.
        m_status.Reset();
        // Claimed here, so a second caller finds it taken.
        m_status.m_nState = CPjStatus::kConnecting;
    }
    // Connect takes the data lock itself, so it must be called with the lock released. On failure
    // the status goes back to idle.
    if (m_connection.Connect(pjInfo, connectInfo, nullptr) != 0) {
        std::lock_guard<std::mutex> lock(m_dataLock);
        m_status.Reset();
        return -1;
    }
    return 0;
}

int CQuorvUtils::StartDisconnect()
{
    // The use case already returns 0 or -1.
    return m_connection.Disconnect();
}

void CQuorvUtils::DisconnectWLAN()
{
    InternalEngineUtils::Engine()->DisconnectWirelessLAN();
}

void CQuorvUtils::TakeProjectAuthority()
{
    InternalEngineUtils::TakeProjectAuthority(m_connection.UserId());
}

int CQuorvUtils::SetProjectionStatus(int status)
{
    int mode;
    // PLAY becomes mode 1, STOP mode 2 and status 2 mode 4; anything else falls back to 1, like
    // PLAY.
    switch (status) {
    case QU_PROJECTION_PLAY:
        mode = 1;
        break;
    case QU_PROJECTION_STOP:
        mode = 2;
        break;
    case 2:
        mode = 4;
        break;
    default:
        mode = 1;
        break;
    }
    const int result = InternalEngineUtils::Engine()->SetProjectionMode(-1, mode);
    QU_PJLOG(L"%ls SetProjectionMode(-1, %d) Ret:%d", L"CQuorvUtils::SetProjectionStatus()", mode, result);
    return result == 0 ? 0 : -1;
}

int CQuorvUtils::SetSwitch(int id, int on)
{
    // Any nonzero on is sent as 1.
    return m_connection.SetParametersInfo(id, on != 0 ? 1 : 0) ? 0 : -1;
}

int CQuorvUtils::SetUseInteractivePen(int on)
{
    return SetSwitch(PARAM_USE_FORWARD_COORDINATES_VIA_NETWORK, on);
}

int CQuorvUtils::SetUseWebRTC(int on)
{
    return SetSwitch(PARAM_USE_WEBRTC, on);
}

int CQuorvUtils::SetAudioTransfer(int on)
{
    return SetSwitch(PARAM_AUDIOTRANSFER, on);
}

int CQuorvUtils::SetProjectionBand(int band)
{
    // Bands inside QU_BAND_MBPS4..QU_BAND_MBPS25, bounds included, pass through; anything else
    // becomes QU_BAND_NO_CONTROL.
    const int value = (band >= QU_BAND_MBPS4 && band <= QU_BAND_MBPS25) ? band : QU_BAND_NO_CONTROL;
    return m_connection.SetParametersInfo(PARAM_BAND_CONTROL, value) ? 0 : -1;
}

int CQuorvUtils::SetImageMode(int mode)
{
    // Mode 1 sends performance value 4; any other mode sends 3.
    return m_connection.SetParametersInfo(PARAM_PERFORMANCE, mode == 1 ? 4 : 3) ? 0 : -1;
}

int CQuorvUtils::SetEncryption(int on)
{
    return SetSwitch(PARAM_ENCRYPTEDCOMMUNICATION, on);
}

int CQuorvUtils::SetScreenSharingOnConnect(int on)
{
    return SetSwitch(PARAM_SCREEN_SHARING_ON_CONNECT, on);
}

int CQuorvUtils::GetWLANPowerStatus(int kind, int* status)
{
    static const char* const kFunctionA = "CQuorvUtils::GetWLANPowerStatus()";
    if (!status) {
        QU_UILOG(L"%s status is null", kFunctionA);
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_lifecycleLock);
    // Returns -1 until Initialize has set up the network environment.
    if (!m_bNetworkEnvSet)
        return -1;
    // A negative id, left when no wireless NIC was found, is replaced by 0 and kept.
    if (m_nSelectedNicId < 0)
        m_nSelectedNicId = 0;
    // The manager may return 0 without writing the word: it starts clear.
    int flags = 0;
    QU_UILOG(L"%s CheckWLANPower(%d, 0x%0x)", kFunctionA, m_nSelectedNicId, static_cast<unsigned>(flags));
    const int result = InternalEngineUtils::Engine()->CheckWLANPower(m_nSelectedNicId, kind, &flags);
    QU_UILOG(L"%s CheckWLANPower Ret:%d, 0x%0x", kFunctionA, result, static_cast<unsigned>(flags));
    if (result != 0)
        return -1;
    int value = 0;
    // Each clear bit adds to the result: flags 0 gives 3, flags 1 gives 2, flags 2 gives 1 and
    // flags 3 gives 0.
    if (!(flags & 1))
        value += 1;
    if (!(flags & 2))
        value += 2;
    *status = value;
    return 0;
}

int CQuorvUtils::StatusCallback(int event, void* data, int size, void* user)
{
    // user is the pointer stored in pCallbackUser. A null one is ignored, and the callback returns
    // 0 either way.
    auto* facade = static_cast<CQuorvUtils*>(user);
    if (facade)
        facade->m_statusCallback.OnReceivedEngineStatueCallback(event, data, size, &facade->m_connection);
    return 0;
}

int CQuorvUtils::SearchCallback(int event, void* data, void* user)
{
    // Whoever registers this callback must pass the facade as its user data.
    auto* facade = static_cast<CQuorvUtils*>(user);
    if (facade)
        facade->m_searchCallback.OnReceivedEngineSearchPjCallback(event, data);
    return 0;
}
