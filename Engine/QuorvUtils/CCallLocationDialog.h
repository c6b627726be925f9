#pragma once
// The one-time request for the location permission, without which the
// system does not disclose Wi-Fi network names. The request applies from
// system version 14.0 on; this platform reports 10.15.7 (CFGetOSVersion), so
// CallLocationDialog does nothing here.
#include <cstdint>

class CCallLocationDialog {
public:
    static constexpr uint32_t kFirstVersionWithRequest = 0x0E0000; // 14.0

    CCallLocationDialog() = default;
    void CallLocationDialog();
    // Whether a request was sent (never on this platform's reported version).
    bool Requested() const { return m_requested; }

private:
    bool m_requested = false;
};
