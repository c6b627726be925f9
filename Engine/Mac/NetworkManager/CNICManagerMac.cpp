/*
 * Enumerates network interfaces and runs Wi-Fi joins for the NIC manager. Records come from two
 * passes in order: first the network service store, which supplies names, addresses, Wi-Fi state
 * and SSID; then the interface address list, whose IPv4 entries are added only in find-all mode
 * and only under names not yet listed. Each pass ends by recomputing the default indices. Wi-Fi
 * lists are merged from the back end's infrastructure and ad hoc tables into the base class's
 * ESSID list, and back-end scans are rate-limited by one process-wide stamp. Joins take a pass
 * phrase from the caller or the keychain, retry, and may store the phrase back. SetNetworkEnv
 * remembers the network joined before a change, and RollBack rejoins it.
 */
#include "Engine/Mac/NetworkManager/CNICManagerMac.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <string_view>
#include <strings.h>

#include "Engine/Mac/CommonMac_Foundation/CKeyChainWrapper.h"
#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/NICManagerErrors.h"
#include "Engine/common/TickStamp.h"
#include "Platform/Network/InterfaceAddressList.h"
#include "Platform/Network/NetworkServiceStore.h"

using lumora::platform::CurrentInterfaceAddressList;
using lumora::platform::CurrentNetworkServiceStore;
using lumora::platform::InterfaceAddressEntry;
using lumora::platform::NetworkService;

// Prefixes each message with the calling function and line, and does nothing when there is no log.
// __VA_OPT__ drops the comma when there are no arguments.
#define NIC_LOG(format, ...)                                                                           \
    do {                                                                                               \
        if (g_pPrjSearchLog)                                                                           \
            g_pPrjSearchLog->outA("CNICManagerMac::%s. %d. " format, __func__,                         \
                                  __LINE__ __VA_OPT__(, ) __VA_ARGS__);                                \
    } while (0)

namespace {

// Longest dotted text handed to inet_addr; anything longer is cut.
constexpr size_t kAddressTextMax = 31;
// The most bytes a stored SSID holds.
constexpr size_t kSsidBytes = 32;
// The pass-phrase buffer size, including its terminator.
constexpr size_t kSecretBytes = 1024;

// When a scan pass last made the back end scan, as a TickStamp (0: no scan
// yet), shared by every NIC manager of the process.
std::atomic<uint64_t> g_lastScanStamp{0};

// Names from the air may hold any byte: log them with unprintable bytes as '?'.
std::string PrintableBytes(std::string_view bytes)
{
    std::string out(bytes);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return out;
}

// Valid UTF-8 is copied one code point at a time. Undecodable bytes fall back to a byte copy with
// non-ASCII bytes as '?'. The capacity includes the terminator, so capacity 4 turns "wlan0" into
// "wla".
void Utf8ToWide(std::string_view bytes, wchar_t* out, size_t capacity)
{
    if (capacity == 0)
        return;
    size_t written = 0;
    CFStringRef text = lumora::platform::StringCreateWithBytes(bytes.data(), bytes.size(), kCFStringEncodingUTF8);
    if (text) {
        for (char32_t c : text->text) {
            if (written + 1 >= capacity)
                break;
            out[written++] = static_cast<wchar_t>(c);
        }
        CFRelease(text);
    } else {
        for (unsigned char c : bytes) {
            if (written + 1 >= capacity)
                break;
            out[written++] = c < 0x80 ? static_cast<wchar_t>(c) : L'?';
        }
    }
    out[written] = L'\0';
}

// Dotted text as the store holds it, parsed as inet_addr does; nothing for a
// missing text.
void SetAddressFromText(CIPAddress& address, const std::string& text)
{
    if (text.empty())
        return;
    const std::string bounded = text.substr(0, kAddressTextMax);
    // Text that inet_addr cannot parse yields INADDR_NONE, which is stored as it is.
    address.SetAddr(static_cast<unsigned int>(inet_addr(bounded.c_str())));
}

const char* TextOrInvalid(const std::vector<std::string>& texts)
{
    return texts.empty() || texts.front().empty() ? "Invalid" : texts.front().c_str();
}

const char* TextOrInvalid(const std::string& text) { return text.empty() ? "Invalid" : text.c_str(); }

// True only for an IPv4 address other than 0.0.0.0.
bool IsNonZeroIPv4(const CIPAddress& address) { return address.IsIPv4() && address.GetAddrN32() != 0; }

// A pass phrase in a fixed buffer that is wiped when it goes.
class SecretText {
public:
    SecretText() = default;
    ~SecretText() { Clear(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    bool FromWide(wchar_t* text)
    {
        Clear();
        if (!text || !*text)
            return false;
        // A phrase that does not fit in 1023 bytes fails the conversion, and the partial bytes are
        // wiped, so it is rejected rather than cut.
        if (!CToolMac::WideCharToMultiByte(text, m_bytes, sizeof m_bytes)) {
            Clear();
            return false;
        }
        m_length = strnlen(m_bytes, sizeof m_bytes);
        return m_length > 0;
    }
    bool FromString(CFStringRef text)
    {
        Clear();
        // CFStringToChar answers true when at least one character converted, so a stored phrase
        // longer than 1023 bytes is kept cut to fit.
        if (!text || !CToolMac::CFStringToChar(text, m_bytes, sizeof m_bytes))
            return false;
        m_length = strnlen(m_bytes, sizeof m_bytes);
        return m_length > 0;
    }
    void Clear()
    {
        // explicit_bzero is not removed by the optimiser even though the buffer is about to die.
        explicit_bzero(m_bytes, sizeof m_bytes);
        m_length = 0;
    }
    bool Empty() const { return m_length == 0; }
    std::string_view View() const { return {m_bytes, m_length}; }
    const char* CString() const { return m_bytes; }

private:
    char m_bytes[kSecretBytes] = {};
    size_t m_length = 0;
};

// Releases a string that held a pass phrase, wiping its text when this was
// the last reference.
void WipeAndRelease(CFStringRef text)
{
    if (!text)
        return;
    // The text is wiped only when this holder has the last reference; a string shared with other
    // holders is released without being touched.
    if (text->m_references == 1) {
        auto& characters = const_cast<std::u32string&>(text->text);
        explicit_bzero(characters.data(), characters.size() * sizeof(char32_t));
    }
    CFRelease(text);
}

// Wide text bounded by its field, as a new string (null when empty or invalid).
CFStringRef BoundedWideToString(const wchar_t* field, size_t chars)
{
    std::u32string text;
    // Stops at the first 0 or after chars characters, whichever comes first.
    for (size_t i = 0; i < chars && field[i]; ++i)
        text.push_back(static_cast<char32_t>(field[i]));
    if (text.empty())
        return nullptr;
    return lumora::platform::StringCreateWithCharacters(text);
}

} // namespace

CNICManagerMac::CNICManagerMac()
{
    // The Wi-Fi back end may be null; every Wi-Fi path checks m_WLANService before use.
    m_WLANService = CreateESSIDService();
    m_refusedSsid = nullptr;
    m_usedNetworkType = 0;
    m_bReconnectTimeLimit = false;
    m_bWiFiLinkDown = false;
    // The store is used for queries only; nothing is registered for changes.
    m_hDynamicStore = &CurrentNetworkServiceStore();
}

CNICManagerMac::~CNICManagerMac()
{
    m_hDynamicStore = nullptr;
    ReleaseESSIDService(m_WLANService);
    m_WLANService = nullptr;
    ClearESSIDList();
    ClearNetworkAdapterIntoList();
    // The remembered pre-change network is owned here and released with the manager.
    if (m_refusedSsid) {
        CFRelease(m_refusedSsid);
        m_refusedSsid = nullptr;
    }
}

int CNICManagerMac::Initialization(int nicFindMode, wchar_t*)
{
    SetNICFindMode(nicFindMode);
    return 0;
}

// ---------------------------------------------------------------------------
// Interface list

CNICManager* CNICManagerMac::ClearNetworkAdapterIntoList()
{
    // The list owns its records, so each one is deleted before the pointers are cleared.
    for (CNetworkAdapterInfoW* record : m_vNICList)
        delete record;
    m_vNICList.clear();
    return this;
}

int CNICManagerMac::EnumNetworkAdapterInfo()
{
    ClearNetworkAdapterIntoList();
    return GetCurrentNetworkAdapterInfo(m_vNICList);
}

int CNICManagerMac::GetCurrentNetworkAdapterInfo(std::vector<CNetworkAdapterInfoW*>& list)
{
    // The store pass runs first, so the address pass can skip any interface name it has already
    // listed.
    GetCurrentNetworkAdapterInfo_SystemConfiguration(list);
    GetCurrentNetworkAdapterInfo_ifconfig(list);
    return static_cast<int>(list.size());
}

void CNICManagerMac::GetCurrentNetworkAdapterInfo_SystemConfiguration(std::vector<CNetworkAdapterInfoW*>& list)
{
    const std::vector<NetworkService> services =
        (m_hDynamicStore ? *m_hDynamicStore : CurrentNetworkServiceStore()).CopyServices();
    if (services.empty())
        NIC_LOG("no service order");
    for (const NetworkService& service : services) {
        std::string interfaceName = service.interfaceName;
        bool inactive = false;
        // A service with no interface name is not bound. In wireless or mode-5 search, its device
        // name is used instead and the record is marked inactive.
        if (interfaceName.empty() && (GetNICFindMode() == NIC_FINDMODE_WIRELESS || m_nFindMode == 5)) {
            interfaceName = service.deviceName;
            inactive = true;
        }
        NIC_LOG("type=%s wifi=%d if=%s service=%s name=%s ip=%s mask=%s router=%s broadcast=%s",
                service.ethernetType ? "Ethernet" : "other", service.wifiHardware ? 1 : 0,
                TextOrInvalid(interfaceName), service.serviceId.c_str(), service.userDefinedName.c_str(),
                TextOrInvalid(service.addresses), TextOrInvalid(service.subnetMasks), TextOrInvalid(service.router),
                TextOrInvalid(service.broadcastAddresses));
        // Skips unnamed services, and services that are neither Ethernet nor carry an address.
        if (interfaceName.empty() || !(service.ethernetType || !service.addresses.empty()))
            continue;

        auto record = std::make_unique<CNetworkAdapterInfoW>();
        wchar_t wideName[260] = {};
        Utf8ToWide(interfaceName, wideName, 260);
        record->m_nNICID = static_cast<uint32_t>(m_cNICIDMaker.MakeID(wideName));
        std::strncpy(record->m_szServiceID, service.serviceId.c_str(), sizeof record->m_szServiceID - 1);
        std::wmemcpy(record->m_szAdapterName, wideName, 260);
        Utf8ToWide(service.userDefinedName, record->m_szUserDefinedName, 128);
        if (!service.addresses.empty())
            SetAddressFromText(record->m_cIPAddr, service.addresses.front());
        if (!service.subnetMasks.empty())
            SetAddressFromText(record->m_cSubnetMask, service.subnetMasks.front());
        if (!service.broadcastAddresses.empty())
            SetAddressFromText(record->m_cBloadcastAddr, service.broadcastAddresses.front());
        SetAddressFromText(record->m_cGatewayAddr, service.router);
        record->m_bWireless = service.wifiHardware;
        if (!service.ssid.empty()) {
            // The SSID is capped at 32 bytes; an empty SSID gives length 0.
            const size_t length = std::min(service.ssid.size(), kSsidBytes);
            record->m_nWirelessSSIDLength = static_cast<int>(length);
            std::memcpy(record->m_bWirelessSSID, service.ssid.data(), length);
        } else {
            record->m_nWirelessSSIDLength = 0;
        }
        record->m_bDHCP = service.configuredByDhcp;

        if (GetNICFindMode() == NIC_FINDMODE_ALL) {
            NIC_LOG("[Assign] NIC_FINDMODE_ALL network name=%s id=%u ip=%s mask=%s gateway=%s broadcast=%s",
                    interfaceName.c_str(), record->m_nNICID, record->m_cIPAddr.GetString(),
                    record->m_cSubnetMask.GetString(), record->m_cGatewayAddr.GetString(),
                    record->m_cBloadcastAddr.GetString());
            // In find-all mode, active records are kept. Inactive records are kept only when
            // wireless, and that also sets m_bWiFiLinkDown. Any record not released is freed by
            // the unique_ptr.
            if (!inactive) {
                list.push_back(record.release());
            } else if (record->m_bWireless) {
                m_bWiFiLinkDown = true;
                list.push_back(record.release());
            }
        } else {
            NIC_LOG("[Not Assign] GetNICFindMode()=%d", GetNICFindMode());
            // Wireless mode keeps only wireless records; any other mode keeps none from this pass.
            if (GetNICFindMode() == NIC_FINDMODE_WIRELESS && record->m_bWireless)
                list.push_back(record.release());
        }
    }
    RecomputeDefaults(list, true);
}

void CNICManagerMac::GetCurrentNetworkAdapterInfo_ifconfig(std::vector<CNetworkAdapterInfoW*>& list)
{
    std::vector<InterfaceAddressEntry> entries;
    const int result = CurrentInterfaceAddressList().List(&entries);
    NIC_LOG("getifaddrs return=%d", result);
    if (result != 0)
        return;
    for (const InterfaceAddressEntry& entry : entries) {
        NIC_LOG("name=%s flags=0x%x family=%d address=%s netmask=%s broadcast=%s", entry.name.c_str(), entry.flags,
                entry.family, entry.addressText.c_str(), entry.netmaskText.c_str(), entry.broadcastText.c_str());
        if (entry.name.empty() || !entry.hasAddress || entry.family != AF_INET || (entry.flags & IFF_LOOPBACK) ||
            entry.address.s_addr == 0) {
            NIC_LOG("[Not Assign] %s", entry.name.c_str());
            continue;
        }
        auto record = std::make_unique<CNetworkAdapterInfoW>();
        Utf8ToWide(entry.name, record->m_szAdapterName, 260);
        record->m_nNICID = static_cast<uint32_t>(m_cNICIDMaker.MakeID(record->m_szAdapterName));
        record->m_cIPAddr.SetAddr(static_cast<unsigned int>(entry.address.s_addr));
        record->m_cSubnetMask.SetAddr(static_cast<unsigned int>(entry.netmask.s_addr));
        record->m_cBloadcastAddr.SetAddr(static_cast<unsigned int>(entry.broadcast.s_addr));
        // These entries carry no gateway, so the gateway is set to INADDR_NONE.
        record->m_cGatewayAddr.SetAddr(static_cast<unsigned int>(INADDR_NONE));
        std::strncpy(record->m_szServiceID, entry.name.c_str(), sizeof record->m_szServiceID - 1);
        std::wmemcpy(record->m_szUserDefinedName, record->m_szAdapterName, 127);
        record->m_bWireless = false;
        record->m_bDHCP = false;
        record->m_nWirelessSSIDLength = 0;
        // Outside find-all mode the record is built and then dropped.
        if (GetNICFindMode() != NIC_FINDMODE_ALL)
            continue;
        bool listed = false;
        // An interface already listed by name, by the store pass or an earlier entry, is not added
        // again.
        for (const CNetworkAdapterInfoW* other : list)
            if (other && std::wcsncmp(other->m_szAdapterName, record->m_szAdapterName, 260) == 0)
                listed = true;
        if (!listed) {
            NIC_LOG("[Assign] %s", entry.name.c_str());
            list.push_back(record.release());
        }
    }
    RecomputeDefaults(list, false);
}

// Example: find-all mode with m_nFindMode 5 and the manual key mode sets the easy index to 0 but
// leaves the default at -1. In wireless mode, the store pass sets the default to 0 even for an
// empty list, while the address pass does so only when the list has records.
void CNICManagerMac::RecomputeDefaults(const std::vector<CNetworkAdapterInfoW*>& list, bool storePass)
{
    m_nDefaultNIC = -1;
    m_nDefaultUsbKeyEasyNIC = -1;
    m_nDefaultUsbKeyManualNIC = -1;
    if (GetNICFindMode() == NIC_FINDMODE_ALL && m_nFindMode != 0) {
        m_nDefaultUsbKeyEasyNIC = 0;
        if (!(m_nFindMode == 5 && !m_bUsbKeyModeEasy))
            m_nDefaultNIC = 0;
    } else if (GetNICFindMode() == NIC_FINDMODE_WIRELESS && m_nFindMode != 1) {
        m_nDefaultUsbKeyManualNIC = 0;
        if (!list.empty() || storePass)
            m_nDefaultNIC = 0;
    }
}

// Matches fresh records to stored ones by service ID and copies each whole fresh record over its
// match. Fresh interfaces not already listed are discarded, and stored ones no longer present are
// kept unchanged. Returns the number of matches.
int CNICManagerMac::UpdateNetworkAdapterInfo()
{
    std::vector<CNetworkAdapterInfoW*> fresh;
    GetCurrentNetworkAdapterInfo(fresh);
    int updated = 0;
    for (CNetworkAdapterInfoW* record : fresh) {
        for (CNetworkAdapterInfoW* stored : m_vNICList) {
            if (stored && std::strncmp(stored->m_szServiceID, record->m_szServiceID, sizeof stored->m_szServiceID) == 0) {
                *stored = *record;
                ++updated;
                break;
            }
        }
        delete record;
    }
    return updated;
}

int CNICManagerMac::GetNICIndexFromID(int id)
{
    // -1 means no selection, so it never matches a record.
    if (id == -1)
        return -1;
    for (size_t i = 0; i < m_vNICList.size(); ++i)
        if (m_vNICList[i] && static_cast<int>(m_vNICList[i]->m_nNICID) == id)
            return static_cast<int>(i);
    return -1;
}

CNetworkAdapterInfoW* CNICManagerMac::GetNICInfo(int index)
{
    if (index < 0 || index >= GetNICCount()) {
        SetErrorCode(kNICError_BadIndex);
        return nullptr;
    }
    return m_vNICList[index];
}

int CNICManagerMac::GetNICInfo(int index, CNetworkAdapterInfoW* out)
{
    if (index < 0 || index >= GetNICCount()) {
        SetErrorCode(kNICError_BadIndex);
        return 0;
    }
    const CNetworkAdapterInfoW* record = m_vNICList[index];
    if (!record || !out)
        return 0;
    // Only these fields are copied; the SSID and the DHCP flag are not.
    out->m_nNICID = record->m_nNICID;
    std::memcpy(out->m_szServiceID, record->m_szServiceID, sizeof out->m_szServiceID);
    std::wmemcpy(out->m_szAdapterName, record->m_szAdapterName, 260);
    std::wmemcpy(out->m_szUserDefinedName, record->m_szUserDefinedName, 128);
    out->m_cIPAddr = record->m_cIPAddr;
    out->m_cSubnetMask = record->m_cSubnetMask;
    out->m_cGatewayAddr = record->m_cGatewayAddr;
    out->m_cBloadcastAddr = record->m_cBloadcastAddr;
    out->m_bWireless = record->m_bWireless;
    return 1;
}

int CNICManagerMac::SetNIC(int index)
{
    // -1 is accepted and clears the selection.
    if (index != -1 && (index < 0 || index >= GetNICCount())) {
        SetErrorCode(kNICError_BadIndex);
        return kNICError_BadIndex;
    }
    // In mode 5 the index is also remembered for the current key mode, so SetUsbKeyModeEasy can
    // restore it later.
    if (m_nFindMode == 5) {
        if (m_bUsbKeyModeEasy)
            m_nDefaultUsbKeyEasyNIC = index;
        else
            m_nDefaultUsbKeyManualNIC = index;
    }
    m_nDefaultNIC = index;
    return 0;
}

void CNICManagerMac::SetUsbKeyModeEasy(bool easy)
{
    if (!IsUsbKeyFindMode())
        return;
    m_bUsbKeyModeEasy = easy;
    // Switching key modes restores the index remembered for that mode. One that no longer fits the
    // list is refused with a bad-index error.
    const int index = easy ? m_nDefaultUsbKeyEasyNIC : m_nDefaultUsbKeyManualNIC;
    if (index == -1 || (index >= 0 && index < GetNICCount()))
        m_nDefaultNIC = index;
    else
        SetErrorCode(kNICError_BadIndex);
}

bool CNICManagerMac::IsWirelessLAN()
{
    const int index = GetDefaultNIC();
    if (index < 0 || index >= GetNICCount() || !m_vNICList[index])
        return false;
    return m_vNICList[index]->m_bWireless;
}

int CNICManagerMac::CheckNICStateSelected()
{
    const int index = GetDefaultNIC();
    if (index < 0 || index >= GetNICCount() || !m_vNICList[index])
        return kNICState_NoInterface;
    return IsNonZeroIPv4(m_vNICList[index]->m_cIPAddr) ? kNICState_Valid : kNICState_NoAddress;
}

int CNICManagerMac::CheckNICState()
{
    // With a selection, only the selected record is judged. Without one, the list is enumerated
    // again and any record with a non-zero IPv4 address counts as valid.
    if (GetDefaultNIC() != -1)
        return CheckNICStateSelected();
    EnumNetworkAdapterInfo();
    if (m_vNICList.empty())
        return kNICState_NoInterface;
    for (const CNetworkAdapterInfoW* record : m_vNICList)
        if (record && IsNonZeroIPv4(record->m_cIPAddr))
            return kNICState_Valid;
    return kNICState_NoAddress;
}

bool CNICManagerMac::IsWiFiLinkDown() { return m_bWiFiLinkDown; }
bool CNICManagerMac::IsRollUpFirstSearchCount() { return false; }
void CNICManagerMac::BackupFirstMediaConnectFlg() {}

std::string CNICManagerMac::RecordSsid(const CNetworkAdapterInfoW& record)
{
    const int length = record.m_nWirelessSSIDLength;
    if (length <= 0)
        return {};
    // The stored length is capped at 32 bytes, and a non-positive length gives an empty name.
    return std::string(record.m_bWirelessSSID, std::min<size_t>(static_cast<size_t>(length), kSsidBytes));
}

// ---------------------------------------------------------------------------
// Wi-Fi network list

void CNICManagerMac::ResetLastScanTimeForTesting() { g_lastScanStamp.store(0); }

bool CNICManagerMac::AddSSIDListFromESSIDDic(const ESSIDTable& table, bool accessPoint)
{
    static const uint8_t kNoStation[6] = {};
    bool result = true;
    for (const ESSIDTable::Row& row : table) {
        const ESSIDName& name = row.first;
        // The key as at most 128 bytes of text; an empty or longer one is skipped.
        if (name.empty() || name.size() > 128)
            continue;
        // Rows lacking either value are skipped. Any non-zero security value marks the network as
        // secured, and the station address is all zeros.
        const std::optional<int> rssi = row.second.Value(kESSIDKey_RSSI);
        const std::optional<int> security = row.second.Value(kESSIDKey_Security);
        if (!rssi || !security)
            continue;
        result = AddSSIDList(reinterpret_cast<const uint8_t*>(name.data()), static_cast<unsigned int>(name.size()),
                             static_cast<int16_t>(*rssi), accessPoint, static_cast<int16_t>(*security) != 0,
                             kNoStation, 0);
        // The merge stops at the first row AddSSIDList refuses and answers false.
        if (!result) {
            NIC_LOG("merge ended at %s (%zu bytes)", PrintableBytes(name).c_str(), name.size());
            break;
        }
    }
    return result;
}

void CNICManagerMac::ScanIfDue()
{
    const uint64_t now = CToolMac::GetTickCount();
    const uint64_t last = g_lastScanStamp.load();
    // A scan runs when none has run yet or the last is older than kPreScanIntervalMs. Because the
    // stamp is process-wide, all managers share one rate limit. The stamp is taken even when there
    // is no back end to scan.
    if (last == 0 || TicksSince(last, now) > kPreScanIntervalMs) {
        NIC_LOG("scan");
        if (m_WLANService)
            m_WLANService->ScanEssid();
        g_lastScanStamp.store(TickStamp(now));
    } else {
        NIC_LOG("scan skipped: last scan %llu ms ago", static_cast<unsigned long long>(TicksSince(last, now)));
    }
}

bool CNICManagerMac::LastScanIsSettling()
{
    const uint64_t last = g_lastScanStamp.load();
    // True while the last scan is younger than kScanWaitMs.
    return last != 0 && TicksSince(last, CToolMac::GetTickCount()) < kScanWaitMs;
}

int CNICManagerMac::ScanEnumESSID(INICManagerOwner* owner, unsigned int kind, unsigned int)
{
    unsigned int steps = 0;
    switch (kind) {
    case 1:
        // Kind 1 also scans after enumeration in mode 5. Kinds not listed, such as 7 and 8, are
        // unsupported.
        steps = kStepMain | kOptParse | kOptNotify | kOptSettle | (m_nFindMode == 5 ? kStepPostScan : 0u);
        break;
    case 2: steps = kStepPreScan | kStepMain | kOptParse | kOptNotify | kOptSettle; break;
    case 3: steps = kStepPreScan | kStepMain | kOptParse | kOptUpdate | kOptWait; break;
    case 4: steps = kStepMain | kOptParse | kOptUpdate | kOptWait; break;
    case 5: steps = kStepPreScan | kStepMain | kOptParse | kOptUpdate | kOptSettle; break;
    case 6: steps = kStepPreScan | kStepMain | kOptUpdate | kOptNoSort; break;
    case 9: steps = kStepPostScan | kOptParse | kOptNotify | kOptSettle; break;
    case 10: steps = kStepMain | kOptParse | kOptNotify | kOptSettle; break;
    case 11: steps = kStepMain | kOptParse | kOptUpdate | kOptSettle; break;
    default:
        NIC_LOG("unsupported scan kind %u", kind);
        return kNICError_Unsupported;
    }
    NIC_LOG("kind=%u", kind);
    return ScanEnumSSIDCore(owner, steps);
}

int CNICManagerMac::ScanEnumSSIDCore(INICManagerOwner* owner, unsigned int steps)
{
    // A pre-scan also happens when the back end reports that it needs one. Either way, ScanIfDue's
    // rate limit still applies.
    if ((steps & kStepPreScan) || (m_WLANService && m_WLANService->NeedsScanEssid()))
        ScanIfDue();
    if (steps & kStepMain) {
        if (steps & kOptSettle)
            CToolMac::Sleep(kScanSettleMs);
        if (steps & kOptWait) {
            // Sleeps in kScanWaitStepMs steps until the last scan is at least kScanWaitMs old.
            while (LastScanIsSettling())
                CToolMac::Sleep(kScanWaitStepMs);
            if (owner && owner->IsCancel()) {
                NIC_LOG("cancelled");
                return 0;
            }
        }
        if (m_WLANService) {
            // Infrastructure networks are merged before ad hoc ones, and each merge stops at its
            // own first refusal.
            AddSSIDListFromESSIDDic(m_WLANService->GetAPEssid(), true);
            AddSSIDListFromESSIDDic(m_WLANService->GetAdhocEssid(), false);
        }
        ++m_ulEnumCount;
        DeleteOldEssidFromEssidList(3);
        if (!(steps & kOptNoSort))
            SortEssidList(true);
        if (steps & kOptParse)
            ParseSSID(owner, (steps & kOptUpdate) != 0);
        if (!(steps & kOptNoSort))
            SortEssidList(false);
        if (steps & kOptNotify)
            NotifySearchSSIDInfo(owner);
        // Cancellation answers 0, like success, and skips the post-scan.
        if (owner && owner->IsCancel()) {
            NIC_LOG("cancelled");
            return 0;
        }
    }
    if (steps & kStepPostScan)
        ScanIfDue();
    return 0;
}

bool CNICManagerMac::GetRSSI(int* rssi)
{
    if (!rssi || !IsWirelessLAN() || !m_WLANService)
        return false;
    const CNetworkAdapterInfoW* record = GetNICInfo(GetDefaultNIC());
    if (!record)
        return false;
    const std::string name = RecordSsid(*record);
    // The ad hoc table first; a joined infrastructure network is found in
    // the infrastructure table.
    const ESSIDEntry* entry = m_WLANService->GetAdhocEssid().Find(name);
    if (!entry)
        entry = m_WLANService->GetAPEssid().Find(name);
    if (!entry)
        return false;
    *rssi = static_cast<int16_t>(entry->rssi);
    return true;
}

_ESSID_NAME_RSSI* CNICManagerMac::GetESSIDElement(const char* name)
{
    if (!name)
        return nullptr;
    for (_ESSID_NAME_RSSI* entry : m_vESSIDList)
        if (std::strncmp(entry->m_szESSID, name, sizeof entry->m_szESSID) == 0)
            return entry;
    return nullptr;
}

int CNICManagerMac::EnumESSID(bool keepOld)
{
    if (!GetNICInfo(GetDefaultNIC())) {
        SetErrorCode(kNICError_NoSelectedNIC);
        return kNICError_NoSelectedNIC;
    }
    if (!IsWirelessLAN()) {
        NIC_LOG("EnumESSID NIC is not WLAN");
        SetErrorCode(kNICError_NotWireless);
        return kNICError_NotWireless;
    }
    if (!m_WLANService) {
        NIC_LOG("EnumESSID WLAN Module Load Error!!");
        SetErrorCode(kNICError_NoWLANService);
        return kNICError_NoWLANService;
    }
    static const uint8_t kNoStation[6] = {};
    ++m_ulEnumCount;
    // Only the ad hoc table is read here, and names over 32 bytes are skipped.
    const ESSIDTable table = m_WLANService->GetAdhocEssid();
    for (const ESSIDTable::Row& row : table) {
        const ESSIDName& name = row.first;
        if (name.empty() || name.size() > kSsidBytes)
            continue;
        char display[33] = {};
        for (size_t i = 0; i < name.size(); ++i) {
            const auto byte = static_cast<unsigned char>(name[i]);
            // Unprintable bytes become '?' for the lookup, so names that differ only in such bytes
            // meet the same entry.
            display[i] = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '?';
        }
        // A known name is refreshed with RSSI 0 and the current count. A new one is added with
        // RSSI 0 as an ad hoc network.
        if (_ESSID_NAME_RSSI* entry = GetESSIDElement(display)) {
            entry->m_nRSSI = 0;
            entry->m_ulEnumEssidCount = m_ulEnumCount;
        } else {
            AddSSIDList(reinterpret_cast<const uint8_t*>(name.data()), static_cast<unsigned int>(name.size()), 0,
                        false, row.second.security != 0, kNoStation, 0);
        }
    }
    // Old entries are pruned unless the caller asked to keep them.
    if (!keepOld)
        DeleteOldEssidFromEssidList(3);
    return 0;
}

// ---------------------------------------------------------------------------
// Joins

int CNICManagerMac::SetESSID(INICManagerOwner* owner, wchar_t* ssid, bool reconnect, int networkType,
                             int securityKind, wchar_t* passPhrase, bool registerSetting)
{
    // The flag stays as set here for every later SetESSID call until this overload sets it again.
    m_bReconnectTimeLimit = reconnect;
    return SetESSID(owner, ssid, networkType, securityKind, passPhrase, registerSetting);
}

int CNICManagerMac::SetESSID(INICManagerOwner* owner, wchar_t* ssid, int networkType, int securityKind,
                             wchar_t* passPhrase, bool registerSetting)
{
    CFStringRef name = CToolMac::WCharToCFString(nullptr, ssid);
    // A null or empty wide name gives no string and fails here.
    if (!name) {
        NIC_LOG("the network name cannot be converted");
        return kNICError_Failed;
    }
    const int result = SetESSID(owner, name, networkType, securityKind, passPhrase, registerSetting);
    CFRelease(name);
    return result;
}

int CNICManagerMac::SetESSID(INICManagerOwner* owner, CFStringRef ssid, int networkType, int securityKind,
                             wchar_t* passPhrase, bool registerSetting)
{
    if (!IsWirelessLAN() || !m_WLANService || !ssid) {
        NIC_LOG("no Wi-Fi interface selected or no Wi-Fi back end");
        return kNICError_Failed;
    }
    const ESSIDName name = lumora::platform::StringToUTF8(ssid);
    // Security kinds 1 and 2 join with WPA2 Personal; every other kind joins open.
    const bool secured = securityKind == 1 || securityKind == 2;
    const int mode = secured ? kESSIDSecurityMode_WPA2Personal : kESSIDSecurityMode_Open;

    CKeyChainWrapper keychain;
    SecretText secret;
    bool fromLegacy = false;
    // When the caller gives no usable phrase, the current keychain item is tried first, then the
    // legacy item.
    if (secured && !secret.FromWide(passPhrase)) {
        bool found = false;
        keychain.ContainsItem(ssid, &found);
        if (found) {
            CFStringRef stored = nullptr;
            if (keychain.CopyPassword(&stored, ssid) == 0 && stored)
                secret.FromString(stored);
            WipeAndRelease(stored);
        } else {
            bool legacy = false;
            keychain.ContainsItemUseSecKeychain(ssid, &legacy);
            if (legacy) {
                CFStringRef stored = nullptr;
                if (keychain.CopyPasswordUseSecKeychain(&stored, ssid) == 0 && stored)
                    secret.FromString(stored);
                WipeAndRelease(stored);
                // The legacy item goes only once the pass phrase is stored as
                // a current item (below), so a failed join loses nothing.
                fromLegacy = !secret.Empty();
                // A phrase taken from the legacy item is always offered for storing as a current
                // item.
                if (fromLegacy)
                    registerSetting = true;
            }
        }
        if (secret.Empty()) {
            NIC_LOG("no pass phrase for %s", PrintableBytes(name).c_str());
            return kNICError_NoPassPhrase;
        }
    }
    const bool usesPassPhrase = secured && !secret.Empty();
    NIC_LOG("SetEssid request ssid=%s mode=%d registerSetting=%d passPhrase=%s", PrintableBytes(name).c_str(), mode,
            registerSetting ? 1 : 0, usesPassPhrase ? "given" : "none");

    const uint64_t start = CToolMac::GetTickCount();
    int result = kESSIDError_Failed;
    // Stops on success or refusal. Cancellation returns at once. The time limit applies only when
    // the reconnect flag is set, and each failed try is followed by a kJoinPauseMs pause.
    for (int attempt = 0; attempt < kJoinTries; ++attempt) {
        result = m_WLANService->SetEssid(name, networkType == 0, mode,
                                         usesPassPhrase ? std::optional<std::string_view>(secret.View())
                                                        : std::nullopt);
        NIC_LOG("%s SetEssid to %s at %d times. nErr=%d ", "CNICManagerMac::SetESSID()", PrintableBytes(name).c_str(),
                attempt, result);
        if (result == kESSIDError_Success || result == kESSIDError_Refused)
            break;
        if (owner && owner->IsCancel()) {
            NIC_LOG("cancelled");
            return kNICResult_Cancelled;
        }
        if (m_bReconnectTimeLimit && CToolMac::GetTickCount() - start > kReconnectLimitMs) {
            NIC_LOG("%s SetEssid canceled.(Reconnect timeout)", "CNICManagerMac::SetESSID()");
            break;
        }
        CToolMac::Sleep(kJoinPauseMs);
    }
    // A refused join is reported the same way as a failed one.
    if (result != kESSIDError_Success)
        return kNICError_JoinFailed;

    // Only kind 2 with a phrase and registerSetting stores it. For kind 1, a legacy item stays
    // where it is.
    if (securityKind != 2 || !usesPassPhrase || !registerSetting)
        return 0;
    CFStringRef used = lumora::platform::StringCreateWithUTF8(secret.CString());
    if (!used)
        return kNICError_KeychainWrite;
    bool found = false;
    int status = keychain.ContainsItem(ssid, &found);
    if (status != 0) {
        WipeAndRelease(used);
        // A keychain query failure is returned as its own status.
        return status;
    }
    int addResult = 0;
    bool currentHoldsIt = false;
    if (found) {
        CFStringRef stored = nullptr;
        SecretText storedText;
        // A different stored phrase is replaced and an equal one is kept. When the stored item
        // cannot be read, nothing is added, 0 is returned and the legacy item stays.
        if (keychain.CopyPassword(&stored, ssid) == 0 && stored && storedText.FromString(stored)) {
            if (storedText.View() != secret.View()) {
                keychain.RemoveItem(ssid);
                addResult = keychain.AddItem(used, ssid);
                currentHoldsIt = addResult == 0;
            } else {
                currentHoldsIt = true;
            }
        }
        WipeAndRelease(stored);
    } else {
        addResult = keychain.AddItem(used, ssid);
        currentHoldsIt = addResult == 0;
    }
    WipeAndRelease(used);
    // The legacy item is removed only once the current item is known to hold the phrase.
    if (fromLegacy && currentHoldsIt)
        keychain.RemoveItemUseSecKeychain(ssid);
    if (addResult != 0) {
        NIC_LOG("the pass phrase could not be stored: %d", addResult);
        return kNICError_KeychainWrite;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Network environment

int CNICManagerMac::SetNetworkEnv(int env, int nicIndex)
{
    switch (env) {
    case 0:
    case 5:
        return RollBack();
    case 1:
    case 3:
    case 4:
        return RememberJoinedNetwork(env, nicIndex);
    case 2: {
        // In mode 5 the change flag is cleared first, so the rollback below goes ahead only in
        // wireless find mode.
        if (m_nFindMode == 5 && m_bChangedSSID)
            m_bChangedSSID = false;
        // Rolls back first, and remembers the given interface only when that succeeded.
        int result = SetNetworkEnv(0, -1);
        if (result == 0)
            result = SetNetworkEnv(1, nicIndex);
        return result;
    }
    default:
        if (g_pPrjSearchLog)
            g_pPrjSearchLog->outA("CNICManagerMac::SetNetworkEnv() Unknown Parameter");
        return kNICError_Unsupported;
    }
}

int CNICManagerMac::RememberJoinedNetwork(int env, int nicIndex)
{
    int result = 0;
    // Env 4 keeps the current selection and does nothing once a change is already recorded. Envs 1
    // and 3 select nicIndex first.
    if (env == 4) {
        if (m_bChangedSSID)
            return 0;
    } else {
        result = SetNIC(nicIndex);
    }
    if (result < 0)
        return result;
    if (!(GetNICFindMode() == NIC_FINDMODE_WIRELESS || env == 3 || env == 4))
        return result;
    if (env == 3 || env == 4)
        m_bChangedSSID = true;
    NIC_LOG("%s get ssid.", "CNICManagerMac::SetNetworkEnv()");
    const CNetworkAdapterInfoW* record = GetNICInfo(GetDefaultNIC());
    if (!record)
        return kNICError_NoSelectedNIC;
    if (record->m_bWireless) {
        // Any previously remembered network is dropped, so only the latest one is kept.
        if (m_refusedSsid)
            CFRelease(m_refusedSsid);
        m_refusedSsid = nullptr;
        const std::string name = RecordSsid(*record);
        if (!name.empty()) {
            m_refusedSsid = lumora::platform::StringCreateWithBytes(name.data(), name.size(), kCFStringEncodingUTF8);
            if (m_WLANService && m_refusedSsid) {
                m_WLANService->ScanEssid();
                // 1 when a fresh scan finds the name among infrastructure networks, otherwise 0.
                // RollBack passes this value as the network type.
                m_usedNetworkType = m_WLANService->ContainsAPEssid(name) ? 1 : 0;
            }
            NIC_LOG("%s m_refusedSsid=%s m_usedNetworkType=%d.", "CNICManagerMac::SetNetworkEnv()",
                    m_refusedSsid ? PrintableBytes(name).c_str() : "(null)", m_usedNetworkType);
        }
        // Waits up to kAddressWaitMs for an address; the outcome does not change the result.
        UpdateAndWaitToValid(GetDefaultNIC(), kAddressWaitMs, nullptr, nullptr);
    }
    return result;
}

int CNICManagerMac::RollBack()
{
    if (!(GetNICFindMode() == NIC_FINDMODE_WIRELESS || m_bChangedSSID))
        return 0;
    // The key mode goes back to easy before the rejoin.
    SetUsbKeyModeEasy(true);
    NIC_LOG("%s rollback ssid.", "CNICManagerMac::SetNetworkEnv()");
    int result = 0;
    if (m_refusedSsid) {
        NIC_LOG("rejoin %s networkType=%d", PrintableBytes(lumora::platform::StringToUTF8(m_refusedSsid)).c_str(),
                m_usedNetworkType);
        // The rejoin is open (kind 0, no phrase), so the keychain is not consulted. The remembered
        // network is dropped whether or not the rejoin succeeds.
        if (SetESSID(nullptr, m_refusedSsid, m_usedNetworkType, 0, nullptr, false) != 0)
            result = kNICError_JoinFailed;
        CFRelease(m_refusedSsid);
        m_refusedSsid = nullptr;
    }
    NIC_LOG("%s rollback env.", "CNICManagerMac::SetNetworkEnv()");
    NIC_LOG("%s rollback done.", "CNICManagerMac::SetNetworkEnv()");
    return result;
}

std::optional<std::string> CNICManagerMac::RefusedSsidForTesting() const
{
    if (!m_refusedSsid)
        return std::nullopt;
    return lumora::platform::StringToUTF8(m_refusedSsid);
}

bool CNICManagerMac::UpdateAndWaitToValid(int nicIndex, int timeoutMs, IsCancelProcPtr cancel, void* context)
{
    const uint64_t start = CToolMac::GetTickCount();
    // A timeout of 0 or less returns false at once, without any update.
    while (CToolMac::GetTickCount() - start < static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0)) {
        if (cancel && cancel(context))
            return false;
        UpdateNetworkAdapterInfo();
        const CNetworkAdapterInfoW* record =
            nicIndex >= 0 && nicIndex < GetNICCount() ? m_vNICList[nicIndex] : nullptr;
        // Both the broadcast and the IPv4 address must be non-zero, because the list refresh can
        // show an address before its broadcast.
        if (record && IsNonZeroIPv4(record->m_cBloadcastAddr) && IsNonZeroIPv4(record->m_cIPAddr)) {
            NIC_LOG("%s Updated. m_ulIPAddr=%s m_ulBloadcastAddr=%s ", "CNICManagerMac::UpdateAndWaitToValid()",
                    record->m_cIPAddr.GetString(), record->m_cBloadcastAddr.GetString());
            return true;
        }
        CToolMac::Sleep(kAddressPollMs);
    }
    return false;
}

bool CNICManagerMac::WaitAllocateIPAddr(INICManagerOwner*)
{
    if (!UpdateAndWaitToValid(GetDefaultNIC(), kAddressWaitMs, nullptr, nullptr)) {
        NIC_LOG("%s UpdateAndWaitToValid() Timeout!!", "CNICManagerMac::WaitAllocateIPAddr()");
        return false;
    }
    return true;
}

int CNICManagerMac::CheckConnectESSID(wchar_t* ssid, int, bool* connected, bool)
{
    if (connected)
        *connected = false;
    char wanted[kSsidBytes + 1] = {};
    // A requested name over 32 bytes comes out cut, so it cannot match a stored SSID.
    if (ssid)
        CToolMac::WideCharToMultiByte(ssid, wanted, sizeof wanted);
    const CNetworkAdapterInfoW* record = GetNICInfo(GetDefaultNIC());
    if (!record) {
        NIC_LOG("%s pNet == 0", "CNICManagerMac::CheckConnectESSID()");
        SetErrorCode(kNICError_NoSelectedNIC);
        return kNICError_NoSelectedNIC;
    }
    if (!IsWirelessLAN()) {
        NIC_LOG("EnumESSID NIC is not WLAN");
        SetErrorCode(kNICError_NotWireless);
        return kNICError_NotWireless;
    }
    const std::string stored = RecordSsid(*record);
    // A different stored SSID is no error: the call answers 0 with connected false.
    if (stored != wanted) {
        NIC_LOG("%s different SSID. pNet->m_bWirelessSSID(%s) szTargetESSID(%s)", "CNICManagerMac::CheckConnectESSID()",
                PrintableBytes(stored).c_str(), PrintableBytes(wanted).c_str());
        SetErrorCode(0);
        return 0;
    }
    const std::optional<ESSIDName> current = m_WLANService ? m_WLANService->CopyCurrentEssid() : std::nullopt;
    const bool joined = current && *current == wanted;
    NIC_LOG("Connected ? ");
    NIC_LOG("%s", joined ? "    OK" : "    NG");
    if (!joined)
        return 0;
    // The back end must report the same network, and then the selected interface must hold a
    // non-zero IPv4 address.
    const bool valid = CheckNICState() == kNICState_Valid;
    NIC_LOG("IP is Valid ?");
    NIC_LOG("%s", valid ? "    OK" : "    NG");
    if (valid && connected)
        *connected = true;
    return 0;
}

int CNICManagerMac::GetCurrentSSID(INICManagerOwner*, wchar_t* out)
{
    UpdateNetworkAdapterInfo();
    if (!IsWirelessLAN() || !out)
        return kNICError_Failed;
    const CNetworkAdapterInfoW* record = GetNICInfo(GetDefaultNIC());
    if (!record)
        return kNICError_Failed;
    const std::string name = RecordSsid(*record);
    CFStringRef text = lumora::platform::StringCreateWithBytes(name.data(), name.size(), kCFStringEncodingUTF8);
    if (!text) {
        NIC_LOG("the network name is not text");
        return kNICError_Failed;
    }
    wchar_t converted[128] = {};
    // At most 127 characters fit, so a longer name fails instead of being cut.
    const bool ok = CToolMac::CFStringToWChar(text, converted, 128);
    CFRelease(text);
    if (!ok)
        return kNICError_Failed;
    // All 128 characters are copied, so out must hold 128 wchar_t.
    std::wmemcpy(out, converted, 128);
    NIC_LOG("%s Current SSID=%ls", "CNICManagerMac::GetCurrentSSID()", out);
    return 0;
}

int CNICManagerMac::CheckWLANPower(int, int nicType, int* status)
{
    if (status)
        *status = 0;
    // Only NIC type 2 is supported.
    if (nicType != 2) {
        NIC_LOG("%s NotSuport NICType:%d", "CNICManagerMac::CheckWLANPower()", nicType);
        SetErrorCode(kNICError_Unsupported);
        return kNICError_Unsupported;
    }
    if (!m_WLANService) {
        NIC_LOG("%s m_WLANService == 0", "CNICManagerMac::CheckWLANPower()");
        SetErrorCode(kNICError_NoWLANService);
        return kNICError_NoWLANService;
    }
    // Bit 2 means the radio is off; status stays 0 when it is on.
    if (!m_WLANService->IsPower() && status)
        *status |= 2;
    return 0;
}

int CNICManagerMac::SetWLANPower(int, int nicType, int power)
{
    if (nicType != 2) {
        SetErrorCode(kNICError_Unsupported);
        return kNICError_Unsupported;
    }
    if (!m_WLANService) {
        SetErrorCode(kNICError_NoWLANService);
        return kNICError_NoWLANService;
    }
    if (!m_WLANService->IsSupportSetPower()) {
        NIC_LOG("%s m_WLANService->IsSupportSetPower():%d", "CNICManagerMac::SetWLANPower()", 0);
        SetErrorCode(kNICError_PowerNotSwitchable);
        return kNICError_PowerNotSwitchable;
    }
    if (!m_WLANService->SetPower(power)) {
        SetErrorCode(kNICError_PowerSwitchFailed);
        return kNICError_PowerSwitchFailed;
    }
    return 0;
}

int CNICManagerMac::IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info)
{
    if (!info)
        return 0;
    info->bRegistered = false;
    CFStringRef name = BoundedWideToString(info->szSSID, kNetworkSettingNameChars);
    if (!name)
        return 0;
    CKeyChainWrapper keychain;
    bool registered = false;
    // An empty name answers 0 with bRegistered false. A keychain query failure is reported as
    // kNICError_NoPassPhrase.
    const int status = keychain.ContainsItem(name, &registered);
    CFRelease(name);
    info->bRegistered = registered;
    return status != 0 ? kNICError_NoPassPhrase : 0;
}

int CNICManagerMac::DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info)
{
    if (!info)
        return 0;
    CFStringRef name = BoundedWideToString(info->szSSID, kNetworkSettingNameChars);
    if (!name)
        return 0;
    CKeyChainWrapper keychain;
    const int status = keychain.RemoveItem(name);
    CFRelease(name);
    return status != 0 ? kNICError_KeychainWrite : 0;
}

bool CNICManagerMac::DisconnectWirelessLAN()
{
    // Does nothing and answers true unless SetNetworkEnv has recorded a network change.
    if (!m_bChangedSSID)
        return true;
    if (!IsWirelessLAN() || !m_WLANService)
        return false;
    return m_WLANService->Disassociate() == 0;
}

#undef NIC_LOG
