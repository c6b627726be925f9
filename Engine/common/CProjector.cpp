/*
 * Keeps one projector connection: a copied info record, its capability, a protocol client and a
 * send thread. A producer lends a frame with SetSendData and wakes the thread with SetSendSignal.
 * Run sends the frame, empties the slot and signals the picture waiter. Start, stop and pause move
 * the thread through run, kill and pause flags under a lock shared by every projector. Mode,
 * partition and reconnect-wait changes recompute audio permission and push it to the controller.
 * Initialize must run before use, because it copies the info and creates the client and send
 * event. Client-resolution negotiation keeps its state under its own mutex.
 */
#include "Engine/common/CProjector.h"
#include "Engine/common/ProjectorNegotiationStates.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/Mac/CommonMac_Foundation/CWaitObjectMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CMartenDongle.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClient.h"
#include "Engine/common/ClientResolutionManager.h"
#include "Engine/common/TickStamp.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "Engine/common/ControllerLog.h"

LUMORA_SYNCRO_MUTEX(gSYNCRO_PROJECTOR);


namespace {

std::mutex& ProjectorFactoryMutex()
{
    // A function-local static is built on first use, so registration from other static
    // initialisers finds it ready.
    static std::mutex mutex;
    return mutex;
}

// Any type other than kApplicationTypeTRV selects the TRV10 slot. Callers filter unknown types
// before calling. A reference is returned so RegisterFactory can assign through it.
CProjector::Factory& ProjectorFactoryFor(int applicationType)
{
    static CProjector::Factory trv = nullptr;
    static CProjector::Factory trv10 = nullptr;
    return applicationType == CProjector::kApplicationTypeTRV ? trv : trv10;
}

struct KeyEmulationEntry {
    const char* text;
    int number;
};

// Maps command strings to the numbers passed to U2UCommandKeyEmuration. Lookup needs an exact,
// case-sensitive match.
constexpr KeyEmulationEntry kKeyEmulationTable[] = {
    {"SOURCE 53", 1}, {"KEY 28", 2},   {"KEY 29", 3},    {"KEY 58", 4},    {"KEY 59", 5},     {"KEY 5A", 6},
    {"KEY 5B", 7},    {"KEY 49", 8},   {"KEY 3C", 9},    {"KEY 3D", 10},   {"PWR ON", 11},    {"PWR OFF", 12},
    {"MUTE ON", 13},  {"MUTE OFF", 14}, {"FREEZE ON", 15}, {"FREEZE OFF", 16},
};

} // namespace

// Unknown types are ignored. Registering again replaces the slot, and registering null makes
// CreateProjector return nullptr for that type.
void CProjector::RegisterFactory(int applicationType, Factory factory)
{
    if (applicationType != kApplicationTypeTRV && applicationType != kApplicationTypeTRV10)
        return;
    std::lock_guard<std::mutex> lock(ProjectorFactoryMutex());
    ProjectorFactoryFor(applicationType) = factory;
}

// The info argument is not used. The factory is copied under the lock and called outside it, so a
// factory may itself register.
CProjector* CProjector::CreateProjector(int applicationType, _CProjectorInfo*, CProjectorManager* manager)
{
    if (applicationType != kApplicationTypeTRV && applicationType != kApplicationTypeTRV10)
        return nullptr;
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(ProjectorFactoryMutex());
        factory = ProjectorFactoryFor(applicationType);
    }
    return factory ? factory(manager) : nullptr;
}

CProjector::CProjector(CProjectorManager* manager) : m_pcPrjMgr(manager)
{
    UpdateCanAudioSendingFlg(false);
}

CProjector::~CProjector()
{
    // The generation class stops the thread before its own members go; this
    // is the last line of defence for a projector that never ran one.
    StopSendThread();
    // Runs after the thread is stopped, so Run no longer touches the client or the send event
    // while they are freed.
    ReleaseBaseResources();
}

void CProjector::StopSendThread()
{
    // Kill is raised before DeleteThread so Run leaves its loop at the next check. The run flag is
    // cleared afterwards even when no thread ever ran.
    SetKillThread(true);
    DeleteThread();
    SetRunThread(false);
}

// Each pointer is nulled after delete, so a second call deletes nothing and getters then see null.
void CProjector::ReleaseBaseResources()
{
    delete m_pVaskProjectionClient;
    m_pVaskProjectionClient = nullptr;
    delete m_pProjectorInfo;
    m_pProjectorInfo = nullptr;
    delete m_pSendEvent;
    m_pSendEvent = nullptr;
}

void CProjector::SetVaskProjectionClientForTesting(CVaskProjectionClient* client)
{
    // Takes ownership of the client and deletes the previous one. With null, every forwarding
    // method returns kNoClient.
    delete m_pVaskProjectionClient;
    m_pVaskProjectionClient = client;
    if (client)
        client->SetProjector(this, m_pcPrjMgr);
}

// The info is deep-copied, so the caller keeps ownership of its record. A null info keeps the
// previous copy and capability. The client is replaced only when the factory returns one,
// otherwise the old one stays. The send event is created once and reused on later calls.
// InitClientResolutionInfo must follow InitializeCapability because it reads the capability. The
// mode is then reset to stop and both reconnect waits are cleared.
void CProjector::Initialize(_CProjectorInfo* info)
{
    if (info) {
        auto* copy = new _CProjectorInfo();
        copy->Copy(info);
        delete m_pProjectorInfo;
        m_pProjectorInfo = copy;
        InitializeCapability(m_cCapability, *m_pProjectorInfo);
    }
    m_pAttachDisplay = nullptr;
    // Without a manager, the TRV10 client type is used.
    int applicationType = m_pcPrjMgr ? m_pcPrjMgr->GetApplicationType() : kApplicationTypeTRV10;
    CVaskProjectionClient* client = CVaskProjectionClient::CreateVaskProjectionClient(applicationType);
    if (client) {
        delete m_pVaskProjectionClient;
        m_pVaskProjectionClient = client;
        client->Initialize();
        client->SetProjector(this, m_pcPrjMgr);
    }
    if (!m_pSendEvent) {
        m_pSendEvent = new CWaitObjectMac();
        m_pSendEvent->Initialize(nullptr);
    }
    InitClientResolutionInfo();
    m_nProjectionMode = kModeStop;
    UpdateCanAudioSendingFlg(false);
    SetWaitReconnect(false, -1, -1);
    SetWaitFCNOnlyReconnect(false);
}

int CProjector::GetProjectorID()
{
    return m_pProjectorInfo ? m_pProjectorInfo->m_ProjectorID : -1;
}

CIPAddress* CProjector::GetProjectorIPAddress()
{
    return m_pProjectorInfo ? &m_pProjectorInfo->m_cProjectorIPAddr : nullptr;
}

CIPAddress* CProjector::GetPCIPAddress()
{
    return m_pProjectorInfo ? &m_pProjectorInfo->m_cLocalIPAddr : nullptr;
}

int CProjector::GetScreenType()
{
    return m_pProjectorInfo ? static_cast<int>(m_pProjectorInfo->m_nScreenType) : 0;
}

// --- Send thread -----------------------------------------------------------

int CProjector::Run(void*)
{
    SetRunThread(true);
    for (;;) {
        uint64_t waitStart = CToolMac::GetTickCount();
        if (m_pSendEvent) {
            // The timed wait means a frame is still picked up within one send interval even when
            // no signal comes.
            m_pSendEvent->WaitForSignal(static_cast<int>(m_nSendInterval.load()));
            m_pSendEvent->ResetSignal();
        }
        // Read after the reset: a frame lent before a signal that the reset
        // swallowed is still seen here.
        CEncodeChunkList* frame = m_pSendData.load(std::memory_order_acquire);
        if (frame) {
            uint64_t sendStart = CToolMac::GetTickCount();
            SendPictureData(frame);
            // The slot empties before the flag drops and the waiter fires, so a producer woken by
            // the waiter finds the slot free.
            m_pSendData.store(nullptr, std::memory_order_release);
            m_bNowSending.store(false, std::memory_order_release);
            if (const std::shared_ptr<CWaitObject> waiter = GetPictureWaiter())
                waiter->SetSignal();
            uint64_t sendEnd = CToolMac::GetTickCount();
            PJ_LOG(L"PerformanceLog    SendPictureData End: Send01:%d, 02:%d, ", static_cast<int>(sendStart - waitStart),
                   static_cast<int>(sendEnd - sendStart));
        }
        // Kill is checked only after a pending frame is sent, so a frame lent just before stop
        // still goes out.
        if (IsKillThread())
            break;
    }
    // The run flag is cleared before the notice, so StillRunning already reports false when the
    // notice is handled.
    SetRunThread(false);
    CallbackMessage(kNoticeAllThreadsEnded, nullptr, 0);
    ExitThread(static_cast<unsigned int>(-1));
    return -1;
}

// A running thread that is paused and not being killed is resumed with 0. Any other running state
// returns -1. After a StopProjection that found no thread, m_bNoRunThread makes later starts
// return 0 without creating one. A failed create returns -2 with the run flag cleared again.
int CProjector::StartProjection()
{
    static const wchar_t* const kName = L"CProjector::StartProjection()";
    PJ_LOG(L"%ls. %ld. Start", LOG_AT(kName));
    if (IsRunThread()) {
        if (IsPauseThread() && !IsKillThread()) {
            SetPauseThread(false);
            PJ_LOG(L"%ls. %ld. SetPauseThread(false)", LOG_AT(kName));
            return 0;
        }
        PJ_LOG(L"%ls. %ld. Thread is not Created.", LOG_AT(kName));
        return -1;
    }
    if (m_bNoRunThread.load()) {
        PJ_LOG(L"%ls. %ld. NoRunThread", LOG_AT(kName));
        return 0;
    }
    SetKillThread(false);
    SetPauseThread(false);
    // Raised before the thread exists (the thread raises it again), so a stop
    // right after this start finds the thread instead of missing it.
    SetRunThread(true);
    PJ_LOG(L"%ls. %ld. CreateThread start", LOG_AT(kName));
    int result = CreateThread(0, this);
    if (result != 0) {
        SetRunThread(false);
        PJ_LOG(L"CProjector::StartProjection() - CreateThread is failed. nRet=%d", result);
        return -2;
    }
    SetPriority(1);
    PJ_LOG(L"%ls. %ld. End", LOG_AT(kName));
    return 0;
}

int CProjector::StopProjection()
{
    static const wchar_t* const kName = L"CProjector::StopProjection()";
    PJ_LOG(L"%ls. %ld. Start", LOG_AT(kName));
    // Without a thread, sets m_bNoRunThread, which makes later starts do nothing, and returns -1.
    if (!IsRunThread()) {
        PJ_LOG(L"%ls. %ld. !IsRunThread()", LOG_AT(kName));
        m_bNoRunThread = true;
        return -1;
    }
    SetKillThread(true);
    // Polls up to kStopPollRounds times for Run to clear its run flag. One more pause follows
    // before DeleteThread, which runs even if the thread never cleared the flag.
    for (int round = 0; round < kStopPollRounds && IsRunThread(); ++round)
        CToolMac::Sleep(kStopPollMs);
    CToolMac::Sleep(kStopPollMs);
    DeleteThread();
    PJ_LOG(L"%ls. %ld. End", LOG_AT(kName));
    return 0;
}

int CProjector::PauseProjection()
{
    // Only raises the flag. Returns -1 when no thread runs.
    if (!IsRunThread())
        return -1;
    SetPauseThread(true);
    return 0;
}

bool CProjector::IsRunThread()
{
    // Run, kill and pause setters and this getter take gSYNCRO_PROJECTOR, a single lock shared by
    // all projectors. The kill and pause getters read the atomics without it.
    CStLock lock(&gSYNCRO_PROJECTOR, true);
    return m_bRunThread.load();
}

void CProjector::SetRunThread(bool run)
{
    CStLock lock(&gSYNCRO_PROJECTOR, true);
    m_bRunThread = run;
}

bool CProjector::IsKillThread() { return m_bKillThread.load(); }

void CProjector::SetKillThread(bool kill)
{
    CStLock lock(&gSYNCRO_PROJECTOR, true);
    m_bKillThread = kill;
}

bool CProjector::IsPauseThread() { return m_bPauseThread.load(); }

void CProjector::SetPauseThread(bool pause)
{
    CStLock lock(&gSYNCRO_PROJECTOR, true);
    m_bPauseThread = pause;
}

void CProjector::SleepThread(unsigned long milliseconds) { CToolMac::Sleep(static_cast<unsigned int>(milliseconds)); }

void CProjector::SetSendData(CEncodeChunkList* frame)
{
    // The flag goes up before the frame is published: a send thread that
    // finds the frame then always lowers a flag that is already up, so the
    // picture thread never waits for a flag nobody will lower.
    m_bNowSending.store(true, std::memory_order_release);
    m_pSendData.store(frame, std::memory_order_release);
}

void CProjector::SetPictureWaiter(std::shared_ptr<CWaitObject> waiter)
{
    // The waiter is replaced under m_mtxWaiters. The getters return a shared_ptr copy, so the send
    // thread can still signal a waiter that another thread has just replaced.
    std::lock_guard lock(m_mtxWaiters);
    m_pPictureWaiter = std::move(waiter);
}

std::shared_ptr<CWaitObject> CProjector::GetPictureWaiter() const
{
    std::lock_guard lock(m_mtxWaiters);
    return m_pPictureWaiter;
}

void CProjector::SetAudioWaiter(std::shared_ptr<CWaitObject> waiter)
{
    std::lock_guard lock(m_mtxWaiters);
    m_pAudioWaiter = std::move(waiter);
}

std::shared_ptr<CWaitObject> CProjector::GetAudioWaiter() const
{
    std::lock_guard lock(m_mtxWaiters);
    return m_pAudioWaiter;
}

void CProjector::SetSendSignal()
{
    // Wakes Run before its interval ends. Before Initialize creates the event this does nothing.
    if (m_pSendEvent)
        m_pSendEvent->SetSignal();
}

bool CProjector::StillRunning()
{
    // Logs every time it finds the thread still running.
    bool running = IsRunThread();
    if (running)
        PJ_LOG(L"DisconnectCheck: Projector(%p) is running", static_cast<void*>(this));
    return running;
}

// --- Notices ---------------------------------------------------------------

int CProjector::NotifyMessage(int code, void* data, int size)
{
    // Null data returns -2 before the code is checked. Only UDP command events reach the client,
    // and other codes return 0.
    if (!data)
        return -2;
    if (code != kEventUdpCommand)
        return 0;
    PJ_LOG(L"%ls. %ld. nCode=%d ", LOG_AT(L"CProjector::NotifyMessage"), code);
    if (!m_pVaskProjectionClient)
        return kNoClient;
    return m_pVaskProjectionClient->NotifyMessage(code, data, size);
}

int CProjector::CallbackMessage(int code, void* data, int size)
{
    static const wchar_t* const kName = L"CProjector::CallbackMessage";
    PJ_LOG(L"%ls. %ld. nCode=%d pParam=%p nParamSize=%d ", LOG_AT(kName), code, data, size);
    if (!m_pcPrjMgr) {
        PJ_LOG(L"%ls. %ld. m_pcPrjMgr == 0. nRet=%d", LOG_AT(kName), -1);
        return -1;
    }
    // Reconnect-success notices stop here with 0 and never reach the manager.
    if (code == kNoticeReconnectSuccess)
        return 0;
    int result = m_pcPrjMgr->CallbackMessage(code, data, size);
    if (result != 0)
        PJ_LOG(L"%ls. %ld. CallbackMessage nRet=%d", LOG_AT(kName), result);
    return result;
}

void CProjector::FillSendErrorNotice(CONNECT_RETINFO* notice, int projectorId, int place, int sendError)
{
    if (!notice)
        return;
    std::memset(notice, 0, sizeof *notice);
    notice->nSize = kConnectRetInfoSize;
    notice->nMessageCode = kNoticeError;
    notice->nProjectorID = static_cast<uint32_t>(projectorId);
    notice->nRetCode = kErrorConnectionLost;
    notice->nRetCategory = place;
    // Negative send errors become cause 11, and non-negative ones pass through. For example, -3
    // gives 11 and 5 gives 5. The struct is zeroed first so unset fields read 0.
    notice->nRetCause = sendError < 0 ? 11 : sendError;
}

// --- Set-up and connection -------------------------------------------------

void CProjector::SetEncryptMode(int mode)
{
    // The mode is stored even without a client. The client receives the type GetEncryptType picks
    // from the capability.
    m_nEncryptMode = mode;
    if (m_pVaskProjectionClient)
        m_pVaskProjectionClient->SetEncryptMode(GetEncryptType(mode != 0));
}

void CProjector::SetInterruptprohibition(bool prohibit)
{
    m_bInterruptProhibition = prohibit;
    if (m_pVaskProjectionClient)
        m_pVaskProjectionClient->SetInterruptprohibition(prohibit);
}

int CProjector::SetPerformanceInfo(CPerformanceInfo* info)
{
    // A null info returns -1. Only the pointer is stored, so the caller must keep the object
    // alive. The send interval is read once here, so later changes in info are seen only after
    // another call.
    if (!info)
        return -1;
    m_pPerformanceInfo = info;
    m_nSendInterval = static_cast<unsigned int>(info->GetSendPicInterval());
    if (m_pVaskProjectionClient)
        m_pVaskProjectionClient->SetPerformanceInfo(info);
    return 0;
}

void CProjector::SetDisconnectFlag()
{
    // Writes 1, while IsExecutedDisconnect treats 2 and above as done, so this marks a request
    // only.
    if (m_pVaskProjectionClient)
        m_pVaskProjectionClient->SetDisconnectFlag(1);
}

bool CProjector::IsExecutedDisconnect()
{
    return m_pVaskProjectionClient && m_pVaskProjectionClient->GetDisconnectFlag() >= 2;
}

bool CProjector::CanSendToProjector()
{
    return m_pVaskProjectionClient && m_pVaskProjectionClient->GetConnectStatus() == VaskClientStatus::Sending;
}

bool CProjector::IsPausedForServerControl()
{
    return m_pVaskProjectionClient && m_pVaskProjectionClient->GetConnectStatus() == VaskClientStatus::Pause;
}

bool CProjector::IsNextUseWebRTCFlg()
{
    return m_pVaskProjectionClient && m_pVaskProjectionClient->IsNextUseWebRTCFlg();
}

// --- Commands --------------------------------------------------------------

int CProjector::SendXCMQRCommand(int number)
{
    return m_pVaskProjectionClient ? m_pVaskProjectionClient->SendXCMQRCommand(number) : kNoClient;
}

int CProjector::SendProjectorCommand(int command, void* data, int size)
{
    return m_pVaskProjectionClient ? m_pVaskProjectionClient->SendProjectorCommand(command, data, size) : kNoClient;
}

int CProjector::SendProjectorU2UCommandNWStandbyON()
{
    return m_pVaskProjectionClient ? m_pVaskProjectionClient->U2UCommandNetWorkStandbyOn() : kNoClient;
}

int CProjector::KeyEmulationNumber(const char* key)
{
    // Returns -1 for a null or unmatched key.
    if (!key)
        return -1;
    for (const auto& entry : kKeyEmulationTable)
        if (std::strcmp(entry.text, key) == 0)
            return entry.number;
    return -1;
}

int CProjector::SendProjectorU2UCommandKeyEmulation(const char* key)
{
    // The client is checked first, so an unknown key with no client returns kNoClient, not -1.
    if (!m_pVaskProjectionClient)
        return kNoClient;
    int number = KeyEmulationNumber(key);
    if (number < 0)
        return -1;
    return m_pVaskProjectionClient->U2UCommandKeyEmuration(static_cast<unsigned int>(number));
}

// --- Audio -----------------------------------------------------------------

void CProjector::UpdateCanAudioSendingFlg(bool force)
{
    // Without force, an unchanged value stops here. With force, the dongle is told again even when
    // nothing changed. The member is updated even when no controller can be reached, so the next
    // call compares against the new value.
    bool updated = GetNewUpdateCanAudioSendingFlg();
    if (updated == m_bCanAudioSending.load() && !force)
        return;
    m_bCanAudioSending = updated;
    CProjectionController* controller = m_pcPrjMgr ? m_pcPrjMgr->GetProjectionController() : nullptr;
    if (!controller)
        return;
    if (CMartenDongle* dongle = controller->GetMartenDongle())
        dongle->SetCanAudioSendingPJ(updated, force);
    controller->UpdateWebRTCAudioTransferPj(updated);
}

bool CProjector::CanSupportAudioSending() { return m_cCapability.isSupportAudioSending(); }
int CProjector::GetAudioRAW_Frequency() { return m_cCapability.getAudioRAW_Frequency(); }
int CProjector::GetAudioRAW_SubFormat() { return m_cCapability.getSupportAudioEncodingSubformatRAW(); }
int CProjector::GetAudioRAW_Quantize() { return m_cCapability.getAudioRAW_Quantize(); }
int CProjector::GetAudioRAW_Channel() { return m_cCapability.getAudioRAW_Channel(); }

// --- Projection mode -------------------------------------------------------

int CProjector::SetProjectionModeParameter(int mode)
{
    // Before projection starts, the mode is only stored as pending for GetProjectionModeParameter,
    // and nothing else changes.
    if (!m_bStartedProjection.load()) {
        m_nPendingModeParameter = mode;
        return 0;
    }
    int oldMode = m_nProjectionMode.load();
    int newMode = mode & ~kSubModeValue;
    PJ_LOG(L"%ls. %ld ProjectionMode change old=%04x new=%04x.", LOG_AT(L"CProjector::SetProjectionModeParameter"),
           oldMode, newMode);
    // Pause followed by pause still requests a full capture.
    if (oldMode == kModePause && newMode == kModePause)
        m_bRequireAllCapture = true;
    return SetProjectionMode(mode);
}

int CProjector::SetProjectionMode(int mode)
{
    static const wchar_t* const kName = L"CProjector::SetProjectionMode";
    int oldMode = m_nProjectionMode.load();
    PJ_LOG(L"%ls. %ld SetProjectionMode change old=%04x new=%04x. nRet=%d", LOG_AT(kName), oldMode, mode, 0);
    // The sub-mode bit is split off. For example, kModePlay with kSubModeValue stores kModePlay
    // and sets m_bSubMode.
    m_nProjectionMode = mode & ~kSubModeValue;
    m_bSubMode = (mode & kSubModeValue) != 0;
    UpdateCanAudioSendingFlg(false);
    switch (mode & ~kSubModeValue) {
    case kModePlay:
        SetPauseThread(false);
        // A full capture is requested only on entering play, not when play is set again. Stop and
        // pause pause the thread. Other modes change only the stored values.
        if (oldMode != kModePlay) {
            m_bRequireAllCapture = true;
            PJ_LOG(L"%ls. %ld SetProjectionMode m_RequireAllCapture change", LOG_AT(kName));
        }
        break;
    case kModeStop:
    case kModePause:
        SetPauseThread(true);
        break;
    default:
        break;
    }
    return 0;
}

int CProjector::GetProjectionMode(int* mode)
{
    if (!mode)
        return -1;
    *mode = m_nProjectionMode.load() + (m_bSubMode.load() ? kSubModeValue : 0);
    return 0;
}

int CProjector::GetProjectionModeParameter(int* mode)
{
    if (!mode)
        return -1;
    // Before start, the pending value is reported with the current sub-mode bit ORed in.
    int value = m_bStartedProjection.load() ? m_nProjectionMode.load() : m_nPendingModeParameter.load();
    if (m_bSubMode.load())
        value |= kSubModeValue;
    *mode = value;
    return 0;
}

void CProjector::SetPicturePartition(int partition)
{
    m_nPicturePartition = partition;
    UpdateCanAudioSendingFlg(false);
}

// The flag is reported only while the client is sending, and it is not cleared here.
bool CProjector::RequireAllCapture() { return m_bRequireAllCapture.load() && CanSendToProjector(); }

// Prefers AES-ZKCTR (3), then AES (1), then DES (2). Returns 0 when encryption is off or none is
// supported.
int CProjector::GetEncryptType(bool on)
{
    int type = 0;
    if (on) {
        if (m_cCapability.isSupportAESZKCTR())
            type = 3;
        else if (m_cCapability.isSupportAES())
            type = 1;
        else if (m_cCapability.isSupportDES())
            type = 2;
    }
    PJ_LOG(L"%ls. %ld EncryptType=%d.", LOG_AT(L"CProjector::GetEncryptType"), type);
    return type;
}

// --- Reconnect waits -------------------------------------------------------

void CProjector::SetWaitReconnect(bool wait, int place, int cause)
{
    // While already waiting, the first tick, place and cause are kept. Starting a wait cancels any
    // FCN-only wait. Clearing still records the given place and cause. Both paths recompute audio
    // permission.
    if (wait) {
        if (m_bWaitReconnect.load()) {
            PJ_LOG(L"%ls. %ld. ProjectID=%d, Already SettingFlg(%d)", LOG_AT(L"CProjector::SetWaitReconnect"),
                   GetProjectorID(), static_cast<int>(m_bWaitReconnect.load()));
            return;
        }
        m_ullWaitReconnectTick = TickStamp(CToolMac::GetTickCount());
        m_nWaitReconnectPlace = place;
        m_nWaitReconnectCause = cause;
        m_bWaitReconnect = true;
        UpdateCanAudioSendingFlg(false);
        SetWaitFCNOnlyReconnect(false);
        return;
    }
    m_bWaitReconnect = false;
    m_ullWaitReconnectTick = 0;
    m_nWaitReconnectPlace = place;
    m_nWaitReconnectCause = cause;
    UpdateCanAudioSendingFlg(false);
}

void CProjector::SetWaitFCNOnlyReconnect(bool wait)
{
    // An FCN-only wait is refused while a full reconnect wait is active. Clearing always succeeds.
    if (wait) {
        if (m_bWaitReconnect.load()) {
            PJ_LOG(L"%ls. %ld. ProjectID=%d, NowReconnectWaiting...(%d)",
                   LOG_AT(L"CProjector::SetWaitFCNOnlyReconnect"), GetProjectorID(), m_nWaitReconnectPlace.load());
            return;
        }
        m_ullWaitFCNOnlyReconnectTick = TickStamp(CToolMac::GetTickCount());
        m_bWaitFCNOnlyReconnect = true;
        return;
    }
    m_bWaitFCNOnlyReconnect = false;
    m_ullWaitFCNOnlyReconnectTick = 0;
}

// --- Client resolution -----------------------------------------------------

void CProjector::InitClientResolutionInfo()
{
    m_bRequireDynamicClientResolution = m_cCapability.isSupportClientResolution();
    // The resolution id comes from the panel size only when info exists. Otherwise the previous id
    // stays.
    if (m_pProjectorInfo)
        m_ucClientResolution = ClientResolutionManager::getResolutionID(
            static_cast<int>(m_pProjectorInfo->m_nPanelWidth), static_cast<int>(m_pProjectorInfo->m_nPanelHeight));
    PJ_LOG(L"%ls. %ld. ProjectID=%d, RequireDynamicClientResolution=%d, ClientResolution=%d.",
           LOG_AT(L"CProjector::InitClientResolutionInfo"), GetProjectorID(),
           static_cast<int>(m_bRequireDynamicClientResolution.load()), static_cast<int>(m_ucClientResolution.load()));
}

namespace {

// One axis of the minimum setting image size.
int MinimumSettingImageSize(int base, int panel, bool dynamic, unsigned char id, bool halve, int align,
                            int connectTime, bool widthAxis)
{
    // Starts from the panel axis, or the negotiated resolution axis when dynamic. Halving scales
    // size and base together. The centring offset is rounded to align and doubled. If the result
    // differs from the connect-time size and half the size still fits it, the full size wins. For
    // example, with size 1920, align 16 and connect 1280: base 1024 gives 448%16=0, so 1024, and
    // 960<1024 keeps 1024. Base 800 gives 800, and 960≥800 returns 1920.
    int size = panel;
    if (dynamic) {
        size = widthAxis ? ClientResolutionManager::getResolutionWidth(id)
                         : ClientResolutionManager::getResolutionHeight(id);
    }
    if (halve) {
        size /= 2;
        base /= 2;
    }
    int offset = align > 0 ? ((size - base) / 2) % align : 0;
    int result = base + 2 * offset;
    if (connectTime != result && size / 2 >= result)
        result = size;
    return result;
}

} // namespace

int CProjector::GetMinimumSettingImageWidth(int partitions)
{
    if (!m_pProjectorInfo)
        return 0;
    int base = static_cast<int>(m_pProjectorInfo->m_nMinImageWidth);
    // The multi-partition minimum applies only while connected with two or more partitions. Width
    // halves from two partitions.
    if (IsConnected() && partitions >= 2)
        base = static_cast<int>(m_pProjectorInfo->m_nMultiMinImageWidth);
    unsigned char id = partitions > 1 ? m_ucMultiClientResolution.load() : m_ucClientResolution.load();
    return MinimumSettingImageSize(base, static_cast<int>(m_pProjectorInfo->m_nPanelWidth),
                                   m_bRequireDynamicClientResolution.load(), id, partitions > 1,
                                   m_cCapability.getAlignX(), static_cast<int>(m_pProjectorInfo->m_nSettingImageWidth),
                                   true);
}

int CProjector::GetMinimumSettingImageHeight(int partitions)
{
    if (!m_pProjectorInfo)
        return 0;
    int base = static_cast<int>(m_pProjectorInfo->m_nMinImageHeight);
    // Height halves only from three partitions, so with two partitions only the width is halved.
    if (IsConnected() && partitions >= 2)
        base = static_cast<int>(m_pProjectorInfo->m_nMultiMinImageHeight);
    unsigned char id = partitions > 1 ? m_ucMultiClientResolution.load() : m_ucClientResolution.load();
    return MinimumSettingImageSize(base, static_cast<int>(m_pProjectorInfo->m_nPanelHeight),
                                   m_bRequireDynamicClientResolution.load(), id, partitions > 2,
                                   m_cCapability.getAlignY(), static_cast<int>(m_pProjectorInfo->m_nSettingImageHeight),
                                   false);
}

void CProjector::SetClientResolutionStatus(int status)
{
    PJ_LOG(L"%ls. %ld. ProjectID=%d, nCliResoStatus=%d.", LOG_AT(L"CProjector::SetClientResolutionStatus"),
           GetProjectorID(), status);
    std::lock_guard<std::mutex> lock(m_mtxClientResolution);
    // An update condition saved while negotiation was busy is replayed here: idle becomes
    // choose-again and the saved flag clears.
    if (status == ClientResolutionStatus::kIdle && m_bSavedUpdateCondition.load()) {
        PJ_LOG(L"%ls. %ld. ProjectID=%d, Saved Update Condition.", LOG_AT(L"CProjector::SetClientResolutionStatus"),
               GetProjectorID());
        m_nClientResolutionStatus = ClientResolutionStatus::kChooseAgain;
        m_bSavedUpdateCondition = false;
        return;
    }
    m_nClientResolutionStatus = status;
}

void CProjector::NotifyClientResolutionList(unsigned char* ids, int count)
{
    // A null list or negative count is ignored. A count of 0 stores an empty list and still marks
    // the list received.
    if (!ids || count < 0)
        return;
    std::lock_guard<std::mutex> lock(m_mtxClientResolution);
    m_vClientResolutionList.assign(ids, ids + count);
    m_nClientResolutionStatus = ClientResolutionStatus::kListReceived;
}

void CProjector::NotifyAcceptClientResolution(unsigned char id)
{
    std::lock_guard<std::mutex> lock(m_mtxClientResolution);
    m_ucClientResolution = id;
    m_nClientResolutionStatus = ClientResolutionStatus::kAccepted;
}

// The arguments are ignored, and only the status changes.
void CProjector::NotifyRejectClientResolution(unsigned char, int, int)
{
    std::lock_guard<std::mutex> lock(m_mtxClientResolution);
    m_nClientResolutionStatus = ClientResolutionStatus::kRejected;
}

void CProjector::NotifyClientResolution(unsigned char id)
{
    std::lock_guard<std::mutex> lock(m_mtxClientResolution);
    m_ucClientResolution = id;
    m_nClientResolutionStatus = ClientResolutionStatus::kAccepted;
}

void CProjector::NotifyUpdateCondition()
{
    std::lock_guard<std::mutex> lock(m_mtxClientResolution);
    // When idle, negotiation restarts at once. Otherwise the condition is saved for
    // SetClientResolutionStatus to replay.
    if (m_nClientResolutionStatus.load() == ClientResolutionStatus::kIdle)
        m_nClientResolutionStatus = ClientResolutionStatus::kChooseAgain;
    else
        m_bSavedUpdateCondition = true;
}

void CProjector::SetClientResolutionList(const std::vector<unsigned char>& ids)
{
    std::lock_guard<std::mutex> lock(m_mtxClientResolution);
    m_vClientResolutionList = ids;
}

std::vector<unsigned char> CProjector::GetClientResolutionList()
{
    std::lock_guard<std::mutex> lock(m_mtxClientResolution);
    return m_vClientResolutionList;
}

bool CProjector::GetClientResolutionSize(unsigned char id, int* width, int* height)
{
    // Outputs stay -1 unless getResolutionSet fills them. Null output pointers are allowed.
    // Returns true only when both values are non-negative.
    int w = -1;
    int h = -1;
    ClientResolutionManager::getResolutionSet(id, &w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return w >= 0 && h >= 0;
}

bool CProjector::IsSupportChangeConfiguration() { return m_cCapability.isSupportDynamicResolutionChange(); }

bool CProjector::IsSupportInteractivePenCorrection()
{
    return m_cCapability.isSupportInteractivePenPositionCorrection();
}

// --- Movie sending ---------------------------------------------------------

bool CProjector::CanSupportMovieSending()
{
    // VLC, VSF or sending mode 4 each count as support, before the general movie-sending flag is
    // consulted.
    if (m_cCapability.isSupportSendingModeVLC() || m_cCapability.isSupportSendingModeVSF() ||
        m_cCapability.isSupportSendingMode(4))
        return true;
    return m_cCapability.isSupportMovieSending();
}

bool CProjector::IsSupportedVSF2() { return m_cCapability.isSupportSendingMode(4); }

int CProjector::GetMovieSendingSupportInfo(_TRVENGINE_SUPPORT_MEDIAINFO* info)
{
    // A null info returns -5. The struct is zeroed, so unsupported formats still carry size and
    // format number but report zero limits.
    if (!info)
        return -5;
    std::memset(info, 0, sizeof *info);
    info->nSize = sizeof(_TRVENGINE_SUPPORT_MEDIAINFO);
    info->nProjectorID = static_cast<uint32_t>(GetProjectorID());
    // Entry format numbers and the capability's format bits, in entry order.
    static constexpr struct {
        uint32_t format;
        unsigned char bit;
    } kFormats[5] = {{0, 1}, {1, 16}, {2, 2}, {3, 4}, {4, 8}};
    for (int i = 0; i < 5; ++i) {
        _TRVENGINE_MEDIAFORMAT_ENTRY& entry = info->Formats[i];
        entry.nSize = sizeof(_TRVENGINE_MEDIAFORMAT_ENTRY);
        entry.nFormat = kFormats[i].format;
        if (!m_cCapability.isSupportVideoFormat(kFormats[i].bit))
            continue;
        const MovieSendingFormatInfo* format = m_cCapability.getMovieSendingFormatInfo(kFormats[i].bit);
        if (!format)
            continue;
        // The capability value is scaled by 100000, so for example 200 becomes 20000000.
        entry.nMaxBitRate = static_cast<uint32_t>(format->getMaxBitRate()) * 100000u;
        entry.nMaxHeight = format->getMaxHeight();
        entry.nMaxWidth = format->getMaxWidth();
    }
    return 0;
}
