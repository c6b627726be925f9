#pragma once
// The engine's own records: the init record the client hands to
// IEngine::Initialize and the extended connect list. The halves' init
// records live beside their interfaces (TRVEngineNetworkRecords.h for the
// network manager, ProjectionControlRecords.h for the projection controller).
#include <cstddef>
#include <cstdint>

#include "Engine/common/ProjectionControlRecords.h"
#include "Engine/common/TRVEngineNetworkRecords.h"

// The client's status callback: (event, data, size, user).
typedef int (*EngineClientCallback)(int event, void* data, int size, void* user);

constexpr int kEngineTextALength = 1024;
constexpr int kEnginePathLength = 260;

struct _ENGINE_INITINFO {
    static constexpr uint32_t kSize = 19920;

    uint32_t nSize; // 19920, not checked
    int32_t nApplicationType;
    int32_t nConnectKind;
    uint8_t bDebugQuickMode;
    uint8_t reserved1[3];
    wchar_t szTextA[kEngineTextALength];       // network manager's USB-key text
    wchar_t szSettingPath[kEnginePathLength];  // at most 255 characters are kept
    wchar_t szTextC[kEnginePathLength];        // at most 255 characters are kept
    EngineClientCallback pfnCallback;
    void* pCallbackUser;
    uint8_t bControllerFlag;
    uint8_t bFindModeFlag;
    uint8_t reserved2[2];
    uint8_t MartenInfo[368];   // _MARTEN_INFO, for the projection controller
    uint8_t HttpSetting[12292]; // _HTTP_SETTING_INFO, for the projection controller
    char szClientIdentifier[8];
    wchar_t wszLocale[kEnginePathLength];
};
static_assert(sizeof(_ENGINE_INITINFO) == 19920);
static_assert(offsetof(_ENGINE_INITINFO, nApplicationType) == 4);
static_assert(offsetof(_ENGINE_INITINFO, nConnectKind) == 8);
static_assert(offsetof(_ENGINE_INITINFO, bDebugQuickMode) == 12);
static_assert(offsetof(_ENGINE_INITINFO, szTextA) == 16);
static_assert(offsetof(_ENGINE_INITINFO, szSettingPath) == 4112);
static_assert(offsetof(_ENGINE_INITINFO, szTextC) == 5152);
static_assert(offsetof(_ENGINE_INITINFO, pfnCallback) == 6192);
static_assert(offsetof(_ENGINE_INITINFO, pCallbackUser) == 6200);
static_assert(offsetof(_ENGINE_INITINFO, bControllerFlag) == 6208);
static_assert(offsetof(_ENGINE_INITINFO, bFindModeFlag) == 6209);
static_assert(offsetof(_ENGINE_INITINFO, MartenInfo) == 6212);
static_assert(offsetof(_ENGINE_INITINFO, HttpSetting) == 6580);
static_assert(offsetof(_ENGINE_INITINFO, szClientIdentifier) == 18872);
static_assert(offsetof(_ENGINE_INITINFO, wszLocale) == 18880);

// The halves' init records as the engine fills them.
static_assert(sizeof(_TRVENGINE_PRJSEARCH_INITINFO) == 6184);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, szUsbKeyPath) == 16);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, szSettingFolder) == 4112);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, szUsbKeySubPath) == 5136);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, pfnNwCallback) == 6160);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, pNwCallbackUser) == 6168);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, bControllerFlag) == 6176);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, bFindModeFlag) == 6177);
static_assert(sizeof(_TRVENGINE_PRJCTRL_INITINFO) == 13752);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, bFindMode) == 13748);

// A connect list and an external picture source, either may be absent.
struct _TRVENGINE_CONNECTPROJLIST_EX {
    uint32_t nSize; // 24
    uint32_t reserved;
    _TRVENGINE_CONNECTPROJLIST* pConnectList;
    _TRVENGINE_EXTERNAL_BUFFERINFO* pExternalBufferInfo;
};
static_assert(sizeof(_TRVENGINE_CONNECTPROJLIST_EX) == 24);
static_assert(offsetof(_TRVENGINE_CONNECTPROJLIST_EX, pConnectList) == 8);
static_assert(offsetof(_TRVENGINE_CONNECTPROJLIST_EX, pExternalBufferInfo) == 16);
