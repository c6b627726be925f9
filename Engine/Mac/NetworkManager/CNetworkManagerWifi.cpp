// Wi-Fi searches through projector access points, the join of one network
// with its pass-phrase policy, and the joins the link sessions ask for.
#include <cstring>
#include "Engine/common/LogSite.h"
#include <cwchar>
#include <optional>
#include <vector>

#include "Engine/common/CStLock.h"
#include "Engine/common/CTool.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/Mac/NetworkManager/CNetworkManager.h"
#include "Engine/Mac/NetworkManager/NetworkManagerLog.h"

using namespace lumora::nmang;

namespace {

// Equal when the first count characters agree, or when both strings end at the same point before
// count; characters past count are ignored.
bool SameText(const wchar_t* a, const wchar_t* b, size_t count)
{
    return std::wcsncmp(a, b, count) == 0;
}

} // namespace

// ------------------------------------------------------------ NIC calls

int CNetworkManager::ScanEnumESSID(unsigned kind, unsigned waitMs)
{
    // Projector records that the scan announces through the owner seam are
    // raised only once the NIC mutex is released: the list guard held
    // across the scan queues them and lets them go last.
    std::unique_lock<std::recursive_mutex> nic(m_nicMutex);
    // The guard is made after the NIC mutex is taken, so it spans the scan. It is held in an
    // optional so it can be released at a chosen point rather than at the end of scope.
    std::optional<CVaskSearchManager::ListGuard> notices;
    notices.emplace(m_cVaskSearchManager);
    // A missing NIC manager gives NM_ERROR_NOT_INITIALIZED; the guard is still made and released.
    const int result = m_pcNICManager ? m_pcNICManager->ScanEnumESSID(this, kind, waitMs) : NM_ERROR_NOT_INITIALIZED;
    nic.unlock();
    notices.reset();
    return result;
}

bool CNetworkManager::WaitAllocateIPAddr()
{
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    return m_pcNICManager && m_pcNICManager->WaitAllocateIPAddr(this);
}

// Copies the scanned networks under the NIC mutex, so callers can walk them and join networks
// without holding it. Entries whose GetESSIDInfo fails are left out, and a missing NIC manager
// gives an empty list.
std::vector<_ESSID_NAME_RSSI_W> CNetworkManager::CopyESSIDList()
{
    std::vector<_ESSID_NAME_RSSI_W> entries;
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    if (!m_pcNICManager)
        return entries;
    const int count = m_pcNICManager->GetESSIDCount();
    for (int i = 0; i < count; ++i) {
        _ESSID_NAME_RSSI_W entry;
        if (m_pcNICManager->GetESSIDInfo(i, &entry))
            entries.push_back(entry);
    }
    return entries;
}

// The common guards of the Wi-Fi searches: -9, -307, -201.
bool CNetworkManager::WifiGuards(const wchar_t* name)
{
    // The checks run in this order; the first failure sets the error code and returns false. Only
    // the last two failures are logged.
    if (!HasNICManager()) {
        SetErrorCode(NM_ERROR_NOT_INITIALIZED);
        return false;
    }
    if (DefaultNIC() < 0) {
        ThreadLog(L"%ls Nic NonSelect!!", name);
        SetErrorCode(NM_ERROR_NIC_NOT_SELECTED);
        return false;
    }
    if (NICState() == 2) {
        ThreadLog(L"%ls NIC is not Found", name);
        SetErrorCode(NM_ERROR_NIC_NOT_FOUND);
        return false;
    }
    return true;
}

// ------------------------------------------------------------ targets

std::vector<int> CNetworkManager::TargetsOf(const wchar_t* ssid, bool easyView)
{
    // Ids of listed projectors whose SSID equals ssid within kProjectorSSIDLength characters;
    // easyView compares the easy-network copy of the SSID instead. Ids are returned rather than
    // pointers because the list lock is released on return.
    std::vector<int> ids;
    auto list = m_cVaskSearchManager.LockProjectorList();
    for (int i = 0; i < list.Count(); ++i) {
        _CProjectorInfo* info = list.At(i);
        const wchar_t* own = easyView ? info->m_stEasyNetworkInfo.m_szSSID : info->m_szSSID;
        if (SameText(own, ssid, kProjectorSSIDLength))
            ids.push_back(info->m_ProjectorID);
    }
    return ids;
}

// Marks every listed projector whose SSID, chosen by easyView as in TargetsOf, equals ssid.
// Several records can share an SSID, so all of them are flagged.
void CNetworkManager::MarkSSIDNotFound(const wchar_t* ssid, bool easyView)
{
    auto list = m_cVaskSearchManager.LockProjectorList();
    for (int i = 0; i < list.Count(); ++i) {
        _CProjectorInfo* info = list.At(i);
        const wchar_t* own = easyView ? info->m_stEasyNetworkInfo.m_szSSID : info->m_szSSID;
        if (SameText(own, ssid, kProjectorSSIDLength)) {
            info->m_bSSIDNotFound = true;
            ThreadLog(L"%ls %ld Target ProjeID:%d", LOG_AT(L"CNetworkManager::MarkSSIDNotFound()"),
                      info->m_ProjectorID);
        }
    }
}

// J3 to J5 after a join whose address came: servers, network information,
// the targets' addresses and the search rounds. False ends the step.
bool CNetworkManager::SearchJoinedNetwork(const wchar_t* ssid, _ESSID_NAME_RSSI_W* entry, bool easyView,
                                          bool preConnect, const wchar_t* name)
{
    {
        // The NIC manager rechecks its selected interface before the UDP server and the network
        // information are refreshed from it.
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        if (m_pcNICManager)
            m_pcNICManager->CheckNICStateSelected();
    }
    ThreadLog(L"%ls Update UDP Server", name);
    UpdateVaskServer(true, false);
    CNetworkAdapterInfoW nicInfo;
    ReadNIC(DefaultNIC(), &nicInfo);
    // The search manager takes the joined interface's information together with the scanned entry
    // of that network.
    m_cVaskSearchManager.SetNetworkInfo(&nicInfo, entry);

    // J4: the router of a projector's own network is the projector.
    const std::vector<int> targets = TargetsOf(ssid, easyView);
    int counted = 0;
    {
        auto list = m_cVaskSearchManager.LockProjectorList();
        for (int i = 0; i < list.Count(); ++i) {
            _CProjectorInfo* info = list.At(i);
            // Only targets of this SSID are touched. The id list was taken under an earlier lock,
            // so records added since then are not targets.
            if (std::find(targets.begin(), targets.end(), info->m_ProjectorID) == targets.end())
                continue;
            // The first target without the rapid-start flag ends this walk. Targets listed after
            // it get neither the gateway address nor a fixed-list entry.
            if (!info->m_bRapidStartSSID)
                break;
            // With a valid gateway, the target's address and mask are replaced by the gateway's;
            // in the easy view, the easy copy is replaced too.
            if (nicInfo.m_cGatewayAddr.IsValid()) {
                info->m_cProjectorIPAddr = nicInfo.m_cGatewayAddr;
                info->m_cProjectorSubnetMask = nicInfo.m_cSubnetMask;
                if (easyView) {
                    info->m_stEasyNetworkInfo.m_cProjectorIPAddr = nicInfo.m_cGatewayAddr;
                    info->m_stEasyNetworkInfo.m_cProjectorSubnetMask = nicInfo.m_cSubnetMask;
                }
                ThreadLog(L"%ls Use Gateway Addr!!", name);
            }
            ThreadLog(L"%ls m_cIPAddr[%ls] m_cSubnetMask[%ls]", name, info->m_cProjectorIPAddr.GetWString(),
                      info->m_cProjectorSubnetMask.GetWString());
            // Only targets with a non-zero connect type and a valid address that is not out of
            // search go to the fixed list. counted decides whether a first targeted round runs.
            if (info->m_nConnectType != 0 && info->m_cProjectorIPAddr.IsValid() &&
                !info->m_cProjectorIPAddr.IsOutOfSearch()) {
                m_cVaskSearchManager.AddFixedIPList(&info->m_cProjectorIPAddr);
                ++counted;
            }
        }
    }

    // J5: the rounds, ended early once every target answered.
    const bool modeFive = m_nFindMode == NM_FINDMODE_MANUAL_AND_EASY;
    bool unicastFirst = counted > 0;
    ThreadLog(L"%ls SerachMacCount:[%d]", name, m_nSearchRounds);
    for (int round = 0; round < m_nSearchRounds; ++round) {
        ThreadLog(L"%ls Count:[%d]", name, round);
        CToolMac::Sleep(static_cast<unsigned>(m_nRoundWaitMs));
        // The first round with fixed addresses calls SearchEx with its first two arguments false
        // and then clears unicastFirst; every other round passes them true. Example: with counted
        // 2 and three rounds, one call of the first kind runs, then two of the second.
        if (unicastFirst && m_cVaskSearchManager.GetFixedIPCount() > 0) {
            unicastFirst = false;
            m_cVaskSearchManager.SearchEx(this, false, false, true, true, false, preConnect);
        } else {
            m_cVaskSearchManager.SearchEx(this, true, true, true, true, false, preConnect);
        }
        ThreadLog(L"%ls Update ProjectorList", name);
        if (!m_cVaskSearchManager.UpdateProjectorList(false, false, true, true, false)) {
            ThreadLog(L"%ls Update ProjectorList error!!", name);
            SetErrorCode(m_cVaskSearchManager.GetErrorCode());
            return false;
        }
        // An empty target list leaves allFound false, so every round runs.
        bool allFound = !targets.empty();
        {
            auto list = m_cVaskSearchManager.LockProjectorList();
            for (int i = 0; i < list.Count() && allFound; ++i) {
                _CProjectorInfo* info = list.At(i);
                if (std::find(targets.begin(), targets.end(), info->m_ProjectorID) == targets.end())
                    continue;
                // In a pre-connect easy search, a target that is not a pre-search target counts as
                // found. Otherwise the find mode picks the flag: m_bFoundEasy in the combined
                // mode, m_bFound in the others. Example: targets 4 and 7 both found after round 2
                // of 3 end the loop before round 3.
                const bool found = (preConnect && easyView && !info->m_bPreSearchTarget) ||
                                   (modeFive ? info->m_bFoundEasy : info->m_bFound);
                allFound = found;
            }
        }
        if (allFound) {
            ThreadLog(L"%ls %ld NowSSID All Target Update end", LOG_AT(name));
            break;
        }
        // The kill flag is checked only after a round that did not find every target.
        if (GetKillFlg())
            return Cancelled(LOG_AT(name));
    }
    return true;
}

// ------------------------------------------------------------ SearchAutoESSID

bool CNetworkManager::SearchAutoESSID(bool combined, bool preScanOnly, int waitMs)
{
    // With combined false this is a full search: searched flags cleared, scans, walks of the open
    // networks, missing SSIDs marked and the aftertreatment run. With combined true it is one
    // phase of a combined search. preScanOnly runs only the pre-scan and returns false even when
    // it succeeded; otherwise the pre-scan and the walks are skipped and no aftertreatment runs.
    static constexpr wchar_t kName[] = L"CNetworkManager::SearchAutoESSID()";
    ThreadLog(L"%ls start", kName);
    if (!combined)
        m_cVaskSearchManager.ClearSearchedFlg();
    // Set before the guards, so it stays set even when they fail: the next refresh outside USB-key
    // mode skips its own scan once.
    m_bSkipNextScan = true;
    if (!WifiGuards(kName))
        return false;
    m_cVaskSearchManager.InitSearch(m_nSearchPort);
    {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        m_pcNICManager->BackupFirstMediaConnectFlg();
        // In the main phase of a combined search the ESSID list's searched flags are kept; every
        // other call clears them.
        if (!(combined && !preScanOnly))
            m_pcNICManager->ClearSearchedFlagOfESSIDList();
    }
    if (!(combined && !preScanOnly)) {
        ThreadLog(L"%ls Run ScanEnumESSID(Pre)", kName);
        // A scan error is recorded but does not end the search; the later steps use whatever the
        // list holds.
        if (ScanEnumESSID(1, 0) != 0) {
            ThreadLog(L"%ls EnumESSID Error!!(%d)", kName, NM_ERROR_SCAN);
            SetErrorCode(NM_ERROR_SCAN);
        }
        if (combined && preScanOnly)
            return false;
    }
    bool rollUp;
    {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        rollUp = m_pcNICManager->IsRollUpFirstSearchCount();
    }
    // Once the NIC manager reports the rolled-up first search count, the first-broadcast state
    // ends for good; here it only changes the logged round count.
    if (m_bFirstBroadcast && rollUp)
        m_bFirstBroadcast = false;
    ThreadLog(L"%ls SearchMaxCount:%d", kName, m_bFirstBroadcast ? m_nFirstSearchRounds : m_nSearchRounds);
    m_cVaskSearchManager.CreateEasySearchUpdateList();

    bool ok = true;
    for (int round = 0; round < m_nAutoSSIDScanRounds && ok; ++round) {
        ThreadLog(L"%ls  Count:%d", kName, round);
        // The first round scans with kind 10 and the caller's wait; later rounds scan with kind 2
        // and no wait.
        const unsigned kind = round == 0 ? 10u : 2u;
        ThreadLog(L"%ls  Call ScanEnumESSID(%d)", kName, static_cast<int>(kind));
        if (ScanEnumESSID(kind, round == 0 ? static_cast<unsigned>(waitMs) : 0u) != 0) {
            ThreadLog(L"%ls EnumESSID Error!!(%d)", kName, NM_ERROR_SCAN);
            SetErrorCode(NM_ERROR_SCAN);
        }
        if (GetKillFlg()) {
            ok = Cancelled(LOG_AT(kName));
            break;
        }
        // Each round walks the list again; WalkNetworkList skips entries already flagged searched.
        if (!combined)
            ok = WalkNetworkList();
    }
    if (ok) {
        ThreadLog(L"%ls SSID Check Start", kName);
        const std::vector<_ESSID_NAME_RSSI_W> scanned = CopyESSIDList();
        const int count = m_cVaskSearchManager.GetSearchEssidCount();
        // Every search SSID that is absent from the final scan has its records marked not found in
        // the record view. The scan is compared on printable entries within 33 characters.
        for (int i = 0; i < count; ++i) {
            const wchar_t* target = m_cVaskSearchManager.GetSearchEssidInfo(i);
            if (!target)
                continue;
            ThreadLog(L"%ls Target SSID:%ls", kName, target);
            ThreadLog(L"%ls ESSID Check", kName);
            bool seen = false;
            for (const _ESSID_NAME_RSSI_W& entry : scanned)
                if (!(entry.m_ulInvalidReason & kInvalidSSID_Unprintable) && SameText(entry.m_szESSID, target, 33))
                    seen = true;
            if (!seen) {
                ThreadLog(L"%ls ESSID[%ls] is Not Found", kName, target);
                MarkSSIDNotFound(target, false);
            }
        }
        ThreadLog(L"%ls SSID Check End", kName);
    }
    // The aftertreatment runs only for a full search that was not cancelled.
    if (!GetKillFlg() && !combined)
        m_cVaskSearchManager.SearchAftertreatment(true, false, false, false);
    ThreadLog(L"%ls end(%d)", kName, ok);
    return ok;
}

bool CNetworkManager::WalkNetworkList()
{
    // Logs under SearchAutoESSID's name. Each open, printable network not yet searched is flagged
    // searched, joined, given an address and searched through SearchJoinedNetwork. A network that
    // fails a step is passed over. The result is false only on a cancel or a SearchJoinedNetwork
    // failure, which ends the whole walk.
    static constexpr wchar_t kName[] = L"CNetworkManager::SearchAutoESSID()";
    const std::vector<_ESSID_NAME_RSSI_W> entries = CopyESSIDList();
    for (size_t index = 0; index < entries.size(); ++index) {
        _ESSID_NAME_RSSI_W entry = entries[index];
        if ((entry.m_ulInvalidReason & kInvalidSSID_Unprintable) || entry.m_bSecurity) {
            ThreadLog(L"%ls Search Failure(%d)", kName, 1);
            continue;
        }
        if (entry.m_bSearched) {
            ThreadLog(L"%ls Search Failure(%d)", kName, 2);
            continue;
        }
        {
            // The flag is set before the RSSI check and the join, so a network that is too weak or
            // fails to join is still marked searched.
            std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
            if (m_pcNICManager)
                m_pcNICManager->SetESSIDSearchedFlg(static_cast<int>(index), true);
        }
        if (GetKillFlg())
            return Cancelled(LOG_AT(kName));
        if (entry.m_nRSSI < NM_AUTO_JOIN_MIN_RSSI) {
            ThreadLog(L"%ls Skip SetESSID [%ls] RSSI[%d] is too low.", kName, entry.m_szESSID, entry.m_nRSSI);
            ThreadLog(L"%ls Search Failure(%d)", kName, 3);
            continue;
        }
        ThreadLog(L"%ls SetESSID(%ls)", kName, entry.m_szESSID);
        // Secured entries were skipped above, so this join is always open, with no pass phrase and
        // no reconnect.
        if (SetESSID(this, entry.m_szESSID, static_cast<unsigned>(entry.m_nSSIDInfoKind),
                     static_cast<unsigned>(entry.m_nSSIDInfoSubKind), entry.m_bAccessPoint, entry.m_bSecurity,
                     entry.m_bDefaultPassPhrase, entry.m_ucRSUniqueInfo, false, nullptr, false) != 0) {
            ThreadLog(L"%ls Search Failure(%d)", kName, 4);
            continue;
        }
        bool valid;
        {
            std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
            // The wait runs with the NIC mutex held and polls IsCancelProc, so a kill can end it
            // early. A failure then counts as a cancel only when the kill flag is set.
            valid = m_pcNICManager &&
                    m_pcNICManager->UpdateAndWaitToValid(m_pcNICManager->GetDefaultNIC(), kWaitToValidMs,
                                                         &CNetworkManager::IsCancelProc, this);
        }
        if (!valid) {
            if (GetKillFlg())
                return Cancelled(LOG_AT(kName));
            ThreadLog(L"%ls UpdateAndWaitToValid Timeout!!", kName);
            continue;
        }
        // Fixed addresses from the previous network are dropped before this network is searched.
        m_cVaskSearchManager.ClearFixedIPList();
        ThreadLog(L"%ls WaitAllocateIPAddr()", kName);
        if (!WaitAllocateIPAddr()) {
            SetErrorCode(NM_ERROR_SEARCH_NO_IP_AFTER_JOIN);
            ThreadLog(L"%ls Search Failure(%d)", kName, 5);
            continue;
        }
        if (!SearchJoinedNetwork(entry.m_szESSID, &entry, false, false, kName))
            return false;
        ThreadLog(L"%ls Wait After EasySearch %dms. Start", kName, static_cast<int>(kWaitAfterEasySearchMs));
        // A fixed pause follows each searched network, before the next join.
        CToolMac::Sleep(kWaitAfterEasySearchMs);
        ThreadLog(L"%ls Wait After EasySearch %dms. Finish", kName, static_cast<int>(kWaitAfterEasySearchMs));
    }
    return true;
}

// ------------------------------------------------------------ scanned networks

// The scanned networks, logged, with the interface's first-connect flag kept
// for the joins that follow.
std::vector<_ESSID_NAME_RSSI_W> CNetworkManager::CopyScanForJoins(const wchar_t* name)
{
    // Callers reach this after WifiGuards; the NIC manager is used below without a null check.
    std::vector<_ESSID_NAME_RSSI_W> scanned = CopyESSIDList();
    for (size_t i = 0; i < scanned.size(); ++i)
        ThreadLog(L"%ls EnumSSID[%d]:%ls", name, static_cast<int>(i), scanned[i].m_szESSID);
    {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        m_pcNICManager->BackupFirstMediaConnectFlg();
    }
    return scanned;
}

// ------------------------------------------------------------ RefreshInfoEasyMode

namespace {

constexpr wchar_t kRefreshName[] = L"CNetworkManager::RefreshInfoEasyMode()";

} // namespace

// keepFlags marks a call inside a combined search: searched flags are neither cleared before nor
// aftertreated after. A false from RefreshScan returns at once, with no target search and no
// aftertreatment; this is how a pre-scan-only call ends.
bool CNetworkManager::RefreshInfoEasyMode(bool preConnect, wchar_t* passPhrase, bool regSetting, bool usbKeyEntry,
                                          bool scan, bool keepFlags, bool preScanOnly, int waitMs)
{
    ThreadLog(L"%ls start()", kRefreshName);
    if (!keepFlags)
        m_cVaskSearchManager.ClearSearchedFlg();
    if (!WifiGuards(kRefreshName))
        return false;
    m_cVaskSearchManager.InitSearch(m_nSearchPort);
    ThreadLog(L"%ls EnumESSID", kRefreshName);
    if (!RefreshScan(scan, keepFlags, preScanOnly, waitMs))
        return false;

    // The easy view is kept up to date only in the combined find mode; in the
    // other find modes the record's own fields are authoritative and the
    // views are not maintained, so targets are matched by those.
    const EasyRefresh refresh{preConnect, passPhrase, regSetting, usbKeyEntry,
                              m_nFindMode == NM_FINDMODE_MANUAL_AND_EASY};
    const bool ok = RefreshTargets(refresh);
    if (!keepFlags)
        m_cVaskSearchManager.SearchAftertreatment(false, preConnect, GetKillFlg(), false);
    ThreadLog(L"%ls end(%d)", kRefreshName, ok);
    return ok;
}

// The scan that starts a refresh, by find mode and by where the refresh
// stands in a combined search. False when the refresh ends here.
bool CNetworkManager::RefreshScan(bool scan, bool keepFlags, bool preScanOnly, int waitMs)
{
    // A scan failure is recorded as NM_ERROR_SCAN and never ends the refresh.
    auto scanWith = [&](unsigned kind, unsigned wait) {
        if (ScanEnumESSID(kind, wait) != 0) {
            ThreadLog(L"%ls EnumESSID Error!!(%d)", kRefreshName, NM_ERROR_SCAN);
            SetErrorCode(NM_ERROR_SCAN);
        }
    };
    // In USB-key mode the first refresh scans with kind 7 and later ones scan with kind 8 only
    // when scan is true; m_bSkipNextScan is ignored.
    if (m_nFindMode == NM_FINDMODE_USBKEY) {
        if (m_bFirstUsbKeyScan) {
            m_bFirstUsbKeyScan = false;
            scanWith(7, 0);
        } else if (scan) {
            scanWith(8, 0);
        }
    } else if (m_bSkipNextScan) {
        ThreadLog(L"%ls Skip ScanEnumESSID", kRefreshName);
        if (keepFlags && preScanOnly)
            return false;
        m_bSkipNextScan = false;
    } else if (keepFlags) {
        // A pre-scan-only call scans with kind 9 and returns false, so the refresh stops after the
        // scan.
        if (preScanOnly) {
            ThreadLog(L"%ls Run ScanEnumESSID(Prev)", kRefreshName);
            scanWith(9, 0);
            return false;
        }
        ThreadLog(L"%ls Run ScanEnumESSID(Main)", kRefreshName);
        // Kind 11 uses the caller's wait; the plain refresh below scans with kind 5 and no wait.
        scanWith(11, static_cast<unsigned>(waitMs));
    } else {
        ThreadLog(L"%ls Run ScanEnumESSID(Main)", kRefreshName);
        scanWith(5, 0);
    }
    return true;
}

// Every search SSID in turn, then the list's update.
bool CNetworkManager::RefreshTargets(const EasyRefresh& refresh)
{
    if (GetKillFlg())
        return Cancelled(LOG_AT(kRefreshName));
    // The scan copy is taken once and shared by every search SSID.
    const std::vector<_ESSID_NAME_RSSI_W> scanned = CopyScanForJoins(kRefreshName);
    const int count = m_cVaskSearchManager.GetSearchEssidCount();
    for (int s = 0; s < count; ++s) {
        const wchar_t* text = m_cVaskSearchManager.GetSearchEssidInfo(s);
        if (!text)
            continue;
        // Copying at most 32 characters into a zeroed buffer of 33 keeps the SSID terminated
        // whatever the search list holds.
        wchar_t ssid[33] = {};
        std::wcsncpy(ssid, text, 32);
        // A false from any SSID ends the refresh before the list update.
        if (!RefreshTarget(refresh, ssid, scanned))
            return false;
    }
    ThreadLog(L"%ls Update ProjectorList", kRefreshName);
    if (!m_cVaskSearchManager.UpdateProjectorList(false, false, true, true, false)) {
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        return false;
    }
    return true;
}

// One search SSID: its network found, joined and searched. False ends the
// refresh; a network that cannot be used passes on to the next.
bool CNetworkManager::RefreshTarget(const EasyRefresh& refresh, wchar_t* ssid,
                                    const std::vector<_ESSID_NAME_RSSI_W>& scanned)
{
    ThreadLog(L"%ls Target SSID:%ls", kRefreshName, ssid);
    if (GetKillFlg())
        return Cancelled(LOG_AT(kRefreshName));
    // The target ids are only logged here.
    for (int id : TargetsOf(ssid, refresh.easyView))
        ThreadLog(L"%ls %ld Target ProjeID:%d", LOG_AT(kRefreshName), id);
    _ESSID_NAME_RSSI_W entry;
    if (!FindRefreshEntry(refresh, ssid, scanned, &entry))
        return true;
    // Secured networks are joined only in a pre-connect refresh; otherwise they are passed over.
    if (!refresh.preConnect && entry.m_bSecurity)
        return true;
    ThreadLog(L"%ls SetESSID(%ls)", kRefreshName, entry.m_szESSID);
    const int joined = SetESSID(this, entry.m_szESSID, static_cast<unsigned>(entry.m_nSSIDInfoKind),
                                static_cast<unsigned>(entry.m_nSSIDInfoSubKind), entry.m_bAccessPoint,
                                entry.m_bSecurity, entry.m_bDefaultPassPhrase, entry.m_ucRSUniqueInfo, false,
                                refresh.passPhrase, refresh.regSetting);
    if (joined != 0) {
        ThreadLog(L"%ls SetESSID Error!!(%d)", kRefreshName, joined);
        SetErrorCode(joined);
        // A failed join sets the error code either way. It ends a pre-connect refresh with false,
        // and in any other refresh it only passes over the network.
        return !refresh.preConnect;
    }
    // Fixed addresses of the previous network are dropped before the address wait, ahead of
    // SearchJoinedNetwork adding this network's.
    m_cVaskSearchManager.ClearFixedIPList();
    if (!WaitAllocateIPAddr()) {
        SetErrorCode(NM_ERROR_SEARCH_NO_IP_AFTER_JOIN);
        return true;
    }
    if (refresh.usbKeyEntry) {
        // The J4 walk below logs the targets; the notice comes first.
        NotifySettingNetwork();
    }
    // ssid, not the entry's name, picks the targets; the entry is the one FindRefreshEntry chose.
    return SearchJoinedNetwork(ssid, &entry, refresh.easyView, refresh.preConnect, kRefreshName);
}

// The network to join for a search SSID: the USB key's entry, or the scanned
// one a refresh may use. False when there is none.
bool CNetworkManager::FindRefreshEntry(const EasyRefresh& refresh, wchar_t* ssid,
                                       const std::vector<_ESSID_NAME_RSSI_W>& scanned, _ESSID_NAME_RSSI_W* entry)
{
    // The USB-key path asks the NIC manager for the key's entry and marks nothing when it is
    // missing.
    if (refresh.usbKeyEntry) {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        return m_pcNICManager->GetESSIDInfoByUsbKey(ssid, entry);
    }
    ThreadLog(L"%ls ESSID Check", kRefreshName);
    for (const _ESSID_NAME_RSSI_W& candidate : scanned) {
        // A pre-connect refresh accepts an open network or any access point; any other refresh
        // accepts every printable name. The first scanned entry that qualifies and matches within
        // 33 characters is used.
        const bool qualifies = refresh.preConnect ? (!candidate.m_bSecurity || candidate.m_bAccessPoint)
                                                  : !(candidate.m_ulInvalidReason & kInvalidSSID_Unprintable);
        if (qualifies && SameText(candidate.m_szESSID, ssid, 33)) {
            *entry = candidate;
            return true;
        }
    }
    ThreadLog(L"%ls ESSID[%ls] is Not Found", kRefreshName, ssid);
    // Marked in the same view the targets are matched in, so the not-found flag reaches the same
    // records.
    MarkSSIDNotFound(ssid, refresh.easyView);
    return false;
}

// ------------------------------------------------------------ SearchFixedESSID

namespace {

constexpr wchar_t kFixedESSIDName[] = L"CNetworkManager::SearchFixedESSID()";

} // namespace

// A full search of the search SSIDs, scanning with kind 4. Unlike the other searches, a scan error
// ends it with false and no aftertreatment. add is passed on to every projector-list update.
bool CNetworkManager::SearchFixedESSID(bool add)
{
    ThreadLog(L"%ls start(bAdd:%d)", kFixedESSIDName, add);
    m_cVaskSearchManager.ClearSearchedFlg();
    if (!WifiGuards(kFixedESSIDName))
        return false;
    m_cVaskSearchManager.InitSearch(m_nSearchPort);
    ThreadLog(L"%ls EnumESSID", kFixedESSIDName);
    const int scanned = ScanEnumESSID(4, 0);
    if (scanned != 0) {
        ThreadLog(L"%ls EnumESSID Error!!(%d)", kFixedESSIDName, scanned);
        SetErrorCode(NM_ERROR_SCAN);
        return false;
    }
    const bool ok = SearchFixedESSIDTargets(add);
    if (!GetKillFlg())
        m_cVaskSearchManager.SearchAftertreatment(false, false, false, false);
    ThreadLog(L"%ls end(%d)", kFixedESSIDName, ok);
    return ok;
}

// Every search SSID in turn, then the list's update.
bool CNetworkManager::SearchFixedESSIDTargets(bool add)
{
    if (GetKillFlg())
        return Cancelled(LOG_AT(kFixedESSIDName));
    const std::vector<_ESSID_NAME_RSSI_W> list = CopyScanForJoins(kFixedESSIDName);
    const int count = m_cVaskSearchManager.GetSearchEssidCount();
    for (int s = 0; s < count; ++s) {
        // The kill flag is checked before every SSID as well as inside each one.
        if (GetKillFlg())
            return Cancelled(LOG_AT(kFixedESSIDName));
        const wchar_t* text = m_cVaskSearchManager.GetSearchEssidInfo(s);
        if (!text)
            continue;
        wchar_t ssid[33] = {};
        std::wcsncpy(ssid, text, 32);
        if (!SearchFixedESSIDTarget(ssid, list, add))
            return false;
    }
    if (!m_cVaskSearchManager.UpdateProjectorList(false, add, true, true, false)) {
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        return false;
    }
    return true;
}

// One search SSID: its open network joined and searched, through the record
// its name announces when it is a projector's own. False ends the search; a
// network that cannot be used passes on to the next.
bool CNetworkManager::SearchFixedESSIDTarget(const wchar_t* ssid, const std::vector<_ESSID_NAME_RSSI_W>& list,
                                             bool add)
{
    ThreadLog(L"%ls ESSID Check", kFixedESSIDName);
    const _ESSID_NAME_RSSI_W* found = nullptr;
    for (const _ESSID_NAME_RSSI_W& candidate : list)
        if (!(candidate.m_ulInvalidReason & kInvalidSSID_Unprintable) && SameText(candidate.m_szESSID, ssid, 33)) {
            found = &candidate;
            break;
        }
    if (!found) {
        ThreadLog(L"%ls ESSID[%ls] is Not Found", kFixedESSIDName, ssid);
        return true;
    }
    if (GetKillFlg())
        return Cancelled(LOG_AT(kFixedESSIDName));
    _ESSID_NAME_RSSI_W entry = *found;
    int recordId = -1;
    uint8_t recordUnique[6] = {};
    // A network whose name announces a projector first gets that projector listed; if no record
    // can be made, the network is passed over. recordId stays -1 when the made record is not found
    // in the list.
    if (entry.m_bRapidStartSSID && !AddAnnouncedRecord(&entry, &recordId, recordUnique))
        return true;
    // Secured networks are never joined here.
    if (entry.m_bSecurity)
        return true;
    ThreadLog(L"%ls SetESSID(%ls)", kFixedESSIDName, ssid);
    // An access point is joined only when its announced record has an id. A network that is not an
    // access point is joined without kind or unique information.
    if (entry.m_bAccessPoint && recordId < 0)
        return true;
    // Both joins are open: security and the default pass phrase are false, so SetESSID chooses no
    // pass phrase.
    const int joined =
        entry.m_bAccessPoint
            ? SetESSID(this, entry.m_szESSID, static_cast<unsigned>(entry.m_nSSIDInfoKind),
                       static_cast<unsigned>(entry.m_nSSIDInfoSubKind), true, false, false, recordUnique, false,
                       nullptr, false)
            : SetESSID(this, entry.m_szESSID, 0, 0, false, false, false, nullptr, false, nullptr, false);
    if (joined != 0) {
        ThreadLog(L"%ls SetESSID Error!!(%d)", kFixedESSIDName, joined);
        return true;
    }
    if (!WaitAllocateIPAddr()) {
        SetErrorCode(NM_ERROR_SEARCH_NO_IP_AFTER_JOIN);
        return true;
    }
    {
        // The same refresh of the interface, UDP server and network information as at the start of
        // SearchJoinedNetwork, without its target walk.
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        m_pcNICManager->CheckNICStateSelected();
    }
    ThreadLog(L"%ls Update UDP Server", kFixedESSIDName);
    UpdateVaskServer(true, false);
    CNetworkAdapterInfoW nicInfo;
    ReadNIC(DefaultNIC(), &nicInfo);
    m_cVaskSearchManager.SetNetworkInfo(&nicInfo, &entry);
    // Only an announced record is aimed at the gateway; without one, the rounds below run only the
    // general SearchEx call.
    if (recordId >= 0)
        AimRecordAtGateway(recordId, nicInfo);
    if (!SearchFixedESSIDRounds(recordId, add))
        return false;
    // The list is updated again after the rounds, even when a round already updated it.
    if (!m_cVaskSearchManager.UpdateProjectorList(false, add, true, true, false)) {
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        return false;
    }
    return true;
}

// The record a projector's network name announces; its id and unique
// information when it is listed. False when none was made.
bool CNetworkManager::AddAnnouncedRecord(_ESSID_NAME_RSSI_W* entry, int* recordId, uint8_t* recordUnique)
{
    // Fixed addresses of earlier networks are dropped before the record is made.
    m_cVaskSearchManager.ClearFixedIPList();
    _CProjectorInfo* record = m_cVaskSearchManager.AddRapidStartPJtoPJList(
        entry, entry->m_szRSProjectorName, entry->m_cRSIPAddr, entry->m_cRSSubnetMask, entry->m_ucRSUniqueInfo,
        entry->m_bRSStandby, false);
    if (!record)
        return false;
    {
        // The returned pointer is looked up in the locked list before its fields are read. When it
        // is not found, the outputs keep their values and true is still returned.
        auto locked = m_cVaskSearchManager.LockProjectorList();
        for (int i = 0; i < locked.Count(); ++i)
            if (locked.At(i) == record) {
                *recordId = record->m_ProjectorID;
                std::memcpy(recordUnique, record->m_ucUniqueInfo, 6);
            }
    }
    // The update notice is sent after the list lock is released.
    m_cVaskSearchManager.NotifyUpdateList();
    return true;
}

// The router of a projector's own network is the projector: the record is
// searched at that address.
void CNetworkManager::AimRecordAtGateway(int recordId, const CNetworkAdapterInfoW& nicInfo)
{
    auto locked = m_cVaskSearchManager.LockProjectorList();
    for (int i = 0; i < locked.Count(); ++i) {
        _CProjectorInfo* info = locked.At(i);
        if (info->m_ProjectorID != recordId)
            continue;
        // Without a valid gateway the record keeps its announced address, which is still added to
        // the fixed list.
        if (nicInfo.m_cGatewayAddr.IsValid()) {
            info->m_cProjectorIPAddr = nicInfo.m_cGatewayAddr;
            info->m_cProjectorSubnetMask = nicInfo.m_cSubnetMask;
            info->m_stEasyNetworkInfo.m_cProjectorIPAddr = nicInfo.m_cGatewayAddr;
            info->m_stEasyNetworkInfo.m_cProjectorSubnetMask = nicInfo.m_cSubnetMask;
        }
        m_cVaskSearchManager.AddFixedIPList(&info->m_cProjectorIPAddr);
    }
}

// The search rounds on a joined network, ended early once the announced
// record answered. False when a step failed or was cancelled.
bool CNetworkManager::SearchFixedESSIDRounds(int recordId, bool add)
{
    for (int round = 0; round < m_nSearchRounds; ++round) {
        ThreadLog(L"%ls Count:[%d]", kFixedESSIDName, round);
        // Each round starts with the round wait, so even the first search is delayed by
        // m_nRoundWaitMs.
        CToolMac::Sleep(static_cast<unsigned>(m_nRoundWaitMs));
        // With an announced record, the round first runs a targeted SearchEx and a list update.
        // The loop ends as soon as the record has any reply flag, so the general search below does
        // not run in that round.
        if (recordId >= 0) {
            m_cVaskSearchManager.SearchEx(this, false, false, true, true, false, false);
            ThreadLog(L"%ls Update ProjectorList", kFixedESSIDName);
            if (!m_cVaskSearchManager.UpdateProjectorList(false, add, true, true, false)) {
                SetErrorCode(m_cVaskSearchManager.GetErrorCode());
                return false;
            }
            if (RecordReplied(recordId)) {
                ThreadLog(L"%ls %ld PJ Found ! Exit Search.", LOG_AT(kFixedESSIDName));
                break;
            }
        }
        if (GetKillFlg())
            return Cancelled(LOG_AT(kFixedESSIDName));
        ThreadLog(L"%ls Search", kFixedESSIDName);
        // A failure of the general search ends the rounds with the search manager's error code;
        // the targeted SearchEx result above is not checked.
        if (!m_cVaskSearchManager.SearchEx(this, true, false, false, false, false, false)) {
            ThreadLog(L"%ls Search error!!", kFixedESSIDName);
            SetErrorCode(m_cVaskSearchManager.GetErrorCode());
            return false;
        }
        if (GetKillFlg())
            return Cancelled(LOG_AT(kFixedESSIDName));
    }
    return true;
}

bool CNetworkManager::RecordReplied(int recordId)
{
    // True when the record with this id has any reply flag set; an id that is not listed gives
    // false.
    bool replied = false;
    auto locked = m_cVaskSearchManager.LockProjectorList();
    for (int i = 0; i < locked.Count(); ++i)
        if (locked.At(i)->m_ProjectorID == recordId && locked.At(i)->m_ullReplyFlags != 0)
            replied = true;
    return replied;
}

// ------------------------------------------------------------ RSSI refreshes

bool CNetworkManager::SearchUpdateRSSI()
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SearchUpdateRSSI()";
    if (!WifiGuards(kName))
        return false;
    ThreadLog(L"%ls EnumESSID", kName);
    // A scan failure ends the call. Otherwise every scanned entry, printable or not, is handed to
    // UpdateRSSI with its RSSI.
    if (ScanEnumESSID(6, 0) != 0) {
        SetErrorCode(NM_ERROR_SCAN);
        return false;
    }
    std::vector<_ESSID_NAME_RSSI_W> list = CopyESSIDList();
    for (size_t i = 0; i < list.size(); ++i) {
        ThreadLog(L"%ls [%d]:[%ls][%d]", kName, static_cast<int>(i), list[i].m_szESSID, list[i].m_nRSSI);
        m_cVaskSearchManager.UpdateRSSI(&list[i]);
    }
    return true;
}

bool CNetworkManager::SearchUpdateConnectingRSSI()
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SearchUpdateConnectingRSSI()";
    if (!WifiGuards(kName))
        return false;
    ThreadLog(L"%ls GetRSSI", kName);
    // Only the current link's RSSI is read; it overwrites the RSSI in the connecting SSID's stored
    // entry before the update.
    int rssi = 0;
    bool got;
    {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        got = m_pcNICManager && m_pcNICManager->GetRSSI(&rssi);
    }
    if (!got) {
        ThreadLog(L"%ls GetRSSI Error!!", kName);
        SetErrorCode(NM_ERROR_RSSI);
        return false;
    }
    _ESSID_NAME_RSSI_W entry;
    m_cVaskSearchManager.GetConnectingSSIDInfo(&entry);
    entry.m_nRSSI = rssi;
    ThreadLog(L"%ls ConnectingSSIDInfo:[%ls][%d]", kName, entry.m_szESSID, rssi);
    ThreadLog(L"%ls UpdateRSSI()", kName);
    m_cVaskSearchManager.UpdateRSSI(&entry);
    return true;
}

// ------------------------------------------------------------ SetESSID

int CNetworkManager::SetESSID(CNetworkManager* passOn, wchar_t* ssid, unsigned infoKind, unsigned infoSubKind,
                              bool accessPoint, bool security, bool defaultPassPhrase, unsigned char* uniqueInfo,
                              bool reconnect, wchar_t* passPhrase, bool regSetting)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SetESSID()";
    (void)infoSubKind;
    ThreadLog(L"%ls pszSSID : %ls", kName, ssid ? ssid : L"");
    ThreadLog(L"%ls bInfraMode : %d", kName, accessPoint);
    ThreadLog(L"%ls bSecurity : %d", kName, security);
    ThreadLog(L"%ls bDefaultPassPhrase : %d", kName, defaultPassPhrase);
    ThreadLog(L"%ls pucRSUniqInfo : %d", kName, uniqueInfo != nullptr);
    ThreadLog(L"%ls bReconnect : %d", kName, reconnect);
    // Presence only: a pass phrase never reaches a log.
    ThreadLog(L"%ls pwszPassPhrase : %d", kName, passPhrase != nullptr && passPhrase[0] != L'\0');
    ThreadLog(L"%ls bRegSetting : %d", kName, regSetting);
    // The NIC mutex is held for the rest of the call, including the NIC manager's join.
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    if (!m_pcNICManager)
        return NM_ERROR_NOT_INITIALIZED;
    // A network that is not an access point is joined as ad hoc, and only when open. A secured one
    // returns NM_ERROR_SECURED_ADHOC before the NIC manager is called.
    if (!accessPoint) {
        ThreadLog(L"%ls Security:OFF Adhoc Network", kName);
        if (security)
            return NM_ERROR_SECURED_ADHOC;
        return m_pcNICManager->SetESSID(passOn, ssid, 0, 0, nullptr, false);
    }
    ThreadLog(L"%ls Security:ON Infra Network", kName);
    // securityKind is 0 for an open network, 1 for the default pass phrase derived from the unique
    // information and info kind, and 2 for any other pass phrase. chosen is passed only when
    // hasPassPhrase is set; otherwise null is passed.
    int securityKind = 0;
    wchar_t chosen[65] = {};
    bool keep = false;
    bool hasPassPhrase = false;
    if (security) {
        if (defaultPassPhrase) {
            ThreadLog(L"%ls Use DefaultPassPhrase", kName);
            securityKind = 1;
            MakeDefaultPassPhrase(uniqueInfo, infoKind, chosen);
            hasPassPhrase = true;
        } else {
            securityKind = 2;
            // A reconnect passes no pass phrase when the last fresh join kept its setting;
            // otherwise it reuses the phrase remembered from that join. Example: registered false
            // with a remembered phrase gives kind 2 with that phrase; an empty remembered phrase
            // gives kind 2 with null.
            if (reconnect) {
                ThreadLog(L"%ls ReconnectFlg:ON", kName);
                if (m_bPassPhraseRegistered) {
                    ThreadLog(L"%ls Use NetworkSetting", kName);
                } else {
                    ThreadLog(L"%ls Use TempProfile", kName);
                    std::wcsncpy(chosen, m_szLastPassPhrase, 64);
                    hasPassPhrase = chosen[0] != L'\0';
                }
            } else {
                ThreadLog(L"%ls ReconnectFlg:OFF", kName);
                // A fresh join with a null or empty pass phrase passes null. A given phrase is
                // passed, and kept only when regSetting asks for it.
                if (!passPhrase || passPhrase[0] == L'\0') {
                    ThreadLog(L"%ls Use NetworkSetting", kName);
                } else {
                    ThreadLog(L"%ls Use TempProfile", kName);
                    std::wcsncpy(chosen, passPhrase, 64);
                    hasPassPhrase = true;
                    keep = regSetting;
                }
            }
        }
    }
    const int result = m_pcNICManager->SetESSID(passOn, ssid, reconnect, 1, securityKind,
                                                hasPassPhrase ? chosen : nullptr, keep);
    if (result != 0) {
        explicit_bzero(chosen, sizeof chosen);
        // Any failed join of kind 2 reports NM_ERROR_PASSPHRASE_JOIN instead of the NIC manager's
        // code.
        return securityKind == 2 ? NM_ERROR_PASSPHRASE_JOIN : result;
    }
    // Only a successful fresh join updates the remembered state: the registered flag becomes keep,
    // and the remembered phrase is wiped and refilled only from a kind-2 phrase. A reconnect
    // leaves both unchanged.
    if (!reconnect) {
        m_bPassPhraseRegistered = keep;
        explicit_bzero(m_szLastPassPhrase, sizeof m_szLastPassPhrase);
        // The default pass phrase is derived, never kept.
        if (securityKind == 2 && hasPassPhrase)
            std::wcsncpy(m_szLastPassPhrase, chosen, 63);
    }
    // chosen is wiped after the join on both the failure and success paths.
    explicit_bzero(chosen, sizeof chosen);
    return 0;
}

// ------------------------------------------------------------ joins of the sessions

int CNetworkManager::CheckConnectSSID(bool* joined, bool flag)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::CheckConnectSSID()";
    // Runs under the global network lock with the same refusals as WifiGuards, but returns them as
    // codes instead of setting them as errors.
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (!m_bInitialized || !HasNICManager()) {
        PrjLog(L"%ls Not Initialize!!", kName);
        return NM_ERROR_NOT_INITIALIZED;
    }
    if (IsRunThread()) {
        PrjLog(L"%ls Run Searching", kName);
        return NM_ERROR_SEARCHING;
    }
    if (DefaultNIC() < 0) {
        PrjLog(L"%ls Nic NonSelect!!", kName);
        return NM_ERROR_NIC_NOT_SELECTED;
    }
    if (NICState() == 2) {
        PrjLog(L"%ls NIC is not Found", kName);
        return NM_ERROR_NIC_NOT_FOUND;
    }
    wchar_t ssid[kProjectorSSIDLength] = {};
    bool accessPoint = false;
    bool found = false;
    {
        auto list = m_cVaskSearchManager.LockProjectorList();
        // The first record marked connecting is used; its SSID is copied and terminated at
        // kProjectorSSIDLength - 1 characters.
        for (int i = 0; i < list.Count(); ++i) {
            _CProjectorInfo* info = list.At(i);
            if (info->m_bConnecting) {
                std::wmemcpy(ssid, info->m_szSSID, kProjectorSSIDLength);
                ssid[kProjectorSSIDLength - 1] = L'\0';
                accessPoint = info->m_bAccessPoint;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        PrjLog(L"%ls NotSelectItem(%d)", kName, NM_ERROR_NOT_AVAILABLE);
        return NM_ERROR_NOT_AVAILABLE;
    }
    // The projector list lock is released before the NIC mutex is taken, so the two are not held
    // together here.
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    return m_pcNICManager->CheckConnectESSID(ssid, accessPoint ? 1 : 0, joined, flag);
}

int CNetworkManager::SetConnectSSID(bool reconnect, wchar_t* passPhrase, bool regSetting)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SetConnectSSID()";
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    // SettingFlag raises m_bSettingConnectSSID for the whole call and lowers it on every return,
    // early ones included.
    struct SettingFlag {
        explicit SettingFlag(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
        ~SettingFlag() { m_flag = false; }
        std::atomic<bool>& m_flag;
    } setting(m_bSettingConnectSSID);
    if (!m_bInitialized || !HasNICManager()) {
        PrjLog(L"%ls Not Initialize!!", kName);
        return NM_ERROR_NOT_INITIALIZED;
    }
    if (IsRunThread()) {
        PrjLog(L"%ls Run Searching", kName);
        return NM_ERROR_SEARCHING;
    }
    // Easy mode is set after the search-thread check but before the NIC checks, so it stays set
    // even when those checks fail.
    SetUsbKeyModeEasy(true);
    if (DefaultNIC() < 0) {
        PrjLog(L"%ls Nic NonSelect!!", kName);
        return NM_ERROR_NIC_NOT_SELECTED;
    }
    if (NICState() == 2) {
        PrjLog(L"%ls NIC is not Found", kName);
        return NM_ERROR_NIC_NOT_FOUND;
    }
    // In Marten mode the NIC manager rejoins with no SSID and no pass phrase. The call returns
    // that result without the address wait or the server update.
    if (IsMartenMode()) {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        return m_pcNICManager->SetESSID(nullptr, nullptr, true, 1, 0, nullptr, false);
    }
    wchar_t ssid[kProjectorSSIDLength] = {};
    unsigned infoKind = 0;
    unsigned infoSubKind = 0;
    bool accessPoint = false;
    bool security = false;
    bool defaultPassPhrase = false;
    uint8_t unique[6] = {};
    bool found = false;
    {
        auto list = m_cVaskSearchManager.LockProjectorList();
        for (int i = 0; i < list.Count(); ++i) {
            _CProjectorInfo* info = list.At(i);
            if (!info->m_bConnecting)
                continue;
            std::wmemcpy(ssid, info->m_szSSID, kProjectorSSIDLength);
            ssid[kProjectorSSIDLength - 1] = L'\0';
            infoKind = info->m_nSSIDInfoKind;
            infoSubKind = info->m_nSSIDInfoSubKind;
            accessPoint = info->m_bAccessPoint;
            security = info->m_bSecurity;
            defaultPassPhrase = info->m_bDefaultPassPhrase;
            std::memcpy(unique, info->m_ucUniqueInfo, 6);
            found = true;
            break;
        }
    }
    if (!found) {
        PrjLog(L"%ls NotSelectItem(%d)", kName, NM_ERROR_NOT_AVAILABLE);
        return NM_ERROR_NOT_AVAILABLE;
    }
    PrjLog(L"%ls Call SetESSID(%ls)", kName, ssid);
    const int joined = SetESSID(nullptr, ssid, infoKind, infoSubKind, accessPoint, security, defaultPassPhrase,
                                unique, reconnect, passPhrase, regSetting);
    if (joined != 0) {
        PrjLog(L"%ls SetESSID Error!!(%d)", kName, joined);
        return joined;
    }
    PrjLog(L"%ls Call WaitAllocateIPAddr()", kName);
    // A join that gets no address returns NM_ERROR_CONNECT_NO_IP_AFTER_JOIN; the UDP server is
    // updated only once an address has come.
    if (!WaitAllocateIPAddr())
        return NM_ERROR_CONNECT_NO_IP_AFTER_JOIN;
    UpdateVaskServer(true, true);
    return 0;
}
