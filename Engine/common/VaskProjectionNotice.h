#pragma once
// The notices a session client posts upward through CallbackMessage, their
// records, the client's and the manager's connect status values. The records are fixed
// layouts that cross library boundaries.
#include <cstddef>
#include <cstdint>

#include "Engine/common/TRVEngineUserList.h"

// Notice codes.
enum : int {
    e_ConnectSuccess = 1,
    e_ConnectFailed = 2,
    e_ConnectClose = 3,
    e_ResolutionChange = 4,
    e_ProjectorCommand = 5,
    e_UserListUpdate = 6,
    e_LayoutUpdate = 7,
    e_ConnectStatusError = 9,
    e_ProjectionConfigurationChange = 10,
    e_NotifyThumbnail = 11,
    e_NotifyDeliveryInformation = 12,
    e_ScreenLockStatus = 13,
    e_AllThreadsEnded = 14,
    e_DongleDisconnect = 18,
    e_ReconnectSuccess = 10002,
    e_MovieSendingStatus = 10004,
    e_DisconnectEnd = 10006, // posted by the connect-sequence server to its manager
    e_NotifySuspendOS = 10007,
};

// The connect status of a session client. The values are logged and stay
// as they are; 7 is not used.
enum class VaskClientStatus : int {
    Init = 0,
    WaitMaster = 1,     // a non-master client waits for the master's session
    ReqConnect = 2,     // the next pass opens the control connection
    ReqConnect2 = 3,    // the TCP connect runs; the next pass checks it
    Connecting = 4,     // the connect request is out; waiting for the answer
    Connected = 5,      // the session is accepted
    PconConnecting = 6, // the picture channels are being opened
    Pause = 8,
    Sending = 9,
    Error = 10,
    ReqReconnect = 11,  // the connection was lost; the next pass reconnects
};

// The connect status of a projector manager: where the group of sessions of
// one connect stands. The values are logged as numbers and stay as they are.
// The multi-user manager changes it only as CProjectorManagerStatusRule
// allows; the older generation uses NotConnect to Reconnecting.
enum class ManagerStatus : int {
    NotConnect = 0,
    JoinNetwork = 1,         // the projector's network is joined when the connect mode asks for it
    Connecting = 2,
    ConnectingRest = 3,      // the master's session is up; the other projectors connect
    Session = 4,
    ReconnectBegin = 5,      // a connection was lost; the servers join again
    Reconnecting = 6,
    ReconnectingGetUser = 7, // every session is back; the user list is asked for
    WaitUserList = 8,
    Stop = 9,                // the servers end
};

// Codes, categories and causes the transport posts.
constexpr int kRetCodeConnectionLost = -406;
constexpr int kRetCategorySession = 97;
constexpr int kRetCauseReceiveFailed = 11;
constexpr int kRetCauseKeepAlive = 13;

// The connect notice record, zero-filled; every field after nRetCause is set
// only by the connect-success notice.
#pragma pack(push, 1)
struct CONNECT_RETINFO {
    uint32_t nSize;           // 1112
    uint32_t nMessageCode;
    uint32_t nProjectorID;
    int32_t nRetCode;
    int32_t nRetCategory;
    int32_t nRetCause;
    uint8_t bModeratorPassword;
    uint8_t bConfigurationValid;
    _TRVENGINE_PROJECTION_CONFIGURATION_INFO ProjectionConfiguration;
    uint8_t bSupportThumbnail;
    uint8_t bSupportImageDelivery;
    uint32_t nPinCodeLength;
    uint8_t ucPinCode[16];
    uint32_t nProjectionLevel;
};
#pragma pack(pop)
static_assert(offsetof(CONNECT_RETINFO, nSize) == 0);
static_assert(offsetof(CONNECT_RETINFO, nMessageCode) == 4);
static_assert(offsetof(CONNECT_RETINFO, nProjectorID) == 8);
static_assert(offsetof(CONNECT_RETINFO, nRetCode) == 12);
static_assert(offsetof(CONNECT_RETINFO, nRetCategory) == 16);
static_assert(offsetof(CONNECT_RETINFO, nRetCause) == 20);
static_assert(offsetof(CONNECT_RETINFO, bModeratorPassword) == 24);
static_assert(offsetof(CONNECT_RETINFO, bConfigurationValid) == 25);
static_assert(offsetof(CONNECT_RETINFO, ProjectionConfiguration) == 26);
static_assert(offsetof(CONNECT_RETINFO, bSupportThumbnail) == 1086);
static_assert(offsetof(CONNECT_RETINFO, bSupportImageDelivery) == 1087);
static_assert(offsetof(CONNECT_RETINFO, nPinCodeLength) == 1088);
static_assert(offsetof(CONNECT_RETINFO, ucPinCode) == 1092);
static_assert(offsetof(CONNECT_RETINFO, nProjectionLevel) == 1108);
static_assert(sizeof(CONNECT_RETINFO) == 1112);
constexpr uint32_t kConnectRetInfoSize = 1112;

// The short notice record.
struct VASK_SHORT_NOTICE {
    uint32_t nSize; // 16
    uint32_t nKind;
    uint32_t nProjectorID;
    uint32_t nValue;
};
static_assert(offsetof(VASK_SHORT_NOTICE, nKind) == 4);
static_assert(offsetof(VASK_SHORT_NOTICE, nProjectorID) == 8);
static_assert(offsetof(VASK_SHORT_NOTICE, nValue) == 12);
static_assert(sizeof(VASK_SHORT_NOTICE) == 16);
constexpr uint32_t kShortNoticeSize = 16;

// A zero-filled connect record with the header fields set.
inline CONNECT_RETINFO MakeConnectRetInfo(int code, int projectorId, int retCode, int category, int cause)
{
    CONNECT_RETINFO info{};
    info.nSize = kConnectRetInfoSize;
    info.nMessageCode = static_cast<uint32_t>(code);
    info.nProjectorID = static_cast<uint32_t>(projectorId);
    info.nRetCode = retCode;
    info.nRetCategory = category;
    info.nRetCause = cause;
    return info;
}
