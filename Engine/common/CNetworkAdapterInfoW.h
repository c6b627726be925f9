#pragma once
// One network interface as the NIC manager reports it. Copied by plain
// assignment.
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "Engine/common/CIPAddress.h"

struct CNetworkAdapterInfoW {
    CNetworkAdapterInfoW() { Clear(); }

    // Zeroes the id, the texts and the two flags; addresses and SSID stay.
    void Clear()
    {
        m_nNICID = 0;
        std::memset(m_szServiceID, 0, sizeof m_szServiceID);
        std::wmemset(m_szAdapterName, 0, 260);
        std::wmemset(m_szUserDefinedName, 0, 128);
        m_bWireless = false;
        m_bDHCP = false;
    }

    uint32_t m_nNICID;
    char m_szServiceID[128];
    wchar_t m_szAdapterName[260];
    wchar_t m_szUserDefinedName[128];
    CIPAddress m_cIPAddr;
    CIPAddress m_cSubnetMask;
    CIPAddress m_cGatewayAddr;
    CIPAddress m_cBloadcastAddr;
    bool m_bWireless;
    int m_nWirelessSSIDLength = 0;
    char m_bWirelessSSID[32] = {};
    bool m_bDHCP;
};
