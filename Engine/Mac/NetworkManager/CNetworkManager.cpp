// The network manager: construction, initialisation, destruction, the flags
// and callbacks, the C exports, and the UDP command servers with the
// network environment.
#include "Engine/Mac/NetworkManager/CNetworkManager.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Engine/common/CStLock.h"
#include "Engine/common/CTool.h"
#include "Engine/Mac/NetworkManager/CNICManagerMac.h"
#include "Engine/Mac/NetworkManager/CNICManagerMartenDongle.h"
#include "Engine/Mac/NetworkManager/NetworkManagerLog.h"

using namespace lumora::nmang;

// The first mutex serialises the public calls of the network manager; the second guards the run
// and kill flags of the search thread.
LUMORA_SYNCRO_MUTEX(gSYNCRO_NETWORK_MGR);
LUMORA_SYNCRO_MUTEX(gSYNCRO_SEARCH_THREAD);

namespace {

std::mutex& FactoryMutex()
{
    // Function-local statics are built on first use, so they do not depend on the order of static
    // initialisation.
    static std::mutex mutex;
    return mutex;
}

NICManagerFactory& InstalledFactory()
{
    static NICManagerFactory factory;
    return factory;
}

} // namespace

// The returned factory lets a test restore the previous one. An empty factory makes Initialization
// fall back to CreateSystemNICManager.
NICManagerFactory CNetworkManager::InstallNICManagerFactoryForTesting(NICManagerFactory factory)
{
    std::lock_guard<std::mutex> lock(FactoryMutex());
    NICManagerFactory before = std::move(InstalledFactory());
    InstalledFactory() = std::move(factory);
    return before;
}

CNICManager* CNetworkManager::CreateSystemNICManager(int findMode)
{
    // The find modes that CTool::IsMartenMode accepts get the pairing manager; every other mode
    // gets the system interface manager.
    if (CTool::IsMartenMode(findMode))
        return new CNICManagerMartenDongle();
    return new CNICManagerMac();
}

CNetworkManager::CNetworkManager()
{
    // Search events from the search manager come back through the static trampoline with this
    // object as user data.
    m_cVaskSearchManager.SetCallBackFunc(&CNetworkManager::_CallBackFuncSearch, this);
}

CNetworkManager::~CNetworkManager()
{
    // Destroy runs first so that no thread is still using the pass phrase; explicit_bzero is a
    // wipe the compiler may not remove.
    Destroy();
    explicit_bzero(m_szLastPassPhrase, sizeof m_szLastPassPhrase);
}

// ------------------------------------------------------------ initialisation

int CNetworkManager::Initialization(_TRVENGINE_PRJSEARCH_INITINFO* info)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::Initialization()";
    // The lock is held for the whole initialisation, so calls that take gSYNCRO_NETWORK_MGR wait
    // until it ends.
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (!info) {
        PrjLog(L"%ls !pstInitInfo", kName);
        return NM_ERROR_PARAMETER;
    }
    if (info->nSize != static_cast<uint32_t>(kInitInfoSize)) {
        PrjLog(L"%ls pstInitInfo Size Error!!", kName);
        return NM_ERROR_PARAMETER;
    }
    const int findMode = info->nFindMode;
    switch (findMode) {
    case NM_FINDMODE_MANUAL:
    case NM_FINDMODE_EASY:
    case NM_FINDMODE_USBKEY:
    case NM_FINDMODE_DONGLE:
    case NM_FINDMODE_PSEUDO_DONGLE:
    case NM_FINDMODE_MANUAL_AND_EASY:
        break;
    default:
        PrjLog(L"%ls Not support mode", kName);
        return NM_ERROR_PARAMETER;
    }
    if (!info->pfnNwCallback) {
        PrjLog(L"%ls CallbackParameter is NULL", kName);
        return NM_ERROR_PARAMETER;
    }
    // A search or a connection in progress refuses re-initialisation, because it would replace the
    // NIC manager and the servers under it.
    if (IsRunThread()) {
        PrjLog(L"%ls Now Searching!!", kName);
        return NM_ERROR_SEARCHING;
    }
    if (m_cVaskSearchManager.IsConnecting()) {
        PrjLog(L"%ls Now Connecting!!", kName);
        return NM_ERROR_CONNECTING;
    }
    // Stored only once accepted: a refused call leaves a working manager
    // searching in the mode it had.
    m_nFindMode = findMode;
    // Fixed-size copies are followed by forcing the last element to a terminator, so a caller
    // string without one is cut. The indexes 255 and 1023 assume the sizes of these arrays.
    std::memcpy(m_szSettingFolder, info->szSettingFolder, sizeof m_szSettingFolder);
    std::memcpy(m_szUsbKeySubPath, info->szUsbKeySubPath, sizeof m_szUsbKeySubPath);
    std::memcpy(m_szUsbKeyPath, info->szUsbKeyPath, sizeof m_szUsbKeyPath);
    m_szSettingFolder[255] = L'\0';
    m_szUsbKeySubPath[255] = L'\0';
    m_szUsbKeyPath[1023] = L'\0';

    CNICManager* created = nullptr;
    try {
        // The factory is copied under its lock and called without it, so a slow factory does not
        // block installs, and a factory that installs another one does not deadlock on the
        // non-recursive mutex.
        NICManagerFactory factory;
        {
            std::lock_guard<std::mutex> factoryLock(FactoryMutex());
            factory = InstalledFactory();
        }
        // Any exception, including a failed allocation in CreateSystemNICManager, ends the call
        // with NM_ERROR_NOT_AVAILABLE and leaves the old NIC manager in place.
        created = factory ? factory(findMode) : CreateSystemNICManager(findMode);
    } catch (...) {
        PrjLog(L"%ls Exception end", kName);
        return NM_ERROR_NOT_AVAILABLE;
    }
    {
        // A second initialisation replaces the NIC manager made before.
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        // The servers were started on the old manager's interfaces, so they are ended before
        // SetNICManager deletes that manager. A null result still deletes the old manager.
        ClearVaskServerListLocked();
        SetNICManager(created);
    }
    if (!created) {
        PrjLog(L"%ls m_pcNICManager Create Error!!", kName);
        return NM_ERROR_NOT_AVAILABLE;
    }
    // Manual, USB key and manual-plus-easy modes look at every interface; easy and the dongle
    // modes look only at wireless ones.
    const bool allInterfaces = findMode == NM_FINDMODE_MANUAL || findMode == NM_FINDMODE_USBKEY ||
                               findMode == NM_FINDMODE_MANUAL_AND_EASY;
    int nicResult;
    {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        nicResult = created->Initialization(allInterfaces ? NIC_FINDMODE_ALL : NIC_FINDMODE_WIRELESS,
                                            m_szSettingFolder);
        m_nApplicationType = info->nApplicationType;
        created->SetApplicationType(m_nApplicationType);
        created->SetFindMode(findMode, info->bFindModeFlag != 0);
        created->SetDebugQuickModeFlg(info->bDebugFlag != 0);
    }
    // On failure the new NIC manager stays installed, but the callbacks and m_bInitialized keep
    // their earlier values.
    if (nicResult != 0) {
        PrjLog(L"%ls m_pcNICManager->Initialization Error!!", kName);
        return nicResult;
    }
    // The callbacks are stored only after the NIC manager has initialised, and m_bInitialized is
    // set only after them.
    m_pNwCallbackUser = info->pNwCallbackUser;
    m_pfnNwCallback = info->pfnNwCallback;
    m_cVaskSearchManager.SetNwCallBackFunc(info->pfnNwCallback, info->pNwCallbackUser);
    m_bInitialized = true;
    m_cVaskSearchManager.SetMode(m_nApplicationType, findMode);
    m_cVaskSearchManager.SetDebugQuickModeFlg(info->bDebugFlag != 0);
    return 0;
}

int CNetworkManager::Destroy()
{
    // Order matters: stop the search, raise both kill flags, join the thread, and only then free
    // the servers and the NIC manager that the thread uses.
    EndSearchProjector();
    // The search thread may still be in a join or a wait longer than the end
    // wait: it uses the servers and the NIC manager until it returns.
    SetKillFlg(true);
    m_cVaskSearchManager.SetEndSearchFlag(true);
    DeleteThread();
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    ClearVaskServerListLocked();
    SetNICManager(nullptr);
    return 0;
}

void CNetworkManager::SetNICManager(CNICManager* manager)
{
    // The dongle alias is a second view of the same object, not a second owner. `manager` must
    // differ from the current manager, because the current one is deleted here.
    m_pcNICManagerForDongle = manager;
    delete m_pcNICManager;
    m_pcNICManager = manager;
}

int CNetworkManager::GetFindMode(int* findMode)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (!m_bInitialized) {
        PrjLog(L"%ls Not Initialize!!", L"CNetworkManager::GetFindMode()");
        return NM_ERROR_NOT_INITIALIZED;
    }
    if (findMode)
        *findMode = m_nFindMode;
    return 0;
}

int CNetworkManager::FreeTRVEngineAllocMemory(void* memory)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    // The whole free runs under the manager lock.
    m_cMemoryManager.FreeMem(memory);
    return 0;
}

// Accepted and ignored; it always succeeds.
int CNetworkManager::SetNetworkParametersInfo(int, void*, int) { return 0; }

int CNetworkManager::SetUsbKeyModeEasy(bool easy)
{
    const int findMode = m_nFindMode;
    // Only the USB key and manual-plus-easy modes take this; any other mode returns 2 and changes
    // nothing.
    if (findMode != NM_FINDMODE_USBKEY && findMode != NM_FINDMODE_MANUAL_AND_EASY)
        return 2;
    {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        if (m_pcNICManager)
            m_pcNICManager->SetUsbKeyModeEasy(easy);
    }
    m_cVaskSearchManager.SetUsbKeyModeEasy(easy);
    return 0;
}

// ------------------------------------------------------------ flags

bool CNetworkManager::IsRunThread()
{
    CStLock lock(&gSYNCRO_SEARCH_THREAD, true);
    // Every access to the run and kill flags goes through gSYNCRO_SEARCH_THREAD.
    return m_bRunThread;
}

bool CNetworkManager::GetKillFlg()
{
    CStLock lock(&gSYNCRO_SEARCH_THREAD, true);
    return m_bKillThread;
}

void CNetworkManager::SetRunThread(bool running)
{
    CStLock lock(&gSYNCRO_SEARCH_THREAD, true);
    m_bRunThread = running;
}

void CNetworkManager::SetKillFlg(bool kill)
{
    CStLock lock(&gSYNCRO_SEARCH_THREAD, true);
    m_bKillThread = kill;
}

bool CNetworkManager::IsCancel()
{
    // While an SSID join is marked in progress, the kill flag is ignored, so the join can finish.
    if (m_bSettingConnectSSID.load())
        return false;
    return GetKillFlg();
}

bool CNetworkManager::IsCancelProc(void* manager)
{
    // Adapter with the shape of IsCancelProcPtr; a null context counts as not cancelled.
    return manager && static_cast<CNetworkManager*>(manager)->IsCancel();
}

bool CNetworkManager::IsEasy()
{
    const int findMode = m_nFindMode;
    // Easy means the easy find mode, or USB key mode while the search mode is USB key easy.
    return findMode == NM_FINDMODE_EASY || (findMode == NM_FINDMODE_USBKEY && m_nSearchMode == NM_SEARCHMODE_USBKEY_EASY);
}

bool CNetworkManager::IsMartenMode() { return CTool::IsMartenMode(m_nFindMode); }

// ------------------------------------------------------------ callbacks

int CNetworkManager::CallBackFuncSearch(int event, void* data)
{
    TRVEngineSearchCallback callback;
    void* user;
    {
        // The pair is copied under the mutex and the callback runs without it, so a callback that
        // replaces the search callback does not deadlock.
        std::lock_guard<std::mutex> lock(m_searchCallbackMutex);
        callback = m_pfnSearchCallback;
        user = m_pSearchCallbackUser;
    }
    return callback ? callback(event, data, user) : 0;
}

int CNetworkManager::_CallBackFuncSearch(int event, void* data, void* user)
{
    return user ? static_cast<CNetworkManager*>(user)->CallBackFuncSearch(event, data) : 0;
}

void CNetworkManager::NotifySaveProfile(wchar_t* ssid) { CallBackFuncSearch(SEARCH_EVENT_SAVE_PROFILE, ssid); }

void CNetworkManager::NotifySettingNetwork() { CallBackFuncSearch(SEARCH_EVENT_SETTING_NETWORK, nullptr); }

bool CNetworkManager::AddRapidStartPJtoPJList(_ESSID_NAME_RSSI_W* entry, wchar_t* projectorName,
                                              CIPAddress& address, CIPAddress& mask, unsigned char* uniqueInfo,
                                              bool standby, bool updateOnly)
{
    // True when the search manager returned an entry for the projector.
    return m_cVaskSearchManager.AddRapidStartPJtoPJList(entry, projectorName, address, mask, uniqueInfo, standby,
                                                        updateOnly) != nullptr;
}

void CNetworkManager::NotifyUpdateList() { m_cVaskSearchManager.NotifyUpdateList(); }

// ------------------------------------------------------------ environment

int CNetworkManager::SetTRVNetworkEnv(int env, int nicId)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SetTRVNetworkEnv()";
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (!m_bInitialized) {
        PrjLog(L"%ls Not Initialize!!", kName);
        return NM_ERROR_NOT_INITIALIZED;
    }
    {
        // The NIC manager lock is held only for this check; SetTRVNetworkEnvSub takes it again, so
        // the manager can change in between.
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        if (!m_pcNICManager) {
            PrjLog(L"%ls NICManager Null Pointer Error", kName);
            return NM_ERROR_NOT_INITIALIZED;
        }
    }
    if (IsRunThread()) {
        PrjLog(L"%ls Run Searching", kName);
        return NM_ERROR_SEARCHING;
    }
    if (m_cVaskSearchManager.IsConnecting()) {
        PrjLog(L"%ls Now Connecting!!", kName);
        return NM_ERROR_CONNECTING;
    }
    return SetTRVNetworkEnvSub(env, nicId);
}

int CNetworkManager::SetTRVNetworkEnvSub(int env, int nicId)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SetTRVNetworkEnv()";
    const int findMode = m_nFindMode;
    // -1 means no interface was chosen. The dongle modes skip all checks below and pass -1.
    int index = -1;
    if (!CTool::IsMartenMode(findMode)) {
        // SELECT_AND_REMEMBER is allowed only in USB key mode, and REMEMBER only in
        // manual-plus-easy mode.
        if ((env == NM_ENV_SELECT_AND_REMEMBER && findMode != NM_FINDMODE_USBKEY) ||
            (env == NM_ENV_REMEMBER && findMode != NM_FINDMODE_MANUAL_AND_EASY)) {
            PrjLog(L"%ls Parameter Error!!", kName);
            return NM_ERROR_PARAMETER;
        }
        bool lookUp;
        // Easy mode looks up the id for every env except UNINIT.
        if (findMode == NM_FINDMODE_EASY) {
            lookUp = env != NM_ENV_UNINIT;
        } else {
            if (findMode == NM_FINDMODE_USBKEY || findMode == NM_FINDMODE_MANUAL_AND_EASY)
                SetUsbKeyModeEasy(true);
            // Other modes skip the lookup for REMEMBER, for DISCONNECTED, and for id -1 unless env
            // is SELECT_AND_REMEMBER. For example, USB key mode with SELECT_AND_REMEMBER and id -1
            // still looks the id up and fails with NM_ERROR_NIC_ID when it is not listed.
            lookUp = !((nicId == -1 && env != NM_ENV_SELECT_AND_REMEMBER) || env == NM_ENV_REMEMBER ||
                       env == NM_ENV_DISCONNECTED);
        }
        if (lookUp) {
            std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
            index = m_pcNICManager ? m_pcNICManager->GetNICIndexFromID(nicId) : -1;
            if (index < 0) {
                PrjLog(L"%ls NICID Error!! %d", kName, nicId);
                return NM_ERROR_NIC_ID;
            }
        }
    }
    int result;
    {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        // Checked again because the manager may have been replaced since the earlier lock was
        // released.
        if (!m_pcNICManager)
            return NM_ERROR_NOT_INITIALIZED;
        result = m_pcNICManager->SetNetworkEnv(env, index);
    }
    // Servers start only after a successful change to an env other than UNINIT. Otherwise every
    // server is ended and the NIC manager's result is returned, so UNINIT with success returns 0
    // with no servers.
    if (env != NM_ENV_UNINIT && result == 0)
        return CreateVaskServer();
    ClearVaskServerList();
    return result;
}

// ------------------------------------------------------------ servers

int CNetworkManager::CreateVaskServer()
{
    static constexpr wchar_t kName[] = L"CNetworkManager::CreateVaskServer()";
    ThreadLog(L"%ls start", kName);
    // The dongle modes use no UDP servers and report success.
    if (IsMartenMode()) {
        ThreadLog(L"%ls Skip CreateVaskServer", kName);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    if (!m_pcNICManager) {
        ThreadLog(L"%ls NICManager Null Pointer Error", kName);
        return NM_ERROR_NOT_INITIALIZED;
    }
    // Servers from an earlier pass are ended first, so each call leaves only the servers of the
    // current interfaces.
    ClearVaskServerListLocked();
    int result = 0;
    auto start = [&](CNetworkAdapterInfoW& nicInfo) {
        // Only a failed allocation makes this false. The server is kept in the list whatever
        // StartVaskServer did; IsRunUDPServer is what tells whether its socket exists.
        CVaskServer* server = new (std::nothrow) CVaskServer();
        if (!server)
            return false;
        server->StartVaskServer(static_cast<int>(nicInfo.m_nNICID), nicInfo.m_cIPAddr, m_nSearchPort,
                                &CNetworkManager::_CallbackFuncVaskSrv, this, false);
        m_vecVaskServer.push_back(server);
        return true;
    };
    // A default interface gets a single server. Without one, a non-easy mode gets one server per
    // listed interface, and easy mode gets none and returns 0.
    const int defaultNic = m_pcNICManager->GetDefaultNIC();
    if (defaultNic >= 0) {
        CNetworkAdapterInfoW nicInfo;
        m_pcNICManager->GetNICInfo(defaultNic, &nicInfo);
        // This check goes through IsCancel and so respects an SSID join in progress; the loop
        // below reads the kill flag directly.
        if (IsCancel()) {
            ThreadLog(L"%ls %ld Cancel!!", LOG_AT(kName));
            result = NM_RESULT_CANCELLED;
        } else if (!start(nicInfo)) {
            result = NM_ERROR_NO_MEMORY;
        }
    } else if (!IsEasy()) {
        const int count = m_pcNICManager->GetNICCount();
        // On cancel or allocation failure the servers already started stay running and listed.
        for (int i = 0; i < count; ++i) {
            CNetworkAdapterInfoW nicInfo;
            m_pcNICManager->GetNICInfo(i, &nicInfo);
            if (GetKillFlg()) {
                result = NM_RESULT_CANCELLED;
                break;
            }
            if (!start(nicInfo)) {
                result = NM_ERROR_NO_MEMORY;
                break;
            }
        }
    }
    ThreadLog(L"%ls end", kName);
    return result;
}

int CNetworkManager::UpdateVaskServer(bool recreate, bool)
{
    // The second argument is ignored; false does nothing and returns 0.
    return recreate ? CreateVaskServer() : 0;
}

void CNetworkManager::ClearVaskServerList()
{
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    ClearVaskServerListLocked();
}

// The caller must hold m_nicMutex. Each server is ended before it is deleted.
int CNetworkManager::ClearVaskServerListLocked()
{
    for (CVaskServer* server : m_vecVaskServer) {
        server->EndVaskServer();
        delete server;
    }
    m_vecVaskServer.clear();
    return 0;
}

bool CNetworkManager::IsRunUDPServer()
{
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    // An empty list counts as running.
    for (CVaskServer* server : m_vecVaskServer)
        if (!server->IsCreatedSocketFlg())
            return false;
    return true;
}

int CNetworkManager::_CallbackFuncVaskSrv(void* user, CIPAddress& local, CIPAddress& sender, char* data, int length)
{
    return user ? static_cast<CNetworkManager*>(user)->CallbackFuncVaskSrv(local, sender, data, length) : 0;
}

int CNetworkManager::CallbackFuncVaskSrv(CIPAddress& local, CIPAddress& sender, char* data, int length)
{
    // Zero-initialised, so notReply stays false unless the analysis sets it.
    _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION option{};
    m_cVaskSearchManager.AnalysisVaskSearchData(sender, local, reinterpret_cast<unsigned char*>(data), length,
                                                &option);
    const TRVEngineNetworkCallback callback = m_pfnNwCallback.load();
    // Only datagrams that the analysis marks with notReply go on to the network callback as UDP
    // commands.
    if (option.notReply && callback) {
        _TRVENGINE_NMCALLBACK_COMMAND command;
        command.size = kNmCallbackCommandSize;
        command.local = local;
        // The datagram's real source as the socket gave it, never the
        // header's address field: the session compares it with its projector.
        command.sender = sender;
        command.data = reinterpret_cast<const unsigned char*>(data);
        command.length = length;
        // The callback and its user data are two separate atomic loads.
        callback(m_pNwCallbackUser.load(), NM_EVENT_UDP_COMMAND, &command, static_cast<int>(kNmCallbackCommandSize));
    }
    return 0;
}

// ------------------------------------------------------------ C exports

INetworkManager* NM_CreateINetworkManagerInst() { return new (std::nothrow) CNetworkManager(); }

void NM_DeleteINetworkManagerInst(INetworkManager* manager) { delete manager; }

// Each NM_ wrapper forwards unchanged and expects a non-null manager.
int NM_Initialization(INetworkManager* m, _TRVENGINE_PRJSEARCH_INITINFO* info) { return m->Initialization(info); }
int NM_GetFindMode(INetworkManager* m, int* findMode) { return m->GetFindMode(findMode); }
int NM_FreeTRVEngineAllocMemory(INetworkManager* m, void* memory) { return m->FreeTRVEngineAllocMemory(memory); }
int NM_CreateNICList(INetworkManager* m, _TRVENGINE_NICLIST** list) { return m->CreateNICList(list); }
int NM_EnableDisableNIC(INetworkManager* m, int nicId, bool enable) { return m->EnableDisableNIC(nicId, enable); }
int NM_CheckWLANPower(INetworkManager* m, int nic, int nicType, int* status)
{
    return m->CheckWLANPower(nic, nicType, status);
}
int NM_SetWLANPower(INetworkManager* m, int nic, int nicType, int power) { return m->SetWLANPower(nic, nicType, power); }
int NM_SetTRVNetworkEnv(INetworkManager* m, int env, int nicId) { return m->SetTRVNetworkEnv(env, nicId); }
int NM_CreateSSIDList(INetworkManager* m, _TRVENGINE_SSIDLIST** list) { return m->CreateSSIDList(list); }
int NM_SetSSID(INetworkManager* m, wchar_t* ssid) { return m->SetSSID(ssid); }
void NM_DisconnectWirelessLAN(INetworkManager* m) { m->DisconnectWirelessLAN(); }
int NM_StartSearchProjector(INetworkManager* m, int searchMode, bool wiredOnly, TRVEngineSearchCallback callback,
                            void* user)
{
    return m->StartSearchProjector(searchMode, wiredOnly, callback, user);
}
int NM_EndSearchProjector(INetworkManager* m) { return m->EndSearchProjector(); }
int NM_AddSearchProjector(INetworkManager* m, _TRVENGINE_SEARCHPRJ_INFO* info) { return m->AddSearchProjector(info); }
int NM_DeleteSearchProjector(INetworkManager* m, _TRVENGINE_SEARCHPRJ_INFO* info)
{
    return m->DeleteSearchProjector(info);
}
int NM_DeleteProjectorInfo(INetworkManager* m, int id) { return m->DeleteProjectorInfo(id); }
int NM_CreateSearchProjectorList(INetworkManager* m, _TRVENGINE_SEARCHPRJ_RETINFOLIST** list)
{
    return m->CreateSearchProjectorList(list);
}
int NM_SetConnectFlg(INetworkManager* m, int id, bool flag, _CProjectorInfo* info)
{
    // The exported form always passes -1 as the last argument.
    return m->SetConnectFlg(id, flag, info, -1);
}
void NM_SetSearchBroadcastPacket(INetworkManager* m, int value) { m->SetSearchBroadcastPacket(value); }
