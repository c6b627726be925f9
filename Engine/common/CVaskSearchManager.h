#pragma once
// Everything the engine knows about projectors being searched and found: runs
// one search pass over the search client (broadcast, unicast and TCP search
// commands, waiting while replies arrive, deciding when they settled), turns
// the client's reply entries into the found-projector list of _CProjectorInfo
// records with stable projector ids, and serves the engine's connect path on
// that list.
//
// The found-projector list, the stored search requests and the search-SSID
// list are guarded by the list mutex gSYNCRO_SEARCH_LIST: the dongle's
// callback thread, the search thread and the engine's threads all change
// them. Lock order: the network manager's lock, then the list mutex, then the
// search client's. Notices are built under the list mutex and raised after
// it is released, so a callback may call back into the managers.
#include <atomic>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <vector>

#include "Engine/common/CMakeUniqueID.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CUsbKeyAnalyzer.h"
#include "Engine/common/CVaskClient.h"
#include "Base/LumoraExport.h"
#include "Engine/common/MartenDongleProtocol.h"
#include "Engine/common/RapidStartSsid.h"
#include "Engine/common/TRVEngineSearchPrjInfo.h"
#include "Engine/common/TRVEngineSearchRetInfo.h"

class CMartenDongle;
class CNetworkManager;
class ISearchPassOwner;
struct CNetworkAdapterInfoW;
struct _ESSID_NAME_RSSI_W;

// Recursive: list operations call one another.
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_SEARCH_LIST;

// Gives a new search request the projector id of an equal stored request:
// the stored id when there is one, else the id of the placeholder the stored
// request points to; nothing when it points to none.
LUMORA_EXPORT void UpdateProjectorID(_TRVENGINE_SEARCHPRJ_INFO* request, _TRVENGINE_SEARCHPRJ_INFO* stored);

// List of projector ids handed in by the engine: a word, the id count, the ids.
struct _TRVENGINE_CONNECTPROJ_IDLIST {
    uint32_t nSize;
    uint32_t nCount;
    // nCount 32-bit ids follow.
};

class LUMORA_EXPORT CVaskSearchManager {
public:
    using NwCallback = int (*)(void* user, int event, void* data, int size);
    using SearchCallback = int (*)(int event, void* data, void* user);

    static constexpr int kDefaultSearchPort = 3620;
    static constexpr int kDefaultApplicationType = 3;
    static constexpr int kMultiUserApplicationType = 3;
    static constexpr int kDefaultPJCheckCount = 2;
    static constexpr int kDonglePJCheckCount = 10;

    // Find modes and search modes.
    static constexpr int kFindModeManual = 0;
    static constexpr int kFindModeEasy = 1;
    static constexpr int kFindModeUsbKey = 2;
    static constexpr int kFindModeDongle = 3;
    static constexpr int kFindModePseudoDongle = 4;
    static constexpr int kFindModeManualAndEasy = 5;
    static constexpr int kSearchModeUsbKeyEasy = 5;

    // Events raised by the search manager.
    static constexpr int kSearchEventFound = 1;        // search callback, the engine record
    static constexpr int kSearchEventListUpdated = 8;  // search callback, no data
    static constexpr int kNmEventProjectorInfo = 17;   // network callback, the engine record

    // Results.
    static constexpr int kErrorDisplayKeywordTarget = -1;
    static constexpr int kErrorNoUsbKeyEntry = -2;  // the key names nothing the search can use
    static constexpr int kErrorUnknownProjector = -5;
    static constexpr int kErrorNoMemory = -6;
    static constexpr int kErrorNotInitialized = -9;
    static constexpr int kErrorParameter = -5;
    static constexpr int kErrorOtherTypeData = -203;
    static constexpr int kErrorSameData = -204;
    static constexpr int kErrorUnknownId = -11;
    static constexpr int kErrorProjectorInUse = -205;
    static constexpr int kErrorSearchNotSent = -206;
    static constexpr int kErrorOtherSSIDConnecting = -210;
    static constexpr int kErrorStatusRefusesConnect = -212;
    static constexpr int kErrorNeverAnswered = -426;
    static constexpr int kErrorUnconnectablePlaceholder = -427;
    static constexpr int kErrorNoDisplayKeyword = -460;

    CVaskSearchManager();
    virtual ~CVaskSearchManager();
    CVaskSearchManager(const CVaskSearchManager&) = delete;
    CVaskSearchManager& operator=(const CVaskSearchManager&) = delete;

    // ---- configuration and state
    void SetMode(int applicationType, int findMode);
    void SetSearchMode(int searchMode) { m_nSearchMode = searchMode; }
    void SetDebugQuickModeFlg(bool quick) { m_bDebugQuickMode = quick; }
    void SetMartenDongle(CMartenDongle* dongle) { m_pMartenDongle = dongle; }
    void InitSearch(int port);
    bool IsEasy() const;
    bool GetUsbKeyModeEasy() const { return m_bUsbKeyModeEasy.load(); }
    // Stores the flag and re-selects the network view of every record.
    void SetUsbKeyModeEasy(bool easy);
    void SetEndSearchFlag(bool end) { m_bEndSearch = end; }
    void SetErrorCode(int code) { m_nErrorCode = code; }
    int GetErrorCode() const { return m_nErrorCode.load(); }
    int GetPJCheckCount() const { return m_nPJCheckCount; }

    void SetNwCallBackFunc(NwCallback callback, void* user);
    void SetCallBackFunc(SearchCallback callback, void* user);
    int CallBackNMCommon(int event, void* data, int size);
    int CallBackFuncSearch(int event, void* data);

    void SetNetworkInfo(CNetworkAdapterInfoW* nic, _ESSID_NAME_RSSI_W* ssid);
    void SetSearchBroadcastPacket(int value);
    int AnalysisVaskSearchData(CIPAddress& from, CIPAddress& local, unsigned char* data, int length,
                               _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION* option);

    // ---- sending
    bool SendSearchCmd(bool unicast, bool udp, bool tcp);
    int SendDisplayKeywordCmd(int projectorId);
    // A new address the caller owns, or null.
    CIPAddress* GetIPByName(wchar_t* name);

    // ---- search pass
    bool SearchEx(ISearchPassOwner* owner, bool broadcastUDP, bool unicastUDP, bool unicastTCP, bool quickFinish,
                  bool quickFinish2, bool preConnectSearch);
    bool CheckRecvEnd(bool preConnectOnly);
    void ClearSearchedFlg();

    // ---- unicast targets
    void CreateFixedSearchIPList(bool preConnectOnly);
    void AddFixedIPList(CIPAddress* address);
    void ClearFixedIPList();
    int GetFixedIPCount() const { return static_cast<int>(m_vecFixedIPList.size()); }

    int GetProjectorInfoCount() const;
    // The record stays valid only while no other thread changes the list;
    // walks over records use LockProjectorList.
    _CProjectorInfo* GetProjectorInfo(int index);

    // Holds the list mutex for its lifetime; notices raised meanwhile go out
    // when the outermost holder releases it.
    class LUMORA_EXPORT ListGuard {
    public:
        explicit ListGuard(const CVaskSearchManager& manager);
        ~ListGuard();
        ListGuard(const ListGuard&) = delete;
        ListGuard& operator=(const ListGuard&) = delete;

    private:
        CVaskSearchManager& m_manager;
    };

    // Scoped access to the records in place for the network manager's walks.
    class LUMORA_EXPORT LockedProjectors {
    public:
        explicit LockedProjectors(CVaskSearchManager& manager) : m_guard(manager), m_manager(manager) {}
        int Count() const { return static_cast<int>(m_manager.m_vecProjectorInfo.size()); }
        // Valid while this object lives; null out of range.
        _CProjectorInfo* At(int index) const
        {
            return index < 0 || index >= Count() ? nullptr : m_manager.m_vecProjectorInfo[static_cast<size_t>(index)];
        }

    private:
        ListGuard m_guard;
        CVaskSearchManager& m_manager;
    };
    LockedProjectors LockProjectorList() { return LockedProjectors(*this); }

    // ---- search requests and placeholders
    int AddSearchProjectorInfo(_TRVENGINE_SEARCHPRJ_INFO* request);
    int DeleteSearchProjectorInfo(_TRVENGINE_SEARCHPRJ_INFO* request);
    // Null deletes every stored request; a request keeps only those equal to it.
    void ClearSearchInfoList(_TRVENGINE_SEARCHPRJ_INFO* request);
    bool CreateProjectorInfo(bool easyForm, _TRVENGINE_SEARCHPRJ_INFO* request, _CProjectorInfo** out);
    void SetDummyProjectorInfo(_CProjectorInfo* record, const wchar_t* name, const wchar_t* ssid,
                               CIPAddress* address, const uint8_t* uniqueInfo, bool update);
    bool IsEqualSearchInfo(const wchar_t* ssidA, const wchar_t* nameA, CIPAddress& addressA, const uint8_t* uniqueA,
                           const wchar_t* ssidB, const wchar_t* nameB, CIPAddress& addressB, const uint8_t* uniqueB,
                           bool shortUnique);
    int GetEasySearchDataKind();
    int GetManualSearchDataKind();
    int GetManualAndEasySearchDataKind();
    int GetSearchInfoCount() const;
    // The stored copy, or null outside the list.
    _TRVENGINE_SEARCHPRJ_INFO* GetSearchInfo(int index);
    int GetSearchEssidCount() const;
    // A 33-character text, or null outside the list.
    wchar_t* GetSearchEssidInfo(int index);
    void ClearSearchESSIDList();

    // ---- analyses of the stored requests and aftertreatment
    bool AnalysisManualSearchInfo();
    bool AnalysisEasySearchInfo(wchar_t* passPhrase, bool* keepPassPhrase);
    bool AnalysisManualAndEasySearchInfo(bool* throughAccessPoint, wchar_t* passPhrase, bool* keepPassPhrase);
    bool CreateEasySearchUpdateList();
    void SearchAftertreatment(bool startTag, bool bPreSearch, bool bCancelled, bool bKeepEasy);
    void SearchAftertreatmentManuayAndEasy(bool startTag, bool bPreSearch, bool bCancelled, bool bKeepEasy);

    // ---- USB key
    int AnalysisUsbKeyFile(bool forEngine, CNetworkManager* manager, char drive, wchar_t* path1, wchar_t* path2,
                           wchar_t* path3, int* value);
    char AnalysisUsbKeySearchInfo();
    // Both record their error code whenever they return false.
    bool AnalysisUsbKeyManualSearchInfo();
    bool AnalysisUsbKeyEasySearchInfo(int* index, bool* preConnect, bool* rapidStart, wchar_t* passPhrase,
                                      bool* keepPassPhrase);
    char GetUsbKeyDrive();
    int GetUsbKeySearchInfoCount();
    tagUSB_KEY_DATA* GetUsbKeySearchInfo(int index);
    bool GetUsbKeySingleConnectionFlg();
    bool GetUsbKeyInstallerPath(wchar_t* out, int size);

    // ---- projectors announced by network names and by the dongle
    bool IsRapidStartSSID(wchar_t* ssid, wchar_t* projectorName, const uint8_t* uniqueInfo, int* accessPoint,
                          int* security, _RS_SSID_AND_PJ_INFO* info, bool* partialUnique, uint8_t* uniqueOut);
    _CProjectorInfo* AddRapidStartPJtoPJList(_ESSID_NAME_RSSI_W* entry, wchar_t* projectorName, CIPAddress& address,
                                             CIPAddress& mask, const uint8_t* uniqueInfo, bool bRSStandby,
                                             bool bUpdateOnly);
    bool UpdateRSSI(_ESSID_NAME_RSSI_W* entry);
    void UpdateMartenPjInfo(dongle_ctrl_command_data_pairing_status* status, dongle_ctrl_command_dongle_info* info);
    bool IsMartenConnectableStatus();
    void UpdateProjectorNetworkInfo();

    // ---- projector ids
    int MakeProjectorID(_CProjectorInfo* info);
    bool UpdateProjectorIDInfo(_CProjectorInfo* info);
    void CopyProjectorInfo(_CProjectorInfo* dst, _CProjectorInfo* src);

    // ---- found-projector list
    bool UpdateProjectorList(bool keepSubnet, bool addNew, bool copyAndNotify, bool ignored, bool markOnly);
    _CProjectorInfo* FindEqualManualProjectorInfo(CLIENTINFO* entry, bool ignored);
    _CProjectorInfo* FindEqualEasyProjectorInfo(CLIENTINFO* entry, bool ignored);
    void CopyProjectorInfo(_CProjectorInfo* record, CLIENTINFO* entry, bool isNew, bool keepSubnet);
    static uint32_t GetProjectorStatus(const CLIENTINFO* entry);
    static bool IsMirroring(const CLIENTINFO* entry);
    void NotifyProjectorInfo(_CProjectorInfo* info, bool isNew, bool networkEvent);
    void NotifyUpdateList();
    void CopyProjectorInfo(_TRVENGINE_SEARCHPRJ_RETINFO* out, _CProjectorInfo* info);
    void CopyProjectorInfo(_TRVENGINE_SEARCHPRJ_RETINFO* out, int index);
    int DeleteProjectorInfo(int id);
    int ClearProjectorInfoList(int id, bool force);
    int SetConnectFlg(int id, bool connect, _CProjectorInfo* out, int applicationType);
    bool IsEnableConnectStatus(_CProjectorInfo* info, int applicationType);
    int IsAllowConnect(int id);
    int ResetConnectFlg(int id);
    bool IsConnecting() const;
    bool GetConnectingSSIDInfo(_ESSID_NAME_RSSI_W* out);
    int GetSendImageBufferSize(_TRVENGINE_CONNECTPROJ_IDLIST* list, int* width, int* height);

protected:
    _CProjectorInfo* FindByID(int id);
    bool IsListed(const _CProjectorInfo* record) const;
    // Clears every stored request's pointer to a record that leaves the list
    // (null: to every record).
    void ForgetPlaceholder(const _CProjectorInfo* record);
    // Announces a stored request's placeholder when it is still listed.
    _CProjectorInfo* AnnouncePlaceholder(_TRVENGINE_SEARCHPRJ_INFO* stored, bool* changed);
    // Appends a copy unless the list holds the text; false without memory.
    bool AddSearchSSID(const wchar_t* ssid, bool skipDuplicates);
    void LogSearchInfoList(const wchar_t* name);
    void CopyReplyIdentity(_CProjectorInfo* record, CLIENTINFO* entry);
    // The steps of a request's admission; a refusal is the returned error.
    int AdmitSearchRequest(_TRVENGINE_SEARCHPRJ_INFO* request);
    void UpdateRequestedPlaceholder(const _TRVENGINE_SEARCHPRJ_INFO& request);
    int StorePreConnectRequest(const _TRVENGINE_SEARCHPRJ_INFO& request);
    int CheckRequestForm(const _TRVENGINE_SEARCHPRJ_INFO& request, bool* byId);
    int FindSameRequest(_TRVENGINE_SEARCHPRJ_INFO* request, bool byId);
    int StoreSearchRequest(_TRVENGINE_SEARCHPRJ_INFO* request, bool byId);
    void ResetDummyIdentity(_CProjectorInfo* record);
    void SetDummyRapidStartSSID(_CProjectorInfo* record, const wchar_t* ssid, const uint8_t* uniqueInfo, bool update,
                                bool both, bool usbEasy);
    void ClearSearchInfoListLocked(_TRVENGINE_SEARCHPRJ_INFO* request);
    // Builds the id text of the record; `full` allows the manual-and-easy form.
    void BuildIDText(_CProjectorInfo* info, bool full, wchar_t* text, size_t count);

    CMakeUniqueID m_cMakeUniqueID;
    CVaskClient m_cVaskClient;
    int m_nApplicationType = kDefaultApplicationType;
    CUsbKeyAnalyzer m_cUsbKeyAnalyzer;
    bool m_bDebugQuickMode = false;
    int m_nFindMode = kFindModeManual;
    int m_nSearchMode = 0;
    int m_nSearchPort = kDefaultSearchPort;
    std::vector<CIPAddress*> m_vecFixedIPList;
    std::vector<wchar_t*> m_vecSearchSSIDList;
    std::vector<_CProjectorInfo*> m_vecProjectorInfo;
    std::vector<_TRVENGINE_SEARCHPRJ_INFO*> m_vecSearchInfo;
    NwCallback m_pfnNwCallback = nullptr;
    void* m_pNwCallbackUser = nullptr;
    SearchCallback m_pfnSearchCallback = nullptr;
    void* m_pSearchCallbackUser = nullptr;
    int m_nPJCheckCount = kDefaultPJCheckCount;
    // Written by an engine thread, read by the search thread.
    std::atomic<bool> m_bEndSearch{false};
    CMartenDongle* m_pMartenDongle = nullptr;
    std::atomic<bool> m_bUsbKeyModeEasy{false};
    std::atomic<int> m_nErrorCode{0};

private:
    // A notice built under the list mutex, raised after its release.
    struct PendingNotice {
        int event;
        bool network;
        std::unique_ptr<_TRVENGINE_SEARCHPRJ_RETINFO> record;
    };
    // Both touched only by the holder of the list mutex.
    int m_nListLockDepth = 0;
    std::vector<PendingNotice> m_vecPendingNotice;
};
