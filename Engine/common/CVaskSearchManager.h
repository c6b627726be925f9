#pragma once
// Everything the engine knows about projectors being searched and found: runs
// one search pass over the search client (broadcast, unicast and TCP search
// commands, waiting while replies arrive, deciding when they settled), turns
// the client's reply entries into the found-projector list of _CProjectorInfo
// records with stable projector ids, and serves the engine's connect path on
// that list.
//
// The search manager takes no lock of its own: the network manager serialises
// its use. The search client guards itself against its receive threads.
#include <atomic>
#include <cstdint>
#include <vector>

#include "CMakeUniqueID.h"
#include "CProjectorInfo.h"
#include "CVaskClient.h"
#include "LumoraExport.h"

class CMartenDongle;
class ISearchPassOwner;
struct CNetworkAdapterInfoW;
struct _ESSID_NAME_RSSI_W;
struct _TRVENGINE_SEARCHPRJ_RETINFO;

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
    static constexpr int kFindModeManualAndEasy = 5;
    static constexpr int kSearchModeUsbKeyEasy = 5;

    // Events raised by the search manager.
    static constexpr int kSearchEventFound = 1;        // search callback, the engine record
    static constexpr int kSearchEventListUpdated = 8;  // search callback, no data
    static constexpr int kNmEventProjectorInfo = 17;   // network callback, the engine record

    // Results.
    static constexpr int kErrorDisplayKeywordTarget = -1;
    static constexpr int kErrorUnknownProjector = -5;
    static constexpr int kErrorNoMemory = -6;
    static constexpr int kErrorNotInitialized = -9;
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
    bool GetUsbKeyModeEasy() const { return m_bUsbKeyModeEasy; }
    void SetUsbKeyModeEasy(bool easy) { m_bUsbKeyModeEasy = easy; }
    void SetEndSearchFlag(bool end) { m_bEndSearch = end; }
    void SetErrorCode(int code) { m_nErrorCode = code; }
    int GetErrorCode() const { return m_nErrorCode; }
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

    int GetProjectorInfoCount() const { return static_cast<int>(m_vecProjectorInfo.size()); }
    _CProjectorInfo* GetProjectorInfo(int index);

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
    // Builds the id text of the record; `full` allows the manual-and-easy form.
    void BuildIDText(_CProjectorInfo* info, bool full, wchar_t* text, size_t count);

    CMakeUniqueID m_cMakeUniqueID;
    CVaskClient m_cVaskClient;
    int m_nApplicationType = kDefaultApplicationType;
    bool m_bDebugQuickMode = false;
    int m_nFindMode = kFindModeManual;
    int m_nSearchMode = 0;
    int m_nSearchPort = kDefaultSearchPort;
    std::vector<CIPAddress*> m_vecFixedIPList;
    std::vector<_CProjectorInfo*> m_vecProjectorInfo;
    NwCallback m_pfnNwCallback = nullptr;
    void* m_pNwCallbackUser = nullptr;
    SearchCallback m_pfnSearchCallback = nullptr;
    void* m_pSearchCallbackUser = nullptr;
    int m_nPJCheckCount = kDefaultPJCheckCount;
    // Written by an engine thread, read by the search thread.
    std::atomic<bool> m_bEndSearch{false};
    CMartenDongle* m_pMartenDongle = nullptr;
    bool m_bUsbKeyModeEasy = false;
    int m_nErrorCode = 0;
};
