// USB-key records and events, the dongle object and the dongle's pairing
// events.
#include <cstring>
#include <cwchar>
#include <vector>

#include "Engine/common/CStLock.h"
#include "Engine/common/CTool.h"
#include "Engine/common/CUsbKeyAnalyzer.h"
#include "Engine/common/MartenDongleProtocol.h"
#include "Engine/Mac/NetworkManager/CNetworkManager.h"
#include "Engine/Mac/NetworkManager/NetworkManagerLog.h"

using namespace lumora::nmang;

namespace {

// Command id that CallbackMartenNwInfoCore reads; every other command returns 0 at once.
constexpr int kDonglePairingStatusCommand = 5;
// Smallest payload size, in bytes, accepted as a pairing status before the data is cast and read.
constexpr int kPairingStatusMinimumSize = 104;

// True when the first six bytes are zero. The USB-key matchers then treat the unique information
// as unset, so it acts as a wildcard and is never compared. The pointer must reach six readable
// bytes.
bool AllZero(const uint8_t* bytes)
{
    for (int i = 0; i < 6; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// A zero-filled block owned by one notification.
struct OwnedBlock {
    // The vector zero-fills the whole size, so every field a notifier leaves unset reads as zero.
    // The memory is freed when the notifying function returns, after CallBackFuncSearch.
    explicit OwnedBlock(int size) : bytes(static_cast<size_t>(size), 0) {}
    std::vector<uint8_t> bytes;
};

} // namespace

// Analysis on the thread side: this object is passed as owner together with the stored paths, and
// a cancel returns false. Otherwise the detected drive letter goes to the network callback as a
// one-byte payload, only when a callback is set and the drive is non-zero. The analyzer's return
// value and its value output are not used here.
bool CNetworkManager::AnalysisUsbKey(char drive)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::AnalysisUsbKey()";
    ThreadLog(L"%ls start", kName);
    int value = 0;
    m_cVaskSearchManager.AnalysisUsbKeyFile(false, this, drive, m_szUsbKeyPath, m_szSettingFolder, m_szUsbKeySubPath,
                                            &value);
    if (IsCancel()) {
        ThreadLog(L"%ls Cancel", kName);
        return false;
    }
    const TRVEngineNetworkCallback callback = m_pfnNwCallback.load();
    char keyDrive = m_cVaskSearchManager.GetUsbKeyDrive();
    if (callback && keyDrive != 0)
        callback(m_pNwCallbackUser.load(), NM_EVENT_USB_KEY_DRIVE, &keyDrive, 1);
    ThreadLog(L"%ls end", kName);
    return true;
}

// Analysis on the caller side, under the global network lock. It is refused with
// NM_ERROR_SEARCHING while the search thread runs, and with NM_ERROR_CONNECTING while a connection
// is in progress. The analyzer's own result is not returned; it travels inside the record, and the
// call returns 0 or NM_ERROR_NO_MEMORY.
int CNetworkManager::AnalysisUsbKey(char drive, wchar_t* path1, wchar_t* path2, wchar_t* path3,
                                    _TRVENGINE_SEARCH_USB_KEY_INFO** info)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::AnalysisUsbKey()";
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    if (IsRunThread()) {
        PrjLog(L"%ls Run Searching", kName);
        return NM_ERROR_SEARCHING;
    }
    if (m_cVaskSearchManager.IsConnecting()) {
        PrjLog(L"%ls Now Connecting!!", kName);
        return NM_ERROR_CONNECTING;
    }
    PrjLog(L"%ls start", kName);
    int value = 0;
    const int result = m_cVaskSearchManager.AnalysisUsbKeyFile(true, nullptr, drive, path1, path2, path3, &value);
    PrjLog(L"%ls notify", kName);
    const int code = CreateUsbKeyInfo(result, value, info) ? 0 : NM_ERROR_NO_MEMORY;
    PrjLog(L"%ls end(%d)", kName, code);
    return code;
}

// Builds the record in two passes over the key list. The first pass counts the entries to write,
// so one block of UsbKeyInfoSize(count) can be taken from m_cMemoryManager; the second fills them
// in the same order with the same skips. The fill stops at count, so both filters must stay
// identical for every counted entry to be written. Example: with the single-connection flag and
// kinds [manual, easy, manual, other], count is 2, filled from indexes 0 and 1. A null out or a
// failed allocation returns false with *out untouched.
bool CNetworkManager::CreateUsbKeyInfo(int result, int value, _TRVENGINE_SEARCH_USB_KEY_INFO** out)
{
    if (!out)
        return false;
    const bool single = m_cVaskSearchManager.GetUsbKeySingleConnectionFlg();
    const int keyCount = m_cVaskSearchManager.GetUsbKeySearchInfoCount();
    // Only easy and manual entries are counted, and only they are filled.
    int count = 0;
    bool manualSeen = false;
    for (int i = 0; i < keyCount; ++i) {
        tagUSB_KEY_DATA* key = m_cVaskSearchManager.GetUsbKeySearchInfo(i);
        if (!key)
            continue;
        if (key->m_nKind == tagUSB_KEY_DATA::kKindManual) {
            // With the single-connection flag, only the first manual key is kept and later manual
            // keys are skipped.
            if (single && manualSeen)
                continue;
            manualSeen = true;
            ++count;
        } else if (key->m_nKind == tagUSB_KEY_DATA::kKindEasy) {
            ++count;
        }
    }
    const int size = UsbKeyInfoSize(count);
    auto* record = static_cast<_TRVENGINE_SEARCH_USB_KEY_INFO*>(m_cMemoryManager.AllocMem(size));
    if (!record)
        return false;
    record->nSize = static_cast<uint32_t>(size);
    record->nResult = result;
    record->nValue = value;
    record->nDrive = static_cast<uint8_t>(m_cVaskSearchManager.GetUsbKeyDrive());
    m_cVaskSearchManager.GetUsbKeyInstallerPath(record->szInstallerPath, 256);
    // Forces termination in case the installer path filled all 256 characters.
    record->szInstallerPath[255] = L'\0';
    record->nCount = count;
    int filled = 0;
    manualSeen = false;
    for (int i = 0; i < keyCount && filled < count; ++i) {
        tagUSB_KEY_DATA* key = m_cVaskSearchManager.GetUsbKeySearchInfo(i);
        if (!key)
            continue;
        if (key->m_nKind == tagUSB_KEY_DATA::kKindManual) {
            if (single && manualSeen)
                continue;
            manualSeen = true;
        } else if (key->m_nKind != tagUSB_KEY_DATA::kKindEasy) {
            continue;
        }
        _TRVENGINE_SEARCH_USB_KEY_DATA_INFO* entry = &record->stData[filled++];
        entry->nSize = _TRVENGINE_SEARCH_USB_KEY_INFO::kOneEntrySize;
        // nIndex keeps the key's position in the analyzer's list, not the slot number, so an entry
        // can be mapped back to its key.
        entry->nIndex = i;
        CopyUsbKeyData(record, entry, key);
    }
    *out = record;
    return true;
}

// Copies one key into an entry and, as a side effect, raises the record's has-easy or has-manual
// flag. nSecurityType is 0 without security, 1 with security and the default pass phrase, and 2
// with security and any other pass phrase.
void CNetworkManager::CopyUsbKeyData(_TRVENGINE_SEARCH_USB_KEY_INFO* record, _TRVENGINE_SEARCH_USB_KEY_DATA_INFO* entry,
                                     tagUSB_KEY_DATA* key)
{
    entry->nKind = key->m_nKind;
    if (key->m_nKind == tagUSB_KEY_DATA::kKindEasy)
        record->bHasEasy = 1;
    else if (key->m_nKind == tagUSB_KEY_DATA::kKindManual)
        record->bHasManual = 1;
    std::wcsncpy(entry->szProjectorName, key->m_szProjectorName, 63);
    std::wcsncpy(entry->szSSID, key->m_szSSID, 63);
    entry->bRapidStartSSID = key->m_bRapidStartSSID ? 1 : 0;
    entry->nAccessPoint = key->m_bAccessPoint ? 1 : 0;
    entry->nSecurityType = !key->m_bSecurity ? 0 : key->m_bDefaultPassPhrase ? 1 : 2;
}

// Scores how a manual key matches one listed projector. Bit 4 is set when the key's address
// parses, is valid and equals the projector's. Bit 2 is set when the key's name is non-empty and
// equals the projector's. Bit 1 is added to bit 2 when the key's unique information is set (not
// all zero) and equals the projector's. True on an address or name match; unique bytes alone never
// match. Example: same name, other address and same unique bytes give flags 3 and true.
bool CNetworkManager::IsUsbKeyManualProjectorInfo(const wchar_t* name, const wchar_t* address, const uint8_t* unique,
                                                  const wchar_t* projectorName, CIPAddress& projectorAddress,
                                                  const uint8_t* projectorUnique, int* flags)
{
    int bits = 0;
    bool match = false;
    CIPAddress keyAddress;
    if (address && address[0] && keyAddress.SetAddr(address) && keyAddress.IsValid() &&
        keyAddress.Equals(projectorAddress, false)) {
        bits |= 4;
        match = true;
    }
    if (name && name[0] && projectorName && std::wcscmp(name, projectorName) == 0) {
        bits |= 2;
        match = true;
        if (unique && !AllZero(unique) && std::memcmp(unique, projectorUnique, 6) == 0)
            bits |= 1;
    }
    if (flags)
        *flags = bits;
    return match;
}

// Each of the key's SSID, name and unique information narrows the match only when it is set. A
// null, empty or all-zero field is skipped, so a key with none of them matches every projector.
// The projector-side pointers must be valid whenever the key's field is set.
bool CNetworkManager::IsUsbKeyEasyProjectorInfo(const wchar_t* ssid, const wchar_t* name, const uint8_t* unique,
                                                const wchar_t* projectorSsid, const wchar_t* projectorName,
                                                const uint8_t* projectorUnique)
{
    if (ssid && ssid[0] && std::wcscmp(ssid, projectorSsid) != 0)
        return false;
    if (name && name[0] && std::wcscmp(name, projectorName) != 0)
        return false;
    if (unique && !AllZero(unique) && std::memcmp(unique, projectorUnique, 6) != 0)
        return false;
    return true;
}

// Builds the manual result: one entry per manual key, or one entry in all when the
// single-connection flag is set. Each entry is paired with the projector it matches best. nResult
// starts at 6 and becomes 5 when any entry ends with a projector id. The record lives in an
// OwnedBlock, so it exists only until this function returns.
bool CNetworkManager::NotifyUsbKeyInfoSearchRetManual()
{
    static constexpr wchar_t kName[] = L"CNetworkManager::NotifyUsbKeyInfoSearchRetManual()";
    const bool single = m_cVaskSearchManager.GetUsbKeySingleConnectionFlg();
    const int keyCount = m_cVaskSearchManager.GetUsbKeySearchInfoCount();
    std::vector<int> manual;
    for (int i = 0; i < keyCount; ++i) {
        tagUSB_KEY_DATA* key = m_cVaskSearchManager.GetUsbKeySearchInfo(i);
        if (key && key->m_nKind == tagUSB_KEY_DATA::kKindManual)
            manual.push_back(i);
    }
    // With the single-connection flag the count is 1 even when there is no manual key. In that
    // case nothing is filled and the entry stays zeroed.
    const int count = single ? 1 : static_cast<int>(manual.size());
    OwnedBlock block(UsbKeyInfoSize(count));
    auto* record = reinterpret_cast<_TRVENGINE_SEARCH_USB_KEY_INFO*>(block.bytes.data());
    record->nSize = static_cast<uint32_t>(block.bytes.size());
    record->nResult = 6;
    record->nDrive = static_cast<uint8_t>(m_cVaskSearchManager.GetUsbKeyDrive());
    m_cVaskSearchManager.GetUsbKeyInstallerPath(record->szInstallerPath, 256);
    record->szInstallerPath[255] = L'\0';
    record->nCount = count;
    record->bHasManual = count >= 2 ? 1 : 0;

    int chosenId = -1;
    int chosenFlags = 0;
    int lastUsedId = -1;
    int filled = 0;
    for (int keyIndex : manual) {
        tagUSB_KEY_DATA* key = m_cVaskSearchManager.GetUsbKeySearchInfo(keyIndex);
        if (!key)
            continue;
        // Without the single-connection flag, each key chooses afresh. With it, the choice and its
        // flags carry over from key to key, so a later key replaces the choice only under the
        // rules below.
        if (!single) {
            chosenId = -1;
            chosenFlags = 0;
        }
        {
            auto list = m_cVaskSearchManager.LockProjectorList();
            for (int i = 0; i < list.Count(); ++i) {
                _CProjectorInfo* info = list.At(i);
                if (info->m_nStatus == kProjectorStatusNone)
                    continue;
                int flags = 0;
                if (!IsUsbKeyManualProjectorInfo(key->m_szProjectorName, key->m_szIPAddress, key->m_ucUniqueInfo,
                                                 info->m_szProjectorName, info->m_cProjectorIPAddr,
                                                 info->m_ucUniqueInfo, &flags))
                    continue;
                // An address match wins unless an address match was already chosen, and it ends
                // the walk over the list. Any later address match is ignored.
                if (flags & 4) {
                    if (!(chosenFlags & 4)) {
                        chosenId = info->m_ProjectorID;
                        chosenFlags = flags;
                        break;
                    }
                    continue;
                }
                // Otherwise the first name match is taken. A name-only choice (flags 2) is
                // replaced by one that also matches the unique information (flags 3). Example:
                // projectors A (flags 2) then B (flags 3) give B, and B then A keep B.
                if (chosenId < 0 || ((flags & 3) == 3 && (chosenFlags & 7) == 2)) {
                    chosenId = info->m_ProjectorID;
                    chosenFlags = flags;
                }
            }
        }
        if (!single) {
            if (filled >= count)
                break;
            _TRVENGINE_SEARCH_USB_KEY_DATA_INFO* entry = &record->stData[filled++];
            entry->nSize = _TRVENGINE_SEARCH_USB_KEY_INFO::kOneEntrySize;
            entry->nIndex = keyIndex;
            CopyUsbKeyData(record, entry, key);
            entry->nProjectorID = chosenId;
        } else {
            // One entry: made from the first manual entry, remade from any
            // entry whose choice is another projector than the last one used.
            _TRVENGINE_SEARCH_USB_KEY_DATA_INFO* entry = &record->stData[0];
            // The first manual key writes the entry with projector id -1 unless it already has a
            // choice. After that, the entry is rewritten only when a choice names a projector
            // other than the last one written into it.
            const bool refill = chosenId >= 0 && chosenId != lastUsedId;
            if (filled == 0 || refill) {
                std::memset(entry, 0, sizeof *entry);
                entry->nSize = _TRVENGINE_SEARCH_USB_KEY_INFO::kOneEntrySize;
                entry->nIndex = keyIndex;
                CopyUsbKeyData(record, entry, key);
                entry->nProjectorID = refill ? chosenId : -1;
                if (refill)
                    lastUsedId = chosenId;
                filled = 1;
            }
        }
    }
    // Duplicate pass: an entry naming the same projector as an earlier entry loses its id, so the
    // first entry wins. Example: ids [3, 3, 5] become [3, -1, 5], and nResult becomes 5.
    for (int i = 0; i < filled; ++i) {
        for (int j = 0; j < i; ++j)
            if (record->stData[i].nProjectorID >= 0 && record->stData[i].nProjectorID == record->stData[j].nProjectorID)
                record->stData[i].nProjectorID = -1;
        if (record->stData[i].nProjectorID >= 0)
            record->nResult = 5;
    }
    ThreadLog(L"%ls notify(%d)", kName, record->nResult);
    CallBackFuncSearch(SEARCH_EVENT_USB_KEY_RESULT, record);
    return true;
}

// Builds the easy result for one key index and fails with NM_ERROR_NOT_AVAILABLE unless that key
// exists and is an easy key. The walk does not stop at a match, so the entry gets the last listed
// projector that is not None and is accepted by IsUsbKeyEasyProjectorInfo. With no such projector,
// nResult drops from 5 to 6.
bool CNetworkManager::NotifyUsbKeyInfoSearchRetEasy(int index)
{
    tagUSB_KEY_DATA* key = m_cVaskSearchManager.GetUsbKeySearchInfo(index);
    if (!key || key->m_nKind != tagUSB_KEY_DATA::kKindEasy) {
        SetErrorCode(NM_ERROR_NOT_AVAILABLE);
        return false;
    }
    OwnedBlock block(UsbKeyInfoSize(1));
    auto* record = reinterpret_cast<_TRVENGINE_SEARCH_USB_KEY_INFO*>(block.bytes.data());
    record->nSize = _TRVENGINE_SEARCH_USB_KEY_INFO::kOneEntrySize;
    record->nResult = 5;
    record->nDrive = static_cast<uint8_t>(m_cVaskSearchManager.GetUsbKeyDrive());
    m_cVaskSearchManager.GetUsbKeyInstallerPath(record->szInstallerPath, 256);
    record->szInstallerPath[255] = L'\0';
    record->bHasEasy = 1;
    record->nCount = 1;
    _TRVENGINE_SEARCH_USB_KEY_DATA_INFO* entry = &record->stData[0];
    entry->nSize = _TRVENGINE_SEARCH_USB_KEY_INFO::kOneEntrySize;
    entry->nIndex = index;
    CopyUsbKeyData(record, entry, key);
    int chosen = -1;
    {
        auto list = m_cVaskSearchManager.LockProjectorList();
        for (int i = 0; i < list.Count(); ++i) {
            _CProjectorInfo* info = list.At(i);
            if (info->m_nStatus != kProjectorStatusNone &&
                IsUsbKeyEasyProjectorInfo(key->m_szSSID, key->m_szProjectorName, key->m_ucUniqueInfo, info->m_szSSID,
                                          info->m_szProjectorName, info->m_ucUniqueInfo))
                chosen = info->m_ProjectorID;
        }
    }
    entry->nProjectorID = chosen;
    if (chosen < 0)
        record->nResult = 6;
    CallBackFuncSearch(SEARCH_EVENT_USB_KEY_RESULT, record);
    return true;
}

// Hands the same dongle pointer to this object, then to the NIC manager under the NIC mutex
// (skipped when there is none), then to the search manager.
void CNetworkManager::SetMartenDongle(CMartenDongle* dongle)
{
    m_pMartenDongle = dongle;
    {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        if (m_pcNICManager)
            m_pcNICManager->SetMartenDongle(dongle);
    }
    m_cVaskSearchManager.SetMartenDongle(dongle);
}

// Reads only the pairing-status command. It updates the dongle's NIC manager first and then the
// search manager's projector records, and it returns 0 on every path.
int CNetworkManager::CallbackMartenNwInfoCore(int command, void* data, int size, dongle_ctrl_command_dongle_info* info)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::CallbackMartenNwInfoCore()";
    DummyOut(L"%ls start", kName);
    DummyOut(L"%ls CommandID:%d", kName, command);
    if (command != kDonglePairingStatusCommand)
        return 0;
    // A record too short for the pairing status, or without the dongle's
    // information, changes nothing.
    if (!data || size < kPairingStatusMinimumSize || !info)
        return 0;
    auto* status = static_cast<dongle_ctrl_command_data_pairing_status*>(data);
    DummyOut(L"%ls status:%d", kName, static_cast<int>(status->pairingStatus));
    // Outside the NIC mutex: the dongle's pairing join waits for this status.
    if (CNICManager* nicManager = m_pcNICManagerForDongle.load())
        nicManager->UpdateMartenNICInfo(status);
    m_cVaskSearchManager.UpdateMartenPjInfo(status, info);
    return 0;
}
