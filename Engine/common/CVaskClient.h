#pragma once
// Protocol side of a projector search: sends search commands (UDP broadcast
// and unicast, TCP per address) and the display-keyword request, parses every
// reply it is handed into one CLIENTINFO record per projector, and keeps the
// addresses that other PCs declared must not be interrupted.
//
// Every operation that touches the records or the network values takes the
// process-wide mutex gSYNCRO_VASKCLIENT. The TCP search threads take it too
// while they hand a reply over, so nobody may hold it (directly or through a
// LockedClients object) while calling Initialize or ClearSearchTCPThreadList.
#include <cstdint>
#include <list>
#include <memory>
#include <pthread.h>
#include <vector>

#include "Engine/common/CIPAddress.h"
#include "Base/LumoraExport.h"

class CMartenDongle;
class CEasyCommand;
class CVaskSearchTcpThread;
class CVaskDisplayKeywordTcpThread;
struct VASK_PARAM_DATA_PJ_ID;

// Guards every record, list and network value of the search client.
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_VASKCLIENT;

// What AnalysisVaskSearchData tells its caller about one message.
#pragma pack(push, 1)
struct _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION {
    uint8_t notReply;      // a search command 1 of another PC or a keep-alive 10
    uint8_t mergedReply;   // a reply was merged into a record already listed
};
#pragma pack(pop)
static_assert(sizeof(_TRVENGINE_ANALYSIS_SEARCHDATA_OPTION) == 2);

// One projector mirrored by a found projector.
struct LUMORA_EXPORT MIRROR_INFO {
    unsigned char uniqueInfo[6] = {};
    char name[32] = {};
    CIPAddress address;

    bool IsEmpty() const;
    void Clear();
};

// One projector found by the search.
struct LUMORA_EXPORT CLIENTINFO {
    static constexpr uint32_t kFlagSearchReply = 1u << 0;
    static constexpr uint32_t kFlagCapabilityReply = 1u << 1;
    static constexpr int kMirrorCount = 4;
    static constexpr int kCapabilitySize = 1024;

    uint32_t flags = 0;
    unsigned char uniqueInfo[6] = {};
    char name[32] = {};
    CIPAddress pjAddress;           // sender of the first search reply
    uint32_t status = 0;            // reply block byte 36
    bool replyByte37 = false;
    uint32_t type = 0;              // platform code: block byte 38, or the capability block's
    bool notBreak = false;
    uint32_t subStatus = 0;         // reply block byte 40
    uint32_t replyByte41 = 0;
    uint32_t replyByte42 = 0;
    uint32_t replyByte43 = 0;
    MIRROR_INFO mirror[kMirrorCount];
    char ssid[33] = {};
    uint32_t networkNumber = 0;
    int rssi = 0;
    bool networkFlag1 = false;
    bool networkFlag3 = false;
    bool networkFlag2 = false;
    CIPAddress ownAddress;
    CIPAddress subnetMask;
    CIPAddress routerAddress;
    unsigned char capability[kCapabilitySize] = {};
    bool capabilityReceived = false;
    bool updated = false;
    bool sameSubnet = false;
    uint32_t maxUserNum = 0;
    uint32_t currentUserNum = 0;
    uint8_t dynamicClientResolution = 0;
    unsigned char randomData[6] = {};
    bool replyBit1 = false;
    bool replyBit2 = false;
    bool replyBit3 = false;
};

struct NOT_BREAK_IP {
    CIPAddress address;
};

class LUMORA_EXPORT CVaskClient {
public:
    // Results.
    static constexpr int kErrorNoMessageSize = -1;
    static constexpr int kErrorNoMemory = -2;
    static constexpr int kErrorSerialise = -3;
    static constexpr int kErrorSend = -4;
    static constexpr int kErrorThreadStart = -2;
    static constexpr int kErrorAllocation = -6;

    // Bits of GetClientCountEX's categories argument.
    static constexpr int kCountOld = 1;
    static constexpr int kCountAwaiting = 2;
    static constexpr int kCountCapabilityOnly = 4;
    static constexpr int kCountComplete = 8;

    CVaskClient();
    ~CVaskClient();
    CVaskClient(const CVaskClient&) = delete;
    CVaskClient& operator=(const CVaskClient&) = delete;

    void Initialize(int connectType, CMartenDongle* dongle);
    void SetSvrIPAddr(CIPAddress& own, CIPAddress& subnetMask, CIPAddress& router, CIPAddress& broadcast);
    bool SetESSID(const char* ssid, bool flag1, unsigned int number, bool flag2, bool flag3);
    void SetRSSI(int rssi);
    void SetSearchFlg(bool searching);
    void SetSearchBroadcastPacket(int) {}

    int SendVaskSearch(bool broadcast, CIPAddress* target, int port);
    int SendVaskSearchTCP(CIPAddress& target, int port);
    int SendVaskDisplayKeyword(CIPAddress* own, CIPAddress* projector, int port);
    bool SendUDP(CIPAddress* own, CIPAddress* target, int port, unsigned char* data, int length);

    void AnalysisVaskSearchData(CIPAddress& local, CIPAddress& sender, unsigned char* data, int length,
                                _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION* option);

    int GetClientCount();
    // Copies the record at the index; false when the index is out of range.
    bool GetClientInfo(int index, CLIENTINFO* out);
    // Copies the first record with these 6 bytes of unique information.
    bool GetClientInfoByUniqInfo(const unsigned char* uniqueInfo, CLIENTINFO* out);
    int GetClientCountEX(int categories, int* old, int* awaiting, int* capabilityOnly, int* complete);
    int GetNotConnectTCPSocketCount();
    bool IsNotBreakIP(CIPAddress& address);
    int GetLastError();

    // Holds gSYNCRO_VASKCLIENT for its lifetime and gives access to the
    // records in place. The lock is not recursive: call no other operation of
    // the client while holding one.
    class LUMORA_EXPORT LockedClients {
    public:
        explicit LockedClients(CVaskClient& client);
        ~LockedClients();
        LockedClients(const LockedClients&) = delete;
        LockedClients& operator=(const LockedClients&) = delete;

        int Count() const;
        // The record at the index, valid while this object lives; null out of range.
        CLIENTINFO* At(int index);
        CLIENTINFO* FindByUniqInfo(const unsigned char* uniqueInfo);
        void ClearUpdated(int index);

    private:
        CVaskClient& m_client;
    };
    LockedClients LockClients() { return LockedClients(*this); }

    void ClearClientList();
    void ClearSearchTCPThreadList();
    void ClearNotBreakProjectorIPList();
    void DeleteDisplayKeywordTCPThread();

private:
    // The helpers below run with gSYNCRO_VASKCLIENT held.
    CLIENTINFO* FindClient(const unsigned char* uniqueInfo);
    void ClientinfoToVaskInfo(CLIENTINFO* record, const unsigned char* block,
                              const std::vector<VASK_PARAM_DATA_PJ_ID>* mirrors, CIPAddress& sender);
    void ReadReplyElements(CEasyCommand& command, CLIENTINFO* record);
    void UpdateCpability(CLIENTINFO* record, const unsigned char* capability);
    bool AddCapability(const unsigned char* record0, const unsigned char* capability);
    void AddNotBreakProjectorIP(const unsigned char* block);
    void UpdateNotBreakProjectorIP();
    bool IsNotBreakIPLocked(CIPAddress& address);
    bool AcceptsReplyFor(const unsigned char* header);
    void AnalyseSearchReply(CEasyCommand& command, CIPAddress& sender, _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION* option);
    void AnalyseCapabilityReply(CEasyCommand& command, _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION* option);
    void ClearClientListLocked();
    void ClearNotBreakProjectorIPListLocked();
    void DeleteDisplayKeywordThreadLocked();

    bool m_bSearching = false;
    std::vector<std::unique_ptr<CLIENTINFO>> m_listClient;
    std::list<NOT_BREAK_IP> m_listNotBreak;
    std::list<CVaskSearchTcpThread*> m_listTcpThread;
    CVaskDisplayKeywordTcpThread* m_pDisplayKeywordThread = nullptr;
    CIPAddress m_cOwnAddr;
    CIPAddress m_cSubnetMask;
    CIPAddress m_cRouterAddr;
    CIPAddress m_cBroadcastAddr;
    int m_nConnectType = 0;
    CMartenDongle* m_pcMartenDongle = nullptr;
    char m_szSSID[33] = {};
    uint32_t m_nNetworkNumber = UINT32_MAX;
    int m_nRSSI = 0;
    bool m_bNetworkFlag1 = false;
    bool m_bNetworkFlag2 = false;
    bool m_bNetworkFlag3 = false;
    int m_nLastError = 0;
};
