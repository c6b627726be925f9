/*
 * Routes the public engine interface to two halves, a network manager and a projection controller,
 * built through replaceable factories and wired to each other in Initialize. Most calls forward to
 * one half and return -9 when it is absent. Lists that a half allocates are tagged so that
 * FreeAllocMemory returns them to that half. Events from either half arrive through static
 * trampolines and go to the other half or to the client callback; they are counted so that Destroy
 * waits for them before deleting a half. Controller calls are serialised by m_controllerCalls, and
 * a disconnect asked for from inside an event is queued to a serial thread.
 */
#include "Engine/common/CEngine.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/Mac/NetworkManager/CNetworkManager.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CXcmQrNet.h"
#include "Engine/common/ControllerLog.h"
#include "Engine/common/NetworkManagerConstants.h"
#include "Engine/common/ProjectionControlRecords.h"

namespace {

constexpr int kResultNullRecord = -5;
constexpr int kResultNoClient = -5;
constexpr int kResultCreate = -6;
constexpr int kResultNoHalf = -9;
constexpr int kResultNotRegistered = -2;
constexpr int kResultConnect = -401;
// Parameter ids that SetParametersInfo sends to the network manager instead of the controller.
constexpr int kParamNetwork = 13;
constexpr int kParamBroadcastPacket = 23;
// Controller event ids whose record OnControllerEvent inspects for the end-search code.
constexpr int kEventConnectFailed = 2;
constexpr int kEventConnectClose = 3;
constexpr int kRetCodeOffset = 12; // nRetCode of the connect result record
constexpr int kRetCodeEndSearch = -502;
// The connect kind in which ConnectProjectorLocked sets the network manager's easy USB-key mode.
constexpr int kConnectKindUsbKey = 5;

// Optional factories for the two halves, shared process-wide; the mutex orders installing them
// against building from them.
struct Factories {
    std::mutex mutex;
    CEngine::NetworkManagerFactory networkManager;
    CEngine::ControllerFactory controller;
};

Factories& InstalledFactories()
{
    // A function-local static is built on first use with thread-safe initialisation, so factories
    // can be installed before any engine exists.
    static Factories factories;
    return factories;
}

INetworkManager* MakeNetworkManager()
{
    Factories& f = InstalledFactories();
    std::lock_guard<std::mutex> lock(f.mutex);
    // An installed factory wins. Otherwise the default half is built with nothrow new, and a null
    // result makes CreateInstance fail with -6.
    if (f.networkManager)
        return f.networkManager();
    return new (std::nothrow) CNetworkManager();
}

IProjectionController* MakeController()
{
    Factories& f = InstalledFactories();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.controller)
        return f.controller();
    return new (std::nothrow) CProjectionController();
}

// Copies a text of a wider field into a narrower one: at most capacity - 1
// characters and always a terminator.
template <size_t From, size_t To>
void CopyText(wchar_t (&to)[To], const wchar_t (&from)[From])
{
    // This keeps every read below From, because n stays under To - 1, which is at most From - 1.
    // Example: with To 4 and the text abcdef, it copies abc and puts the terminator at index 3.
    static_assert(To <= From);
    size_t n = 0;
    while (n + 1 < To && from[n])
        ++n;
    std::wmemcpy(to, from, n);
    to[n] = 0;
}

} // namespace

// Replaces both factories at once; an empty factory restores the default for that half. Only
// halves created afterwards use them, because CreateInstance keeps halves that already exist.
void InstallEngineHalfFactoriesForTesting(EngineNetworkManagerFactory networkManager,
                                          EngineControllerFactory controller)
{
    Factories& f = InstalledFactories();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.networkManager = std::move(networkManager);
    f.controller = std::move(controller);
}

CEngine::CEngine() = default;

CEngine::~CEngine() { Destroy(); }

CEngineApp::~CEngineApp() { Destroy(); }

namespace {
// The one process-wide engine that GetEngineInstance hands out; its destructor runs Destroy at
// program exit.
CEngineApp theApp;
}

IEngine* GetEngineInstance() { return &theApp; }

// ------------------------------------------------------------ lifecycle

int CEngine::CreateInstance()
{
    // The exclusive lock keeps events that snapshot the halves from seeing a half mid-assignment.
    // Existing halves are kept, so a second call only fills in what is missing.
    std::unique_lock<std::shared_mutex> lock(m_halvesLock);
    if (!m_pNetworkManager)
        m_pNetworkManager = MakeNetworkManager();
    // The controller is not tried when the network manager could not be made.
    if (!m_pNetworkManager)
        return kResultCreate;
    if (!m_pProjectionController)
        m_pProjectionController = MakeController();
    return m_pProjectionController ? 0 : kResultCreate;
}

int CEngine::Initialize(_ENGINE_INITINFO* info)
{
    static constexpr wchar_t kName[] = L"CEngine::Initialize()";
    if (!info)
        return kResultNullRecord;
    {
        // Callback and user are set together under the exclusive lock, so an event never pairs one
        // callback with a different user pointer.
        std::unique_lock<std::shared_mutex> lock(m_halvesLock);
        m_nApplicationType = info->nApplicationType;
        m_nConnectKind = info->nConnectKind;
        m_pfnCallback = info->pfnCallback;
        m_pCallbackUser = info->pCallbackUser;
    }
    // The lock scope above must end first: CreateInstance locks m_halvesLock itself, and one
    // thread cannot lock a std::shared_mutex twice.
    if (CreateInstance() != 0) {
        PJ_LOG(L"%ls. %ld. CreateInstance Error!!", LOG_AT(kName));
        return kResultCreate;
    }
    // Paired with ReleaseBundleRefList in Destroy.
    CToolMac::InitializeBundleRefList();

    auto search = std::make_unique<_TRVENGINE_PRJSEARCH_INITINFO>();
    // Zeroed first, so fields not set below reach the network manager as 0.
    std::memset(search.get(), 0, sizeof *search);
    search->nSize = sizeof *search;
    search->nApplicationType = info->nApplicationType;
    search->nFindMode = info->nConnectKind;
    search->bDebugFlag = info->bDebugQuickMode;
    // The USB key path is copied at full width and then cut by forcing its last character to 0,
    // unlike the CopyText fields, which stop at the source terminator.
    std::wmemcpy(search->szUsbKeyPath, info->szTextA, kEngineTextALength);
    search->szUsbKeyPath[kEngineTextALength - 1] = 0;
    CopyText(search->szSettingFolder, info->szSettingPath);
    CopyText(search->szUsbKeySubPath, info->szTextC);
    // The network manager reports back through this trampoline, with this engine as its user
    // pointer.
    search->pfnNwCallback = &CEngine::_CallbackNetworkManager;
    search->pNwCallbackUser = this;
    search->bControllerFlag = info->bControllerFlag;
    search->bFindModeFlag = info->bFindModeFlag;
    const int networkResult = m_pNetworkManager->Initialization(search.get());
    // A network manager failure is only logged; initialisation still goes on to the controller.
    if (networkResult != 0)
        PJ_LOG(L"%ls. %ld. NetworkManager Init Error!!(%d)", LOG_AT(kName), networkResult);

    auto control = std::make_unique<_TRVENGINE_PRJCTRL_INITINFO>();
    std::memset(control.get(), 0, sizeof *control);
    control->nSize = sizeof *control;
    control->nApplicationType = info->nApplicationType;
    control->pCallback = &CEngine::_CallbackProjectionController;
    control->pCallbackContext = this;
    // The controller receives the network manager pointer, which CreateInstance above has made
    // sure exists.
    control->pNetworkManager = m_pNetworkManager;
    control->nConnectKind = info->nConnectKind;
    std::memcpy(control->szClientIdentifier, info->szClientIdentifier, sizeof control->szClientIdentifier);
    // Forces a terminator in case the client identifier fills the whole field.
    control->szClientIdentifier[sizeof control->szClientIdentifier - 1] = 0;
    control->nFlags = info->bControllerFlag;
    std::memcpy(control->MartenInfo, info->MartenInfo, sizeof control->MartenInfo);
    std::memcpy(control->HttpSetting, info->HttpSetting, sizeof control->HttpSetting);
    CopyText(control->wszLocale, info->wszLocale);
    control->bFindMode = info->bFindModeFlag;
    const int controllerResult = m_pProjectionController->Initialize(control.get());
    if (controllerResult != 0) {
        PJ_LOG(L"%ls. %ld. ProjectionController Init Error!!(%d)", LOG_AT(kName), controllerResult);
        return controllerResult;
    }
    // Runs only after the controller has initialised, because the dongle comes from it.
    m_pNetworkManager->SetMartenDongle(m_pProjectionController->GetMartenDongle());
    return 0;
}

// Called by both destructors; a repeated call finds both pointers null and deletes nothing more.
int CEngine::Destroy()
{
    CToolMac::ReleaseBundleRefList();
    // A disconnect handed over by an event ends while both halves live.
    m_handedOverCalls.Drain();
    // Each pointer is cleared before its half is deleted, so the other
    // half's late events find no half rather than a deleted one; events
    // already passed on with it end first.
    INetworkManager* networkManager = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(m_halvesLock);
        networkManager = m_pNetworkManager;
        m_pNetworkManager = nullptr;
    }
    // Waits for events that took the network manager pointer before it was cleared, since
    // OnControllerEvent may still be using it.
    m_eventCalls.WaitForOtherThreads();
    delete networkManager;
    IProjectionController* controller = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(m_halvesLock);
        controller = m_pProjectionController;
        m_pProjectionController = nullptr;
    }
    // The same wait for the controller, which OnNetworkManagerEvent and handed-over disconnects
    // may still hold.
    m_eventCalls.WaitForOtherThreads();
    delete controller;
    // One handed over meanwhile found no half; its thread is joined.
    m_handedOverCalls.Drain();
    return 0;
}

int CEngine::FreeAllocMemory(void* memory)
{
    // The Create*List wrappers tag each list with its half. A pointer without a tag falls to the
    // default case and yields -2 without being freed.
    switch (m_cDataClass.TakeMemoryClassType(memory)) {
    case kMemoryNetworkManager:
        return m_pNetworkManager ? m_pNetworkManager->FreeTRVEngineAllocMemory(memory) : kResultNotRegistered;
    case kMemoryController:
        return m_pProjectionController ? m_pProjectionController->FreeAllocMemory(memory) : kResultNotRegistered;
    default:
        return kResultNotRegistered;
    }
}

// ------------------------------------------------------------ parameters

int CEngine::GetParametersInfo(int id, void* block, int* size)
{
    // Reads always go to the controller, but like SetParametersInfo they require both halves.
    if (!BothHalves())
        return kResultNoHalf;
    return m_pProjectionController->GetProjectionParametersInfo(id, block, size);
}

int CEngine::SetParametersInfo(int id, void* block, int size)
{
    if (!BothHalves())
        return kResultNoHalf;
    // Example: id 13 goes to the network manager and never reaches the controller.
    if (id == kParamNetwork)
        return m_pNetworkManager->SetNetworkParametersInfo(id, block, size);
    // The broadcast packet value is the 32-bit integer at byte offset 12 of the block; memcpy
    // reads it, so the block need not be aligned. A null block changes nothing and still returns
    // 0.
    if (id == kParamBroadcastPacket) {
        if (block) {
            int32_t value = 0;
            std::memcpy(&value, static_cast<const char*>(block) + 12, sizeof value);
            m_pNetworkManager->SetSearchBroadcastPacket(value);
        }
        return 0;
    }
    return m_pProjectionController->SetProjectionParametersInfo(id, block, size);
}

// Reports success without writing to the output.
int CEngine::GetFindMode(int*) { return 0; }

// ------------------------------------------------------------ network manager

#define NM_CALL(call) return m_pNetworkManager ? m_pNetworkManager->call : kResultNoHalf
// Each macro forwards to one half or returns -9 when that half is absent; each wrapper below is a
// single return statement.
#define PC_CALL(call) return m_pProjectionController ? m_pProjectionController->call : kResultNoHalf

int CEngine::CreateNICList(_TRVENGINE_NICLIST** list)
{
    if (!m_pNetworkManager)
        return kResultNoHalf;
    const int result = m_pNetworkManager->CreateNICList(list);
    // The list is tagged even when the call returned an error, as long as a pointer came back, so
    // the client can still free it through FreeAllocMemory.
    if (list && *list)
        m_cDataClass.SetMemoryClassType(*list, kMemoryNetworkManager);
    return result;
}

int CEngine::EnableDisableNIC(int nicId, bool enable) { NM_CALL(EnableDisableNIC(nicId, enable)); }
int CEngine::SetTRVNetworkEnv(int kind, int nicId) { NM_CALL(SetTRVNetworkEnv(kind, nicId)); }

int CEngine::CreateSSIDList(_TRVENGINE_SSIDLIST** list)
{
    if (!m_pNetworkManager)
        return kResultNoHalf;
    const int result = m_pNetworkManager->CreateSSIDList(list);
    if (list && *list)
        m_cDataClass.SetMemoryClassType(*list, kMemoryNetworkManager);
    return result;
}

int CEngine::CheckWLANPower(int nicId, int kind, int* flags) { NM_CALL(CheckWLANPower(nicId, kind, flags)); }
int CEngine::SetWLANPower(int a, int b, int c) { NM_CALL(SetWLANPower(a, b, c)); }
int CEngine::GetCurrentSSID(wchar_t* ssid) { NM_CALL(GetCurrentSSID(ssid)); }
int CEngine::SetSSID(wchar_t* ssid) { NM_CALL(SetSSID(ssid)); }

void CEngine::DisconnectWirelessLAN()
{
    if (m_pNetworkManager)
        m_pNetworkManager->DisconnectWirelessLAN();
}

int CEngine::SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO* info) { NM_CALL(SetInputPassphrase(info)); }

int CEngine::StartSearchProjector(int mode, bool onlyManual, TRVEngineSearchCallback callback, void* user)
{
    NM_CALL(StartSearchProjector(mode, onlyManual, callback, user));
}

int CEngine::EndSearchProjector() { NM_CALL(EndSearchProjector()); }
int CEngine::AddSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) { NM_CALL(AddSearchProjector(info)); }
int CEngine::DeleteSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) { NM_CALL(DeleteSearchProjector(info)); }
int CEngine::DeleteProjectorInfo(int id) { NM_CALL(DeleteProjectorInfo(id)); }

int CEngine::CreateSearchProjectorList(_TRVENGINE_SEARCHPRJ_RETINFOLIST** list)
{
    if (!m_pNetworkManager)
        return kResultNoHalf;
    const int result = m_pNetworkManager->CreateSearchProjectorList(list);
    if (list && *list)
        m_cDataClass.SetMemoryClassType(*list, kMemoryNetworkManager);
    return result;
}

int CEngine::AnalysisSearchInfo(_TRVENGINE_SEARCHPRJ_INFO* info) { NM_CALL(AnalysisSearchInfo(info)); }
int CEngine::IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info)
{
    NM_CALL(IsRegisterNetworkSetting(info));
}
int CEngine::DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info) { NM_CALL(DeleteNetworkSetting(info)); }
int CEngine::RequestDisplayKeyword(int id) { NM_CALL(RequestDisplayKeyword(id)); }

// ------------------------------------------------------------ controller

int CEngine::CreateDisplayInfoList(_ENGINE_DISPLAYINFOLIST** list)
{
    if (!m_pProjectionController)
        return kResultNoHalf;
    const int result = m_pProjectionController->CreateDisplayInfoList(list);
    // Tagged as controller memory, so FreeAllocMemory hands it to the controller's free.
    if (list && *list)
        m_cDataClass.SetMemoryClassType(*list, kMemoryController);
    return result;
}

// The image is not registered: the controller hands none out.
int CEngine::CreateDisplayImage(int displayId, void** image, tagSIZE* size, int* stride, int* depth)
{
    PC_CALL(CreateDisplayImage(displayId, image, size, stride, depth));
}

int CEngine::SetProjectionMode(int projectorId, int mode) { PC_CALL(SetProjectionMode(projectorId, mode)); }
int CEngine::GetProjectionMode(int projectorId, int* mode) { PC_CALL(GetProjectionMode(projectorId, mode)); }
int CEngine::IsWebRTCMode(int projectorId, bool* webRTC) { PC_CALL(IsWebRTCMode(projectorId, webRTC)); }
int CEngine::GetWebRTCEncodeMethod(int projectorId, int* method) { PC_CALL(GetWebRTCEncodeMethod(projectorId, method)); }
int CEngine::SetUserMode(int userMode, wchar_t* password) { PC_CALL(SetUserMode(userMode, password)); }
int CEngine::SetProjectionModeOtherUser(unsigned int userId, int value1, int value2)
{
    PC_CALL(SetProjectionModeOtherUser(userId, value1, value2));
}
int CEngine::DisConnectProjectorOtherUser(unsigned int userId, _TRVENGINE_CONNECTPROJLIST* list)
{
    PC_CALL(DisConnectProjectorOtherUser(userId, list));
}
int CEngine::SetSendRequestThumbnailInformation(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA* data)
{
    PC_CALL(SetSendRequestThumbnailInformation(data));
}
int CEngine::SetSendRequestDeliveryInformation(_TRVENGINE_CONTROL_DELIVERY* data)
{
    PC_CALL(SetSendRequestDeliveryInformation(data));
}
int CEngine::SetRequestClientScreenLokStatus(unsigned int status) { PC_CALL(SetRequestClientScreenLokStatus(status)); }
int CEngine::GetRequestClientScreenLokStatus(unsigned int* status)
{
    PC_CALL(GetRequestClientScreenLokStatus(status));
}
int CEngine::StartMovieSending(int projectorId, MovieSendingStatusCallback callback, void* context)
{
    PC_CALL(StartMovieSending(projectorId, callback, context));
}
int CEngine::EndMovieSending() { PC_CALL(EndMovieSending()); }
int CEngine::OpenMovieSendingFile(wchar_t* path, bool flag) { PC_CALL(OpenMovieSendingFile(path, flag)); }
int CEngine::CloseMovieSendingFile() { PC_CALL(CloseMovieSendingFile()); }
int CEngine::SetMovieSendingControl(int operation, unsigned long long position)
{
    PC_CALL(SetMovieSendingControl(operation, position));
}
int CEngine::IsSupportedMovieSendingFile(wchar_t* path) { PC_CALL(IsSupportedMovieSendingFile(path)); }
int CEngine::GetMediaFormatInfo(wchar_t* path, _TRVENGINE_FORMAT_MEDIAINFO* info) { PC_CALL(GetMediaFormatInfo(path, info)); }
int CEngine::SendXCMQRCommand(int projectorId, int command) { PC_CALL(SendXCMQRCommand(projectorId, command)); }
int CEngine::SendProjectorCommand(int projectorId, int command, void* data, int size)
{
    PC_CALL(SendProjectorCommand(projectorId, command, data, size));
}
// The controller method behind this is RefreshExternalImage, not a method of the same name.
int CEngine::UpdateExternalBufferInfo(_TRVENGINE_EXTERNAL_BUFFERINFO* info) { PC_CALL(RefreshExternalImage(info)); }
int CEngine::SetMartenDongleStatus(int status) { PC_CALL(SetMartenDongleStatus(status)); }

bool CEngine::IsAllowEnableIndirectDisplayAdapter()
{
    // False when there is no controller.
    return m_pProjectionController && m_pProjectionController->IsAllowEnableIndirectDisplayAdapter();
}

#undef NM_CALL
#undef PC_CALL

// ------------------------------------------------------------ firewall

int CEngine::FWEngineInitialize(int, int, wchar_t*, wchar_t*, wchar_t*) { return 0; }
// Firewall setting does nothing and reports -9, as IsFirewall and RecovaryFirewall do;
// FWEngineInitialize above reports 0.
int CEngine::SetFirewall(bool) { return kResultNoHalf; }
int CEngine::IsFirewall(int*, bool*) { return kResultNoHalf; }
int CEngine::RecovaryFirewall(bool) { return kResultNoHalf; }

int CEngine::GetSendImageBufferSize(_TRVENGINE_CONNECTPROJ_IDLIST* ids, int* a, int* b)
{
    if (!BothHalves())
        return kResultNoHalf;
    // Null outputs return 0 without asking the network manager.
    if (!ids || !a || !b)
        return 0;
    // Any nonzero network manager result becomes -401.
    return m_pNetworkManager->GetSendImageBufferSize(ids, a, b) != 0 ? kResultConnect : 0;
}

// ------------------------------------------------------------ connections

int CEngine::ConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName)
{
    // The disconnect of a lost session ends before the next one starts.
    m_handedOverCalls.Drain();
    // ConnectProjectorLocked needs this lock held; the lock keeps connects and disconnects from
    // interleaving on the controller.
    std::lock_guard<std::mutex> calls(m_controllerCalls);
    return ConnectProjectorLocked(list, userName);
}

int CEngine::ConnectProjectorLocked(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName)
{
    if (!BothHalves())
        return kResultNoHalf;
    if (!list)
        return kResultNullRecord;
    // Resets and clears first, so the new list replaces any projectors of an earlier session.
    m_pProjectionController->ResetProjectorManager(list->nApplicationKind, m_pNetworkManager);
    if (m_pProjectionController->ClearProjectorList() != 0)
        return kResultConnect;
    // Every projector is checked before any connect flag is set, so a refused one returns its own
    // code with no projector flagged.
    for (uint32_t i = 0; i < list->nCount; ++i) {
        const int allowed = m_pNetworkManager->IsAllowConnect(list->Entries[i].nProjectorID);
        if (allowed != 0)
            return allowed;
    }
    if (m_nConnectKind == kConnectKindUsbKey)
        m_pNetworkManager->SetUsbKeyModeEasy(list->nConnectMode != 0);
    // Each projector gets a fresh record that SetConnectFlg fills and AddProjector receives; the
    // record is freed at the end of each pass.
    for (uint32_t i = 0; i < list->nCount; ++i) {
        auto record = std::make_unique<_CProjectorInfo>();
        if (m_pNetworkManager->SetConnectFlg(list->Entries[i].nProjectorID, true, record.get(),
                                             list->nApplicationKind) != 0)
            return kResultConnect;
        m_pProjectionController->AddProjector(record.get());
    }
    // On failure the projector list is cleared again, so a later connect starts empty; the
    // controller's code is returned unchanged.
    const int result = m_pProjectionController->ConnectProjector(list, userName);
    if (result != 0)
        m_pProjectionController->ClearProjectorList();
    return result;
}

int CEngine::ConnectProjector(_TRVENGINE_CONNECTPROJLIST_EX* list, wchar_t* userName)
{
    // Unlike the plain form, this checks the halves before draining, then takes the same lock and
    // calls the locked form directly.
    if (!BothHalves())
        return kResultNoHalf;
    if (!list)
        return kResultNullRecord;
    m_handedOverCalls.Drain();
    std::lock_guard<std::mutex> calls(m_controllerCalls);
    // The external image is set before connecting. Either step failing returns -401, and a record
    // with neither part returns 0.
    if (list->pExternalBufferInfo && m_pProjectionController->SetExternalImage(list->pExternalBufferInfo) != 0)
        return kResultConnect;
    if (list->pConnectList && ConnectProjectorLocked(list->pConnectList, userName) != 0)
        return kResultConnect;
    return 0;
}

int CEngine::DisConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, int flag)
{
    if (!m_pProjectionController)
        return kResultNoHalf;
    if (m_eventCalls.CallerIsInside()) {
        // Asked from an event: its thread may be one the disconnect waits
        // for, so the disconnect runs on the serial thread and is accepted.
        std::vector<unsigned char> copy;
        // The list is copied as bytes, sized by ConnectProjListSize for its entry count, because
        // the caller's record may be gone when the serial thread runs. A null list becomes an
        // empty copy, which the handed-over call turns back into null, so every connect flag is
        // reset.
        if (list) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(list);
            copy.assign(bytes, bytes + ConnectProjListSize(list->nCount));
        }
        m_handedOverCalls.Post([this, copy = std::move(copy), flag] { RunHandedOverDisconnect(copy, flag); });
        // 0 here means only that the disconnect was accepted; RunHandedOverDisconnect only logs
        // its outcome.
        return 0;
    }
    std::lock_guard<std::mutex> calls(m_controllerCalls);
    return DisconnectWith(m_pProjectionController, m_pNetworkManager, list, flag);
}

void CEngine::RunHandedOverDisconnect(const std::vector<unsigned char>& list, int flag)
{
    // Snapshots the halves under a shared lock; a null controller means Destroy has already taken
    // it, so nothing is done.
    std::shared_lock<std::shared_mutex> lock(m_halvesLock);
    IProjectionController* controller = m_pProjectionController;
    INetworkManager* networkManager = m_pNetworkManager;
    if (!controller)
        return;
    // Counted like an event: Destroy deletes no half this call still uses,
    // and a disconnect asked for by the events it raises is handed over too.
    CallsInFlight::Entered call = m_eventCalls.EnterCall();
    // Unlocks before the disconnect so Destroy's exclusive lock is not held off for its whole
    // length; the entered call still makes Destroy wait.
    lock.unlock();
    // Copied again because the record must be mutable while the stored list is const.
    std::vector<unsigned char> copy(list);
    auto* record = copy.empty() ? nullptr : reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(copy.data());
    // Takes the same lock as the direct path, so it waits for any connect or disconnect in
    // progress.
    std::lock_guard<std::mutex> calls(m_controllerCalls);
    const int result = DisconnectWith(controller, networkManager, record, flag);
    PJ_LOG(L"%ls. %ld. handed-over disconnect Ret=%d", LOG_AT(L"CEngine::RunHandedOverDisconnect"), result);
}

int CEngine::DisconnectWith(IProjectionController* controller, INetworkManager* networkManager,
                            _TRVENGINE_CONNECTPROJLIST* list, int flag)
{
    // The controller disconnects first; the network manager's connect flags are reset afterwards
    // whatever the controller returned.
    const int result = controller->DisconnectProjector(list, flag);
    if (networkManager) {
        if (!list) {
            // -1 resets the flags of every projector, used when no list names them.
            networkManager->ResetConnectFlg(-1);
        } else {
            for (uint32_t i = 0; i < list->nCount; ++i)
                networkManager->ResetConnectFlg(list->Entries[i].nProjectorID);
        }
    }
    // Only the controller's result is returned.
    return result;
}

int CEngine::SendXCMQRWithIp(wchar_t* address, char* command)
{
    // Uses neither half: a temporary record holding only the address drives a one-off client. A
    // null address leaves the record's address as constructed.
    auto record = std::make_unique<_CProjectorInfo>();
    if (address)
        record->m_cProjectorIPAddr.SetAddr(address);
    CXcmQrNet client;
    client.SetProjectorInfo(record.get());
    return client.SendXCMQRCommande(command);
}

// ------------------------------------------------------------ events

int CEngine::_CallbackNetworkManager(void* engine, int event, void* data, int size)
{
    // The engine pointer is the this pointer set in Initialize; the handler's result is dropped,
    // and 0 is always returned.
    if (engine)
        static_cast<CEngine*>(engine)->OnNetworkManagerEvent(event, data, size);
    return 0;
}

int CEngine::_CallbackProjectionController(void* engine, int event, void* data, int size)
{
    if (engine)
        static_cast<CEngine*>(engine)->OnControllerEvent(event, data, size);
    return 0;
}

int CEngine::OnNetworkManagerEvent(int event, void* data, int size)
{
    // Controller, callback and user are read together under a shared lock, and the call is counted
    // before unlocking, so Destroy waits for this event before deleting the controller.
    std::shared_lock<std::shared_mutex> lock(m_halvesLock);
    IProjectionController* controller = m_pProjectionController;
    const EngineClientCallback callback = m_pfnCallback;
    void* const user = m_pCallbackUser;
    CallsInFlight::Entered call = m_eventCalls.EnterCall();
    lock.unlock();
    // UDP commands and USB key drive events go to the controller instead of the client. All other
    // events reach the client callback, or return -5 when there is none.
    if (event == NM_EVENT_UDP_COMMAND || event == NM_EVENT_USB_KEY_DRIVE) {
        if (!controller)
            return kResultNoHalf;
        return controller->NotifyMessage(event, data, size);
    }
    if (!callback)
        return kResultNoClient;
    return callback(event, data, size, user);
}

int CEngine::OnControllerEvent(int event, void* data, int size)
{
    std::shared_lock<std::shared_mutex> lock(m_halvesLock);
    INetworkManager* networkManager = m_pNetworkManager;
    const EngineClientCallback callback = m_pfnCallback;
    void* const user = m_pCallbackUser;
    CallsInFlight::Entered call = m_eventCalls.EnterCall();
    lock.unlock();
    // Example: a 16-byte record holds nRetCode at bytes 12 to 15 and is read, while a 15-byte
    // record is skipped. A code of -502 ends the projector search.
    if ((event == kEventConnectFailed || event == kEventConnectClose) && data &&
        size >= kRetCodeOffset + static_cast<int>(sizeof(int32_t))) {
        int32_t code = 0;
        std::memcpy(&code, static_cast<const char*>(data) + kRetCodeOffset, sizeof code);
        if (code == kRetCodeEndSearch && networkManager)
            networkManager->EndSearchProjector();
    }
    // The event reaches the client whether or not the search was ended.
    if (!callback)
        return kResultNoClient;
    return callback(event, data, size, user);
}
