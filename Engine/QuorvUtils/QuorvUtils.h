/*
 * The engine library's public C interface: the records that cross it, the
 * listener types, the value sets and the 28 QuorvUtils_ entry points.
 *
 * Layout rules: int 32 bits, wchar_t 32 bits, bool one byte, little-endian,
 * natural alignment; texts are zero-terminated inside their arrays. The
 * application builds and reads these records byte for byte, so every size
 * and offset below is checked at compile time.
 *
 * All entry points have C linkage and are exported under their plain names,
 * except QuorvUtils_TakeProjectAuthority, which has C++ linkage.
 */
#ifndef LUMORA_ENGINE_QUORVUTILS_H
#define LUMORA_ENGINE_QUORVUTILS_H

#include <stddef.h>
#include <wchar.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__)
/* Default visibility keeps the entry points exported even when the library is built with hidden
   visibility; other compilers get no attribute. */
#define QUORVUTILS_API __attribute__((visibility("default")))
#else
#define QUORVUTILS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One found projector; kept by the engine, one per id. */
typedef struct _PjInfo {
    /* The key of the kept record: KeepRecord and DeletePjInfo match records by this field alone. */
    int id;
    /* 128 wide characters take 512 bytes, so name starts at 4 + 512 = 516. */
    wchar_t ssid[128];
    /* 64 × 4 = 256 bytes, ending at 772. */
    wchar_t name[64];
    /* 46 × 4 = 184 bytes, ending at 956. */
    wchar_t ipAddress[46];
    /* Six raw bytes, not text and with no terminator; they end at 962, and two padding bytes put
       pjStatus at 964. */
    unsigned char uniqInfo[6];
    /* A QuorvUtilsPjStatus value. OnFound does not pass on records whose engine status is none or
       still searching. */
    int pjStatus;
    /* A QuorvUtilsSecurityType value. */
    int securityType;
    int needKeyword;
    int isFindManualMode;
    int isFindEasyMode;
    int bNetworkPathWireless;
    /* Six raw bytes at 988 end at 994; two padding bytes put otherAppInfo at 996. */
    unsigned char randomData[6];
    /* A QuorvUtilsOtherAppInfo value. */
    int otherAppInfo;
    /* Its four bytes end at 1004, the asserted size, so no tail padding follows. */
    int nRWDVersion;
} _PjInfo;

/* One connect request. */
typedef struct _ConnectInfo {
    /* A QuorvUtilsConnectMode value; the connect-list builder sends only QU_CONNECT_MODE_EASY to
       the engine as easy mode. */
    int connectMode;
    wchar_t userName[256];
    /* 16 × 4 = 64 bytes at 1028, ending at 1092. The whole array is copied into the engine's
       connect entry, which must have the same size. */
    wchar_t keyword[16];
} _ConnectInfo;

/* The search that precedes a connection through a projector's access point. */
typedef struct _ConnectPreSearchInfo {
    int connectMode;
    /* 64 × 4 = 256 bytes, ending at 260. */
    wchar_t wszPassPhrase[64];
    /* An int, not a bool, so the record ends on a four-byte field at 264. */
    int bSavePassPhrase;
} _ConnectPreSearchInfo;

/* The eight listeners, in slot order. */
typedef void (*callbackSearchEnd)(int result);
/* Receives the address of the record kept in SearchCallbackUseCase's list. The address stays valid
   until DeletePjInfo or DeleteAllPjInfo drops that record. */
typedef void (*callbackSearchPjInfo)(_PjInfo* pjInfo);
typedef void (*callbackConnectConnected)(void);
/* The reason comes from ConvertToConnectFailedReason: -419 gives 0, -402 gives 1, and any other
   code gives 7. */
typedef void (*callbackConnectFailed)(int reason, int errorCode);
/* From ConvertToDisconnectReason: -421 or -406 gives 1, -403 gives 2, and codes not listed there
   give 0. */
typedef void (*callbackConnectDisconnected)(int reason);
typedef void (*callbackConnectMultiClientConnected)(void);
typedef void (*callbackConnectBecomeClientMode)(void);
typedef void (*callbackNotifySuspendOS)(void);

/* Value sets, passed as 32-bit integers. */
enum QuorvUtilsSearchResult { QU_SEARCH_SUCCESS = 0, QU_SEARCH_ERROR_CHANGE_SSID = 1, QU_SEARCH_ERROR_NIC_NOT_FOUND = 2 };
/* The numbers are passed across the interface as plain ints, so existing values must keep their
   numbers. */
enum QuorvUtilsConnectFailedReason {
    QU_CONNECT_FAILED_VERSION_ERROR = 0,
    QU_CONNECT_FAILED_ILLEGAL_KEYWORD = 1,
    QU_CONNECT_FAILED_WIFI_CHANGE_FAILED = 2,
    QU_CONNECT_FAILED_WIFI_CHANGE_CANCELED = 3,
    QU_CONNECT_FAILED_SEARCH_FAILED = 4,
    QU_CONNECT_FAILED_SEARCH_FAILED_WHEN_WIRELESS_MANUAL_MODE = 5,
    QU_CONNECT_FAILED_LINKUP_ERROR_AFTER_WIFI_CHANGED = 6,
    QU_CONNECT_FAILED_OTHER = 7
};
enum QuorvUtilsDisconnectReason {
    QU_DISCONNECT_NONE = 0, QU_DISCONNECT_NETWORK_ERROR = 1, QU_DISCONNECT_PJ_POWER_OFF = 2,
    QU_DISCONNECT_INTERNAL_ERROR = 3, QU_DISCONNECT_OTHER = 4
};
/* These values arrive in _PjInfo.pjStatus. */
enum QuorvUtilsPjStatus {
    QU_PJ_STANDBY = 0, QU_PJ_USING = 1, QU_PJ_MIRRORING = 2, QU_PJ_APP_USING = 3, QU_PJ_NOT_SUPPORT = 4,
    QU_PJ_SEARCH = 5, QU_PJ_NEED_PRE_CONNECT_SEARCH = 6, QU_PJ_NOTHING = 7
};
enum QuorvUtilsSecurityType { QU_SECURITY_NONE = 0, QU_SECURITY_NO_NEED_PASSPHRASE_AS_DEFAULT = 1, QU_SECURITY_NEED_PASSPHRASE = 2 };
enum QuorvUtilsOtherAppInfo { QU_OTHER_APP_NONE = 0, QU_OTHER_APP_RWD = 1, QU_OTHER_APP_RWD_MAX = 2, QU_OTHER_APP_TQLS = 3 };
enum QuorvUtilsConnectMode { QU_CONNECT_MODE_MANUAL = 0, QU_CONNECT_MODE_EASY = 1 };
enum QuorvUtilsProjectionStatus { QU_PROJECTION_PLAY = 0, QU_PROJECTION_STOP = 1 };
/* The numbers do not follow the rate: QU_BAND_MBPS7 is 6, after QU_BAND_KBPS256 at 5, so the
   values cannot be compared to rank bandwidths. */
enum QuorvUtilsBandWidthControl {
    QU_BAND_NO_CONTROL = 0, QU_BAND_MBPS4 = 1, QU_BAND_MBPS2 = 2, QU_BAND_MBPS1 = 3, QU_BAND_KBPS512 = 4,
    QU_BAND_KBPS256 = 5, QU_BAND_MBPS7 = 6, QU_BAND_MBPS15 = 7, QU_BAND_MBPS25 = 8
};
/* QuorvUtils_GetWLANPowerStatus: the only kind the engine accepts, and the
 * status bit that means the Wi-Fi power is on. */
enum { QU_WLAN_POWER_KIND = 2, QU_WLAN_POWER_ON = 2 };

/* The entry points. */
QUORVUTILS_API int QuorvUtils_Initialize(const wchar_t* settingsPath, const wchar_t* mutexName, const wchar_t* localeName);
QUORVUTILS_API int QuorvUtils_Uninitialize(void);
QUORVUTILS_API void QuorvUtils_SetSearchEventListener(callbackSearchEnd searchEnd, callbackSearchPjInfo searchPjInfo);
QUORVUTILS_API void QuorvUtils_ClearSearchEventListener(void);
QUORVUTILS_API void QuorvUtils_SetConnectEventListener(callbackConnectConnected connected, callbackConnectFailed failed,
                                                       callbackConnectDisconnected disconnected,
                                                       callbackConnectMultiClientConnected multiClientConnected,
                                                       callbackConnectBecomeClientMode becomeClientMode,
                                                       callbackNotifySuspendOS suspendOS);
QUORVUTILS_API void QuorvUtils_ClearConnectEventListener(void);
QUORVUTILS_API void QuorvUtils_UI_TRACE(const wchar_t* text);
/* The bool crosses the interface as one byte. */
QUORVUTILS_API int QuorvUtils_StartAutoSearch(bool onlyManualSearch);
QUORVUTILS_API int QuorvUtils_StartManualSearch(const wchar_t* ipAddress);
QUORVUTILS_API int QuorvUtils_StopSearch(void);
QUORVUTILS_API int QuorvUtils_DeletePjInfo(_PjInfo* pjInfo);
QUORVUTILS_API int QuorvUtils_StartConnectPreSearch(_PjInfo* pjInfo, _ConnectPreSearchInfo* preSearchInfo);
QUORVUTILS_API int QuorvUtils_StartConnect(_PjInfo* pjInfo, _ConnectInfo* connectInfo);
QUORVUTILS_API int QuorvUtils_StartDisconnect(void);
QUORVUTILS_API void QuorvUtils_DisconnectWLAN(void);
QUORVUTILS_API int QuorvUtils_IsNeedFirewallSetting(const wchar_t* first, const wchar_t* second);
QUORVUTILS_API int QuorvUtils_SetFirewallSetting(const wchar_t* first, const wchar_t* second);
QUORVUTILS_API int QuorvUtils_RecovaryFirewallSetting(int value);
QUORVUTILS_API int QuorvUtils_SetProjectionStatus(int status);
QUORVUTILS_API int QuorvUtils_SetUseInteractivePen(int on);
QUORVUTILS_API int QuorvUtils_SetUseWebRTC(int on);
QUORVUTILS_API int QuorvUtils_SetAudioTransfer(int on);
QUORVUTILS_API int QuorvUtils_SetProjectionBand(int band);
QUORVUTILS_API int QuorvUtils_SetImageMode(int mode);
QUORVUTILS_API int QuorvUtils_SetEncryption(int on);
QUORVUTILS_API int QuorvUtils_SetScreenSharingOnConnect(int on);
/* The result is written through status; the return value is the facade's code. */
QUORVUTILS_API int QuorvUtils_GetWLANPowerStatus(int kind, int* status);

/* The entry points' types, for lookup by name at run time. */
typedef int (*QuorvUtils_Initialize_t)(const wchar_t*, const wchar_t*, const wchar_t*);
typedef int (*QuorvUtils_Uninitialize_t)(void);
typedef void (*QuorvUtils_SetSearchEventListener_t)(callbackSearchEnd, callbackSearchPjInfo);
typedef void (*QuorvUtils_ClearSearchEventListener_t)(void);
typedef void (*QuorvUtils_SetConnectEventListener_t)(callbackConnectConnected, callbackConnectFailed,
                                                     callbackConnectDisconnected, callbackConnectMultiClientConnected,
                                                     callbackConnectBecomeClientMode, callbackNotifySuspendOS);
typedef void (*QuorvUtils_ClearConnectEventListener_t)(void);
/* This must stay a one-byte bool to match QuorvUtils_StartAutoSearch. */
typedef int (*QuorvUtils_StartAutoSearch_t)(bool);
typedef int (*QuorvUtils_StartManualSearch_t)(const wchar_t*);
typedef int (*QuorvUtils_StopSearch_t)(void);
typedef int (*QuorvUtils_DeletePjInfo_t)(_PjInfo*);
typedef int (*QuorvUtils_StartConnectPreSearch_t)(_PjInfo*, _ConnectPreSearchInfo*);
typedef int (*QuorvUtils_StartConnect_t)(_PjInfo*, _ConnectInfo*);
typedef int (*QuorvUtils_StartDisconnect_t)(void);
typedef void (*QuorvUtils_DisconnectWLAN_t)(void);
/* Shared by every entry point that takes one int and returns an int, such as the eight setters and
   QuorvUtils_RecovaryFirewallSetting. */
typedef int (*QuorvUtils_IntSetter_t)(int);
typedef int (*QuorvUtils_GetWLANPowerStatus_t)(int, int*);

#ifdef __cplusplus
} /* extern "C" */

/* C++ linkage: exported under its decorated name. */
QUORVUTILS_API void QuorvUtils_TakeProjectAuthority();
#endif

#ifdef __cplusplus
/* C++ uses static_assert and C11 uses _Static_assert, so the same layout checks run in either
   language. */
#define QUORVUTILS_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define QUORVUTILS_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* If any check fails, the build stops instead of producing records the application would read at
   the wrong offsets. */
QUORVUTILS_STATIC_ASSERT(sizeof(int) == 4 && sizeof(wchar_t) == 4 && sizeof(bool) == 1, "the C interface needs 32-bit int and wchar_t and a one-byte bool");
/* 4 + 512 + 256 + 184 = 956, plus 6 bytes and 2 padding bytes gives 964, plus six ints gives 988,
   plus 6 bytes and 2 padding bytes gives 996, plus two ints gives 1004. */
QUORVUTILS_STATIC_ASSERT(sizeof(_PjInfo) == 1004, "_PjInfo size");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, id) == 0, "_PjInfo.id");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, ssid) == 4, "_PjInfo.ssid");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, name) == 516, "_PjInfo.name");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, ipAddress) == 772, "_PjInfo.ipAddress");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, uniqInfo) == 956, "_PjInfo.uniqInfo");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, pjStatus) == 964, "_PjInfo.pjStatus");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, securityType) == 968, "_PjInfo.securityType");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, needKeyword) == 972, "_PjInfo.needKeyword");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, isFindManualMode) == 976, "_PjInfo.isFindManualMode");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, isFindEasyMode) == 980, "_PjInfo.isFindEasyMode");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, bNetworkPathWireless) == 984, "_PjInfo.bNetworkPathWireless");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, randomData) == 988, "_PjInfo.randomData");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, otherAppInfo) == 996, "_PjInfo.otherAppInfo");
QUORVUTILS_STATIC_ASSERT(offsetof(_PjInfo, nRWDVersion) == 1000, "_PjInfo.nRWDVersion");
/* 4 + 256 × 4 + 16 × 4 = 4 + 1024 + 64 = 1092. */
QUORVUTILS_STATIC_ASSERT(sizeof(_ConnectInfo) == 1092, "_ConnectInfo size");
QUORVUTILS_STATIC_ASSERT(offsetof(_ConnectInfo, connectMode) == 0, "_ConnectInfo.connectMode");
QUORVUTILS_STATIC_ASSERT(offsetof(_ConnectInfo, userName) == 4, "_ConnectInfo.userName");
QUORVUTILS_STATIC_ASSERT(offsetof(_ConnectInfo, keyword) == 1028, "_ConnectInfo.keyword");
/* 4 + 64 × 4 + 4 = 264. */
QUORVUTILS_STATIC_ASSERT(sizeof(_ConnectPreSearchInfo) == 264, "_ConnectPreSearchInfo size");
QUORVUTILS_STATIC_ASSERT(offsetof(_ConnectPreSearchInfo, connectMode) == 0, "_ConnectPreSearchInfo.connectMode");
QUORVUTILS_STATIC_ASSERT(offsetof(_ConnectPreSearchInfo, wszPassPhrase) == 4, "_ConnectPreSearchInfo.wszPassPhrase");
QUORVUTILS_STATIC_ASSERT(offsetof(_ConnectPreSearchInfo, bSavePassPhrase) == 260, "_ConnectPreSearchInfo.bSavePassPhrase");

#endif /* LUMORA_ENGINE_QUORVUTILS_H */
