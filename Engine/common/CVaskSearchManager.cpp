/*
 * Runs projector search passes over the search client m_cVaskClient, and keeps the unicast target
 * list and projector ids those passes use. SearchEx sends any unicast TCP command first, then
 * hands the wait to SearchPassWait. Each wait step sends the UDP commands once the owner's UDP
 * server runs, refreshes the found list through UpdateProjectorList and CheckRecvEnd when quick
 * finishing is asked, and compares CountReplies snapshots until they stop changing. ListGuard
 * wraps list access in the recursive gSYNCRO_SEARCH_LIST and holds queued notices until the
 * outermost guard ends. CreateFixedSearchIPList must run before a unicast pass, since
 * SendSearchCmd walks m_vecFixedIPList.
 */
#include "Engine/common/CVaskSearchManager.h"
#include "Engine/common/LogSite.h"

#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CNetworkAdapterInfoW.h"
#include "Engine/common/CStLock.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/ESSIDNameRSSI.h"
#include "Engine/common/ISearchPassOwner.h"
#include "Platform/Network/NameResolver.h"

namespace {

// Counters of one search pass.
constexpr int kSendsPerKind = 1;          // each kind goes out in at most two steps
// Steps a pass waits for the client's TCP search sockets before giving up. In the easy form, 15
// steps of kWaitStepMs give 3 s.
constexpr int kTcpWaitSteps = 5;
constexpr int kTcpWaitStepsEasy = 15;
// Steps a pass waits for the owner's UDP receive server: 20 × 200 ms = 4 s.
constexpr int kUdpWaitSteps = 20;
// Hard cap on one pass's wait: 100 steps of 200 ms, about 20 s plus the time spent sending.
constexpr int kMaxWaitSteps = 100;
constexpr unsigned int kWaitStepMs = 200;
constexpr size_t kUnicastBurst = 8;       // pause before every eighth list position
constexpr unsigned int kUnicastPauseMs = 30;
// Byte size of the narrow buffer a projector name is converted into before name resolution.
constexpr int kNameBufferBytes = 1024;
// Wide characters in the projector id text buffer, which is also the count passed to swprintf.
constexpr size_t kIDTextLength = 1024;

// Snapshot of the client's four reply counters. The defaulted == lets RepliesSettled tell whether
// any of them moved between steps.
struct PassCounts {
    int old = 0;
    int awaiting = 0;
    int capabilityOnly = 0;
    int complete = 0;

    bool operator==(const PassCounts&) const = default;
};

// Reads all four counters in one client call, with the old and complete flags set.
PassCounts CountReplies(CVaskClient& client)
{
    PassCounts counts;
    client.GetClientCountEX(CVaskClient::kCountOld | CVaskClient::kCountComplete, &counts.old, &counts.awaiting,
                            &counts.capabilityOnly, &counts.complete);
    return counts;
}

} // namespace

// Recursive so that a guarded method can call another guarded one, as GetProjectorInfo does with
// GetProjectorInfoCount.
pthread_mutex_t gSYNCRO_SEARCH_LIST = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// The const_cast lets const methods such as GetProjectorInfoCount take the guard and still update
// the depth and the notice queue.
CVaskSearchManager::ListGuard::ListGuard(const CVaskSearchManager& manager)
    : m_manager(const_cast<CVaskSearchManager&>(manager))
{
    pthread_mutex_lock(&gSYNCRO_SEARCH_LIST);
    ++m_manager.m_nListLockDepth;
}

CVaskSearchManager::ListGuard::~ListGuard()
{
    // Only the guard that brings the depth back to 0 takes the queued notices; inner guards leave
    // them queued. They are moved out before the unlock and raised after it, so callbacks never
    // run while this thread holds the list mutex.
    std::vector<PendingNotice> notices;
    if (--m_manager.m_nListLockDepth == 0)
        notices.swap(m_manager.m_vecPendingNotice);
    pthread_mutex_unlock(&gSYNCRO_SEARCH_LIST);
    for (PendingNotice& notice : notices) {
        // Network notices pass the record and its size to the network callback; the others pass
        // the record alone to the search callback.
        if (notice.network)
            m_manager.CallBackNMCommon(notice.event, notice.record.get(), _TRVENGINE_SEARCHPRJ_RETINFO::kSize);
        else
            m_manager.CallBackFuncSearch(notice.event, notice.record.get());
    }
}

CVaskSearchManager::CVaskSearchManager() = default;

CVaskSearchManager::~CVaskSearchManager()
{
    // One guard spans all four clears, so the guards taken inside them nest under it and raise
    // nothing until this one ends.
    ListGuard guard(*this);
    ClearProjectorInfoList(-1, true);
    ClearSearchInfoListLocked(nullptr);
    ClearSearchESSIDList();
    ClearFixedIPList();
    // Nobody is left to hear about it.
    m_vecPendingNotice.clear();
}

void CVaskSearchManager::SetMode(int applicationType, int findMode)
{
    m_nApplicationType = applicationType;
    m_nFindMode = findMode;
}

// Call after SetMode and SetMartenDongle: the client is initialized with the find mode and dongle
// pointer held at this moment.
void CVaskSearchManager::InitSearch(int port)
{
    m_nSearchPort = port;
    m_cVaskClient.Initialize(m_nFindMode, m_pMartenDongle);
}

void CVaskSearchManager::SetUsbKeyModeEasy(bool easy)
{
    // Held while records are re-selected, so no other thread walks the list halfway through.
    ListGuard guard(*this);
    m_bUsbKeyModeEasy = easy;
    UpdateProjectorNetworkInfo();
}

bool CVaskSearchManager::IsEasy() const
{
    // Easy in two cases: the easy find mode, or a USB-key or manual-and-easy find mode together
    // with the USB-key-easy search mode. For example, find mode 5 with search mode 0 is not easy.
    if (m_nFindMode == kFindModeEasy)
        return true;
    return (m_nFindMode == kFindModeUsbKey || m_nFindMode == kFindModeManualAndEasy) &&
           m_nSearchMode == kSearchModeUsbKeyEasy;
}

void CVaskSearchManager::SetNwCallBackFunc(NwCallback callback, void* user)
{
    m_pfnNwCallback = callback;
    m_pNwCallbackUser = user;
}

void CVaskSearchManager::SetCallBackFunc(SearchCallback callback, void* user)
{
    m_pfnSearchCallback = callback;
    m_pSearchCallbackUser = user;
}

int CVaskSearchManager::CallBackNMCommon(int event, void* data, int size)
{
    // Both dispatchers return 0 when no callback is set.
    return m_pfnNwCallback ? m_pfnNwCallback(m_pNwCallbackUser, event, data, size) : 0;
}

int CVaskSearchManager::CallBackFuncSearch(int event, void* data)
{
    return m_pfnSearchCallback ? m_pfnSearchCallback(event, data, m_pSearchCallbackUser) : 0;
}

void CVaskSearchManager::SetNetworkInfo(CNetworkAdapterInfoW* nic, _ESSID_NAME_RSSI_W* ssid)
{
    static constexpr wchar_t kName[] = L"CVaskSearchManager::SetNetworkInfo()";
    // The SSID reaches the client as at most 33 narrow bytes. Without an adapter, only the SSID
    // part is applied.
    if (ssid) {
        char narrow[33] = {};
        CToolMac::WideCharToMultiByte(ssid->m_szESSID, narrow, 33);
        m_cVaskClient.SetESSID(narrow, ssid->m_bAccessPoint, 0, ssid->m_bRapidStartSSID, ssid->m_bSecurity);
        m_cVaskClient.SetRSSI(ssid->m_nRSSI);
        SearchThreadLog(L"%ls SSID:%ls, RSS:%d", kName, ssid->m_szESSID, ssid->m_nRSSI);
    }
    if (!nic)
        return;
    m_cVaskClient.SetSvrIPAddr(nic->m_cIPAddr, nic->m_cSubnetMask, nic->m_cGatewayAddr, nic->m_cBloadcastAddr);
    SearchThreadLog(L"%ls ServerIP:%ls", kName, nic->m_cIPAddr.GetWString());
    SearchThreadLog(L"%ls BCastIP:%s", kName, nic->m_cBloadcastAddr.GetString());
}

void CVaskSearchManager::SetSearchBroadcastPacket(int value)
{
    m_cVaskClient.SetSearchBroadcastPacket(value);
}

int CVaskSearchManager::AnalysisVaskSearchData(CIPAddress& from, CIPAddress& local, unsigned char* data, int length,
                                               _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION* option)
{
    // The client takes the local address first. The result is 0 whatever the client does.
    m_cVaskClient.AnalysisVaskSearchData(local, from, data, length, option);
    return 0;
}

// ------------------------------------------------------------------ sending

bool CVaskSearchManager::SendSearchCmd(bool unicast, bool udp, bool tcp)
{
    static constexpr wchar_t kName[] = L"CVaskSearchManager::SendSearchCmd()";
    // Broadcast sends one UDP command; a failure records kErrorSearchNotSent.
    if (!unicast) {
        SearchThreadLog(L"%ls search is Broadcast", kName);
        const int result = m_cVaskClient.SendVaskSearch(true, nullptr, m_nSearchPort);
        if (result == 0)
            return true;
        SearchThreadLog(L"%ls SendVaskSearch Error!!(%d)", kName, result);
        m_nErrorCode = kErrorSearchNotSent;
        return false;
    }

    SearchThreadLog(L"%ls search is Unicast", kName);
    int sent = 0;
    for (size_t position = 0; position < m_vecFixedIPList.size(); ++position) {
        // A cancelled walk reports success, so the caller does not treat a stopped pass as a send
        // error.
        if (m_bEndSearch.load(std::memory_order_relaxed)) {
            SearchThreadLog(L"%ls. %ld. Search is canceled!", LOG_AT(kName));
            return true;
        }
        CIPAddress* address = m_vecFixedIPList[position];
        // Null, invalid and out-of-search entries are skipped and do not count as sent.
        if (!address || address->IsInvalid() || address->IsOutOfSearch())
            continue;
        SearchThreadLog(L"%ls %ls", kName, address->GetWString());
        // The pause goes by list position, so skipped entries still move it.
        if (position % kUnicastBurst == 0)
            CToolMac::Sleep(kUnicastPauseMs);
        if (udp) {
            const int result = m_cVaskClient.SendVaskSearch(false, address, m_nSearchPort);
            // A failed send ends the walk at once and returns false without recording an error
            // code; later targets get no command.
            if (result != 0) {
                SearchThreadLog(L"%ls SendVaskSearch Error!!(%d)", kName, result);
                return false;
            }
        }
        if (tcp) {
            const int result = m_cVaskClient.SendVaskSearchTCP(*address, m_nSearchPort);
            if (result != 0) {
                SearchThreadLog(L"%ls SendVaskSearchTCP Error!!(%d)", kName, result);
                return false;
            }
        }
        ++sent;
    }
    // Reached when the list is empty or every entry was skipped.
    if (sent == 0) {
        m_nErrorCode = kErrorSearchNotSent;
        return false;
    }
    return true;
}

int CVaskSearchManager::SendDisplayKeywordCmd(int projectorId)
{
    // A negative id is refused before the list mutex is taken.
    if (projectorId < 0)
        return kErrorUnknownProjector;
    ListGuard guard(*this);
    _CProjectorInfo* info = FindByID(projectorId);
    if (!info)
        return kErrorDisplayKeywordTarget;
    if (!info->m_bDisplayKeyword)
        return kErrorNoDisplayKeyword;
    // A valid stored address is used directly; otherwise the projector name is resolved, and the
    // unique_ptr frees that address on every return.
    if (info->m_cProjectorIPAddr.IsValid())
        return m_cVaskClient.SendVaskDisplayKeyword(&info->m_cLocalIPAddr, &info->m_cProjectorIPAddr, m_nSearchPort);
    std::unique_ptr<CIPAddress> resolved(GetIPByName(info->m_szProjectorName));
    if (!resolved)
        return kErrorDisplayKeywordTarget;
    return m_cVaskClient.SendVaskDisplayKeyword(&info->m_cLocalIPAddr, resolved.get(), m_nSearchPort);
}

CIPAddress* CVaskSearchManager::GetIPByName(wchar_t* name)
{
    static constexpr wchar_t kName[] = L"CVaskSearchManager::GetIPByName()";
    char narrow[kNameBufferBytes] = {};
    // Returns null on a failed narrow conversion, a failed IPv4 resolution or a failed allocation;
    // on success the caller owns the new address.
    if (!CToolMac::WideCharToMultiByte(name, narrow, kNameBufferBytes))
        return nullptr;
    SearchThreadLog(L"%ls %ls:start.", kName, name);
    sockaddr_in address{};
    if (!lumora::platform::CurrentNameResolver().ResolveIPv4(narrow, &address))
        return nullptr;
    auto* result = new (std::nothrow) CIPAddress();
    if (!result)
        return nullptr;
    result->SetAddr(reinterpret_cast<const sockaddr*>(&address), sizeof address);
    SearchThreadLog(L"%ls %ls:finish. res=%p", kName, name, static_cast<void*>(result));
    return result;
}

// -------------------------------------------------------------- search pass

namespace {

constexpr wchar_t kSearchExName[] = L"CVaskSearchManager::SearchEx()";

// What one search pass sends and when it may end before replies settle.
struct PassKinds {
    bool broadcastUDP;
    bool unicastUDP;
    bool unicastTCP;
    bool quickFinish;
    bool quickFinish2;
    bool preConnectSearch;
};

// The waiting part of a search pass: steps of kWaitStepMs that send the UDP
// commands once their servers run, and end when cancelled, when the awaited
// projectors answered, or when the reply counts stopped changing.
class SearchPassWait {
public:
    // The reference counts are taken before any command of the pass goes out, so replies arriving
    // while sending already count as a change on the first step.
    SearchPassWait(CVaskSearchManager& manager, CVaskClient& client, const std::atomic<bool>& endSearch,
                   ISearchPassOwner* owner, const PassKinds& kinds, int tcpWaitSteps, int checkCount,
                   PassCounts reference)
        : m_manager(manager),
          m_client(client),
          m_endSearch(endSearch),
          m_owner(owner),
          m_kinds(kinds),
          m_tcpWait(tcpWaitSteps),
          m_checkCount(checkCount),
          m_reference(reference)
    {
    }

    // Each step runs in a fixed order: cancel check, awaited check, TCP wait, UDP sends, sleep,
    // settle check. While sockets or the server are still awaited, the unchanged-step count is
    // reset, so the pass cannot settle before its commands went out.
    void Run()
    {
        SearchThreadLog(L"%ls Waiting...", kSearchExName);
        for (int step = 0; step < kMaxWaitSteps; ++step) {
            if (m_endSearch.load(std::memory_order_relaxed)) {
                SearchThreadLog(L"%ls. %ld. Search is canceled!", LOG_AT(kSearchExName));
                break;
            }
            if (AwaitedAnswered())
                break;
            // Once quickFinish2 saw every awaited projector answer, the TCP socket wait and the
            // unicast UDP sends stop; broadcast continues.
            const bool skipUnicast = m_kinds.quickFinish2 && m_quickDone;
            bool waiting = WaitForTCPSockets(skipUnicast);
            if (m_kinds.broadcastUDP || m_kinds.unicastUDP)
                waiting = SendUDPCommands(skipUnicast) || waiting;
            if (waiting)
                m_unchangedSteps = 0;

            CToolMac::Sleep(kWaitStepMs);

            // Example: with check count 2, equal counts over three straight steps end the pass
            // after about 600 ms of quiet. With the dongle count of 10, it takes 11 steps.
            if (RepliesSettled())
                break;
        }
    }

private:
    // With quickFinish the pass ends once every awaited projector answered;
    // with quickFinish2 it only stops the unicast commands.
    bool AwaitedAnswered()
    {
        // The list is refreshed in mark-only form before each check, so CheckRecvEnd sees this
        // step's answers.
        if (m_kinds.quickFinish) {
            m_manager.UpdateProjectorList(false, false, false, false, true);
            if (m_manager.CheckRecvEnd(m_kinds.preConnectSearch)) {
                SearchThreadLog(L"%ls CheckRecvEnd: OK", kSearchExName);
                return true;
            }
        }
        // m_quickDone latches: once it holds, this check is not run again.
        if (m_kinds.quickFinish2 && !m_quickDone) {
            m_manager.UpdateProjectorList(false, false, false, false, true);
            if (m_manager.CheckRecvEnd(m_kinds.preConnectSearch)) {
                SearchThreadLog(L"%ls CheckRecvEnd: OK", kSearchExName);
                m_quickDone = true;
            }
        }
        return false;
    }

    // True while the TCP search sockets are still being made.
    bool WaitForTCPSockets(bool skipUnicast)
    {
        if (!m_kinds.unicastTCP || skipUnicast || m_client.GetNotConnectTCPSocketCount() == 0)
            return false;
        // Example with 5: steps return true while the counter reads 5 to 1. The sixth step logs
        // the timeout and pins the counter to 0, so each later step with unconnected sockets logs
        // it again and returns false.
        if (m_tcpWait-- > 0) {
            SearchThreadLog(L"%ls not start tcp thread count. [%d] time[%d].", kSearchExName,
                m_client.GetNotConnectTCPSocketCount(), m_tcpWait);
            return true;
        }
        m_tcpWait = 0;
        SearchThreadLog(L"%ls [!] timeout to create search tcp socket.", kSearchExName);
        return false;
    }

    // Sends each UDP kind in at most two steps once the receiving servers
    // run; true while waiting for them.
    bool SendUDPCommands(bool skipUnicast)
    {
        // Nothing is sent without an owner or while its UDP server is down. After 20 such steps
        // the wait gives up, and each later step logs the timeout again.
        if (m_owner && m_owner->IsRunUDPServer()) {
            if (m_kinds.broadcastUDP && m_broadcastSends-- >= 0) {
                if (m_manager.SendSearchCmd(false, true, false))
                    SearchThreadLog(L"%ls send broadcast *UDP* search success.", kSearchExName);
                else
                    SearchThreadLog(L"%ls failed to send broadcast search command.", kSearchExName);
            }
            if (m_kinds.unicastUDP && !skipUnicast && m_unicastSends-- >= 0) {
                if (m_manager.SendSearchCmd(true, true, false))
                    SearchThreadLog(L"%ls send unicast *UDP* search success.", kSearchExName);
                else
                    SearchThreadLog(L"%ls failed to send unicast search command.", kSearchExName);
            }
            // Returns false after sending, so the unchanged-step count keeps running.
            return false;
        }
        if (m_udpWait-- > 0) {
            SearchThreadLog(L"%ls wait udp rcv thread.[%d]", kSearchExName, m_udpWait);
            return true;
        }
        m_udpWait = 0;
        SearchThreadLog(L"%ls [!] timeout to create recieve <udp> socket.", kSearchExName);
        return false;
    }

    // True once the reply counts stayed the same for more steps than allowed.
    bool RepliesSettled()
    {
        const PassCounts counts = CountReplies(m_client);
        SearchThreadLog(L"%ls rcv pj[%d] / old[%d] cli[%d] capa[%d] both[%d] / tar_ip_num[%d]", kSearchExName,
            counts.old + counts.complete, counts.old, counts.awaiting, counts.capabilityOnly, counts.complete,
            m_manager.GetFixedIPCount());
        // Any change resets the count and becomes the new reference.
        if (counts == m_reference) {
            ++m_unchangedSteps;
        } else {
            m_unchangedSteps = 0;
            m_reference = counts;
        }
        if (m_unchangedSteps > m_checkCount) {
            SearchThreadLog(L"%ls [search timeout] finish.", kSearchExName);
            return true;
        }
        return false;
    }

    CVaskSearchManager& m_manager;
    CVaskClient& m_client;
    const std::atomic<bool>& m_endSearch;
    ISearchPassOwner* m_owner;
    const PassKinds m_kinds;
    // Each is post-decremented from kSendsPerKind and sends while the old value is at least 0.
    int m_broadcastSends = kSendsPerKind;
    int m_unicastSends = kSendsPerKind;
    int m_tcpWait;
    int m_udpWait = kUdpWaitSteps;
    const int m_checkCount;
    int m_unchangedSteps = 0;
    bool m_quickDone = false;
    // Counts of the last step that changed, not of the pass start.
    PassCounts m_reference;
};

} // namespace

bool CVaskSearchManager::SearchEx(ISearchPassOwner* owner, bool broadcastUDP, bool unicastUDP, bool unicastTCP,
                                  bool quickFinish, bool quickFinish2, bool preConnectSearch)
{
    SearchThreadLog(L"%ls start(bBroadcastUDP:%d, bUnicastUDP:%d, bUnicastTCP:%d, bQuickFinish:%d, bQuickFinish2:%d, "
        L"bPreConnectSearch:%d)",
        kSearchExName, broadcastUDP, unicastUDP, unicastTCP, quickFinish, quickFinish2, preConnectSearch);
    // The client's search flag is set for the whole pass and cleared before the results are read.
    m_cVaskClient.SetSearchFlg(true);
    const int tcpWaitSteps = IsEasy() ? kTcpWaitStepsEasy : kTcpWaitSteps;

    // The dongle check count is written to the member, so it stays in force for later passes.
    if (owner && owner->IsMartenMode())
        m_nPJCheckCount = kDonglePJCheckCount;
    SearchThreadLog(L"%ls PJCheckCount:%d", kSearchExName, m_nPJCheckCount);

    const PassCounts reference = CountReplies(m_cVaskClient);

    // With no unicast targets the unicast kinds are dropped. If broadcast is also off, nothing is
    // sent, nothing is waited for, and the result depends only on the client's last error.
    if ((unicastUDP || unicastTCP) && m_vecFixedIPList.empty()) {
        SearchThreadLog(L"%ls no ip addrs.", kSearchExName);
        unicastUDP = false;
        unicastTCP = false;
    }
    const bool searching = broadcastUDP || unicastUDP || unicastTCP;

    bool result = true;
    bool waitSteps = searching;
    // TCP commands go out once, before the wait, while UDP goes out inside it. A failed TCP send
    // skips the wait and fails the pass.
    if (searching && unicastTCP) {
        SearchThreadLog(L"%ls search is Unicast", kSearchExName);
        if (!SendSearchCmd(true, false, true)) {
            SearchThreadLog(L"%ls failed to send vask command.", kSearchExName);
            result = false;
            waitSteps = false;
        }
    }

    if (waitSteps) {
        const PassKinds kinds{broadcastUDP, unicastUDP, unicastTCP, quickFinish, quickFinish2, preConnectSearch};
        SearchPassWait(*this, m_cVaskClient, m_bEndSearch, owner, kinds, tcpWaitSteps, m_nPJCheckCount, reference)
            .Run();
    }

    m_cVaskClient.SetSearchFlg(false);
    if (unicastTCP)
        m_cVaskClient.ClearSearchTCPThreadList();

    // The client's last error is read only when sending succeeded; a nonzero value becomes the
    // manager's error code.
    if (result) {
        const int parseError = m_cVaskClient.GetLastError();
        if (parseError != 0) {
            SearchThreadLog(L"%ls VaskError!!(%d)", kSearchExName, parseError);
            m_nErrorCode = parseError;
            result = false;
        }
    }
    SearchThreadLog(L"%ls end", kSearchExName);
    return result;
}

bool CVaskSearchManager::CheckRecvEnd(bool preConnectOnly)
{
    // True when every in-search record (with preConnectOnly, every pre-search target) has
    // answered; an empty list gives true.
    ListGuard guard(*this);
    for (_CProjectorInfo* info : m_vecProjectorInfo) {
        if (info->m_cProjectorIPAddr.IsOutOfSearch())
            continue;
        if (preConnectOnly && !info->m_bPreSearchTarget)
            continue;
        if (!info->m_bAnswered)
            return false;
    }
    return true;
}

void CVaskSearchManager::ClearSearchedFlg()
{
    // Resets the per-pass flags of every record, so the next pass starts with nothing found or
    // answered.
    ListGuard guard(*this);
    for (_CProjectorInfo* info : m_vecProjectorInfo) {
        info->m_bFound = false;
        info->m_bFoundManual = false;
        info->m_bFoundEasy = false;
        info->m_bAnswered = false;
        info->m_bSSIDNotFound = false;
    }
}

// ---------------------------------------------------------- unicast targets

void CVaskSearchManager::CreateFixedSearchIPList(bool preConnectOnly)
{
    static constexpr wchar_t kName[] = L"CVaskSearchManager::CreateFixedSearchIPList()";
    // Rebuilds the target list under the guard. Name resolution for records without a valid
    // address runs while the list mutex is held.
    ListGuard guard(*this);
    ClearFixedIPList();
    for (_CProjectorInfo* info : m_vecProjectorInfo) {
        if (info->m_bConnecting || info->m_cProjectorIPAddr.IsOutOfSearch())
            continue;
        if (preConnectOnly && !info->m_bPreSearchTarget)
            continue;
        // The target is freed on each skip; release hands ownership to the list, which
        // ClearFixedIPList deletes.
        std::unique_ptr<CIPAddress> target;
        if (info->m_cProjectorIPAddr.IsValid())
            target.reset(new (std::nothrow) CIPAddress(info->m_cProjectorIPAddr));
        else
            target.reset(GetIPByName(info->m_szProjectorName));
        if (!target)
            continue;
        bool listed = false;
        // A target already present under Equals(..., false) is skipped, so each address is sent to
        // once per pass.
        for (CIPAddress* address : m_vecFixedIPList)
            listed = listed || address->Equals(*target, false);
        if (listed)
            continue;
        SearchThreadLog(L"%ls SearchIP:%ls", kName, target->GetWString());
        m_vecFixedIPList.push_back(target.release());
    }
}

void CVaskSearchManager::AddFixedIPList(CIPAddress* address)
{
    // Copies the address with no duplicate check; a failed allocation drops it silently.
    if (!address)
        return;
    if (auto* copy = new (std::nothrow) CIPAddress(*address))
        m_vecFixedIPList.push_back(copy);
}

void CVaskSearchManager::ClearFixedIPList()
{
    for (CIPAddress* address : m_vecFixedIPList)
        delete address;
    m_vecFixedIPList.clear();
}

int CVaskSearchManager::GetProjectorInfoCount() const
{
    ListGuard guard(*this);
    return static_cast<int>(m_vecProjectorInfo.size());
}

_CProjectorInfo* CVaskSearchManager::GetProjectorInfo(int index)
{
    // The nested count call takes the recursive mutex a second time.
    ListGuard guard(*this);
    if (index < 0 || index >= GetProjectorInfoCount())
        return nullptr;
    return m_vecProjectorInfo[static_cast<size_t>(index)];
}

_CProjectorInfo* CVaskSearchManager::FindByID(int id)
{
    ListGuard guard(*this);
    // Returns the first record with the id, or null.
    for (_CProjectorInfo* info : m_vecProjectorInfo)
        if (info->m_ProjectorID == id)
            return info;
    return nullptr;
}

// ------------------------------------------------------------- projector ids

void CVaskSearchManager::BuildIDText(_CProjectorInfo* info, bool full, wchar_t* text, size_t count)
{
    // The first six unique bytes end every form as 12 lowercase hex digits.
    const uint8_t* u = info->m_ucUniqueInfo;
    if (full && m_nFindMode == kFindModeManualAndEasy) {
        wchar_t address[16] = {};
        info->m_stManualNetworkInfo.m_cProjectorIPAddr.GetStringU15(address);
        // %64ls and %33ls are minimum widths: shorter texts are padded with leading spaces, longer
        // ones are not cut.
        std::swprintf(text, count, L"%64ls_%ls_%33ls_%02x%02x%02x%02x%02x%02x", info->m_szProjectorName, address,
                      info->m_stEasyNetworkInfo.m_szSSID, u[0], u[1], u[2], u[3], u[4], u[5]);
    } else if (IsEasy()) {
        std::swprintf(text, count, L"%64ls_%33ls_%02x%02x%02x%02x%02x%02x", info->m_szProjectorName, info->m_szSSID,
                      u[0], u[1], u[2], u[3], u[4], u[5]);
    } else {
        wchar_t address[16] = {};
        info->m_cProjectorIPAddr.GetStringU15(address);
        std::swprintf(text, count, L"%64ls_%ls_%02x%02x%02x%02x%02x%02x", info->m_szProjectorName, address, u[0],
                      u[1], u[2], u[3], u[4], u[5]);
    }
}

int CVaskSearchManager::MakeProjectorID(_CProjectorInfo* info)
{
    ListGuard guard(*this);
    wchar_t text[kIDTextLength] = {};
    // Uses the full form, so in manual-and-easy mode the id text holds the name, manual address,
    // easy SSID and unique bytes.
    BuildIDText(info, true, text, kIDTextLength);
    SearchThreadLog(L"MakeProjectorID:%ls", text);
    return m_cMakeUniqueID.MakeID(text);
}

bool CVaskSearchManager::UpdateProjectorIDInfo(_CProjectorInfo* info)
{
    ListGuard guard(*this);
    wchar_t text[kIDTextLength] = {};
    // Without the full form, manual-and-easy mode falls to the SSID form only when IsEasy holds,
    // else to the current address form.
    BuildIDText(info, false, text, kIDTextLength);
    SearchThreadLog(L"UpdateProjectorIDInfo:%ls", text);
    return m_cMakeUniqueID.UpdateMakeIDInfo(info->m_ProjectorID, text);
}

void CVaskSearchManager::CopyProjectorInfo(_CProjectorInfo* dst, _CProjectorInfo* src)
{
    // A null destination is ignored.
    if (dst)
        dst->Copy(src);
}
