/*
 * Keeps two owned lists of heap records: network adapter records and the Wi-Fi networks seen by
 * scans. AddSSIDList merges each network into the list and stamps it with the scan counter.
 * DeleteOldEssidFromEssidList drops stale entries. ParseSSID runs the rapid-start decoder to mark
 * projector networks and report them to the owner. SortEssidList groups entries by the marks
 * ParseSSID set. Readers get entries by index, by ID or among the valid ones, either as raw
 * pointers or as wide-text copies made by CopyData. Many adapter methods return fixed values.
 */
#include "Engine/common/CNICManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Engine/common/CLogManager.h"
#include "Engine/common/NICManagerErrors.h"
#include "Platform/StringObject/StringObject.h"
#include "Engine/common/RapidStartSsid.h"

// Writes only when g_pPrjSearchLog exists, prefixed with the function name and line. __VA_OPT__
// adds the comma only when arguments follow, so a call with just a format string compiles.
#define NIC_LOG(format, ...)                                                                             \
    do {                                                                                                 \
        if (g_pPrjSearchLog)                                                                             \
            g_pPrjSearchLog->outA("CNICManager::%s. %d. " format, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

namespace {

constexpr unsigned int kMaxSSIDBytes = 32;
constexpr int kSignalGroupThreshold = -60; // dBm; weaker names of the pattern groups stay last
constexpr char kCorvaneName[] = "CORVANE";

// Printable ASCII is space through tilde; AddSSIDList turns any other byte into '?' and flags the
// entry.
bool IsPrintable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// Wide text from bytes that should be UTF-8, into `capacity` characters,
// terminated; bytes that are not valid UTF-8 become '?' one by one.
void BytesToWide(const char* bytes, size_t count, wchar_t* out, size_t capacity)
{
    if (capacity == 0)
        return;
    size_t written = 0;
    CFStringRef text = lumora::platform::StringCreateWithBytes(bytes, count, kCFStringEncodingUTF8);
    if (text) {
        // written + 1 >= capacity keeps one slot for the terminator: with capacity 33, at most 32
        // characters are copied and the rest is dropped.
        for (char32_t c : text->text) {
            if (written + 1 >= capacity)
                break;
            out[written++] = static_cast<wchar_t>(c);
        }
        CFRelease(text);
    } else {
        // When no string was created, ASCII bytes are kept and each byte from 0x80 up becomes one
        // '?'.
        for (size_t i = 0; i < count && written + 1 < capacity; ++i) {
            const uint8_t byte = static_cast<uint8_t>(bytes[i]);
            out[written++] = byte < 0x80 ? static_cast<wchar_t>(byte) : L'?';
        }
    }
    out[written] = L'\0';
}

bool IsHexUpper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// For prefix "QH", the name must be exactly 8 characters ("QH" plus six uppercase hex digits) with
// a signal of at least -60 dBm. The check reads the printable copy m_szESSID, not the raw bytes.
bool MatchesPattern(const _ESSID_NAME_RSSI& entry, const char* prefix)
{
    const size_t prefixLength = std::strlen(prefix);
    if (entry.m_nSSIDLength != prefixLength + 6)
        return false;
    if (std::memcmp(entry.m_szESSID, prefix, prefixLength) != 0)
        return false;
    for (size_t i = prefixLength; i < prefixLength + 6; ++i)
        if (!IsHexUpper(entry.m_szESSID[i]))
            return false;
    return entry.m_nRSSI >= kSignalGroupThreshold;
}

} // namespace

// strnlen stops at the end of each narrow array when it holds no terminator. 33 and 64 are the
// wide capacities passed on, so at most 32 and 63 characters arrive.
void CopyData(_ESSID_NAME_RSSI_W* out, const _ESSID_NAME_RSSI* entry)
{
    if (!out || !entry)
        return;
    out->m_nESSIDID = entry->m_nESSIDID;
    BytesToWide(entry->m_szESSID, strnlen(entry->m_szESSID, sizeof entry->m_szESSID), out->m_szESSID, 33);
    out->m_nRSSI = entry->m_nRSSI;
    out->m_ulEnumEssidCount = entry->m_ulEnumEssidCount;
    out->m_bSearched = entry->m_bSearched;
    out->m_bRapidStartSSID = entry->m_bRapidStartSSID;
    out->m_bInvalidSSID = entry->m_bInvalidSSID;
    out->m_ulInvalidReason = entry->m_ulInvalidReason;
    out->m_bAccessPoint = entry->m_bAccessPoint;
    out->m_bSecurity = entry->m_bSecurity;
    out->m_bDefaultPassPhrase = entry->m_bDefaultPassPhrase;
    out->m_cRSIPAddr = entry->m_cRSIPAddr;
    out->m_cRSSubnetMask = entry->m_cRSSubnetMask;
    BytesToWide(entry->m_szRSProjectorName, strnlen(entry->m_szRSProjectorName, sizeof entry->m_szRSProjectorName),
                out->m_szRSProjectorName, 64);
    out->m_bRSStandby = entry->m_bRSStandby;
    std::memcpy(out->m_ucRSUniqueInfo, entry->m_ucRSUniqueInfo, sizeof out->m_ucRSUniqueInfo);
    out->m_nSSIDInfoKind = entry->m_nSSIDInfoKind;
    out->m_nSSIDInfoSubKind = entry->m_nSSIDInfoSubKind;
}

CNICManager::CNICManager() = default;

// The lists own their records; a pointer handed out by GetESSIDInfo is freed here, in
// ClearESSIDList, or when its entry ages out.
CNICManager::~CNICManager()
{
    for (CNetworkAdapterInfoW* record : m_vNICList)
        delete record;
    m_vNICList.clear();
    for (_ESSID_NAME_RSSI* entry : m_vESSIDList)
        delete entry;
    m_vESSIDList.clear();
}

int CNICManager::GetNICCount() { return static_cast<int>(m_vNICList.size()); }
int CNICManager::GetDefaultNIC() { return m_nDefaultNIC; }
int CNICManager::GetDefaultUsbKeyManualNIC() { return m_nDefaultUsbKeyManualNIC; }
int CNICManager::GetDefaultUsbKeyEasyNIC() { return m_nDefaultUsbKeyEasyNIC; }
bool CNICManager::GetUsbKeyModeEasy() { return m_bUsbKeyModeEasy; }

// The call is ignored unless IsUsbKeyFindMode is true at the time of the call.
void CNICManager::SetUsbKeyModeEasy(bool easy)
{
    if (IsUsbKeyFindMode())
        m_bUsbKeyModeEasy = easy;
}

int CNICManager::GetCurrentSSID(INICManagerOwner*, wchar_t*) { return kNICError_NotSupported; }
bool CNICManager::IsWiFiLinkDown() { return false; }
int CNICManager::SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO*) { return 0; }
void CNICManager::SetMartenDongle(CMartenDongle*) {}
void CNICManager::SetApplicationType(int type) { m_nApplicationType = type; }

void CNICManager::SetFindMode(int findMode, bool flag)
{
    m_nFindMode = findMode;
    m_bFindFlag = flag;
}

bool CNICManager::WaitAllocateIPAddr(INICManagerOwner*) { return true; }
void CNICManager::UpdateMartenNICInfo(dongle_ctrl_command_data_pairing_status*) {}
bool CNICManager::UpdateAndWaitToValid(int, int, IsCancelProcPtr, void*) { return true; }
void CNICManager::SetNICFindMode(int mode) { m_nNICFindMode = mode; }
int CNICManager::GetNICFindMode() { return m_nNICFindMode; }
void CNICManager::SetDefaultNIC(int index) { m_nDefaultNIC = index; }
void CNICManager::SetDefaultUsbKeyManualNIC(int index) { m_nDefaultUsbKeyManualNIC = index; }
void CNICManager::SetDefaultUsbKeyEasyNIC(int index) { m_nDefaultUsbKeyEasyNIC = index; }

// ---------------------------------------------------------------------------
// Wi-Fi network list

int CNICManager::GetESSIDCount() { return static_cast<int>(m_vESSIDList.size()); }

// An out-of-range index records kNICError_BadIndex through SetErrorCode and gives null. The
// returned pointer stays owned by the list.
_ESSID_NAME_RSSI* CNICManager::GetESSIDInfo(int index)
{
    if (index < 0 || index >= GetESSIDCount()) {
        SetErrorCode(kNICError_BadIndex);
        return nullptr;
    }
    return m_vESSIDList[index];
}

bool CNICManager::GetESSIDInfo(int index, _ESSID_NAME_RSSI_W* out)
{
    _ESSID_NAME_RSSI* entry = GetESSIDInfo(index);
    if (!entry || !out)
        return false;
    CopyData(out, entry);
    return true;
}

int CNICManager::GetESSIDIndexFromID(int id)
{
    for (size_t i = 0; i < m_vESSIDList.size(); ++i)
        if (m_vESSIDList[i]->m_nESSIDID == id)
            return static_cast<int>(i);
    return -1;
}

int CNICManager::GetValidESSIDCount()
{
    return static_cast<int>(std::count_if(m_vESSIDList.begin(), m_vESSIDList.end(),
                                          [](const _ESSID_NAME_RSSI* entry) { return !entry->m_bInvalidSSID; }));
}

// n counts valid entries only: n = 0 is the first entry not flagged invalid, in list order. The
// result is false when fewer than n + 1 entries are valid.
bool CNICManager::GetValidESSIDInfo(int n, _ESSID_NAME_RSSI_W* out)
{
    if (n < 0 || !out)
        return false;
    for (const _ESSID_NAME_RSSI* entry : m_vESSIDList) {
        if (entry->m_bInvalidSSID)
            continue;
        if (n-- == 0) {
            CopyData(out, entry);
            return true;
        }
    }
    return false;
}

bool CNICManager::SetESSIDSearchedFlg(int index, bool searched)
{
    _ESSID_NAME_RSSI* entry = GetESSIDInfo(index);
    if (!entry)
        return false;
    entry->m_bSearched = searched;
    return true;
}

void CNICManager::ClearSearchedFlagOfESSIDList()
{
    for (_ESSID_NAME_RSSI* entry : m_vESSIDList)
        entry->m_bSearched = false;
}

void CNICManager::ClearESSIDList()
{
    for (_ESSID_NAME_RSSI* entry : m_vESSIDList)
        delete entry;
    m_vESSIDList.clear();
}

// A repeat must match on length, BSSID, access-point and security flags, raw name bytes and
// extInfo together. A match updates only the signal and scan stamp, so its name, ID and flags stay
// as first recorded.
bool CNICManager::AddSSIDList(const uint8_t* name, unsigned int length, int rssi, bool accessPoint, bool security,
                              const uint8_t* bssid, uint64_t extInfo)
{
    if (!name || !bssid || length > kMaxSSIDBytes)
        return false;
    for (_ESSID_NAME_RSSI* entry : m_vESSIDList) {
        if (entry->m_nSSIDLength == length && std::memcmp(entry->m_ucBSSID, bssid, 6) == 0 &&
            entry->m_bAccessPoint == accessPoint && entry->m_bSecurity == security &&
            std::memcmp(entry->m_ucRawSSID, name, length) == 0 && entry->m_ulExtInfo == extInfo) {
            // Integer division truncates toward zero: -61 and -70 give -65.
            entry->m_nRSSI = (entry->m_nRSSI + rssi) / 2;
            // DeleteOldEssidFromEssidList measures an entry's age from this stamp.
            entry->m_ulEnumEssidCount = m_ulEnumCount;
            return true;
        }
    }
    auto entry = std::make_unique<_ESSID_NAME_RSSI>();
    std::memcpy(entry->m_ucRawSSID, name, length);
    entry->m_nSSIDLength = length;
    std::memcpy(entry->m_ucBSSID, bssid, 6);
    entry->m_ulExtInfo = extInfo;
    entry->m_bAccessPoint = accessPoint;
    entry->m_bSecurity = security;
    entry->m_nRSSI = rssi;
    entry->m_ulEnumEssidCount = m_ulEnumCount;
    wchar_t wideName[kMaxSSIDBytes + 1] = {};
    for (unsigned int i = 0; i < length; ++i) {
        // One unprintable byte marks the whole entry invalid. Because the '?' also goes into the
        // wide name, names that differ only in unprintable bytes give MakeID the same text.
        if (IsPrintable(name[i])) {
            entry->m_szESSID[i] = static_cast<char>(name[i]);
        } else {
            entry->m_szESSID[i] = '?';
            entry->m_bInvalidSSID = true;
            entry->m_ulInvalidReason = kInvalidSSID_Unprintable;
        }
        wideName[i] = static_cast<unsigned char>(entry->m_szESSID[i]);
    }
    entry->m_nESSIDID = m_cSSIDIDMaker.MakeID(wideName);
    m_vESSIDList.push_back(entry.release());
    return true;
}

// Age is the scan counter minus the entry's stamp, taken modulo 2^32 and read as signed. Example:
// counter 5 and stamp 3 give age 2, so the entry is kept for scans 3 and dropped for scans 2. A
// scans value of 0 or less drops every entry with a non-negative age. Kept entries keep their
// order.
bool CNICManager::DeleteOldEssidFromEssidList(int scans)
{
    std::vector<_ESSID_NAME_RSSI*> kept;
    kept.reserve(m_vESSIDList.size());
    for (_ESSID_NAME_RSSI* entry : m_vESSIDList) {
        const int32_t age = static_cast<int32_t>(static_cast<uint32_t>(m_ulEnumCount - entry->m_ulEnumEssidCount));
        if (age < scans) {
            kept.push_back(entry);
        } else {
            NIC_LOG("aged out: %s (last seen %llu, now %llu)", entry->m_szESSID,
                    static_cast<unsigned long long>(entry->m_ulEnumEssidCount),
                    static_cast<unsigned long long>(m_ulEnumCount));
            delete entry;
        }
    }
    m_vESSIDList.swap(kept);
    return true;
}

// A selection sort, strongest signal first; when best == i both branches compare against the same
// entry. The sort is not stable, so equal signals may change order. Example: -50, -70, -40 becomes
// -40, -70, -50, then -40, -50, -70.
bool CNICManager::SortEssidList(bool rssiOnly)
{
    std::vector<_ESSID_NAME_RSSI*>& list = m_vESSIDList;
    const size_t count = list.size();
    for (size_t i = 0; i < count; ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < count; ++j)
            if (best == i ? list[j]->m_nRSSI > list[i]->m_nRSSI : list[j]->m_nRSSI > list[best]->m_nRSSI)
                best = j;
        if (best != i)
            std::swap(list[i], list[best]);
    }
    if (rssiOnly) {
        NIC_LOG("Rssi Sort Finish");
        return true;
    }
    // Only the first entry after the head named exactly CORVANE is considered. A strong one trades
    // places with the head, a weak one stays put, and the search ends either way.
    for (size_t i = 1; i < count; ++i) {
        if (std::strcmp(list[i]->m_szESSID, kCorvaneName) == 0) {
            if (list[i]->m_nRSSI >= kSignalGroupThreshold)
                std::swap(list[0], list[i]);
            break;
        }
    }
    // A stable split into rapid-start, QH-pattern, KDL-pattern and remaining entries, each keeping
    // the order from above. A CORVANE entry moved to the front therefore heads only its own group.
    std::vector<_ESSID_NAME_RSSI*> groups[4];
    for (_ESSID_NAME_RSSI* entry : list) {
        if (entry->m_bRapidStartSSID)
            groups[0].push_back(entry);
        else if (MatchesPattern(*entry, "QH"))
            groups[1].push_back(entry);
        else if (MatchesPattern(*entry, "KDL"))
            groups[2].push_back(entry);
        else
            groups[3].push_back(entry);
    }
    list.clear();
    for (auto& group : groups)
        list.insert(list.end(), group.begin(), group.end());
    for (const _ESSID_NAME_RSSI* entry : list)
        NIC_LOG("Sorted: %s %d", entry->m_szESSID, entry->m_nRSSI);
    return true;
}

bool CNICManager::ParseSSID(INICManagerOwner* owner, bool updateOnly)
{
    const size_t count = m_vESSIDList.size();
    if (count == 0)
        return true;
    // Both arrays are value-initialized and allocated without throwing. If either allocation
    // fails, the list is left unchanged and the call returns false.
    std::unique_ptr<st_ssid[]> inputs(new (std::nothrow) st_ssid[count]());
    std::unique_ptr<_RS_SSID_AND_PJ_INFO[]> results(new (std::nothrow) _RS_SSID_AND_PJ_INFO[count]());
    if (!inputs || !results) {
        NIC_LOG("no memory for %zu entries", count);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const _ESSID_NAME_RSSI& entry = *m_vESSIDList[i];
        // The decoder gets the printable copy m_szESSID, where '?' stands for each unprintable
        // byte, limited to 32 bytes.
        const uint32_t length = std::min<uint32_t>(entry.m_nSSIDLength, kMaxSSIDBytes);
        std::memcpy(inputs[i].pby_ssid, entry.m_szESSID, length);
        inputs[i].un_ssid_length = length;
        inputs[i].un_enum_count = static_cast<uint32_t>(entry.m_ulEnumEssidCount);
        inputs[i].n_rssi = entry.m_nRSSI;
    }
    const uint32_t decodeResult =
        rs_pub_parse_rapid_start_ssid_list_v20(inputs.get(), static_cast<uint32_t>(count), results.get());
    // A nonzero result is only logged. Each entry is still judged from its result slot, which
    // stays zero-filled wherever the decoder wrote nothing.
    if (decodeResult != 0)
        NIC_LOG("list decoder failed: 0x%08x; results used as far as they go", decodeResult);

    bool announced = false;
    for (size_t i = 0; i < count; ++i) {
        _ESSID_NAME_RSSI& entry = *m_vESSIDList[i];
        const _RS_SSID_AND_PJ_INFO& result = results[i];
        const uint8_t status = result.by_pj_status;
        // A projector needs the decoder's selected bit, plus status bits 3 and 1 equal to the
        // scanned access-point and security flags.
        bool projector = (result.un_status_bitsh & RS_LIST_SELECTED) != 0 &&
                         (((status >> 3) & 1) != 0) == entry.m_bAccessPoint &&
                         (((status >> 1) & 1) != 0) == entry.m_bSecurity;
        // Application type 3 narrows this further. In quick mode it requires status bit 3 set;
        // otherwise it refuses format kind 1 with subkind 0 or 1 and requires bit 0 of
        // by_oui_type.
        if (projector && m_nApplicationType == 3) {
            if (!m_bDebugQuickMode)
                projector = !(result.un_format_kind == 1 && result.un_format_subkind < 2) &&
                            (result.by_oui_type & 1) != 0;
            else
                projector = (status & 0x08) != 0;
        }
        if (projector) {
            entry.m_bDefaultPassPhrase = (status & 0x04) != 0;
            entry.m_nSSIDInfoKind = static_cast<int32_t>(result.un_format_kind);
            entry.m_nSSIDInfoSubKind = static_cast<int32_t>(result.un_format_subkind);
            CIPAddress address;
            address.SetAddr(static_cast<unsigned int>(result.un_ip_addr));
            CIPAddress mask;
            mask.SetAddr(static_cast<unsigned int>(result.un_subnet_mask));
            const size_t nameLength = std::min<size_t>(result.un_pj_name_length, sizeof result.by_pj_name);
            // The owner's copy is made before the lines after this block update the entry. It
            // therefore carries the default-passphrase flag and kinds just set, but the entry's
            // earlier rapid-start fields.
            if (owner) {
                _ESSID_NAME_RSSI_W copy;
                CopyData(&copy, &entry);
                wchar_t projectorName[64] = {};
                BytesToWide(reinterpret_cast<const char*>(result.by_pj_name), nameLength, projectorName, 64);
                unsigned char unique[6];
                std::memcpy(unique, result.by_unique_info, sizeof unique);
                if (owner->AddRapidStartPJtoPJList(&copy, projectorName, address, mask, unique, (status & 1) != 0,
                                                   updateOnly))
                    announced = true;
            }
            // A projector entry becomes valid, and all its earlier invalid reasons, the
            // unprintable one included, are cleared.
            entry.m_bRapidStartSSID = true;
            entry.m_bInvalidSSID = false;
            entry.m_ulInvalidReason = 0;
            entry.m_cRSIPAddr = address;
            entry.m_cRSSubnetMask = mask;
            std::memset(entry.m_szRSProjectorName, 0, sizeof entry.m_szRSProjectorName);
            std::memcpy(entry.m_szRSProjectorName, result.by_pj_name, nameLength);
            entry.m_bRSStandby = (status & 1) != 0;
            std::memcpy(entry.m_ucRSUniqueInfo, result.by_unique_info, sizeof entry.m_ucRSUniqueInfo);
            continue;
        }
        // For type 3, a non-projector is only flagged invalid; reasons accumulate by OR across
        // parses.
        if (m_nApplicationType == 3) {
            entry.m_bInvalidSSID = true;
            entry.m_ulInvalidReason |= kInvalidSSID_NotProjectorMU;
            continue;
        }
        // For other types, an entry with neither security nor access-point flag stays valid unless
        // the decoder reports a group member on standby (status bit 0) or with a repeated name.
        entry.m_bRapidStartSSID = false;
        if (entry.m_bSecurity || entry.m_bAccessPoint) {
            entry.m_ulInvalidReason |= kInvalidSSID_NotProjector;
            entry.m_bInvalidSSID = true;
        }
        if (result.un_status_bitsh & RS_LIST_GROUP_MEMBER) {
            if (status & 1) {
                entry.m_ulInvalidReason |= kInvalidSSID_GroupStandby;
                entry.m_bInvalidSSID = true;
            }
            if (result.un_status_bitsh & RS_LIST_NAME_REPEATED) {
                entry.m_ulInvalidReason |= kInvalidSSID_GroupRepeated;
                entry.m_bInvalidSSID = true;
            }
        }
    }
    // The owner gets one update notice per parse, and only when at least one of its
    // AddRapidStartPJtoPJList calls returned true.
    if (announced && owner)
        owner->NotifyUpdateList();
    return true;
}

void CNICManager::NotifySearchSSIDInfo(INICManagerOwner*)
{
    // Walks the list and reports nothing.
    for ([[maybe_unused]] const _ESSID_NAME_RSSI* entry : m_vESSIDList) {
    }
}

// The wide name is converted to UTF-8 in a 32-byte buffer. It is refused when empty, or when the
// bytes written differ from its full UTF-8 length, as for a name too long for the buffer.
bool CNICManager::GetESSIDInfoByUsbKey(wchar_t* ssid, _ESSID_NAME_RSSI_W* out)
{
    if (!ssid || !out)
        return false;
    CFStringRef text = nullptr;
    {
        std::u32string wide;
        for (const wchar_t* p = ssid; *p; ++p)
            wide.push_back(static_cast<char32_t>(*p));
        text = lumora::platform::StringCreateWithCharacters(wide);
    }
    if (!text)
        return false;
    char name[33] = {};
    size_t used = 0;
    lumora::platform::StringEncode(text, kCFStringEncodingUTF8, name, sizeof name - 1, &used);
    const bool whole = lumora::platform::StringLength(text) > 0 &&
                       lumora::platform::StringToUTF8(text).size() == used;
    CFRelease(text);
    if (!whole)
        return false;
    st_ssid input{};
    std::memcpy(input.pby_ssid, name, used);
    input.un_ssid_length = static_cast<uint32_t>(used);
    _RS_SSID_AND_PJ_INFO result{};
    rs_pub_parse_rapid_start_ssid_v20(&input, &result);

    // These are fixed values, not scan data: signal 100, scan stamp 1, ID 0, rapid-start set.
    // Status bits 3, 2 and 1 are read as in ParseSSID, and standby is false whatever status bit 0
    // holds.
    out->m_nESSIDID = 0;
    std::wmemset(out->m_szESSID, 0, 33);
    // wcsncpy copies at most 32 characters, and the wmemset above keeps the 33rd slot as the
    // terminator.
    std::wcsncpy(out->m_szESSID, ssid, 32);
    out->m_nRSSI = 100;
    out->m_ulEnumEssidCount = 1;
    out->m_bRapidStartSSID = true;
    out->m_bSearched = false;
    out->m_bInvalidSSID = false;
    out->m_ulInvalidReason = 0;
    out->m_bAccessPoint = (result.by_pj_status & 0x08) != 0;
    out->m_bSecurity = (result.by_pj_status & 0x02) != 0;
    out->m_bDefaultPassPhrase = (result.by_pj_status & 0x04) != 0;
    out->m_cRSIPAddr.SetAddr(static_cast<unsigned int>(result.un_ip_addr));
    out->m_cRSSubnetMask.SetAddr(static_cast<unsigned int>(result.un_subnet_mask));
    BytesToWide(reinterpret_cast<const char*>(result.by_pj_name),
                std::min<size_t>(result.un_pj_name_length, sizeof result.by_pj_name), out->m_szRSProjectorName, 64);
    std::memcpy(out->m_ucRSUniqueInfo, result.by_unique_info, sizeof out->m_ucRSUniqueInfo);
    out->m_nSSIDInfoKind = static_cast<int32_t>(result.un_format_kind);
    out->m_nSSIDInfoSubKind = static_cast<int32_t>(result.un_format_subkind);
    out->m_bRSStandby = false;
    return true;
}

#undef NIC_LOG
