// The short operations of the engine: guards, the lists handed to the
// engine, and the forwarders to the NIC manager and the search manager.
#include <cstring>
#include <cwchar>

#include "Engine/common/CMartenDongle.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CTool.h"
#include "Engine/Mac/NetworkManager/CNetworkManager.h"
#include "Engine/Mac/NetworkManager/NetworkManagerLog.h"

using namespace lumora::nmang;

// The guards N, M, S, C in their order; 0 when none applies.
int CNetworkManager::Guards(const wchar_t* name, bool n, bool m, bool s, bool c)
{
    // Order matters when several checks fail: an uninitialized manager that is also searching
    // reports NM_ERROR_NOT_INITIALIZED, not NM_ERROR_SEARCHING; guards N and M share that code.
    if (n && !m_bInitialized) {
        PrjLog(L"%ls Not Initialize!!", name);
        return NM_ERROR_NOT_INITIALIZED;
    }
    if (m && !HasNICManager()) {
        PrjLog(L"%ls NICManager Null Pointer Error", name);
        return NM_ERROR_NOT_INITIALIZED;
    }
    // IsRunThread reads the run flag under gSYNCRO_SEARCH_THREAD, so this check never waits on the
    // search thread's other locks.
    if (s && IsRunThread()) {
        PrjLog(L"%ls Now Searching!!", name);
        return NM_ERROR_SEARCHING;
    }
    // Asks the search manager whether a connection is in progress.
    if (c && m_cVaskSearchManager.IsConnecting()) {
        PrjLog(L"%ls Now Connecting!!", name);
        return NM_ERROR_CONNECTING;
    }
    return 0;
}

int CNetworkManager::CreateNICList(_TRVENGINE_NICLIST** list)
{
    // Needs all four guards, so it fails while a search or a connection runs.
    static constexpr wchar_t kName[] = L"CNetworkManager::CreateNICList()";
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(kName, true, true, true, true))
        return guard;
    // Tested after the guards, so a null list on an uninitialized manager still reports
    // NM_ERROR_NOT_INITIALIZED.
    if (!list) {
        PrjLog(L"%ls Parameter Error!!", kName);
        return NM_ERROR_PARAMETER;
    }
    const int findMode = m_nFindMode;
    // These two find modes get the packed list built by CreateNICListUsbKey, which takes
    // m_nicMutex itself; gSYNCRO_NETWORK_MGR stays held across the call.
    if (findMode == NM_FINDMODE_USBKEY || findMode == NM_FINDMODE_MANUAL_AND_EASY)
        return CreateNICListUsbKey(list);
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    // A negative adapter count from the NIC manager is treated as zero.
    const int count = std::max(0, m_pcNICManager->EnumNetworkAdapterInfo());
    const int defaultIndex = m_pcNICManager->GetDefaultNIC();
    // At least one record is always allocated: a count of 0 gives the header plus one record with
    // nCount 0, and a count of 3 gives the header plus three records.
    const int size = static_cast<int>(_TRVENGINE_NICLIST::kHeaderSize + _TRVENGINE_NICINFO::kSize * std::max(count, 1));
    auto* out = static_cast<_TRVENGINE_NICLIST*>(m_cMemoryManager.AllocMem(size));
    if (!out) {
        PrjLog(L"%ls AllocMem Error!!", kName);
        return NM_ERROR_NOT_AVAILABLE;
    }
    // nSize is the allocated size, spare record included.
    out->nSize = static_cast<uint32_t>(size);
    out->nCount = static_cast<uint32_t>(count);
    out->nRecordSize = _TRVENGINE_NICINFO::kSize;
    // The three IDs start at -1; this path only ever fills the default, so both USB-key IDs remain
    // -1.
    out->nDefaultNICID = -1;
    out->nUsbKeyManualNICID = -1;
    out->nUsbKeyEasyNICID = -1;
    // Records are placed at the adapter index, so an adapter whose info cannot be read keeps its
    // slot with only nSize set here.
    for (int i = 0; i < count; ++i) {
        _TRVENGINE_NICINFO& record = out->stNICInfo[i];
        record.nSize = _TRVENGINE_NICINFO::kSize;
        CNetworkAdapterInfoW nicInfo;
        if (m_pcNICManager->GetNICInfo(i, &nicInfo) == 0)
            continue;
        record.nNICID = nicInfo.m_nNICID;
        // Copies at most 127 wide characters of the user-defined name.
        std::wcsncpy(record.szNICName, nicInfo.m_szUserDefinedName, 127);
        // The default is matched by adapter index; if that adapter's info cannot be read,
        // nDefaultNICID stays -1.
        if (i == defaultIndex)
            out->nDefaultNICID = static_cast<int32_t>(nicInfo.m_nNICID);
    }
    *list = out;
    return 0;
}

// Unlike CreateNICList, this packs only the readable adapters with no gaps, so it reads every
// adapter twice: once to count them and once to fill the records.
int CNetworkManager::CreateNICListUsbKey(_TRVENGINE_NICLIST** list)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::CreateNICListUsbKey()";
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    // Checked here under m_nicMutex, since it is reached without its own guard call.
    if (!m_pcNICManager)
        return NM_ERROR_NOT_INITIALIZED;
    const int count = std::max(0, m_pcNICManager->EnumNetworkAdapterInfo());
    // Both indices are adapter indices, compared later with i and not with the packed position.
    const int manualIndex = m_pcNICManager->GetDefaultUsbKeyManualNIC();
    const int easyIndex = m_pcNICManager->GetDefaultUsbKeyEasyNIC();
    int readable = 0;
    for (int i = 0; i < count; ++i) {
        CNetworkAdapterInfoW nicInfo;
        if (m_pcNICManager->GetNICInfo(i, &nicInfo) != 0)
            ++readable;
    }
    const int size =
        static_cast<int>(_TRVENGINE_NICLIST::kHeaderSize + _TRVENGINE_NICINFO::kSize * std::max(readable, 1));
    auto* out = static_cast<_TRVENGINE_NICLIST*>(m_cMemoryManager.AllocMem(size));
    if (!out) {
        PrjLog(L"%ls AllocMem Error!!", kName);
        return NM_ERROR_NOT_AVAILABLE;
    }
    out->nSize = static_cast<uint32_t>(size);
    out->nRecordSize = _TRVENGINE_NICINFO::kSize;
    out->nDefaultNICID = -1;
    out->nUsbKeyManualNICID = -1;
    out->nUsbKeyEasyNICID = -1;
    int filled = 0;
    // The filled < readable bound keeps writes inside the allocation even if an adapter that
    // failed the first read succeeds the second time.
    for (int i = 0; i < count && filled < readable; ++i) {
        CNetworkAdapterInfoW nicInfo;
        if (m_pcNICManager->GetNICInfo(i, &nicInfo) == 0)
            continue;
        _TRVENGINE_NICINFO& record = out->stNICInfo[filled++];
        record.nSize = _TRVENGINE_NICINFO::kSize;
        record.nNICID = nicInfo.m_nNICID;
        std::wcsncpy(record.szNICName, nicInfo.m_szUserDefinedName, 127);
        record.bWireless = nicInfo.m_bWireless ? 1 : 0;
        // The manual-key adapter also becomes the default; with manualIndex 0 and easyIndex 2 and
        // all three adapters readable, default and manual both get adapter 0's ID and easy gets
        // adapter 2's.
        if (i == manualIndex) {
            out->nDefaultNICID = static_cast<int32_t>(nicInfo.m_nNICID);
            out->nUsbKeyManualNICID = static_cast<int32_t>(nicInfo.m_nNICID);
        }
        if (i == easyIndex)
            out->nUsbKeyEasyNICID = static_cast<int32_t>(nicInfo.m_nNICID);
    }
    // The packed count, which can be smaller than the adapter count.
    out->nCount = static_cast<uint32_t>(filled);
    *list = out;
    return 0;
}

int CNetworkManager::EnableDisableNIC(int, bool)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    // Checks initialization, search and connection, but not whether a NIC manager exists.
    if (const int guard = Guards(L"CNetworkManager::EnableDisableNIC()", true, false, true, true))
        return guard;
    return NM_ERROR_NOT_AVAILABLE;
}

int CNetworkManager::CheckWLANPower(int nic, int nicType, int* status)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(L"CNetworkManager::CheckWLANPower()", true, true, true, true))
        return guard;
    // Runs on every call that passes the guards, before m_nicMutex is taken; the same step comes
    // first in SetWLANPower, IsRegisterNetworkSetting and DeleteNetworkSetting.
    SetUsbKeyModeEasy(true);
    std::lock_guard<std::recursive_mutex> nicLock(m_nicMutex);
    return m_pcNICManager->CheckWLANPower(nic, nicType, status);
}

int CNetworkManager::SetWLANPower(int nic, int nicType, int power)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(L"CNetworkManager::SetWLANPower()", true, true, true, true))
        return guard;
    SetUsbKeyModeEasy(true);
    std::lock_guard<std::recursive_mutex> nicLock(m_nicMutex);
    return m_pcNICManager->SetWLANPower(nic, nicType, power);
}

int CNetworkManager::CreateSSIDList(_TRVENGINE_SSIDLIST** list)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::CreateSSIDList()";
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(kName, true, true, true, true))
        return guard;
    // Checked after the guards and before the list pointer, so a non-easy find mode is reported
    // even when list is null.
    if (!IsEasy()) {
        PrjLog(L"%ls Not Find Mode : Easy!!", kName);
        return NM_ERROR_NOT_EASY_MODE;
    }
    if (!list) {
        PrjLog(L"%ls Parameter Error!!", kName);
        return NM_ERROR_PARAMETER;
    }
    // Scans before the list is read; a nonzero scan result is returned to the caller as it stands.
    const int scanned = ScanEnumESSID(3, 0);
    if (scanned != 0) {
        PrjLog(L"%ls EnumESSID Error!!", kName);
        return scanned;
    }
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    // Read after the scan, with the same one-record minimum as the NIC lists.
    const int count = std::max(0, m_pcNICManager->GetValidESSIDCount());
    const int size =
        static_cast<int>(_TRVENGINE_SSIDLIST::kHeaderSize + _TRVENGINE_SSIDINFO::kSize * std::max(count, 1));
    auto* out = static_cast<_TRVENGINE_SSIDLIST*>(m_cMemoryManager.AllocMem(size));
    if (!out) {
        PrjLog(L"%ls AllocMem Error!!", kName);
        // Unlike the NIC lists, an allocation failure here reports NM_ERROR_NO_MEMORY.
        return NM_ERROR_NO_MEMORY;
    }
    out->nSize = static_cast<uint32_t>(size);
    out->nCount = static_cast<uint32_t>(count);
    out->nRecordSize = _TRVENGINE_SSIDINFO::kSize;
    for (int i = 0; i < count; ++i) {
        _TRVENGINE_SSIDINFO& record = out->stSSIDInfo[i];
        record.nSize = _TRVENGINE_SSIDINFO::kSize;
        _ESSID_NAME_RSSI_W entry;
        // An entry that cannot be read keeps its slot with only nSize set.
        if (!m_pcNICManager->GetValidESSIDInfo(i, &entry))
            continue;
        record.nSSIDID = static_cast<uint32_t>(entry.m_nESSIDID);
        // The copy is bounded to 128 wide characters of record.szSSID.
        std::swprintf(record.szSSID, 128, L"%ls", entry.m_szESSID);
        record.nRSSI = entry.m_nRSSI;
    }
    *list = out;
    return 0;
}

int CNetworkManager::GetCurrentSSID(wchar_t* ssid)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::GetCurrentSSID()";
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    // Only guards N and M apply, so this works during a search or a connection.
    if (const int guard = Guards(kName, true, true, false, false))
        return guard;
    if (!ssid) {
        PrjLog(L"%ls SSIDID Error!!", kName);
        return NM_ERROR_PARAMETER;
    }
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    return m_pcNICManager->GetCurrentSSID(nullptr, ssid);
}

int CNetworkManager::SetSSID(wchar_t* ssid)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SetSSID()";
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(kName, true, true, true, true))
        return guard;
    // In Marten mode the SSID is not used: a null ssid is accepted, and 0 is returned even when no
    // dongle has been set.
    if (IsMartenMode()) {
        if (CMartenDongle* dongle = m_pMartenDongle.load())
            dongle->RequestPairingConnection();
        return 0;
    }
    if (!ssid) {
        PrjLog(L"%ls SSIDID Error!!", kName);
        return NM_ERROR_PARAMETER;
    }
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    return m_pcNICManager->SetESSID(nullptr, ssid, 0, 0, nullptr, false);
}

void CNetworkManager::DisconnectWirelessLAN()
{
    // No guards apply; with no NIC manager the call returns without changing the environment.
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    {
        // Waits for a join of the search thread; the servers are removed
        // under the same mutex that the search takes to change them.
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        if (!m_pcNICManager)
            return;
        m_pcNICManager->DisconnectWirelessLAN();
    }
    // Runs after the NIC lock is released but still under gSYNCRO_NETWORK_MGR; -1 names no
    // particular interface.
    SetTRVNetworkEnvSub(NM_ENV_DISCONNECTED, -1);
}

int CNetworkManager::SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO* info)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    // Only guard M applies, so a passphrase can be set before Initialization and during a search
    // or a connection.
    if (const int guard = Guards(L"CNetworkManager::SetInputPassphrase()", false, true, false, false))
        return guard;
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    return m_pcNICManager->SetInputPassphrase(info);
}

int CNetworkManager::AddSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    // Blocked while searching, but not while connecting.
    if (const int guard = Guards(L"CNetworkManager::AddSearchProjector()", true, false, true, false))
        return guard;
    return m_cVaskSearchManager.AddSearchProjectorInfo(info);
}

int CNetworkManager::DeleteSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(L"CNetworkManager::DeleteSearchProjector()", true, false, true, false))
        return guard;
    return m_cVaskSearchManager.DeleteSearchProjectorInfo(info);
}

int CNetworkManager::DeleteProjectorInfo(int id)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(L"CNetworkManager::DeleteProjectorInfo()", true, false, true, false))
        return guard;
    return m_cVaskSearchManager.DeleteProjectorInfo(id);
}

int CNetworkManager::CreateSearchProjectorList(_TRVENGINE_SEARCHPRJ_RETINFOLIST** list)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::CreateSearchProjectorList()";
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    // Requires initialization and no running search; a connection in progress does not block it.
    if (const int guard = Guards(kName, true, false, true, false))
        return guard;
    if (!list) {
        PrjLog(L"%ls Parameter Error!!", kName);
        return NM_ERROR_PARAMETER;
    }
    // The returned object holds the search manager's list mutex until this function returns, so
    // the count and the entries cannot change while they are copied.
    auto locked = m_cVaskSearchManager.LockProjectorList();
    const int count = locked.Count();
    const int size = static_cast<int>(_TRVENGINE_SEARCHPRJ_RETINFOLIST::kHeaderSize +
                                      _TRVENGINE_SEARCHPRJ_RETINFO::kSize * std::max(count, 1));
    auto* out = static_cast<_TRVENGINE_SEARCHPRJ_RETINFOLIST*>(m_cMemoryManager.AllocMem(size));
    if (!out) {
        PrjLog(L"%ls AllocMem Error!!", kName);
        return NM_ERROR_NO_MEMORY;
    }
    out->nSize = static_cast<uint32_t>(size);
    out->nCount = static_cast<uint32_t>(count);
    out->nRecordSize = _TRVENGINE_SEARCHPRJ_RETINFO::kSize;
    for (int i = 0; i < count; ++i) {
        _TRVENGINE_SEARCHPRJ_RETINFO* record = &out->stRetInfo[i];
        // Zeroed first, so fields that CopyProjectorInfo leaves alone read as zero.
        std::memset(record, 0, sizeof *record);
        record->nSize = _TRVENGINE_SEARCHPRJ_RETINFO::kSize;
        m_cVaskSearchManager.CopyProjectorInfo(record, locked.At(i));
    }
    *list = out;
    return 0;
}

int CNetworkManager::SetConnectFlg(int id, bool flag, _CProjectorInfo* info, int applicationType)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(L"CNetworkManager::SetConnectFlg()", true, false, true, false))
        return guard;
    // applicationType is passed through to the search manager unchanged.
    return m_cVaskSearchManager.SetConnectFlg(id, flag, info, applicationType);
}

int CNetworkManager::ResetConnectFlg(int id)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(L"CNetworkManager::ResetConnectFlg()", true, false, true, false))
        return guard;
    return m_cVaskSearchManager.ResetConnectFlg(id);
}

int CNetworkManager::IsAllowConnect(int id)
{
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(L"CNetworkManager::IsAllowConnect()", true, false, true, false))
        return guard;
    return m_cVaskSearchManager.IsAllowConnect(id);
}

int CNetworkManager::AnalysisSearchInfo(_TRVENGINE_SEARCHPRJ_INFO* info)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::AnalysisSearchInfo()";
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    // Only guard N applies, so analysis also runs during a search.
    if (const int guard = Guards(kName, true, false, false, false))
        return guard;
    if (!info) {
        PrjLog(L"%ls !pstSearchInfo", kName);
        return NM_ERROR_PARAMETER;
    }
    // Zero-filled local copies that take one character less than the buffer, so they always end in
    // a null even when the caller's fields do not.
    wchar_t ssid[kSearchPrjSSIDLength] = {};
    wchar_t name[kSearchPrjNameLength] = {};
    std::wmemcpy(ssid, info->szSSID, kSearchPrjSSIDLength - 1);
    std::wmemcpy(name, info->szProjectorName, kSearchPrjNameLength - 1);
    int accessPoint = 0;
    int security = 0;
    bool partial = false;
    uint8_t unique[6] = {};
    _RS_SSID_AND_PJ_INFO decoded{};
    // The unique info passed in is the caller's; on a match the decoded access-point type,
    // security type, partial flag and six unique bytes are written back over the caller's record.
    if (m_cVaskSearchManager.IsRapidStartSSID(ssid, name, info->ucUniqueInfo, &accessPoint, &security, &decoded,
                                              &partial, unique)) {
        info->bRapidStartSSID = 1;
        info->nRapidStartSSID = 1;
        info->nAccessPoint = accessPoint;
        info->nSecurityType = security;
        info->bPartialUniqueInfo = partial ? 1 : 0;
        std::memcpy(info->ucUniqueInfo, unique, 6);
    } else {
        // On no match, ucUniqueInfo and bPartialUniqueInfo keep the caller's values.
        info->bRapidStartSSID = 0;
        info->nRapidStartSSID = 0;
        info->nAccessPoint = 0;
        info->nSecurityType = 0;
    }
    return 0;
}

int CNetworkManager::IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::IsRegisterNetworkSetting()";
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(kName, false, true, false, false))
        return guard;
    // A negative find mode is refused even when a NIC manager exists.
    if (m_nFindMode < 0)
        return NM_ERROR_NOT_INITIALIZED;
    SetUsbKeyModeEasy(true);
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    return m_pcNICManager->IsRegisterNetworkSetting(info);
}

int CNetworkManager::DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::DeleteNetworkSetting()";
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (const int guard = Guards(kName, false, true, false, false))
        return guard;
    if (m_nFindMode < 0)
        return NM_ERROR_NOT_INITIALIZED;
    SetUsbKeyModeEasy(true);
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    return m_pcNICManager->DeleteNetworkSetting(info);
}

int CNetworkManager::GetSendImageBufferSize(_TRVENGINE_CONNECTPROJ_IDLIST* ids, int* width, int* height)
{
    // Takes no lock and applies no guard; the search manager handles the request directly.
    return m_cVaskSearchManager.GetSendImageBufferSize(ids, width, height);
}

// Forwards without any lock or guard.
void CNetworkManager::SetSearchBroadcastPacket(int value) { m_cVaskSearchManager.SetSearchBroadcastPacket(value); }

// Forwards without any lock or guard; the search manager's result is returned as it stands.
int CNetworkManager::RequestDisplayKeyword(int id) { return m_cVaskSearchManager.SendDisplayKeywordCmd(id); }
