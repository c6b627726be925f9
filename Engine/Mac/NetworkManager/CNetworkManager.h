/*
 * Declares the network manager, which serves the engine's network interface, supplies the body of
 * the search thread through CThreadMac, and answers the search pass and the NIC manager through
 * the two owner interfaces. Engine calls reach it through the interface or through the flat C
 * exports at the end, and most of them refuse to run until Initialization has set the initialized
 * flag and a NIC manager exists. The search thread picks one Run handler per pair of find mode and
 * search mode, and those handlers drive the Search and Refresh routines that fill the search
 * manager's projector list. The static functions with a leading underscore take the manager back
 * as a void pointer, so they can be registered as plain C callbacks. Fields read across threads
 * are atomics, while the run and kill flags are read and written only under gSYNCRO_SEARCH_THREAD.
 */
#pragma once
// The network manager: the engine's single entry point to networks and
// projector search. It owns the NIC manager, the search manager, one UDP
// command server per interface, every list handed to the engine, and the
// search thread (it is itself the thread object).
//
// Locks, in the order they are taken:
//   gSYNCRO_NETWORK_MGR   most engine operations; never taken by the search
//                         thread, so EndSearchProjector may wait holding it.
//   m_nicMutex            the NIC manager and the server list: every thread
//                         that reaches either takes it around the call; never
//                         held while an engine callback runs.
//   the search manager's list mutex, then the search client's.
//   gSYNCRO_SEARCH_THREAD the run and kill flags only, for one read or write.
#include <atomic>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/common/CMemoryManager.h"
#include "Engine/common/CNICManager.h"
#include "Engine/common/CNetworkAdapterInfoW.h"
#include "Engine/common/CVaskSearchManager.h"
#include "Engine/common/CVaskServer.h"
#include "Engine/common/INICManagerOwner.h"
#include "Engine/common/INetworkManager.h"
#include "Engine/common/ISearchPassOwner.h"
#include "Engine/common/NetworkManagerConstants.h"
#include "Engine/common/TRVEngineNetworkRecords.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"

// Every engine operation in the lists file holds this lock through a CStLock for its whole body,
// guard checks included.
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_NETWORK_MGR;
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_SEARCH_THREAD;

struct tagUSB_KEY_DATA;
struct dongle_ctrl_command_data_pairing_status;

// Makes the NIC manager for a find mode; null when none can be made.
using NICManagerFactory = std::function<CNICManager*(int findMode)>;

class LUMORA_EXPORT CNetworkManager : public INetworkManager,
                                      public CThreadMac,
                                      public ISearchPassOwner,
                                      public INICManagerOwner {
public:
    // Fixed sizes and waits; the names ending in Ms are in milliseconds.
    static constexpr int kInitInfoSize = 6184;
    // Starting value of m_nSearchPort.
    static constexpr int kDefaultSearchPort = 3620;
    static constexpr int kEndWaitSteps = 20;
    static constexpr unsigned kStepMs = 100;
    static constexpr unsigned kWaitAfterEasySearchMs = 2500;
    static constexpr unsigned kWaitAfterManualSearchMs = 2500;
    static constexpr unsigned kWaitWiFiLinkDownMs = 6000;
    static constexpr int kWaitToValidMs = 10000;

    CNetworkManager();
    ~CNetworkManager() override;

    // ---- INetworkManager, in slot order
    int Destroy() override;
    // Sets m_bInitialized, which guard N in Guards checks before most other operations run.
    int Initialization(_TRVENGINE_PRJSEARCH_INITINFO* info) override;
    int GetFindMode(int* findMode) override;
    int FreeTRVEngineAllocMemory(void* memory) override;
    int CreateNICList(_TRVENGINE_NICLIST** list) override;
    int EnableDisableNIC(int nicId, bool enable) override;
    int CheckWLANPower(int nic, int nicType, int* status) override;
    int SetWLANPower(int nic, int nicType, int power) override;
    int SetTRVNetworkEnv(int env, int nicId) override;
    int CreateSSIDList(_TRVENGINE_SSIDLIST** list) override;
    int GetCurrentSSID(wchar_t* ssid) override;
    int SetSSID(wchar_t* ssid) override;
    void DisconnectWirelessLAN() override;
    int SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO* info) override;
    int StartSearchProjector(int searchMode, bool wiredOnly, TRVEngineSearchCallback callback, void* user) override;
    int EndSearchProjector() override;
    int AddSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) override;
    int DeleteSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) override;
    int DeleteProjectorInfo(int id) override;
    int CreateSearchProjectorList(_TRVENGINE_SEARCHPRJ_RETINFOLIST** list) override;
    int SetConnectFlg(int id, bool flag, _CProjectorInfo* info, int applicationType) override;
    int ResetConnectFlg(int id) override;
    int IsAllowConnect(int id) override;
    int AnalysisSearchInfo(_TRVENGINE_SEARCHPRJ_INFO* info) override;
    int CheckConnectSSID(bool* joined, bool flag) override;
    int SetConnectSSID(bool reconnect, wchar_t* passPhrase, bool regSetting) override;
    int IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info) override;
    int DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info) override;
    int SetNetworkParametersInfo(int kind, void* data, int size) override;
    int GetSendImageBufferSize(_TRVENGINE_CONNECTPROJ_IDLIST* ids, int* width, int* height) override;
    void SetSearchBroadcastPacket(int value) override;
    int AnalysisUsbKey(char drive, wchar_t* path1, wchar_t* path2, wchar_t* path3,
                       _TRVENGINE_SEARCH_USB_KEY_INFO** info) override;
    int RequestDisplayKeyword(int id) override;
    void SetMartenDongle(CMartenDongle* dongle) override;
    int CallbackMartenNwInfoCore(int command, void* data, int size, dongle_ctrl_command_dongle_info* info) override;
    int SetUsbKeyModeEasy(bool easy) override;

    // The search thread's body.
    int Run(void* parameter) override;

    // ---- ISearchPassOwner
    bool IsMartenMode() override;
    // Queried by the search pass through ISearchPassOwner.
    bool IsRunUDPServer() override;

    // ---- INICManagerOwner
    bool IsCancel() override;
    // Called back by the NIC manager through INICManagerOwner with the projector found on a
    // scanned network; updateOnly and standby come from that caller.
    bool AddRapidStartPJtoPJList(_ESSID_NAME_RSSI_W* entry, wchar_t* projectorName, CIPAddress& address,
                                 CIPAddress& mask, unsigned char* uniqueInfo, bool standby, bool updateOnly) override;
    void NotifyUpdateList() override;

    // ---- flags and callbacks
    bool IsEasy();
    bool IsRunThread();
    bool GetKillFlg();
    void SetRunThread(bool running);
    void SetKillFlg(bool kill);
    // Atomic, so any thread may read or set the last error without taking a lock.
    int GetErrorCode() const { return m_nErrorCode.load(); }
    void SetErrorCode(int code) { m_nErrorCode = code; }
    int CallBackFuncSearch(int event, void* data);
    // Static form of CallBackFuncSearch for C-style registration; user carries the manager.
    static int _CallBackFuncSearch(int event, void* data, void* user);
    void NotifySaveProfile(wchar_t* ssid);
    void NotifySettingNetwork();
    // Takes the manager as a void pointer so it can be passed where only a plain function fits.
    static bool IsCancelProc(void* manager);

    // ---- servers and environment
    int SetTRVNetworkEnvSub(int env, int nicId);
    int CreateVaskServer();
    int UpdateVaskServer(bool recreate, bool waitForSocket);
    void ClearVaskServerList();
    int CallbackFuncVaskSrv(CIPAddress& local, CIPAddress& sender, char* data, int length);
    // Static form of CallbackFuncVaskSrv for the UDP servers; user carries the manager.
    static int _CallbackFuncVaskSrv(void* user, CIPAddress& local, CIPAddress& sender, char* data, int length);

    // ---- searches
    bool SearchFixed(bool preConnect, bool longWait, bool keepFlags);
    bool SearchBroadcast(bool easyMode, bool add, bool keepFlags);
    bool SearchAutoManualAndEasy();
    bool SearchFixedManualAndEasy();
    bool SearchAutoESSID(bool combined, bool preScanOnly, int waitMs);
    bool RefreshInfoEasyMode(bool preConnect, wchar_t* passPhrase, bool regSetting, bool usbKeyEntry, bool scan,
                             bool keepFlags, bool preScanOnly, int waitMs);
    bool SearchFixedESSID(bool add);
    bool SearchUpdateRSSI();
    bool SearchUpdateConnectingRSSI();
    int SetESSID(CNetworkManager* passOn, wchar_t* ssid, unsigned infoKind, unsigned infoSubKind, bool accessPoint,
                 bool security, bool defaultPassPhrase, unsigned char* uniqueInfo, bool reconnect,
                 wchar_t* passPhrase, bool regSetting);

    // ---- USB key and dongle
    bool AnalysisUsbKey(char drive);
    bool CreateUsbKeyInfo(int result, int value, _TRVENGINE_SEARCH_USB_KEY_INFO** out);
    void CopyUsbKeyData(_TRVENGINE_SEARCH_USB_KEY_INFO* record, _TRVENGINE_SEARCH_USB_KEY_DATA_INFO* entry,
                        tagUSB_KEY_DATA* key);
    bool NotifyUsbKeyInfoSearchRetManual();
    bool NotifyUsbKeyInfoSearchRetEasy(int index);
    bool IsUsbKeyManualProjectorInfo(const wchar_t* name, const wchar_t* address, const uint8_t* unique,
                                     const wchar_t* projectorName, CIPAddress& projectorAddress,
                                     const uint8_t* projectorUnique, int* flags);
    bool IsUsbKeyEasyProjectorInfo(const wchar_t* ssid, const wchar_t* name, const uint8_t* unique,
                                   const wchar_t* projectorSsid, const wchar_t* projectorName,
                                   const uint8_t* projectorUnique);

    // Test-only hook: the factory that makes the NIC manager (empty: the
    // system's, which makes none in the dongle modes yet). Returns the one
    // installed before.
    static NICManagerFactory InstallNICManagerFactoryForTesting(NICManagerFactory factory);
    // The system's factory: the Wi-Fi NIC manager outside the dongle modes.
    static CNICManager* CreateSystemNICManager(int findMode);

protected:
    int RunSearch();
    int RunDispatch();
    // The search thread's body for one pair of find mode and search mode;
    // hasInfo tells whether search requests are registered.
    using DispatchHandler = int (CNetworkManager::*)(bool hasInfo);
    // Returns a pointer to one of the Run handlers below, which the search thread then calls on
    // this object with hasInfo.
    static DispatchHandler FindDispatchHandler(int findMode, int searchMode);
    int RunRefusedParameter(bool hasInfo);
    int RunMartenSearch(bool hasInfo);
    int RunMartenUnsupported(bool hasInfo);
    int RunUsbKeyFile(bool hasInfo);
    int RunUsbKeyManual(bool hasInfo);
    int RunUsbKeyEasy(bool hasInfo);
    int RunUsbKeyFindSearch(bool hasInfo);
    int RunUsbKeyFindIdle(bool hasInfo);
    int RunManualSearch(bool hasInfo);
    int RunManualUpdate(bool hasInfo);
    int RunManualRssiUnsupported(bool hasInfo);
    int RunManualAndEasySearch(bool hasInfo);
    int RunManualAndEasyFixed(bool throughAccessPoint, wchar_t* passPhrase, bool keep);
    int RunManualAndEasyUpdate(bool hasInfo);
    int RunEasySearch(bool hasInfo);
    int RunEasyFixed(wchar_t* passPhrase, bool keep);
    int RunEasyUpdate(bool hasInfo);
    int RunEasyUpdateRssi(bool hasInfo);
    int RunManualFixed();
    // 0 on success, else the recorded error code, logged.
    int StepResult(bool ok, const wchar_t* text = nullptr);
    void PrepareUsbKeyStep(bool easy);
    // n requires Initialization to have run, m requires a NIC manager, s requires no running
    // search, c requires no connection in progress; the first failing check decides the error.
    int Guards(const wchar_t* name, bool n, bool m, bool s, bool c);
    int CreateNICListUsbKey(_TRVENGINE_NICLIST** list);
    bool HasNICManager();
    bool ReadNIC(int index, CNetworkAdapterInfoW* out);
    int DefaultNIC();
    int NICCount();
    int NICState();
    std::vector<int> VisitedNICs();
    bool NICStateReady(const wchar_t* name);
    bool ReadJoinedAccessPoint(const wchar_t* name, _ESSID_NAME_RSSI_W* accessPoint);
    bool SearchBroadcastRound(int round, _ESSID_NAME_RSSI_W* accessPointInfo, bool add);
    bool SearchBroadcastOnNIC(int round, bool add);
    bool Cancelled(const wchar_t* name, long place);
    bool WifiGuards(const wchar_t* name);
    int ScanEnumESSID(unsigned kind, unsigned waitMs);
    bool WaitAllocateIPAddr();
    std::vector<_ESSID_NAME_RSSI_W> CopyESSIDList();
    std::vector<int> TargetsOf(const wchar_t* ssid, bool easyView);
    void MarkSSIDNotFound(const wchar_t* ssid, bool easyView);
    bool SearchJoinedNetwork(const wchar_t* ssid, _ESSID_NAME_RSSI_W* entry, bool easyView, bool preConnect,
                             const wchar_t* name);
    bool WalkNetworkList();
    std::vector<_ESSID_NAME_RSSI_W> CopyScanForJoins(const wchar_t* name);
    // What one refresh of the easy find mode joins with.
    struct EasyRefresh {
        // Passed unchanged from RefreshInfoEasyMode into the per-target steps.
        bool preConnect;
        // Not owned here; it points at the caller's text.
        wchar_t* passPhrase;
        bool regSetting;
        bool usbKeyEntry;
        bool easyView;  // targets matched by the easy view, not the record
    };
    bool RefreshScan(bool scan, bool keepFlags, bool preScanOnly, int waitMs);
    bool RefreshTargets(const EasyRefresh& refresh);
    bool RefreshTarget(const EasyRefresh& refresh, wchar_t* ssid,
                       const std::vector<_ESSID_NAME_RSSI_W>& scanned);
    bool FindRefreshEntry(const EasyRefresh& refresh, wchar_t* ssid,
                          const std::vector<_ESSID_NAME_RSSI_W>& scanned, _ESSID_NAME_RSSI_W* entry);
    bool SearchFixedESSIDTargets(bool add);
    bool SearchFixedESSIDTarget(const wchar_t* ssid, const std::vector<_ESSID_NAME_RSSI_W>& list, bool add);
    bool AddAnnouncedRecord(_ESSID_NAME_RSSI_W* entry, int* recordId, uint8_t* recordUnique);
    void AimRecordAtGateway(int recordId, const CNetworkAdapterInfoW& nicInfo);
    bool SearchFixedESSIDRounds(int recordId, bool add);
    bool RecordReplied(int recordId);
    int ClearVaskServerListLocked();
    void SetNICManager(CNICManager* manager);

    // False until Initialization succeeds; guard N reads it.
    bool m_bInitialized = false;
    int m_nApplicationType = 3;
    // Atomic because engine calls and the search thread both read it; IsRegisterNetworkSetting and
    // DeleteNetworkSetting treat a negative value as not initialized.
    std::atomic<int> m_nFindMode{0};
    wchar_t m_szSettingFolder[256] = {};
    wchar_t m_szUsbKeySubPath[256] = {};
    wchar_t m_szUsbKeyPath[1024] = {};
    // Allocates the lists that CreateNICList, CreateSSIDList and CreateSearchProjectorList hand to
    // the engine.
    CMemoryManager m_cMemoryManager;
    // Null until one is made; read and replaced only under m_nicMutex, and guard M reports its
    // absence.
    CNICManager* m_pcNICManager = nullptr;
    std::vector<CVaskServer*> m_vecVaskServer;
    // Holds the registered search requests and the projector list that searches fill.
    CVaskSearchManager m_cVaskSearchManager;
    // Atomic pair, so the callback and its user pointer can be read from the search thread without
    // gSYNCRO_NETWORK_MGR.
    std::atomic<TRVEngineNetworkCallback> m_pfnNwCallback{nullptr};
    std::atomic<void*> m_pNwCallbackUser{nullptr};
    bool m_bRunThread = false;   // guarded by gSYNCRO_SEARCH_THREAD
    bool m_bKillThread = false;  // guarded by gSYNCRO_SEARCH_THREAD
    int m_nSearchMode = 0;
    bool m_bWiredOnly = false;
    // Starts at kDefaultSearchPort.
    int m_nSearchPort = kDefaultSearchPort;
    int m_nAutoSSIDScanRounds = 1;
    bool m_bFirstBroadcast = true;
    bool m_bFirstUsbKeyScan = true;
    int m_nSearchRounds = 3;
    int m_nFirstSearchRounds = 6;
    int m_nRoundWaitMs = 100;
    std::mutex m_searchCallbackMutex;  // the search callback pair
    TRVEngineSearchCallback m_pfnSearchCallback = nullptr;
    void* m_pSearchCallbackUser = nullptr;
    bool m_bSkipNextScan = false;
    bool m_bPassPhraseRegistered = false;
    // Fixed buffer of 64 wide characters including the terminator.
    wchar_t m_szLastPassPhrase[64] = {};
    std::atomic<bool> m_bSettingConnectSSID{false};
    bool m_bFirstManualWait = true;
    // Atomic because SetSSID and the dongle paths load it from different threads; may be null.
    std::atomic<CMartenDongle*> m_pMartenDongle{nullptr};
    std::atomic<int> m_nErrorCode{0};

    // Recursive, so a path that already holds it can call a helper that takes it again without
    // deadlocking.
    std::recursive_mutex m_nicMutex;
    // The NIC manager as the dongle's callback thread reads it, outside
    // m_nicMutex.
    std::atomic<CNICManager*> m_pcNICManagerForDongle{nullptr};
    // Set when the end event's callback started the next search.
    std::atomic<bool> m_bRestartFromEndEvent{false};
};

// The flat C exports of the library.
extern "C" {
// Makes the instance that every other export receives as its first argument.
LUMORA_EXPORT INetworkManager* NM_CreateINetworkManagerInst();
// Releases an instance made by NM_CreateINetworkManagerInst.
LUMORA_EXPORT void NM_DeleteINetworkManagerInst(INetworkManager* manager);
// The remaining exports take the instance first, then the arguments of the like-named interface
// method.
LUMORA_EXPORT int NM_Initialization(INetworkManager* manager, _TRVENGINE_PRJSEARCH_INITINFO* info);
LUMORA_EXPORT int NM_GetFindMode(INetworkManager* manager, int* findMode);
LUMORA_EXPORT int NM_FreeTRVEngineAllocMemory(INetworkManager* manager, void* memory);
LUMORA_EXPORT int NM_CreateNICList(INetworkManager* manager, _TRVENGINE_NICLIST** list);
LUMORA_EXPORT int NM_EnableDisableNIC(INetworkManager* manager, int nicId, bool enable);
LUMORA_EXPORT int NM_CheckWLANPower(INetworkManager* manager, int nic, int nicType, int* status);
LUMORA_EXPORT int NM_SetWLANPower(INetworkManager* manager, int nic, int nicType, int power);
LUMORA_EXPORT int NM_SetTRVNetworkEnv(INetworkManager* manager, int env, int nicId);
LUMORA_EXPORT int NM_CreateSSIDList(INetworkManager* manager, _TRVENGINE_SSIDLIST** list);
LUMORA_EXPORT int NM_SetSSID(INetworkManager* manager, wchar_t* ssid);
LUMORA_EXPORT void NM_DisconnectWirelessLAN(INetworkManager* manager);
LUMORA_EXPORT int NM_StartSearchProjector(INetworkManager* manager, int searchMode, bool wiredOnly,
                                          TRVEngineSearchCallback callback, void* user);
LUMORA_EXPORT int NM_EndSearchProjector(INetworkManager* manager);
LUMORA_EXPORT int NM_AddSearchProjector(INetworkManager* manager, _TRVENGINE_SEARCHPRJ_INFO* info);
LUMORA_EXPORT int NM_DeleteSearchProjector(INetworkManager* manager, _TRVENGINE_SEARCHPRJ_INFO* info);
LUMORA_EXPORT int NM_DeleteProjectorInfo(INetworkManager* manager, int id);
LUMORA_EXPORT int NM_CreateSearchProjectorList(INetworkManager* manager, _TRVENGINE_SEARCHPRJ_RETINFOLIST** list);
LUMORA_EXPORT int NM_SetConnectFlg(INetworkManager* manager, int id, bool flag, _CProjectorInfo* info);
LUMORA_EXPORT void NM_SetSearchBroadcastPacket(INetworkManager* manager, int value);
}
