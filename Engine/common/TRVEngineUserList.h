#pragma once
// Engine records that the multi-PC user list fills for the engine facade:
// flat little-endian records in caller-allocated, zero-filled buffers, sized
// by a first call without a buffer. Their sizes are fixed by the records the
// facade reads, never taken from sizeof where they differ.
#include <cstddef>
#include <cstdint>

// One user (1044 bytes).
struct _TRVENGINE_USERINFO {
    uint32_t nSize;            // 1044
    wchar_t Name[256];         // at most 255 characters, NUL-padded
    uint32_t UniqID;
    uint32_t Color;
    uint8_t Disconnect;        // 1 when the user has left
    uint8_t reserved[3];
    uint32_t ProjectionStatus;
};
static_assert(sizeof(wchar_t) == 4);
static_assert(offsetof(_TRVENGINE_USERINFO, Name) == 4);
static_assert(offsetof(_TRVENGINE_USERINFO, UniqID) == 1028);
static_assert(offsetof(_TRVENGINE_USERINFO, Color) == 1032);
static_assert(offsetof(_TRVENGINE_USERINFO, Disconnect) == 1036);
static_assert(offsetof(_TRVENGINE_USERINFO, ProjectionStatus) == 1040);
static_assert(sizeof(_TRVENGINE_USERINFO) == 1044);
constexpr uint32_t kTRVEngineUserInfoSize = 1044;

struct _TRVENGINE_PROJECTION_CONFIGURATION_INFO {
    uint32_t nSize;                    // 1060
    uint32_t reserved1;                // not written by the list
    uint32_t nProjectionConfiguration; // 1, 2 collaboration; 3, 4 moderation
    _TRVENGINE_USERINFO Moderator;     // only in configurations 3 and 4
    uint32_t reserved2;
};
static_assert(offsetof(_TRVENGINE_PROJECTION_CONFIGURATION_INFO, nProjectionConfiguration) == 8);
static_assert(offsetof(_TRVENGINE_PROJECTION_CONFIGURATION_INFO, Moderator) == 12);
static_assert(sizeof(_TRVENGINE_PROJECTION_CONFIGURATION_INFO) == 1060);
constexpr uint32_t kTRVEngineProjectionConfigurationSize = 1060;

// The user list: a fixed part, then one user record per entry.
struct _TRVENGINE_USERLIST {
    uint32_t nSize; // 1068 + 1044 per user; 2112 for an empty list
    _TRVENGINE_PROJECTION_CONFIGURATION_INFO ProjectionConfiguration;
    uint32_t nUserCount;
    _TRVENGINE_USERINFO UserInfo[1]; // nUserCount records follow from here
};
static_assert(offsetof(_TRVENGINE_USERLIST, ProjectionConfiguration) == 4);
static_assert(offsetof(_TRVENGINE_USERLIST, nUserCount) == 1064);
static_assert(offsetof(_TRVENGINE_USERLIST, UserInfo) == 1068);
constexpr uint32_t kTRVEngineUserListFixedSize = 1068;
constexpr uint32_t kTRVEngineUserListEmptySize = 2112;
static_assert(sizeof(_TRVENGINE_USERLIST) == kTRVEngineUserListEmptySize);

struct _TRVENGINE_MULTILAYOUT_SCREEN {
    uint32_t nType; // 1 a user, 0 empty
    uint32_t UserUniqID;
    uint8_t bActiveFlg;
    uint8_t reserved[3];
};
static_assert(sizeof(_TRVENGINE_MULTILAYOUT_SCREEN) == 12);

struct _TRVENGINE_MULTILAYOUT {
    uint32_t nSize; // 99
    uint32_t nCompulsionUpdate;
    uint8_t bRequestChangeInputSrcLan;
    uint8_t reserved1[3];
    uint32_t UserUniqID;
    uint32_t nMySelfPlacement;
    uint8_t bOthersOnScreen;
    uint8_t reserved2[3];
    uint32_t nMySelfScreenState;
    uint8_t bFilled;
    uint8_t reserved3[3];
    uint32_t nLayoutType; // 0 screen table, 1 operation
    uint32_t nOperation;  // 0 to 4 with layout type 1
    uint32_t nScreenTableSize;
    uint32_t nScreenCount;
    _TRVENGINE_MULTILAYOUT_SCREEN screens[4];
};
static_assert(offsetof(_TRVENGINE_MULTILAYOUT, bRequestChangeInputSrcLan) == 8);
static_assert(offsetof(_TRVENGINE_MULTILAYOUT, UserUniqID) == 12);
static_assert(offsetof(_TRVENGINE_MULTILAYOUT, nMySelfPlacement) == 16);
static_assert(offsetof(_TRVENGINE_MULTILAYOUT, bOthersOnScreen) == 20);
static_assert(offsetof(_TRVENGINE_MULTILAYOUT, nMySelfScreenState) == 24);
static_assert(offsetof(_TRVENGINE_MULTILAYOUT, bFilled) == 28);
static_assert(offsetof(_TRVENGINE_MULTILAYOUT, nLayoutType) == 32);
static_assert(offsetof(_TRVENGINE_MULTILAYOUT, nOperation) == 36);
static_assert(offsetof(_TRVENGINE_MULTILAYOUT, nScreenTableSize) == 40);
static_assert(offsetof(_TRVENGINE_MULTILAYOUT, nScreenCount) == 44);
static_assert(offsetof(_TRVENGINE_MULTILAYOUT, screens) == 48);
static_assert(sizeof(_TRVENGINE_MULTILAYOUT) == 96); // last used byte at offset 95
// The size word the record announces (and the buffer size asked for).
constexpr uint32_t kTRVEngineMultiLayoutSize = 99;
constexpr uint32_t kTRVEngineScreenTableSize = 56;

// What a user-list notice carries: the user list, then the layout.
struct _TRVENGINE_USERLIST_INFO {
    uint32_t nSize; // user-list size + layout size + 19
    uint8_t bProjectionMySelf;
    uint8_t reserved[3];
    uint32_t nUserListOffset;    // 0
    uint32_t nMultiLayoutOffset; // the user-list size
    uint8_t data[4];
};
static_assert(offsetof(_TRVENGINE_USERLIST_INFO, bProjectionMySelf) == 4);
static_assert(offsetof(_TRVENGINE_USERLIST_INFO, nUserListOffset) == 8);
static_assert(offsetof(_TRVENGINE_USERLIST_INFO, nMultiLayoutOffset) == 12);
static_assert(offsetof(_TRVENGINE_USERLIST_INFO, data) == 16);
constexpr uint32_t kTRVEngineUserListInfoExtra = 19;
