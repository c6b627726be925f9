#pragma once
// The computer's Wi-Fi radio: which Wi-Fi interfaces exist, and a handle on
// the default one through which it scans, joins and leaves networks and
// switches its power.
//
// Network names are byte strings of up to 32 bytes with any byte values
// (never zero-terminated text). Pass phrases are only passed through for the
// call: a backend neither keeps nor logs them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/LumoraExport.h"

namespace lumora::platform {

// Security modes in the radio's numbering, as far as the engine uses them.
constexpr int kWifiSecurityOpen = 0;
constexpr int kWifiSecurityWpa2Personal = 3;
// Protected some other way than a WPA/WPA2 pass phrase (WEP, 802.1X,
// WPA3-only and the like): the engine joins none of these.
constexpr int kWifiSecurityOther = 1;

// One network seen by a scan.
struct WifiNetwork {
    std::string ssid;                // empty for a hidden network
    int rssi = 0;                    // signal strength in dBm
    std::optional<int> securityMode; // missing when the network reports none
    std::optional<bool> ibss;        // ad hoc network; missing when the network reports none
    uint64_t handle = 0;             // the backend's identity of this sighting, for Associate
};

enum class JoinOutcome {
    Joined,
    Refused, // the network or the system refused: a wrong credential or an invalid request
    Failed,  // anything else
};

struct JoinResult {
    JoinOutcome outcome = JoinOutcome::Failed;
    int code = 0; // the backend's own code, for the log (0 when joined)
};

// The handle on one Wi-Fi interface.
class LUMORA_EXPORT WifiInterface {
public:
    virtual ~WifiInterface();

    virtual std::string Name() = 0;
    // A full scan: every network in range, in the backend's order; nothing
    // when the scan failed.
    virtual std::optional<std::vector<WifiNetwork>> ScanAll() = 0;
    // Joins one network of a scan, or, with no network, asks the system to
    // join without one (its answer counts). The pass phrase, when given, is
    // used for this call only.
    virtual JoinResult Associate(const WifiNetwork* network, std::optional<std::string_view> passPhrase) = 0;
    // The name of the joined network; nothing when not joined.
    virtual std::optional<std::string> AssociatedSsid() = 0;
    virtual void Disassociate() = 0;
    virtual bool IsPowerOn() = 0;
    virtual bool CanSwitchPower() = 0;
    // True when the switch was made.
    virtual bool SetPower(bool on) = 0;
    // PCI vendor id of the adapter; nothing when it is not a PCI device.
    virtual std::optional<uint32_t> PciVendorId() = 0;
    // The extra scan some adapters need after a join (no parameters); its
    // networks are not reported. True when the scan ran.
    virtual bool WorkAroundScan() = 0;
};

// Where a radio writes its log lines (one line a call, no line feed).
using WifiLogSink = std::function<void(const std::string& line)>;

class LUMORA_EXPORT WifiRadio {
public:
    virtual ~WifiRadio();
    // Sends this radio's log lines, from now on and for interfaces already
    // open too, to `sink`; null gives them back to the radio's default.
    // A radio without a log of its own ignores it.
    virtual void SetLogSink(WifiLogSink sink);
    // Names of the system's Wi-Fi interfaces; empty when there is none.
    virtual std::vector<std::string> WifiInterfaceNames() = 0;
    // The default Wi-Fi interface, or null when none can be opened.
    virtual std::unique_ptr<WifiInterface> OpenDefaultInterface() = 0;
};

// The radio the engine uses now: the Linux backend (NetworkManager on the
// system bus; no Wi-Fi interface without it) or the installed fake world.
LUMORA_EXPORT WifiRadio& CurrentWifiRadio();

} // namespace lumora::platform
