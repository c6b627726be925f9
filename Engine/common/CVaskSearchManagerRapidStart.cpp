// Projectors the search learns of without a reply: announced in a Wi-Fi
// network name, or reported by the USB dongle's pairing status.
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskSearchManager.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/ESSIDNameRSSI.h"
#include "Engine/common/SearchRequestText.h"

using namespace lumora::search;

namespace {

// by_pj_status bits.
constexpr uint8_t kStatusProtected = 1u << 1;
// The three status bits combine into IsRapidStartSSID's security value: 0 when kStatusProtected is
// clear, 1 when it is set together with this bit, and 2 when it is set alone. For example, a
// status of 6 gives 1 and a status of 2 gives 2.
constexpr uint8_t kStatusDefaultPassPhrase = 1u << 2;
// This bit feeds *accessPoint, and in debug quick mode it alone decides IsRapidStartSSID's result.
constexpr uint8_t kStatusAccessPoint = 1u << 3;

// Any pairing status other than kPairingEstablished drops the record's status to none.
// kPairingLast is the highest valid index into kPairingTexts.
constexpr uint32_t kPairingEstablished = 3;
constexpr uint32_t kPairingLast = 4;
// AddRapidStartPJtoPJList overwrites a record's address and mask only while neither of these two
// low reply-flag bits is set.
constexpr uint64_t kReplyBits = 0x3;

// Dongle security kinds and the record's values for them.
constexpr uint32_t kDongleSecurity1 = 6;
// UpdateMartenPjInfo maps securityKind 1 to kDongleSecurity1, 2 to kDongleSecurity2, and any other
// value to kDefaultDongleSecurity.
constexpr uint32_t kDongleSecurity2 = 8;

// A narrow field of `Count` bytes, terminated or not, into a wide field.
template <size_t Wide>
void NarrowFieldToWide(wchar_t (&field)[Wide], const uint8_t* bytes, size_t count)
{
    // The whole wide field is zeroed first, so it stays terminated and empty when the narrow text
    // is empty and no conversion runs.
    std::wmemset(field, 0, Wide);
    std::string text = BoundedNarrow(bytes, count);
    if (!text.empty())
        CToolMac::MultiByteToWideChar(text.data(), field, static_cast<int>(Wide));
}

// The four bytes are copied into a uint32_t with memcpy, so the value keeps their in-memory order
// and no unaligned read is made.
uint32_t Word(const uint8_t (&bytes)[4])
{
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The conversion goes into a zeroed 1024-byte buffer, so null or empty input yields an empty
// string. In this file the result feeds only log lines.
std::string Narrow(const wchar_t* text)
{
    char narrow[1024] = {};
    if (text && text[0]) {
        std::wstring copy(text);
        CToolMac::WideCharToMultiByte(copy.data(), narrow, sizeof narrow);
    }
    return narrow;
}

// Every mirror slot's name, both halves of its unique info and its address are cleared. Both new
// records and the rewritten Marten record use this.
void EmptyMirrors(_CProjectorInfo* record)
{
    for (_CMirrorProjectorInfo& mirror : record->m_stMirror) {
        std::wmemset(mirror.m_szMirrorName, 0, kProjectorNameLength);
        mirror.m_ucMirrorUniqueInfo.high = 0;
        mirror.m_ucMirrorUniqueInfo.low = 0;
        mirror.m_cMirrorIPAddr.SetInvalid();
    }
}

} // namespace

// Returns true only when the SSID decodes, its unique info and projector name match the arguments,
// and the application-type rules below accept it. Out-parameters may be null, and those left
// non-null are written before the decode status is checked.
bool CVaskSearchManager::IsRapidStartSSID(wchar_t* ssid, wchar_t* projectorName, const uint8_t* uniqueInfo,
                                          int* accessPoint, int* security, _RS_SSID_AND_PJ_INFO* info,
                                          bool* partialUnique, uint8_t* uniqueOut)
{
    static constexpr uint8_t kNone[kUniqueSize] = {};
    // The buffer is sized for a 32-byte SSID plus its terminator. The zero fill keeps the strlen
    // below within the buffer.
    char narrowSSID[33] = {};
    char narrowName[1024] = {};
    // If either wide string fails to convert, the method returns false before any out-parameter is
    // written.
    if (!CToolMac::WideCharToMultiByte(ssid, narrowSSID, sizeof narrowSSID) ||
        !CToolMac::WideCharToMultiByte(projectorName, narrowName, sizeof narrowName))
        return false;
    // A null uniqueInfo is compared and copied out as kNone.
    const uint8_t* unique = uniqueInfo ? uniqueInfo : kNone;

    st_ssid input{};
    input.un_ssid_length = static_cast<uint32_t>(std::strlen(narrowSSID));
    // Only the text bytes are copied. The rest of pby_ssid stays zero from input's
    // value-initialisation.
    std::memcpy(input.pby_ssid, narrowSSID, input.un_ssid_length);
    _RS_SSID_AND_PJ_INFO decoded{};
    rs_pub_parse_rapid_start_ssid_v20(&input, &decoded);

    const uint8_t status = decoded.by_pj_status;
    if (accessPoint)
        *accessPoint = (status & kStatusAccessPoint) ? 1 : 0;
    if (security)
        *security = !(status & kStatusProtected) ? 0 : (status & kStatusDefaultPassPhrase) ? 1 : 2;
    if (info)
        *info = decoded;
    // partialUnique starts as false, so a failed decode reports it as false.
    if (partialUnique)
        *partialUnique = false;
    if (uniqueOut)
        std::memcpy(uniqueOut, unique, kUniqueSize);

    // The outputs above are already filled, so callers still get accessPoint, security and info
    // when the decode fails.
    if (decoded.un_parse_status != RS_STATUS_DECODED)
        return false;

    // Format kinds at or above kPartialUniqueKind are matched on the last half of the unique info
    // only. The first kUniqueHalf bytes of uniqueOut are then zeroed.
    const bool partial = decoded.un_format_kind >= kPartialUniqueKind;
    if (partialUnique)
        *partialUnique = partial;
    if (partial) {
        if (!SameLastHalf(unique, decoded.by_unique_info))
            return false;
        if (uniqueOut)
            std::memset(uniqueOut, 0, kUniqueHalf);
    } else if (!SameUnique(unique, decoded.by_unique_info)) {
        return false;
    }
    // The decoded name, bounded by its field size, must equal the converted projectorName exactly.
    if (BoundedNarrow(decoded.by_pj_name, sizeof decoded.by_pj_name) != narrowName)
        return false;

    // Outside the multi-user application, a decoded and matching SSID is enough. In it, debug
    // quick mode needs the access-point bit. Otherwise kind 1 with subkind 0 or 1 is refused, and
    // the low bit of by_oui_type decides.
    if (m_nApplicationType != kMultiUserApplicationType)
        return true;
    if (m_bDebugQuickMode)
        return (status & kStatusAccessPoint) != 0;
    if (decoded.un_format_kind == 1 && decoded.un_format_subkind <= 1)
        return false;
    return (decoded.by_oui_type & 1u) != 0;
}

// The method finds a record by name and unique info and updates it, or creates one unless
// bUpdateOnly or bRSStandby is set. It returns and notifies the record only when it was created or
// changed. It returns nullptr for a null entry, for no change, or when allocation fails.
_CProjectorInfo* CVaskSearchManager::AddRapidStartPJtoPJList(_ESSID_NAME_RSSI_W* entry, wchar_t* projectorName,
                                                             CIPAddress& address, CIPAddress& mask,
                                                             const uint8_t* uniqueInfo, bool bRSStandby,
                                                             bool bUpdateOnly)
{
    static constexpr wchar_t kName[] = L"CVaskSearchManager::AddRapidStartPJtoPJList()";
    static constexpr uint8_t kNone[kUniqueSize] = {};
    if (!entry)
        return nullptr;
    const uint8_t* u = uniqueInfo ? uniqueInfo : kNone;
    const wchar_t* name = projectorName ? projectorName : L"";
    SearchThreadLog(L"%ls start", kName);
    SearchThreadLog(L"%ls SSID:%s", kName, Narrow(entry->m_szESSID).c_str());
    SearchThreadLog(L"%ls PJName:%s", kName, Narrow(name).c_str());
    SearchThreadLog(L"%ls UniqueInfo:%02x.%02x.%02x.%02x.%02x.%02x", kName, u[0], u[1], u[2], u[3], u[4], u[5]);
    SearchThreadLog(L"%ls bUpdateOnly:%d", kName, bUpdateOnly ? 1 : 0);
    SearchThreadLog(L"%ls cIPAddr: [%ls]", kName, address.GetWString());

    // The guard spans the lookup, the update and the notification below.
    ListGuard guard(*this);
    // A secured entry that is not an access point gets the unconnectable type. Every other entry
    // gets the placeholder type.
    const bool securedAdHoc = entry->m_bSecurity && !entry->m_bAccessPoint;
    const uint32_t type = securedAdHoc ? kProjectorTypeUnconnectable : kProjectorTypePlaceholder;
    _CProjectorInfo* found = nullptr;
    for (_CProjectorInfo* record : m_vecProjectorInfo) {
        // A record with an empty name never matches. For a record whose name matches: when u's
        // first half has any nonzero byte, the whole unique info must match. When that half is
        // zero and the entry's kind is partial, the last half must match. Otherwise the name alone
        // suffices. The first fit wins.
        if (record->m_szProjectorName[0] == 0 || !SameField(record->m_szProjectorName, name))
            continue;
        bool fits = true;
        if (!FirstHalfZero(u))
            fits = SameUnique(record->m_ucUniqueInfo, u);
        else if (entry->m_nSSIDInfoKind >= static_cast<int32_t>(kPartialUniqueKind))
            fits = SameLastHalf(record->m_ucUniqueInfo, u);
        if (fits) {
            found = record;
            break;
        }
    }

    _CProjectorInfo* result = nullptr;
    if (found) {
        SearchThreadLog(L"%ls Same PJ Found!!", kName);
        SearchThreadLog(L"%ls m_ProjectorID:%d", kName, found->m_ProjectorID);
        bool changed = false;
        found->m_nRSSI = entry->m_nRSSI;
        // Status none or search becomes standby. With bRSStandby set, the next step then forces
        // none, so a found record always ends at none and is reported as changed, even if it
        // started at none.
        if (found->m_nStatus == kProjectorStatusNone || found->m_nStatus == kProjectorStatusSearch) {
            found->m_nStatus = kProjectorStatusStandby;
            changed = true;
        }
        if (bRSStandby && found->m_nStatus != kProjectorStatusNone) {
            found->m_nStatus = kProjectorStatusNone;
            changed = true;
        }
        // The type is only rewritten while no reply flag is set at all.
        if (found->m_ullReplyFlags == 0 && found->m_nProjectorType != type) {
            found->m_nProjectorType = type;
            changed = true;
        }
        if ((found->m_ullReplyFlags & kReplyBits) == 0 && !found->m_cProjectorIPAddr.Equals(address, false)) {
            found->m_cProjectorIPAddr.Copy(address);
            found->m_cProjectorSubnetMask.Copy(mask);
            changed = true;
        }
        auto update = [&changed](bool& field, bool value) {
            if (field != value) {
                field = value;
                changed = true;
            }
        };
        update(found->m_bAccessPoint, entry->m_bAccessPoint);
        update(found->m_bSecurity, entry->m_bSecurity);
        update(found->m_bDefaultPassPhrase, entry->m_bDefaultPassPhrase);
        // Kind and subkind are copied without setting changed, so on their own they never cause a
        // notification.
        found->m_nSSIDInfoKind = static_cast<uint32_t>(entry->m_nSSIDInfoKind);
        found->m_nSSIDInfoSubKind = static_cast<uint32_t>(entry->m_nSSIDInfoSubKind);
        update(found->m_bRapidStartSSID, true);
        if (!SameField(found->m_szSSID, entry->m_szESSID)) {
            SetField(found->m_szSSID, entry->m_szESSID);
            changed = true;
        }
        update(found->m_bSameSubnet, true);
        // The backup runs for every found record, changed or not.
        found->BackupNetworkInfo(m_bUsbKeyModeEasy);
        // An unchanged record yields nullptr, so no notification is sent for it.
        result = changed ? found : nullptr;
    } else if (!bUpdateOnly && !bRSStandby) {
        SearchThreadLog(L"%ls Create New PJ Info", kName);
        // With nothrow, a failed allocation leaves result as nullptr instead of throwing.
        auto* record = new (std::nothrow) _CProjectorInfo();
        if (record) {
            SetField(record->m_szProjectorName, name);
            SetField(record->m_szSSID, entry->m_szESSID);
            record->m_bAccessPoint = entry->m_bAccessPoint;
            record->m_bSecurity = entry->m_bSecurity;
            record->m_bDefaultPassPhrase = entry->m_bDefaultPassPhrase;
            record->m_nSSIDInfoKind = static_cast<uint32_t>(entry->m_nSSIDInfoKind);
            record->m_nSSIDInfoSubKind = static_cast<uint32_t>(entry->m_nSSIDInfoSubKind);
            record->m_nRSSI = entry->m_nRSSI;
            record->m_cProjectorIPAddr.Copy(address);
            record->m_cProjectorSubnetMask.Copy(mask);
            record->m_nConnectType = 1;
            record->m_bRapidStartSSID = true;
            record->m_nStatus = kProjectorStatusStandby;
            std::memcpy(record->m_ucUniqueInfo, u, kUniqueSize);
            record->m_nProjectorType = type;
            // The ID is made only after the record's fields are filled in, since MakeProjectorID
            // is given the record itself.
            record->m_ProjectorID = MakeProjectorID(record);
            record->m_nMultiPCFunction = 1;
            record->m_nFunctionFlags = kFunctionAll;
            EmptyMirrors(record);
            record->m_bSameSubnet = true;
            record->BackupNetworkInfo(m_bUsbKeyModeEasy);
            SearchThreadLog(L"%ls Add ProjectorInfoList(ID:%d)", kName, record->m_ProjectorID);
            // The record is appended to the list, so later lookups by name and unique info can
            // find it.
            m_vecProjectorInfo.push_back(record);
            result = record;
        }
    }
    if (result)
        NotifyProjectorInfo(result, false, false);
    SearchThreadLog(L"%ls end", kName);
    return result;
}

// The method copies the entry's RSSI to every record with the same SSID and notifies each one. It
// sends one list notification if any record matched. It returns true in every case, including a
// null entry.
bool CVaskSearchManager::UpdateRSSI(_ESSID_NAME_RSSI_W* entry)
{
    static constexpr wchar_t kName[] = L"CVaskSearchManager::UpdateRSSI()";
    if (!entry)
        return true;
    ListGuard guard(*this);
    bool matched = false;
    for (_CProjectorInfo* record : m_vecProjectorInfo) {
        if (!SameField(record->m_szSSID, entry->m_szESSID))
            continue;
        SearchThreadLog(L"%ls UpdateData(Before): [ID%d: NAME:%ls RSSI:%d]", kName, record->m_ProjectorID,
            record->m_szProjectorName, record->m_nRSSI);
        record->m_nRSSI = entry->m_nRSSI;
        NotifyProjectorInfo(record, false, false);
        matched = true;
    }
    if (matched)
        NotifyUpdateList();
    return true;
}

// Only the front record is used, and it is created if the list is empty. Its identity and network
// fields come from the pairing status only while it has no reply flags. The pairing fields, dongle
// security and version text are rewritten on every call.
void CVaskSearchManager::UpdateMartenPjInfo(dongle_ctrl_command_data_pairing_status* status,
                                            dongle_ctrl_command_dongle_info* info)
{
    static constexpr wchar_t kName[] = L"CVaskSearchManager::UpdateMartenPjInfo()";
    if (!status || !info)
        return;
    ListGuard guard(*this);
    bool made = false;
    if (m_vecProjectorInfo.empty()) {
        auto* record = new (std::nothrow) _CProjectorInfo();
        if (!record)
            return;
        m_vecProjectorInfo.push_back(record);
        made = true;
    }
    // When the list already holds records, the first one is reused whatever its name or SSID.
    _CProjectorInfo* record = m_vecProjectorInfo.front();

    if (record->m_ullReplyFlags == 0) {
        NarrowFieldToWide(record->m_szProjectorName, status->projectorName, sizeof status->projectorName);
        NarrowFieldToWide(record->m_szSSID, status->ssid, sizeof status->ssid);
        record->m_bAccessPoint = true;
        record->m_bSecurity = true;
        record->m_bDefaultPassPhrase = false;
        record->m_nSSIDInfoKind = 2;
        record->m_nSSIDInfoSubKind = 0;
        record->m_nRSSI = 0;
        record->m_cProjectorIPAddr.SetAddr(Word(status->projectorAddress));
        record->m_cProjectorSubnetMask.SetAddr(Word(status->subnetMask));
        record->m_cLocalGatewayAddr.SetAddr(Word(status->routerAddress));
        record->m_nConnectType = 1;
        record->m_nFwdStatus = 0;
        record->m_nScreenType = 0;
        record->m_bScreenTypeSupport = false;
        record->m_bNeedKeyword = false;
        record->m_bConnecting = false;
        record->m_bRapidStartSSID = true;
        record->m_nStatus = kProjectorStatusStandby;
        std::memcpy(record->m_ucUniqueInfo, status->uniqueInfo, kUniqueSize);
        record->m_nProjectorType = kProjectorTypePlaceholder;
        // Only a record created in this call gets a new ID, so an existing front record keeps its
        // ID.
        if (made)
            record->m_ProjectorID = MakeProjectorID(record);
        record->m_nMultiPCFunction = 1;
        record->m_nFunctionFlags = kFunctionAll;
        EmptyMirrors(record);
        record->m_bAnswered = false;
        record->m_bFound = false;
        record->m_bFoundManual = false;
        record->m_bFoundEasy = false;
        record->m_bSSIDNotFound = false;
        record->m_bSameSubnet = true;
    }

    const uint8_t* u = record->m_ucUniqueInfo;
    ControllerLog(L"%ls SSID:%ls", kName, record->m_szSSID);
    ControllerLog(L"%ls Name:%ls", kName, record->m_szProjectorName);
    ControllerLog(L"%ls IPAddr:%ls", kName, record->m_cProjectorIPAddr.GetWString());
    ControllerLog(L"%ls UniqueInfo(%02x.%02x.%02x.%02x.%02x.%02x)", kName, u[0], u[1], u[2], u[3], u[4], u[5]);

    static const wchar_t* const kPairingTexts[] = {
        L"%ls PairingStatus:Init",        L"%ls PairingStatus:Busy",        L"%ls PairingStatus:Error",
        L"%ls PairingStatus:Established", L"%ls PairingStatus:Disconncted",
    };
    uint32_t pairing = status->pairingStatus;
    // A pairing value above kPairingLast is logged as unknown and stored as 0. For example, 7
    // becomes 0, while 3 logs the Established text.
    if (pairing > kPairingLast) {
        ControllerLog(L"%ls PairingStatus:Unknown", kName);
        pairing = 0;
    } else {
        ControllerLog(kPairingTexts[pairing], kName);
    }
    record->m_nPairingStatus = pairing;
    record->m_nPairingParam1 = static_cast<uint32_t>(status->result);
    record->m_nPairingParam2 = status->projectorCode;
    record->m_nDongleSecurity = status->securityKind == 1   ? kDongleSecurity1
                                : status->securityKind == 2 ? kDongleSecurity2
                                                            : kDefaultDongleSecurity;
    NarrowFieldToWide(record->m_szDongleVersion, reinterpret_cast<const uint8_t*>(info->version),
                      sizeof info->version);
    NarrowFieldToWide(record->m_szDongleSubVersion, reinterpret_cast<const uint8_t*>(info->subVersion),
                      sizeof info->subVersion);
    // Any stored pairing other than established, such as Busy (1), forces the record's status to
    // none, whether or not its fields were rewritten above.
    if (record->m_nPairingStatus != kPairingEstablished)
        record->m_nStatus = kProjectorStatusNone;
    // While the record is connecting, no notification is sent. This caller passes true as the
    // third argument, unlike the other callers in this file.
    if (!record->m_bConnecting)
        NotifyProjectorInfo(record, false, true);
}

// Only the front record is checked. An empty list gives false. Standby or in-use status gives
// true.
bool CVaskSearchManager::IsMartenConnectableStatus()
{
    static constexpr wchar_t kName[] = L"CVaskSearchManager::IsMartenConnectableStatus()";
    SearchThreadLog(L"%ls start", kName);
    ListGuard guard(*this);
    bool result = false;
    if (!m_vecProjectorInfo.empty()) {
        const uint32_t status = m_vecProjectorInfo.front()->m_nStatus;
        SearchThreadLog(L"%ls Status:%d", kName, static_cast<int>(status));
        result = status == kProjectorStatusStandby || status == kProjectorStatusInUse;
    }
    SearchThreadLog(L"%ls end(%d)", kName, result ? 1 : 0);
    return result;
}

// The easy-mode flag is read once under the guard and applied to every record.
void CVaskSearchManager::UpdateProjectorNetworkInfo()
{
    ListGuard guard(*this);
    const bool easy = m_bUsbKeyModeEasy;
    for (_CProjectorInfo* record : m_vecProjectorInfo)
        record->UpdateNetworkInfo(easy);
}
