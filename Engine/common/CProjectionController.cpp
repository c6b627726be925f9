/*
 * Drives a projection session over the projector manager, the attach manager that pairs projectors
 * with displays, and the display, audio, HTTP and dongle parts. Initialize builds all of them. It
 * then either starts HTTP communication or, in Marten mode, creates and initialises the dongle.
 * ConnectProjector creates picture controllers, prepares the connection, launches FCN modules,
 * connects one or many projectors and starts each display's capture. DisconnectProjector tears
 * down part or all of a session, aborting sends first. The owned projector manager is replaced
 * only while the threads that use it are stopped, and m_pSleepListener mirrors it for the sleep
 * monitor thread.
 */
#include "Engine/common/CProjectionController.h"
#include "Engine/common/ProjectorNegotiationStates.h"
#include "Engine/common/LogSite.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Engine/Mac/CommonMac/CPRCKController.h"
#include "Engine/Mac/CommonMac/CProjectorLogAgentInfoMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CMartenDongle.h"
#include "Engine/common/CMovieSendingManager.h"
#include "Engine/common/CProjector.h"
#include "Engine/common/CProjectorManager.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/Encrypt.h"
#include "Engine/common/INetworkManager.h"
#include "Engine/common/MartenDongleProtocol.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "Platform/System/SleepWatcher.h"

// These checks make sure the memcpy of each raw field in the init info into its struct copies
// exactly that struct, no more and no less.
static_assert(sizeof(_MARTEN_INFO) == sizeof(_TRVENGINE_PRJCTRL_INITINFO::MartenInfo));
static_assert(sizeof(_HTTP_SETTING_INFO) == sizeof(_TRVENGINE_PRJCTRL_INITINFO::HttpSetting));
// The display list's entry size is published as kDisplayInfoEntrySize, so it must match the entry
// struct copied into it.
static_assert(sizeof(_ENGINE_DISPLAYINFO) == CProjectionController::kDisplayInfoEntrySize);

namespace {

// The i-th entry of a connect list (entries follow the declared one).
_TRVENGINE_CONNECTPROJ_ENTRY& Entry(_TRVENGINE_CONNECTPROJLIST* list, uint32_t index)
{
    // There is no bounds check: the index must be below the list's nCount, and the entries must
    // lie contiguously past the declared array.
    return list->Entries[index];
}

void RecordFirst(int& result, int code)
{
    // Keeps the first error only. For example, kErrorProjection followed by kErrorDisconnect
    // leaves kErrorProjection.
    if (result == 0)
        result = code;
}

} // namespace

// ---------------------------------------------------------------- lifecycle

CProjectionController::CProjectionController() { Encrypt::initEncrypt(); }

CProjectionController::~CProjectionController()
{
    // Movie sending is ended before Destroy tears down the projector manager that EndMovieSending
    // looks its projector up in.
    if (m_pMovieSendingManager)
        EndMovieSending();
    Destroy();
}

int CProjectionController::Destroy()
{
    // Capture stops before the displays and the projector manager go. The audio projector is
    // released before the manager that owns that projector is deleted.
    m_cAttachManager.Clear();
    m_cDisplayManager.ClearDisplayList();
    m_cDisplayManager.UnInitialize();
    ReleaseAudioProjector();
    m_cAudioController.UnInitialize();
    // The sleep monitor thread is joined before the listener is cleared and the manager deleted,
    // so PowerCallback cannot reach a deleted manager.
    StopSleepMonitorMac();
    if (m_pMovieSendingManager)
        EndMovieSending();
    m_pSleepListener = nullptr;
    delete m_pProjectorManager;
    m_pProjectorManager = nullptr;
    m_cAttachManager.SetProjectorManager(nullptr);
    // The dongle is taken atomically, so only one caller uninitialises it, and only when
    // Initialize has completed.
    if (CMartenDongle* dongle = m_pMartenDongle.exchange(nullptr); dongle && m_bInitialized)
        dongle->UnInitialize();
    m_cHttpCommunicationMgr.Stop();
    m_cExternalProcessManager.Release();
    m_bInitialized = false;
    return 0;
}

// Returns kErrorNoRecord for a null info before touching any state. Otherwise each step runs in
// order, and the display list result is returned only after the whole controller, including
// m_bInitialized, is set up.
int CProjectionController::Initialize(_TRVENGINE_PRJCTRL_INITINFO* info)
{
    if (!info)
        return kErrorNoRecord;
    // The update server is off unless the preferences (or the environment)
    // name one: the uploader then drops every log it is given.
    const HttpUploadSettings upload = CProjectorLogAgentInfoPlatform().UploadSettings();
    m_cHttpCommunicationMgr.SetUploadSettings(upload);
    ControllerLog(L"%ls. %ld. update server: %s\n", LOG_AT(L"CProjectionController::Initialize"),
                  upload.serverHost.empty() ? "(none)" : upload.serverHost.c_str());
    m_nApplicationType = info->nApplicationType;
    m_nConnectKind = info->nConnectKind;
    SetEngineCallback(info->pCallback, info->pCallbackContext);
    char identifier[8];
    std::memcpy(identifier, info->szClientIdentifier, sizeof identifier);
    // At most 7 characters of the identifier are kept: the eighth byte is forced to a terminator
    // even if the caller's field has none.
    identifier[7] = 0;
    SetClientIdentifier(identifier);

    wchar_t locale[260];
    std::memcpy(locale, info->wszLocale, sizeof locale);
    // The locale is likewise cut to 259 wide characters and terminated.
    locale[259] = 0;
    m_cDisplayManager.SetLocale(locale);

    // The listener is cleared before the old manager is deleted, so a sleep notification never
    // reaches it during the swap.
    m_pSleepListener = nullptr;
    delete m_pProjectorManager;
    m_pProjectorManager = CProjectorManager::CreateProjectorManager(this, m_nApplicationType);
    if (m_pProjectorManager)
        m_pProjectorManager->Initialize(this, m_nApplicationType);
    m_pSleepListener = m_pProjectorManager;
    // The attach manager receives the new manager even when creation failed and it is null.
    m_cAttachManager.Initialize(this, &m_cDisplayManager, m_pProjectorManager, m_nApplicationType);
    m_bInstallLess = (info->nFlags & kPrjCtrlFlagInstallLess) != 0;

    m_cDisplayManager.Initialize(m_nApplicationType);
    int result = m_cDisplayManager.CreateDisplayList();
    m_cDisplayManager.SetCallbackDisplayChange(_CallbackDisplayChange, this);
    m_cAudioController.Initialize(this, m_nApplicationType, m_bInstallLess.load());
    if (CPRCKController* kit = PRCK())
        kit->UpdatePRCKStatus();
    if (m_pProjectorManager)
        m_pProjectorManager->SetNetworkManager(info->pNetworkManager);
    m_bInitialized = true;

    // A display list failure is returned here, after m_bInitialized has been set, so Destroy still
    // uninitialises everything.
    if (result != 0)
        return result;
    if (!IsMartenMode()) {
        // An install-less client skips the FCN launch-module check and the HTTP communication.
        if (!m_bInstallLess) {
            if (m_pProjectorManager)
                m_pProjectorManager->FCNCheckLaunchModule(true, nullptr);
            _HTTP_SETTING_INFO settings;
            std::memcpy(&settings, info->HttpSetting, sizeof settings);
            m_cHttpCommunicationMgr.Start(&settings);
        }
        return 0;
    }
    // Marten mode returns -2 if the dongle cannot be created. Otherwise it returns the dongle's
    // own Initialize result.
    if (!CMartenDongle::Create(m_nConnectKind))
        return -2;
    CMartenDongle* dongle = CMartenDongle::GetInstance();
    SetMartenDongle(dongle);
    _MARTEN_INFO marten;
    std::memcpy(&marten, info->MartenInfo, sizeof marten);
    return dongle->Initialize(m_bInstallLess.load(), &marten, INetworkManager::CallbackMartenNwInfo,
                              info->pNetworkManager, CallbackMartenError, this, CallbackMartenDisconnect, this);
}

void CProjectionController::ResetProjectorManager(int applicationType, INetworkManager* networkManager)
{
    // -1 or the current type changes nothing.
    if (applicationType == -1 || applicationType == m_nApplicationType)
        return;
    static constexpr int kKept[] = {PARAM_INTERRUPTPROHIBITION, PARAM_ENCRYPTEDCOMMUNICATION,
                                    PARAM_OPT_CLIRESO_MULTIHIGH, PARAM_USE_FORWARD_COORDINATES_VIA_NETWORK};
    // These four parameters survive the manager swap. Each record is read from the old manager for
    // projector -1 and later replayed onto the new one. Without an old manager, only the header
    // fields are set in the replayed records.
    TRVENGINE_PARAMINFO_COMMONDATA kept[4]{};
    for (int i = 0; i < 4; ++i) {
        kept[i].nSize = sizeof(TRVENGINE_PARAMINFO_COMMONDATA);
        kept[i].nParamID = kKept[i];
        kept[i].nProjectorID = -1;
        int size = sizeof(TRVENGINE_PARAMINFO_COMMONDATA);
        if (m_pProjectorManager)
            m_pProjectorManager->GetProjectionParametersInfo(kKept[i], &kept[i], &size);
    }
    // The projectors go with their manager: the capture threads, the audio
    // thread and the sleep monitor, which use them or the manager, end first.
    m_cAttachManager.RemovePictureControllerList();
    ReleaseAudioProjector();
    StopSleepMonitorMac();
    // The sleep monitor is not restarted here. The next ConnectProjector starts it again.
    m_pSleepListener = nullptr;
    delete m_pProjectorManager;
    m_nApplicationType = applicationType;
    m_pProjectorManager = CProjectorManager::CreateProjectorManager(this, applicationType);
    m_pSleepListener = m_pProjectorManager;
    if (m_pProjectorManager) {
        m_pProjectorManager->Initialize(this, applicationType);
        m_pProjectorManager->SetNetworkManager(networkManager);
    }
    for (auto& record : kept)
        SetProjectionParametersInfo(record.nParamID, &record, sizeof record);
    // The new manager starts without performance info, so the current level is reapplied to it.
    UpdatePerformanceInfo(m_nPerformance);
    m_cAttachManager.SetProjectorManager(m_pProjectorManager);
    m_cAttachManager.SetApplicationType(applicationType);
}

// ---------------------------------------------------------------- lists

int CProjectionController::FreeAllocMemory(void* memory) { return m_cMemoryManager.FreeMem(memory); }

// The list is allocated from the memory manager and must be released with FreeAllocMemory. A
// negative display count is stored as 0 entries, and its entry loop runs zero times.
int CProjectionController::CreateDisplayInfoList(_ENGINE_DISPLAYINFOLIST** out)
{
    m_cDisplayManager.UpdateDisplayList();
    const int count = m_cDisplayManager.GetDisplayCount();
    const uint32_t size = DisplayInfoListSize(count);
    auto* list = static_cast<_ENGINE_DISPLAYINFOLIST*>(m_cMemoryManager.AllocMem(static_cast<int>(size)));
    if (!list)
        return kErrorAllocation;
    list->nSize = size;
    list->nCount = static_cast<uint32_t>(count < 0 ? 0 : count);
    list->nEntrySize = kDisplayInfoEntrySize;
    for (int i = 0; i < count; ++i) {
        _ENGINE_DISPLAYINFO entry{};
        m_cDisplayManager.GetDisplayInfo(i, &entry);
        std::memcpy(&list->Entries[i], &entry, sizeof entry);
    }
    if (out)
        *out = list;
    return 0;
}

int CProjectionController::AddProjector(void* projectorInfo)
{
    if (!projectorInfo)
        return kErrorNoRecord;
    return m_pProjectorManager ? m_pProjectorManager->AddProjector(projectorInfo) : kErrorNoManager;
}

// Always returns 0, even without a manager.
int CProjectionController::RemoveProjector(int projectorId)
{
    // Its display's capture and the audio thread let go of it first.
    m_cAttachManager.DisconnectAttachProjector(projectorId);
    if (m_cAudioController.IsAttachedProjector(projectorId))
        ReleaseAudioProjector();
    if (m_pProjectorManager)
        m_pProjectorManager->RemoveProjector(projectorId);
    return 0;
}

int CProjectionController::ClearProjectorList()
{
    m_cAttachManager.RemovePictureControllerList();
    ReleaseAudioProjector();
    return m_pProjectorManager ? m_pProjectorManager->ClearProjectorList() : 0;
}

void CProjectionController::ReleaseAudioProjector()
{
    // The audio thread sends through the projector it was given: it ends,
    // and lets go of it, before that projector is deleted.
    if (m_cAudioController.IsRunThread())
        m_cAudioController.StopProjection();
    m_cAudioController.RemoveProjector();
}

int CProjectionController::NotifyMessage(int event, void* data, int size)
{
    if (!m_pProjectorManager)
        return kErrorNoManager;
    // Event 10001 is refused with -2 once the manager's end flag is set, which the whole-session
    // branch of DisconnectProjector does.
    if (event == 10001 && m_pProjectorManager->IsEndFlg())
        return -2;
    return m_pProjectorManager->NotifyMessage(event, data, size);
}

CProjector* CProjectionController::FindProjector(int projectorId)
{
    return m_pProjectorManager ? m_pProjectorManager->GetProjector(projectorId) : nullptr;
}

// ---------------------------------------------------------------- connect road

int CProjectionController::GetAttachDisplay(int projectorId, CDisplay** display)
{
    CDisplay* attached = m_cAttachManager.GetAttachedDisplay(projectorId);
    int result = 0;
    if (!attached || !attached->IsEnabledDisplay())
        result = kErrorProjection;
    else if (attached->GetBpp() < 16)
        result = kErrorDisplayDepth;
    if (display)
        *display = result == 0 ? attached : nullptr;
    return result;
}

int CProjectionController::UpdatePerformanceInfo(int level)
{
    // All three consumers share a pointer to the one m_cPerformanceInfo member, so they see the
    // new level without being given a copy.
    m_nPerformance = level;
    m_cPerformanceInfo.SetPerformance(level);
    if (m_pProjectorManager)
        m_pProjectorManager->SetPerformanceInfo(&m_cPerformanceInfo);
    m_cAttachManager.SetPerformanceInfo(&m_cPerformanceInfo);
    m_cAudioController.SetPerformanceInfo(&m_cPerformanceInfo);
    return 0;
}

int CProjectionController::InitPerformanceInfo(_TRVENGINE_CONNECTPROJLIST* list)
{
    if (!list)
        return -1;
    // Builds a bitmask with one bit per platform value modulo 32. For example, platforms 3 and 5
    // give 0x28, and platform 35 would set the same bit as 3. Projectors that are not found add
    // nothing.
    unsigned long generations = 0;
    for (uint32_t i = 0; i < list->nCount; ++i) {
        if (CProjector* projector = FindProjector(Entry(list, i).nProjectorID))
            generations |= 1ul << (projector->GetCapability()->getPlatform() % 32);
    }
    const int lowest = CProjectorManager::GetLowestIMVersion(generations);
    m_cPerformanceInfo.Initialize(m_nApplicationType, lowest, m_nPerformance);
    return UpdatePerformanceInfo(m_nPerformance);
}

int CProjectionController::ConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName)
{
    if (!list)
        return kErrorNoRecord;
    if (!m_pProjectorManager)
        return kErrorNoManager;
    // An install-less client has forwarded coordinates, including multi-touch, switched off before
    // connecting.
    if (m_bInstallLess) {
        SetMartenModeParametersInfo(PARAM_USE_FORWARD_COORDINATES_VIA_NETWORK, 0);
        SetMartenModeParametersInfo(PARAM_USE_FCVN_MULTI_TOUCH, 0);
    }
    m_cDisplayManager.UpdateDisplayList();
    m_nRequestApplicationKind = list->nApplicationKind;

    // created holds the result of the last entry tried: a -1 stops the loop at once. Any nonzero
    // final value fails the connect. An empty list leaves it 0.
    int created = 0;
    for (uint32_t i = 0; i < list->nCount; ++i) {
        created = m_cAttachManager.CreatePictureController(Entry(list, i).nProjectorID, Entry(list, i).nDisplayID);
        if (created == -1)
            break;
    }
    if (created != 0)
        return kErrorProjection;
    InitPerformanceInfo(list);
    // Application type 2 prepares after connecting and starting the share thread. Every other type
    // prepares here, before connecting.
    if (m_nApplicationType != 2) {
        if (const int prepared = PrepareConnection(list); prepared != 0)
            return prepared;
    }

    // Every projector's FCN function is checked before any module is launched. Only the first
    // projector gets the launch-module check.
    if (m_pProjectorManager->GetUseFCN()) {
        if (m_pProjectorManager->FCNStartTimerThread() != 0)
            return kErrorConnect;
        for (uint32_t i = 0; i < list->nCount; ++i) {
            CProjector* projector = FindProjector(Entry(list, i).nProjectorID);
            if (!projector)
                return kErrorProjection;
            if (const int checked = projector->CheckFCNFunction(); checked != 0)
                return checked;
        }
        for (uint32_t i = 0; i < list->nCount; ++i) {
            CProjector* projector = FindProjector(Entry(list, i).nProjectorID);
            if (!projector)
                return kErrorProjection;
            if (i == 0)
                m_pProjectorManager->FCNCheckLaunchModule(true, projector);
            if (m_pProjectorManager->FCNLaunchModule(0, projector, m_bInstallLess.load()) != 0)
                return kErrorConnect;
        }
    }

    // The sleep monitor runs from here until a disconnect or a manager reset stops it.
    StartSleepMonitorMac();
    const int result = m_nApplicationType == CProjectorManager::kApplicationTypeTRV
                           ? ConnectMultiProjector(list, userName)
                           : ConnectSingleProjector(list, userName);
    if (result != 0)
        return result;

    m_pProjectorManager->StartShareInformationThread();
    if (m_nApplicationType == 2) {
        if (const int prepared = PrepareConnection(list); prepared != 0)
            return prepared;
    }
    // Projection starts for each entry's attached display, and stops at the first display that
    // cannot be resolved or started.
    for (uint32_t i = 0; i < list->nCount; ++i) {
        CDisplay* display = nullptr;
        if (const int found = GetAttachDisplay(Entry(list, i).nProjectorID, &display); found != 0)
            return found;
        if (m_cAttachManager.StartProjection(static_cast<int>(display->GetDisplayID())) != 0)
            return kErrorProjection;
    }
    return result;
}

int CProjectionController::PrepareConnection(_TRVENGINE_CONNECTPROJLIST* list)
{
    // The list is copied so each entry's display ID can be replaced by the ID of the display
    // attached to its projector without changing the caller's list.
    const std::size_t bytes = ConnectProjListSize(list->nCount);
    std::unique_ptr<unsigned char[]> copyBytes(new (std::nothrow) unsigned char[bytes]);
    if (!copyBytes)
        return kErrorProjection;
    std::memcpy(copyBytes.get(), list, bytes);
    auto* copy = reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(copyBytes.get());

    bool allResolved = true;
    for (uint32_t i = 0; i < copy->nCount; ++i) {
        CDisplay* display = nullptr;
        if (GetAttachDisplay(Entry(copy, i).nProjectorID, &display) != 0) {
            allResolved = false;
            break;
        }
        Entry(copy, i).nDisplayID = static_cast<int32_t>(display->GetDisplayID());
    }
    // The manager is prepared only when every entry resolved. An unresolved entry skips that step
    // silently, and the rest of the preparation still runs.
    if (allResolved)
        m_pProjectorManager->PrepareConnectProjector(copy);
    copyBytes.reset();

    if (m_cAttachManager.PrepareProjection() != 0)
        return kErrorProjection;
    // One external process of kind 1 is created when any listed projector supports LZO, however
    // many do.
    for (uint32_t i = 0; i < list->nCount; ++i) {
        CProjector* projector = FindProjector(Entry(list, i).nProjectorID);
        if (projector && projector->GetCapability()->isSupportLZO()) {
            m_cExternalProcessManager.CreateExternalProcess(1, false);
            break;
        }
    }
    return m_cAttachManager.SetExternalProecess(m_cExternalProcessManager.GetExternalProcessList());
}

int CProjectionController::ConnectSingleProjector(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName)
{
    if (!list || !m_pProjectorManager)
        return kErrorNoRecord;
    const int projectorId = Entry(list, 0).nProjectorID;
    CDisplay* display = nullptr;
    if (const int found = GetAttachDisplay(projectorId, &display); found != 0)
        return found;
    if (m_pProjectorManager->SetProjectionMode(projectorId, 2, false) != 0)
        return kErrorProjection;
    // Audio sending is reset on every connect and is turned on only for a one-entry list whose
    // projector supports it. A failed WebRTC init then fails the connect with audio already
    // attached.
    m_bAudioSending = false;
    if (list->nCount == 1) {
        CProjector* projector = FindProjector(projectorId);
        if (!projector)
            return kErrorProjection;
        if (projector->CanSupportAudioSending()) {
            m_cAudioController.SetProjector(projector);
            m_bAudioSending = true;
        }
        if (ShouldUseWebRTC(projector)) {
            _WEBRTC_INFO_INIT init{CallbackWebRTC, this};
            if (m_cWebRTCWrapper.Init(&init) != 0)
                return kErrorProjection;
        }
    }
    if (m_pProjectorManager->ConnectProjector(list, display, userName, m_bAudioSending.load()) != 0)
        return kErrorConnect;
    return 0;
}

int CProjectionController::ConnectMultiProjector(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName)
{
    if (!list || !m_pProjectorManager)
        return kErrorNoRecord;
    // Every projector is put in mode 2 before any is connected, so a failure here returns before
    // any connect.
    for (uint32_t i = 0; i < list->nCount; ++i) {
        if (m_pProjectorManager->SetProjectionMode(Entry(list, i).nProjectorID, 2, false) != 0)
            return kErrorProjection;
    }
    m_bAudioSending = false;
    if (list->nCount == 1) {
        CProjector* projector = FindProjector(Entry(list, 0).nProjectorID);
        if (!projector)
            return kErrorProjection;
        if (projector->CanSupportAudioSending()) {
            m_cAudioController.SetProjector(projector);
            m_bAudioSending = true;
        }
        if (ShouldUseWebRTC(projector)) {
            _WEBRTC_INFO_INIT init{CallbackWebRTC, this};
            if (m_cWebRTCWrapper.Init(&init) != 0)
                return kErrorProjection;
        }
    }
    // Each projector is connected with its own display and keyword. The first failure returns,
    // leaving earlier projectors connected.
    for (uint32_t i = 0; i < list->nCount; ++i) {
        _TRVENGINE_CONNECTPROJ_ENTRY& entry = Entry(list, i);
        CProjector* projector = FindProjector(entry.nProjectorID);
        if (!projector)
            return kErrorProjection;
        CDisplay* display = nullptr;
        if (const int found = GetAttachDisplay(entry.nProjectorID, &display); found != 0)
            return found;
        // The keyword gets room for a terminator.
        wchar_t keyword[17] = {};
        std::memcpy(keyword, entry.wszKeyword, sizeof entry.wszKeyword);
        if (m_pProjectorManager->ConnectProjector(projector, display, 0, keyword, userName, m_bAudioSending.load()) !=
            0)
            return kErrorConnect;
    }
    return 0;
}

bool CProjectionController::ShouldUseWebRTC(CProjector* projector)
{
    if (projector) {
        // WebRTC is wanted when kind 3 was requested, or when nothing was requested (-1) and the
        // application type is 3. It is then used only if the projector's connect capabilities
        // include VP8.
        const bool wanted = m_nRequestApplicationKind == 3 ||
                            (m_nRequestApplicationKind == -1 && m_nApplicationType == 3);
        bool use = false;
        if (wanted && m_pProjectorManager) {
            CapabilityList* capabilities = m_pProjectorManager->GetConnectCapabilityList(projector->GetProjectorID());
            use = capabilities && capabilities->isSupportWebRTCVP8();
        }
        // A null projector leaves the earlier decision in place and returns it.
        m_bUseWebRTC = use;
    }
    ControllerLog(L"%ls. %ld. ShouldUseWebRTC=%d\n", LOG_AT(L"CProjectionController::ShouldUseWebRTC"),
        m_bUseWebRTC.load() ? 1 : 0);
    return m_bUseWebRTC.load();
}

// ---------------------------------------------------------------- disconnect road

void CProjectionController::AbortSends(_TRVENGINE_CONNECTPROJLIST* list)
{
    // Without a list, every projector the manager knows is aborted. If the ID list cannot be read,
    // nothing is aborted.
    CProjectorManager* manager = m_pProjectorManager;
    if (!manager)
        return;
    std::vector<unsigned int> ids;
    if (list) {
        for (uint32_t i = 0; i < list->nCount; ++i)
            ids.push_back(static_cast<unsigned int>(Entry(list, i).nProjectorID));
    } else if (manager->GetProjectorIDList(&ids) != 0) {
        return;
    }
    for (unsigned int id : ids) {
        if (CProjector* projector = manager->GetProjector(static_cast<int>(id))) {
            projector->AbortPictureSending();
            projector->AbortAudioSending();
        }
    }
}

int CProjectionController::DisconnectProjector(_TRVENGINE_CONNECTPROJLIST* list, int flag)
{
    // Errors are gathered with RecordFirst, so every step still runs and the first failure is
    // returned. The FCN steps at the end may return earlier or overwrite the result.
    int result = 0;
    // The whole session ends: noted before its sends are aborted, whose
    // failures are then not the session's end.
    if (!list && m_pProjectorManager)
        m_pProjectorManager->NoteUserDisconnect();
    // A picture send blocked on a projector that no longer reads holds the
    // capture cycle, and with it the projector list the steps below need; a
    // sound send blocked so holds the audio thread the next step waits for:
    // the sends of a session that ends are not waited for.
    AbortSends(list);
    // Audio stops and releases its projector before any projector is disconnected.
    if (m_cAudioController.StopProjection() != 0)
        RecordFirst(result, kErrorProjection);
    m_cAudioController.RemoveProjector();
    CProjectorManager* manager = m_pProjectorManager;

    if (list && manager) {
        for (uint32_t i = 0; i < list->nCount; ++i) {
            const int projectorId = Entry(list, i).nProjectorID;
            // Movie sending ends only when its projector is in the list.
            if (m_pMovieSendingManager && projectorId == m_nMovieProjectorID)
                EndMovieSending();
            if (manager->SetProjectionMode(projectorId, 2, false) != 0)
                RecordFirst(result, kErrorProjection);
            if (m_cAttachManager.DisconnectAttachProjector(projectorId) != 0)
                RecordFirst(result, kErrorProjection);
            if (manager->DisconnectProjector(projectorId, flag != 0) != 0)
                RecordFirst(result, kErrorDisconnect);
        }
    } else if (manager) {
        if (m_pMovieSendingManager)
            EndMovieSending();
        // The end flag makes NotifyMessage refuse event 10001 from here on.
        manager->SetEndFlg(true);
        std::vector<unsigned int> ids;
        if (manager->GetProjectorIDList(&ids) != 0)
            RecordFirst(result, kErrorProjection);
        manager->SetAllDisconnectFlag(-1);
        for (unsigned int id : ids) {
            const int projectorId = static_cast<int>(id);
            if (manager->SetProjectionMode(projectorId, 2, false) != 0)
                RecordFirst(result, kErrorProjection);
            // A projector with no attached display records kErrorProjection but is still
            // disconnected.
            CDisplay* display = m_cAttachManager.GetAttachedDisplay(projectorId);
            if (!display)
                RecordFirst(result, kErrorProjection);
            else if (StopPictureController(static_cast<int>(display->GetDisplayID())) != 0)
                RecordFirst(result, kErrorProjection);
            if (m_cAttachManager.DisconnectAttachProjector(projectorId) != 0)
                RecordFirst(result, kErrorProjection);
            if (manager->DisconnectProjector(projectorId, flag != 0) != 0)
                RecordFirst(result, kErrorDisconnect);
        }
        // After every projector is disconnected, all picture controllers and the LZO external
        // process of kind 1 are removed.
        m_cAttachManager.RemovePictureControllerList();
        m_cExternalProcessManager.DeleteExternalProcess(1);
    }

    if (manager)
        manager->EndShareInformationThread();
    StopSleepMonitorMac();

    if (manager && manager->GetUseFCN()) {
        // A timer-thread stop failure returns kErrorConnect at once, dropping any error recorded
        // so far.
        if (manager->FCNStopTimerThread() != 0)
            return kErrorConnect;
        if (!list) {
            std::vector<unsigned int> ids;
            if (manager->GetProjectorIDList(&ids) != 0)
                RecordFirst(result, kErrorProjection);
            for (unsigned int id : ids) {
                CProjector* projector = manager->GetProjector(static_cast<int>(id));
                if (!projector || manager->FCNEndModule(projector) != 0)
                    result = kErrorDisconnect; // replaces an earlier error
            }
        } else {
            // For a list, the first missing projector or module-end failure returns at once, and
            // later projectors' modules are not ended.
            for (uint32_t i = 0; i < list->nCount; ++i) {
                CProjector* projector = manager->GetProjector(Entry(list, i).nProjectorID);
                if (!projector)
                    return kErrorProjection;
                if (manager->FCNEndModule(projector) != 0)
                    return kErrorConnect;
            }
        }
    }
    return result;
}

bool CProjectionController::StillRunning()
{
    ControllerLog(L"DisconnectCheck: Start\n");
    // The calls short-circuit: the manager is asked only when neither the audio controller nor the
    // attach manager is still running.
    bool running = m_cAudioController.StillRunning() || m_cAttachManager.StillRunning();
    if (!running && m_pProjectorManager)
        running = m_pProjectorManager->StillRunning();
    ControllerLog(L"DisconnectCheck: End(%d)\n", running ? 1 : 0);
    return running;
}

// ---------------------------------------------------------------- forwards

int CProjectionController::SetProjectionMode(int projectorId, int mode)
{
    return m_pProjectorManager ? m_pProjectorManager->SetProjectionModeParameter(projectorId, mode) : kErrorNoManager;
}

int CProjectionController::GetProjectionMode(int projectorId, int* mode)
{
    return m_pProjectorManager ? m_pProjectorManager->GetProjectionModeParameter(projectorId, mode) : kErrorNoManager;
}

int CProjectionController::IsWebRTCMode(int projectorId, bool* webRTC)
{
    return m_pProjectorManager ? m_pProjectorManager->IsWebRTCMode(projectorId, webRTC) : kErrorNoManager;
}

int CProjectionController::GetWebRTCEncodeMethod(int projectorId, int* method)
{
    return m_pProjectorManager ? m_pProjectorManager->GetWebRTCEncodeMethod(projectorId, method) : kErrorNoManager;
}

int CProjectionController::SetUserMode(int userMode, wchar_t* moderatorPassword)
{
    return m_pProjectorManager ? m_pProjectorManager->SetUserMode(userMode, moderatorPassword) : kErrorNoManager;
}

int CProjectionController::SetProjectionModeOtherUser(unsigned int userId, int value1, int value2)
{
    return m_pProjectorManager ? m_pProjectorManager->SetProjectionModeOtherUser(userId, value1, value2)
                               : kErrorNoManager;
}

int CProjectionController::DisConnectProjectorOtherUser(unsigned int userId, _TRVENGINE_CONNECTPROJLIST* list)
{
    return m_pProjectorManager ? m_pProjectorManager->DisConnectProjectorOtherUser(userId, list) : kErrorNoManager;
}

int CProjectionController::SetSendRequestThumbnailInformation(
    _TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA* data)
{
    return m_pProjectorManager ? m_pProjectorManager->SetSendRequestThumbnailInformation(data) : kErrorNoManager;
}

int CProjectionController::SetSendRequestDeliveryInformation(_TRVENGINE_CONTROL_DELIVERY* data)
{
    return m_pProjectorManager ? m_pProjectorManager->SetSendRequestDeliveryInformation(data) : kErrorNoManager;
}

int CProjectionController::SetRequestClientScreenLokStatus(unsigned int status)
{
    return m_pProjectorManager ? m_pProjectorManager->SetRequestClientScreenLokStatus(status) : kErrorNoManager;
}

int CProjectionController::GetRequestClientScreenLokStatus(unsigned int* status)
{
    return m_pProjectorManager ? m_pProjectorManager->GetRequestClientScreenLokStatus(status) : kErrorNoManager;
}

int CProjectionController::SendXCMQRCommand(int projectorId, int command)
{
    return m_pProjectorManager ? m_pProjectorManager->SendXCMQRCommand(projectorId, command) : kErrorNoManager;
}

int CProjectionController::SendProjectorCommand(int projectorId, int command, void* data, int size)
{
    return m_pProjectorManager ? m_pProjectorManager->SendProjectorCommand(projectorId, command, data, size)
                               : kErrorNoManager;
}

int CProjectionController::SendProjectorU2UCommandNWStandbyON(int projectorId)
{
    return m_pProjectorManager ? m_pProjectorManager->SendProjectorU2UCommandNWStandbyON(projectorId)
                               : kErrorNoManager;
}

int CProjectionController::SendProjectorU2UCommandKeyEmulation(int projectorId, char const* key)
{
    return m_pProjectorManager ? m_pProjectorManager->SendProjectorU2UCommandKeyEmulation(projectorId, key)
                               : kErrorNoManager;
}

int CProjectionController::SetExternalImage(_TRVENGINE_EXTERNAL_BUFFERINFO* info)
{
    if (!info)
        return -1;
    // The third value is cut to 16 bits before it reaches the display manager.
    return m_cDisplayManager.SetExternalBuffer(info->pBuffer, info->nValue[0], info->nValue[1],
                                               static_cast<uint16_t>(info->nValue[2]), info->nValue[3],
                                               info->nValue[4], info->nValue[5], info->nValue[6], info->nValue[7]);
}

int CProjectionController::RefreshExternalImage(_TRVENGINE_EXTERNAL_BUFFERINFO* info)
{
    // A null info refreshes with an all-zero record. The call always returns 0.
    _TRVENGINE_EXTERNAL_BUFFERINFO none{};
    const _TRVENGINE_EXTERNAL_BUFFERINFO& record = info ? *info : none;
    m_cDisplayManager.RefreshExternalBuffer(record.pBuffer, record.nValue[0], record.nValue[1],
                                            static_cast<uint16_t>(record.nValue[2]), record.nValue[3],
                                            record.nValue[4], record.nValue[5], record.nValue[6], record.nValue[7]);
    return 0;
}

int CProjectionController::SetTransferThumbnailInfo(_THUMBNAIL_TRANSFER_INFO* info)
{
    return m_cAttachManager.SetTransferThumbnailInfo(info);
}

int CProjectionController::StopPictureController(int displayId) { return m_cAttachManager.StopProjection(displayId); }

int CProjectionController::CreatePictureController(int projectorId, int displayId)
{
    return m_cAttachManager.CreatePictureController(projectorId, displayId);
}

int CProjectionController::RemovePictureController(int displayId)
{
    return m_cAttachManager.RemovePictureController(displayId);
}

int CProjectionController::StartPictureController(int displayId)
{
    return m_cAttachManager.StartProjection(displayId);
}

int CProjectionController::PausePictureController(int displayId)
{
    return m_cAttachManager.PauseProjection(displayId);
}

// Connect kinds 3 and 4 are Marten mode.
bool CProjectionController::IsMartenMode() { return m_nConnectKind == 3 || m_nConnectKind == 4; }

void CProjectionController::SetClientIdentifier(const char* identifier)
{
    // The buffer is zeroed and at most its size minus one is copied, so it always ends with a
    // terminator. A null identifier leaves it empty.
    std::memset(m_szClientIdentifier, 0, sizeof m_szClientIdentifier);
    if (identifier)
        std::strncpy(m_szClientIdentifier, identifier, sizeof m_szClientIdentifier - 1);
}

void CProjectionController::GetAppVersionInfo(char* version)
{
    // The whole identifier buffer is copied, so the caller's buffer must be at least that size.
    if (version)
        std::memcpy(version, m_szClientIdentifier, sizeof m_szClientIdentifier);
}

void CProjectionController::SetPRCKControllerForTesting(std::unique_ptr<CPRCKController> kit)
{
    // Replaces the kit that PRCK would otherwise create on first use.
    m_pPRCKController = std::move(kit);
}

CPRCKController* CProjectionController::PRCK()
{
    // Created lazily, so Initialize gets the platform kit unless a test installed one first.
    if (!m_pPRCKController)
        m_pPRCKController = std::make_unique<CPRCKControllerMac>();
    return m_pPRCKController.get();
}

// ---------------------------------------------------------------- movie sending

int CProjectionController::StartMovieSending(int projectorId, MovieSendingStatusCallback callback, void* context)
{
    // Both callback and context must be non-null. A missing projector gives -2, and one without
    // movie support gives kErrorNoMovie.
    if (!callback || !context)
        return kErrorNoRecord;
    // No movie engine exists here: a second start fails like the first.
    if (m_pMovieSendingManager)
        return kErrorNoManager;
    CProjector* projector = FindProjector(projectorId);
    if (!projector)
        return -2;
    if (!projector->CanSupportMovieSending())
        return kErrorNoMovie;
    m_pMovieSendingManager = new CMovieSendingManager();
    m_nMovieProjectorID = projectorId;
    // The projector is flagged and the manager kept even when the manager's Initialize fails.
    // EndMovieSending clears both.
    projector->SetMovieSendingFlag(true);
    return m_pMovieSendingManager->Initialize();
}

int CProjectionController::EndMovieSending()
{
    if (m_pMovieSendingManager) {
        m_pMovieSendingManager->Release();
        delete m_pMovieSendingManager;
        m_pMovieSendingManager = nullptr;
    }
    // The movie's projector goes back to normal capture. A VSF2 projector is told server control
    // was received; any other projector is asked for a full capture.
    if (CProjector* projector = m_nMovieProjectorID >= 0 ? FindProjector(m_nMovieProjectorID) : nullptr) {
        if (projector->IsSupportedVSF2())
            projector->ReceiveServerControl(ServerControlState::kReceived);
        else
            projector->SetRequireAllCapture(true);
        projector->SetMovieSendingFlag(false);
    }
    // Always clears the projector ID and returns 0, even when no movie was being sent.
    m_nMovieProjectorID = -1;
    return 0;
}

int CProjectionController::OpenMovieSendingFile(wchar_t* path, bool flag)
{
    if (!m_pMovieSendingManager)
        return kErrorNoManager;
    // Any nonzero answer from the support check rejects the file with -1.
    if (IsSupportedMovieSendingFile(path) != 0) {
        ControllerLog(L"%ls. %ld. Unsupported movie file format\n",
            LOG_AT(L"CProjectionController::OpenMovieSendingFile"));
        return -1;
    }
    return m_pMovieSendingManager->OpenFile(path, flag);
}

int CProjectionController::CloseMovieSendingFile()
{
    return m_pMovieSendingManager ? m_pMovieSendingManager->CloseFile() : kErrorNoManager;
}

int CProjectionController::SetMovieSendingControl(int operation, unsigned long long position)
{
    if (!m_pMovieSendingManager)
        return kErrorNoManager;
    // Operations 0 to 5 map to play, stop, pause, seek, repeat on and repeat off. Any other
    // operation does nothing and returns 0.
    switch (operation) {
    case 0: return m_pMovieSendingManager->Play();
    case 1: return m_pMovieSendingManager->Stop();
    case 2: return m_pMovieSendingManager->Pause();
    case 3: return m_pMovieSendingManager->Seek(position);
    case 4: return m_pMovieSendingManager->Repeat(true);
    case 5: return m_pMovieSendingManager->Repeat(false);
    default: return 0;
    }
}

int CProjectionController::IsSupportedMovieSendingFile(wchar_t* path)
{
    return m_pMovieSendingManager ? m_pMovieSendingManager->IsSupportedFile(path) : kErrorNoManager;
}

int CProjectionController::GetMediaFormatInfo(wchar_t* path, _TRVENGINE_FORMAT_MEDIAINFO* info)
{
    return m_pMovieSendingManager ? m_pMovieSendingManager->GetMediaFormatInfo(path, info) : kErrorNoManager;
}

int CProjectionController::SetServerCtrlMovieSending(int projectorId, int value)
{
    if (!m_pMovieSendingManager)
        return kErrorNoManager;
    // A request for -1 or for another projector is ignored with 0.
    if (projectorId == -1 || projectorId != m_nMovieProjectorID)
        return 0;
    ControllerLog(L"%ls. %ld. Server control %d\n",
        LOG_AT(L"CProjectionController::SetServerCtrlMovieSending"), value);
    return m_pMovieSendingManager->SetServerControl(value);
}

int CProjectionController::SetMovieSendingVSFStatus(int value)
{
    if (!m_pMovieSendingManager)
        return kErrorNoManager;
    m_pMovieSendingManager->SetProjectorStatus(value);
    return 0;
}

int CProjectionController::StartReconnectMovieSending(int projectorId)
{
    if (!m_pMovieSendingManager)
        return kErrorNoManager;
    // Reconnect steps apply only to the movie's projector. Any other ID is ignored with 0.
    if (projectorId == -1 || projectorId != m_nMovieProjectorID)
        return 0;
    return m_pMovieSendingManager->ReconnectBefore();
}

int CProjectionController::EndReconnectMovieSending(int projectorId)
{
    if (!m_pMovieSendingManager)
        return kErrorNoManager;
    if (projectorId == -1 || projectorId != m_nMovieProjectorID)
        return 0;
    return m_pMovieSendingManager->ReconnectAfter();
}

// ---------------------------------------------------------------- logs

int CProjectionController::SendProjectorStatusLog(unsigned char* data, int length)
{
    return QueueProjectorLog(kUploadStatusLog, data, length);
}

int CProjectionController::SendProjectorConfigLog(unsigned char* data, int length)
{
    return QueueProjectorLog(kUploadConfigLog, data, length);
}

int CProjectionController::QueueProjectorLog(int32_t subKind, unsigned char* data, int length)
{
    _HTTP_SEND_DATA_INFO item{};
    item.nKind = kUploadKindProjectorLog;
    item.nSubKind = subKind;
    item.nFlag = 1;
    item.pData = data;
    item.nLength = length;
    // kErrorUploadRefused is returned when the HTTP manager does not accept the item.
    return m_cHttpCommunicationMgr.AddSendData(&item) ? 0 : kErrorUploadRefused;
}

// ---------------------------------------------------------------- sleep monitor

void CProjectionController::StartSleepMonitorMac()
{
    bool expected = false;
    // Only the caller that switches the flag from off to on starts a thread, so a second start
    // while one runs does nothing.
    if (!m_bSleepMonitor.compare_exchange_strong(expected, true))
        return;
    // A thread of an earlier monitor whose registration failed has ended.
    if (m_sleepMonitorThread.joinable())
        m_sleepMonitorThread.join();
    m_sleepMonitorThread = std::thread([this] { SleepMonitor(); });
}

void CProjectionController::StopSleepMonitorMac()
{
    // Only the caller that switches the flag off goes on, so repeated stops return at once.
    if (!m_bSleepMonitor.exchange(false))
        return;
    {
        // The watcher is interrupted under the lock so the monitor thread cannot clear it
        // mid-call. The flag is already off, so the loop ends once RunFor returns, and the join
        // then completes.
        std::lock_guard<std::mutex> lock(m_sleepWatcherLock);
        if (m_pSleepWatcher)
            m_pSleepWatcher->Interrupt();
    }
    if (m_sleepMonitorThread.joinable())
        m_sleepMonitorThread.join();
}

void CProjectionController::SleepMonitor()
{
    std::unique_ptr<lumora::platform::SleepWatcher> watcher = lumora::platform::CreateSleepWatcher();
    // The callback forwards a will-sleep message through PowerCallback on this thread.
    const bool registered = watcher && watcher->Register([this] {
        PowerCallback(this, 0, kMessageSystemWillSleep, nullptr);
    });
    if (!registered) {
        ControllerLog(L"%ls. %ld. Failed to register for power notifications\n",
            LOG_AT(L"CProjectionController::SleepMonitor"));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_sleepWatcherLock);
        // The watcher is published only after it registered, so Stop has nothing to interrupt
        // before then.
        m_pSleepWatcher = watcher.get();
    }
    // The flag is rechecked after each RunFor of one second at most.
    while (m_bSleepMonitor.load())
        watcher->RunFor(std::chrono::seconds(1));
    std::lock_guard<std::mutex> lock(m_sleepWatcherLock);
    // The pointer is cleared under the lock before the watcher is destroyed on return, so Stop
    // never interrupts a destroyed watcher.
    m_pSleepWatcher = nullptr;
}

void CProjectionController::PowerCallback(void* context, unsigned int, unsigned int messageType, void*)
{
    auto* controller = static_cast<CProjectionController*>(context);
    if (!controller || messageType != kMessageSystemWillSleep)
        return;
    // The listener is null while the manager is being replaced, so no suspend notice reaches a
    // deleted manager.
    if (ISessionProjectorManager* manager = controller->m_pSleepListener.load())
        manager->NotifySuspendOS();
}
