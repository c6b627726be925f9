#pragma once
// The wide copy of one Wi-Fi network-list entry, handed between the NIC
// manager, the network manager and the search manager. A plain value.
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "Engine/common/CIPAddress.h"

struct _ESSID_NAME_RSSI_W {
    _ESSID_NAME_RSSI_W() { Clear(); }

    // Every field but the two addresses to zero.
    void Clear()
    {
        m_nESSIDID = 0;
        std::wmemset(m_szESSID, 0, 33);
        m_nRSSI = 0;
        m_ulEnumEssidCount = 0;
        m_bSearched = false;
        m_bRapidStartSSID = false;
        m_bInvalidSSID = false;
        m_ulInvalidReason = 0;
        m_bAccessPoint = false;
        m_bSecurity = false;
        m_bDefaultPassPhrase = false;
        std::wmemset(m_szRSProjectorName, 0, 64);
        m_bRSStandby = false;
        std::memset(m_ucRSUniqueInfo, 0, sizeof m_ucRSUniqueInfo);
        m_nSSIDInfoKind = 0;
        m_nSSIDInfoSubKind = 0;
    }

    int32_t m_nESSIDID;
    wchar_t m_szESSID[33];
    int32_t m_nRSSI;
    uint64_t m_ulEnumEssidCount;
    bool m_bSearched;
    bool m_bRapidStartSSID;
    bool m_bInvalidSSID;
    uint64_t m_ulInvalidReason;
    bool m_bAccessPoint;
    bool m_bSecurity;
    bool m_bDefaultPassPhrase;
    CIPAddress m_cRSIPAddr;
    CIPAddress m_cRSSubnetMask;
    wchar_t m_szRSProjectorName[64];
    bool m_bRSStandby;
    uint8_t m_ucRSUniqueInfo[6];
    int32_t m_nSSIDInfoKind;
    int32_t m_nSSIDInfoSubKind;
};
