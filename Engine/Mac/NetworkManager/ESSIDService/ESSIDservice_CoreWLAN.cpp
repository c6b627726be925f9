/*
 * Wraps one platform Wi-Fi interface as the engine's ESSID service. The constructor checks that
 * Wi-Fi interfaces exist, opens the default one and decides whether joins need the beacon
 * work-around. RefreshAPAndAdHocDic is the one scan path: it splits usable networks into the
 * access-point and ad hoc tables and keeps the whole scan, so that SetEssid can later hand the
 * matching network object to Associate. Every method that uses the interface checks for it first,
 * so a failed construction still leaves an object that answers every call. Each log line goes
 * through ESSID_LOG, which prefixes the class, the calling function and the source line.
 */
#include "Engine/Mac/NetworkManager/ESSIDService/ESSIDservice_CoreWLAN.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"

using lumora::platform::CurrentWifiRadio;
using lumora::platform::JoinOutcome;
using lumora::platform::JoinResult;
using lumora::platform::WifiNetwork;
using lumora::platform::WifiRadio;

namespace {

constexpr const char kClass[] = "ESSIDservice_CoreWLAN";

// One line on the Wi-Fi channel: "<class>::<operation>. <line>. <message>".
[[gnu::format(printf, 3, 4)]] void LogLine(const char* operation, int line, const char* format, ...)
{
    // Without a Wi-Fi log channel the message is not even formatted.
    if (!g_pESSIDLog)
        return;
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts messages longer than 1023 characters and still terminates the buffer.
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    g_pESSIDLog->outA("%s::%s. %d. %s", kClass, operation, line, message);
}

// __func__ and __LINE__ expand at each use site, so the caller's own function name and line fill
// the prefix.
#define ESSID_LOG(...) LogLine(__func__, __LINE__, __VA_ARGS__)

// The radio's own lines (what the system said, and why a call failed) go to
// the same channel, after the engine's line on the call that caused them.
void RadioLogLine(const std::string& line)
{
    if (g_pESSIDLog)
        g_pESSIDLog->outA("%s. %s", "WifiRadio", line.c_str());
}

// A network name fit for a log line: bytes outside 0x20..0x7E become '?'.
std::string Printable(const std::string& bytes)
{
    std::string text;
    for (unsigned char c : bytes)
        text += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
    return text;
}

std::string JoinNames(const std::vector<std::string>& names)
{
    std::string text = "(";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + Printable(names[i]);
    return text + ")";
}

// A network the tables and the join may use: it reports its security mode
// and IBSS flag and has a name (an empty name is a hidden network).
bool IsUsable(const WifiNetwork& network)
{
    return network.securityMode.has_value() && network.ibss.has_value() && !network.ssid.empty();
}

} // namespace

ESSIDservice_CoreWLAN::ESSIDservice_CoreWLAN()
{
    // The platform's construction raised exceptions here; they become error
    // paths with the same log line, and the object is complete either way.
    const char* error = nullptr;
    WifiRadio& radio = CurrentWifiRadio();
    // The sink is installed before any radio query, so the radio's lines from listing interfaces
    // and opening one are logged too.
    radio.SetLogSink(&RadioLogLine);
    if (!IsAvairableAirport(radio)) {
        error = "init Err: isAvairableAirport error.";
    } else {
        _cwInterface = radio.OpenDefaultInterface();
        // The framework and class fields are fixed text; only the interface name varies.
        ESSID_LOG("CoreWLAN.framework dynamically load result: _cwInterface=%s coreWLANFramework=%s "
                  "coreWLANClass=%s ",
                  _cwInterface ? Printable(_cwInterface->Name()).c_str() : "(null)", "Platform/Network",
                  "WifiRadio");
        if (!_cwInterface) {
            error = "init Err: Wireless is not available.";
        } else {
            _latestScanResults.reset();
            SetupWorkAround();
        }
    }
    if (error) {
        ESSID_LOG("init Err: %s", error);
        _cwInterface.reset();
    }
}

ESSIDservice_CoreWLAN::~ESSIDservice_CoreWLAN() = default;

bool ESSIDservice_CoreWLAN::IsAvairableAirport(WifiRadio& radio)
{
    const std::vector<std::string> names = radio.WifiInterfaceNames();
    // One or more Wi-Fi interface names counts as available, even though opening the default
    // interface can still fail afterwards.
    const bool available = !names.empty();
    ESSID_LOG("isAvairableAirport=%d interfaces=%s", available ? 1 : 0, JoinNames(names).c_str());
    return available;
}

void ESSIDservice_CoreWLAN::SetupWorkAround()
{
    // Cleared first, so that any failed step below leaves the work-around off.
    _needsBeaconWorkAround = false;
    ESSID_LOG("_needsBeaconWorkAround setup 1.");
    if (_cwInterface && !_cwInterface->Name().empty()) {
        ESSID_LOG("_needsBeaconWorkAround setup 2.");
        // An adapter that reports no PCI vendor id keeps the work-around off.
        if (std::optional<uint32_t> vendor = _cwInterface->PciVendorId()) {
            ESSID_LOG("_needsBeaconWorkAround setup 3.");
            ESSID_LOG("_needsBeaconWorkAround setup 4.");
            if (*vendor == kBeaconWorkAroundVendorId) {
                ESSID_LOG("_needsBeaconWorkAround setup found.");
                _needsBeaconWorkAround = true;
            }
        }
    }
    ESSID_LOG("_needsBeaconWorkAround = %d", _needsBeaconWorkAround ? 1 : 0);
}

bool ESSIDservice_CoreWLAN::Scan() { return RefreshAPAndAdHocDic(); }

bool ESSIDservice_CoreWLAN::RefreshAPAndAdHocDic()
{
    if (!_cwInterface)
        return false;
    // nullopt marks a failed scan. An empty list is a success and empties both tables.
    std::optional<std::vector<WifiNetwork>> result = _cwInterface->ScanAll();
    if (!result) {
        ESSID_LOG("scan failed; the previous tables stay");
        return false;
    }
    // The tables are cleared only after a successful scan, so a failed scan keeps the previous
    // tables and _latestScanResults together.
    m_dicAPEssid.Clear();
    m_dicAdhocEssid.Clear();
    for (const WifiNetwork& network : *result) {
        if (!IsUsable(network))
            continue;
        // IsUsable has already checked that both optionals are present. A true ibss flag goes to
        // the ad hoc table, false to the access-point table.
        ESSIDTable& table = *network.ibss ? m_dicAdhocEssid : m_dicAPEssid;
        table.Insert(network.ssid, ESSIDEntry{network.rssi, *network.securityMode});
    }
    // The whole scan is kept, unusable entries included; ChooseNetwork filters them again with
    // IsUsable.
    _latestScanResults = std::move(result);
    return true;
}

std::unique_ptr<ESSIDTable> ESSIDservice_CoreWLAN::CreateAdhocEssid()
{
    // Each call rescans, and a failed scan gives null rather than the old tables. The returned
    // table is a copy of the member.
    if (!RefreshAPAndAdHocDic())
        return nullptr;
    return std::make_unique<ESSIDTable>(m_dicAdhocEssid);
}

std::unique_ptr<ESSIDTable> ESSIDservice_CoreWLAN::CreateAPEssid()
{
    if (!RefreshAPAndAdHocDic())
        return nullptr;
    return std::make_unique<ESSIDTable>(m_dicAPEssid);
}

std::optional<ESSIDName> ESSIDservice_CoreWLAN::CopyCurrentEssid()
{
    if (!_cwInterface)
        return std::nullopt;
    return _cwInterface->AssociatedSsid();
}

const WifiNetwork* ESSIDservice_CoreWLAN::ChooseNetwork(const ESSIDName& name, bool adhoc, int securityMode) const
{
    // Before the first successful scan there is nothing to choose from.
    if (!_latestScanResults)
        return nullptr;
    // When several networks share name, mode and security, the first one in scan order wins.
    for (const WifiNetwork& network : *_latestScanResults)
        if (IsUsable(network) && network.ssid == name && *network.ibss == adhoc &&
            *network.securityMode == securityMode)
            return &network;
    return nullptr;
}

int ESSIDservice_CoreWLAN::SetEssid(const ESSIDName& name, bool adhoc, int securityMode,
                                    std::optional<std::string_view> passPhrase)
{
    ESSID_LOG("SetEssid start");
    int systemCode = -1;
    JoinOutcome outcome = JoinOutcome::Failed;
    if (_cwInterface) {
        // A scan runs here only if none has succeeded yet; otherwise the last scan is used,
        // however old. If this scan fails too, chosen stays null.
        if (!_latestScanResults)
            RefreshAPAndAdHocDic();
        const WifiNetwork* chosen = ChooseNetwork(name, adhoc, securityMode);
        // Presence only: the pass phrase itself never reaches a log.
        ESSID_LOG("SetEssid ssid=%s adhoc=%d securityMode=%d network=%s passPhrase=%s", Printable(name).c_str(),
                  adhoc ? 1 : 0, securityMode, chosen ? "found" : "none", passPhrase ? "given" : "none");
        // A null choice, meaning no match, is passed to Associate as it is.
        const JoinResult result = _cwInterface->Associate(chosen, passPhrase);
        outcome = result.outcome;
        if (outcome == JoinOutcome::Joined) {
            if (_needsBeaconWorkAround) {
                ESSID_LOG("_needsBeaconWorkAround start");
                // For adapters flagged in SetupWorkAround, each successful join is followed by one
                // extra scan and a 1000 ms pause. That scan does not update the tables.
                _cwInterface->WorkAroundScan();
                CToolMac::Sleep(kBeaconWorkAroundPauseMs);
                ESSID_LOG("_needsBeaconWorkAround finish");
            }
            systemCode = 0;
        } else {
            // The system code is only logged; the caller gets the mapped value below.
            systemCode = result.code;
        }
    }
    ESSID_LOG("SetEssid Result(from OS)=%d", systemCode);
    // Joined maps to success and Refused to refused. Any other outcome maps to failed, including
    // the no-interface case, where outcome stays Failed.
    int error = kESSIDError_Failed;
    if (outcome == JoinOutcome::Joined)
        error = kESSIDError_Success;
    else if (outcome == JoinOutcome::Refused)
        error = kESSIDError_Refused;
    ESSID_LOG("SetEssid Result(kESSIDError_)=%d", error);
    return error;
}

int ESSIDservice_CoreWLAN::Disassociate()
{
    if (_cwInterface)
        _cwInterface->Disassociate();
    // Reports 0 whether or not there is an interface.
    return 0;
}

bool ESSIDservice_CoreWLAN::IsPower()
{
    if (!_cwInterface) {
        ESSID_LOG("%s Invalid _cwInterface value.", __func__);
        return false;
    }
    return _cwInterface->IsPowerOn();
}

// Enabled means powered in this back end.
bool ESSIDservice_CoreWLAN::IsEnable() { return IsPower(); }

bool ESSIDservice_CoreWLAN::IsSupportSetPower() { return _cwInterface && _cwInterface->CanSwitchPower(); }

bool ESSIDservice_CoreWLAN::SetPower(int power)
{
    if (!IsSupportSetPower())
        return false;
    // Any value other than 1 asks for power off.
    const bool switched = _cwInterface->SetPower(power == 1);
    // The 2000 ms pause runs even when the switch failed.
    CToolMac::Sleep(kSetPowerPauseMs); // whatever the switch gave
    return switched;
}

// A fixed count of one.
int ESSIDservice_CoreWLAN::ScanTimes() { return 1; }

#undef ESSID_LOG
