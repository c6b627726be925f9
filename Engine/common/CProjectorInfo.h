#pragma once
// The record of one projector known to the search: one entry of the found
// list, copied whole into the connect path. Both engine libraries that handle
// it compile this one definition, so the field order and widths are shared.
// Text fields are wide, zero-terminated inside their fixed width.
#include <cstdint>
#include <cstring>

#include "Engine/common/CIPAddress.h"
#include "Base/LumoraExport.h"

constexpr int kProjectorNameLength = 64;
constexpr int kProjectorSSIDLength = 33;
constexpr int kDongleVersionLength = 9;
constexpr int kProjectorUniqueInfoSize = 6;
constexpr int kProjectorCapabilitySize = 1024;
constexpr int kMirrorProjectorCount = 4;
constexpr uint32_t kDefaultDongleSecurity = 7;

// m_nStatus values.
constexpr uint32_t kProjectorStatusNone = 0;
constexpr uint32_t kProjectorStatusStandby = 1;
constexpr uint32_t kProjectorStatusBusy = 2;
constexpr uint32_t kProjectorStatusNoInterrupt = 3;
constexpr uint32_t kProjectorStatusInUse = 4;
constexpr uint32_t kProjectorStatusMirroring = 5;
constexpr uint32_t kProjectorStatusOtherApp = 8;
constexpr uint32_t kProjectorStatusSearch = 9;

// m_nProjectorType: 0 to 4 are older platforms without a capability reply.
constexpr uint32_t kProjectorTypeLastOld = 4;
constexpr uint32_t kProjectorTypePlaceholder = 9;
constexpr uint32_t kProjectorTypeUnconnectable = 383;

class Capability;

// One network view of the projector; each field mirrors the record field of
// the same name.
struct _CProjectorNetworkInfo {
    _CProjectorNetworkInfo()
    {
        std::memset(m_szSSID, 0, sizeof m_szSSID);
    }

    // Null changes nothing.
    void Copy(const _CProjectorNetworkInfo* src)
    {
        if (src)
            *this = *src;
    }

    uint32_t m_nStatus = 0;
    wchar_t m_szSSID[kProjectorSSIDLength];
    int32_t m_nRSSI = 0;
    bool m_bRapidStartSSID = false;
    bool m_bAccessPoint = false;
    bool m_bSecurity = false;
    bool m_bDefaultPassPhrase = false;
    uint32_t m_nSSIDInfoKind = 0;
    uint32_t m_nSSIDInfoSubKind = 0;
    CIPAddress m_cLocalIPAddr;
    CIPAddress m_cLocalSubnetMask;
    CIPAddress m_cLocalGatewayAddr;
    CIPAddress m_cProjectorIPAddr;
    CIPAddress m_cProjectorSubnetMask;
};

// One projector that mirrors this one; an empty name marks an empty entry.
struct _CMirrorProjectorInfo {
    _CMirrorProjectorInfo()
    {
        std::memset(m_szMirrorName, 0, sizeof m_szMirrorName);
    }

    // Null changes nothing.
    void Copy(const _CMirrorProjectorInfo* src)
    {
        if (src)
            *this = *src;
    }

    wchar_t m_szMirrorName[kProjectorNameLength];
    CIPAddress m_cMirrorIPAddr;
    // The 6 bytes of unique information, stored as a 32-bit word followed by a 16-bit word.
    struct {
        uint32_t high = 0;
        uint16_t low = 0;
    } m_ucMirrorUniqueInfo;
};

struct _CProjectorInfo {
    _CProjectorInfo()
    {
        std::memset(m_szProjectorName, 0, sizeof m_szProjectorName);
        std::memset(m_szSSID, 0, sizeof m_szSSID);
        std::memset(m_szDongleVersion, 0, sizeof m_szDongleVersion);
        std::memset(m_szDongleSubVersion, 0, sizeof m_szDongleSubVersion);
        std::memset(m_ucUniqueInfo, 0, sizeof m_ucUniqueInfo);
        std::memset(m_ucCapability, 0, sizeof m_ucCapability);
        std::memset(m_ucReserved2, 0, sizeof m_ucReserved2);
        std::memset(m_ullReserved, 0, sizeof m_ullReserved);
        std::memset(m_ucRandomData, 0, sizeof m_ucRandomData);
    }

    // Every field, views and mirrors included; null changes nothing.
    void Copy(const _CProjectorInfo* src)
    {
        if (src && src != this)
            *this = *src;
    }

    _CProjectorNetworkInfo* GetNetworkInfo(bool easy) { return easy ? &m_stEasyNetworkInfo : &m_stManualNetworkInfo; }
    // Record's network-dependent fields into the selected view, and back.
    void BackupNetworkInfo(bool easy) { BackupNetworkInfoSub(GetNetworkInfo(easy)); }
    void UpdateNetworkInfo(bool easy) { UpdateNetworkInfoSub(GetNetworkInfo(easy)); }
    LUMORA_EXPORT void BackupNetworkInfoSub(_CProjectorNetworkInfo* view);
    LUMORA_EXPORT void UpdateNetworkInfoSub(_CProjectorNetworkInfo* view);
    // The view holds a status other than "none" and "search".
    bool IsFindManualMode() const { return IsFoundStatus(m_stManualNetworkInfo.m_nStatus); }
    bool IsFindEasyMode() const { return IsFoundStatus(m_stEasyNetworkInfo.m_nStatus); }
    static bool IsFoundStatus(uint32_t status)
    {
        return status != kProjectorStatusNone && status != kProjectorStatusSearch;
    }

    int32_t m_ProjectorID = 0;
    wchar_t m_szProjectorName[kProjectorNameLength];
    wchar_t m_szSSID[kProjectorSSIDLength];
    int32_t m_nRSSI = 0;
    bool m_bRapidStartSSID = false;
    bool m_bAccessPoint = false;
    bool m_bSecurity = false;
    bool m_bDefaultPassPhrase = false;
    uint32_t m_nSSIDInfoKind = 0;
    uint32_t m_nSSIDInfoSubKind = 0;
    CIPAddress m_cLocalIPAddr;
    CIPAddress m_cLocalSubnetMask;
    CIPAddress m_cLocalGatewayAddr;
    CIPAddress m_cProjectorIPAddr;
    CIPAddress m_cProjectorSubnetMask;
    _CProjectorNetworkInfo m_stManualNetworkInfo;
    _CProjectorNetworkInfo m_stEasyNetworkInfo;
    uint32_t m_nProjectorType = 0;
    uint32_t m_nPairingStatus = 0;
    uint32_t m_nPairingParam1 = 0;
    uint32_t m_nPairingParam2 = 0;
    uint32_t m_nDongleSecurity = kDefaultDongleSecurity;
    wchar_t m_szDongleVersion[kDongleVersionLength];
    wchar_t m_szDongleSubVersion[kDongleVersionLength];
    uint32_t m_nStatus = 0;
    uint8_t m_ucUniqueInfo[kProjectorUniqueInfoSize];
    bool m_bNeedKeyword = false;
    uint32_t m_nMultiPCFunction = 0;
    uint32_t m_nConnectType = 0;
    uint32_t m_nFwdStatus = 0;
    uint32_t m_nScreenType = 0;
    bool m_bScreenTypeSupport = false;
    uint32_t m_nFunctionFlags = 0;
    bool m_bSameSubnet = false;
    bool m_bConnecting = false;
    uint8_t m_ucCapability[kProjectorCapabilitySize];
    uint8_t m_ucReserved1 = 0;
    uint8_t m_ucReserved2[1024];
    uint32_t m_nReserved3 = 0;
    bool m_bAudioSending = false;
    _CMirrorProjectorInfo m_stMirror[kMirrorProjectorCount];
    uint32_t m_nReserved4 = 0;
    uint64_t m_ullReserved[4];
    uint64_t m_ullReplyFlags = 0;
    bool m_bPreSearchTarget = false;
    bool m_bAnswered = false;
    bool m_bFoundManual = false;
    bool m_bFoundEasy = false;
    bool m_bFound = false;
    bool m_bSSIDNotFound = false;
    uint32_t m_nMaxUserNum = 0;
    uint32_t m_nCurrentUserNum = 0;
    bool m_bDynamicClientResolution = false;
    uint8_t m_ucRandomData[6];
    uint32_t m_nReplyStatus = 0;
    uint32_t m_nOtherAppInfo = 0;
    uint32_t m_nPanelWidth = 0;
    uint32_t m_nPanelHeight = 0;
    bool m_bClientResolution = false;
    uint32_t m_nMinImageWidth = 0;
    uint32_t m_nMinImageHeight = 0;
    uint32_t m_nSettingImageWidth = 0;
    uint32_t m_nSettingImageHeight = 0;
    bool m_bInterruptConnection = false;
    bool m_bQRConnect = false;
    bool m_bPicConAuth = false;
    bool m_bThumbnail = false;
    bool m_bDeliver = false;
    bool m_bSPRemote = false;
    bool m_bWhiteboardSharing = false;
    uint32_t m_nMultiMinImageWidth = 0;
    uint32_t m_nMultiMinImageHeight = 0;
    uint32_t m_nMultiPCMaxVersion = 0;
    bool m_bWebRemote = false;
    bool m_bNotSupportNP = false;
    bool m_bDisplayKeyword = false;
    bool m_bConnectionIdentifier = false;
    bool m_bScomport = false;
    bool m_bContentsPlay = false;
    bool m_bReplyFlag1 = false;
    bool m_bReplyFlag2 = false;
    bool m_bNetworkPathWireless = false;
    bool m_bSecuredXcmqr = false;
    bool m_bAudio16Bit = false;
    bool m_bAudioMonaural = false;
    bool m_bAudio22k = false;
    bool m_bWebRTC = false;
};

// Fills a capability object for the record: the received block for newer
// platforms, the default block of the family for types 0 to 4.
LUMORA_EXPORT void InitializeCapability(Capability& capability, _CProjectorInfo& info);
// One line on the projector-control log channel.
LUMORA_EXPORT void CProjectorInfoDescription(_CProjectorInfo* info);
