#pragma once
// The Wi-Fi radio over NetworkManager's D-Bus interface on the system bus
// ($DBUS_SYSTEM_BUS_ADDRESS when set), spoken with GDBus.
//
// Interfaces: the devices of DeviceType 2 (Wi-Fi) in GetDevices order; the
// first is the default. Without NetworkManager on the bus (or without a bus)
// there is simply no Wi-Fi interface: not an error.
//
// Scanning: RequestScan on the device, then the scan is done once the
// device's LastScan changes; none within the scan time-out fails the scan.
// Each access point becomes a WifiNetwork:
//  - ssid: the Ssid bytes as they are (empty for a hidden network);
//  - rssi: WifiRssiFromStrength(Strength), below;
//  - securityMode: WifiSecurityModeOf(Flags, WpaFlags, RsnFlags), below;
//  - ibss: Mode is 1 (ad hoc);
//  - handle: this interface's number for the access point's object path,
//    valid for the interface's life.
//
// Joining a network of a scan: AddAndActivateConnection2 with the access
// point as specific object and options persist=volatile, so the connection
// lives in memory only and goes when it deactivates: neither it nor the pass
// phrase is ever written to disk, and the user's saved networks stay as they
// are. A pass phrase goes in 802-11-wireless-security (key-mgmt wpa-psk,
// psk) for that call only. The outcome is the new active connection's state:
//  - ACTIVATED (2): Joined;
//  - DEACTIVATED (4) with reason NO_SECRETS (9) or LOGIN_FAILED (10), or
//    after the device failed with reason NO_SECRETS (7, how a wrong pass
//    phrase shows on Wi-Fi): Refused, code the reason;
//  - DEACTIVATED with another reason: Failed, code the reason;
//  - nothing within the join time-out: Failed, kWifiJoinTimedOut, and the
//    activation is called off.
//
// Returning: the first join remembers the connection NetworkManager had
// active on the device (when it was not one of ours). A later join without
// pass phrase, of that network's name or of no network at all, activates
// that same connection again (ActivateConnection) instead of adding one. A
// join of no network with nothing remembered lets NetworkManager pick the
// device's best connection.
//
// Leaving: Disassociate deactivates the connection our last join added.
//
// Power: the manager's WirelessEnabled, set through Properties.Set; it can
// be switched when GetPermissions answers "yes" for
// org.freedesktop.NetworkManager.enable-disable-wifi.
//
// Pass phrases are never logged and never kept.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "Platform/Network/WifiRadio.h"

namespace lumora::platform {

// Join codes of this backend's own (NetworkManager's reasons are positive).
constexpr int kWifiJoinCallFailed = -1;      // NetworkManager answered the call with an error
constexpr int kWifiJoinTimedOut = -2;        // no outcome within the join time-out
constexpr int kWifiJoinUnknownNetwork = -3;  // the network is not one of this interface's scans
constexpr int kWifiJoinPassPhraseNotText = -4; // the pass phrase is not UTF-8 text without NUL

// dBm from NetworkManager's strength in percent. NetworkManager makes the
// percentage from dBm linearly, -100 dBm giving 0 % and -40 dBm 100 %; this
// is its inverse: dBm = -100 + 3 * strength / 5 (rounded), strength taken as
// 0..100, so the result is -100..-40.
LUMORA_EXPORT int WifiRssiFromStrength(int strength);

// The radio's security mode from an access point's flags: no privacy flag
// (Flags bit 0x1) and no WPA/RSN flags: kWifiSecurityOpen; PSK key
// management (0x100) in WpaFlags or RsnFlags: kWifiSecurityWpa2Personal;
// anything else: kWifiSecurityOther.
LUMORA_EXPORT int WifiSecurityModeOf(uint32_t flags, uint32_t wpaFlags, uint32_t rsnFlags);

struct NetworkManagerWifiOptions {
    std::chrono::milliseconds scanTimeout{10000};
    std::chrono::milliseconds joinTimeout{30000};
    // One line per notable event or failure; null writes them to standard
    // error. Never given a pass phrase.
    std::function<void(const std::string&)> log;
};

class LUMORA_EXPORT NetworkManagerWifiRadio final : public WifiRadio {
public:
    explicit NetworkManagerWifiRadio(NetworkManagerWifiOptions options = {});
    ~NetworkManagerWifiRadio() override;

    std::vector<std::string> WifiInterfaceNames() override;
    std::unique_ptr<WifiInterface> OpenDefaultInterface() override;
    // Replaces the options' log.
    void SetLogSink(WifiLogSink sink) override;

private:
    class Interface;
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace lumora::platform
