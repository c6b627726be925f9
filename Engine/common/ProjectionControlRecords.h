#pragma once
// Records that cross the boundary of the projection-control library: the
// parameter record, the connect list and the movie-sending support record.
// Fixed little-endian layouts; every record carries its size first.
#include <cstddef>
#include <cstdint>

static_assert(sizeof(wchar_t) == 4, "the records hold 4-byte wide characters");

// One projection parameter. nProjectorID -1 stands for every projector.
struct TRVENGINE_PARAMINFO_COMMONDATA {
    uint32_t nSize; // 16
    int32_t nParamID;
    int32_t nProjectorID;
    int32_t nData;
};
static_assert(sizeof(TRVENGINE_PARAMINFO_COMMONDATA) == 16);
static_assert(offsetof(TRVENGINE_PARAMINFO_COMMONDATA, nSize) == 0);
static_assert(offsetof(TRVENGINE_PARAMINFO_COMMONDATA, nParamID) == 4);
static_assert(offsetof(TRVENGINE_PARAMINFO_COMMONDATA, nProjectorID) == 8);
static_assert(offsetof(TRVENGINE_PARAMINFO_COMMONDATA, nData) == 12);

// One projector of a connect list.
struct _TRVENGINE_CONNECTPROJ_ENTRY {
    uint32_t nSize; // 76
    int32_t nProjectorID;
    wchar_t wszKeyword[16]; // connection keyword, not terminated when 16 long
    int32_t nDisplayID;
};
static_assert(sizeof(_TRVENGINE_CONNECTPROJ_ENTRY) == 76);
static_assert(offsetof(_TRVENGINE_CONNECTPROJ_ENTRY, nProjectorID) == 4);
static_assert(offsetof(_TRVENGINE_CONNECTPROJ_ENTRY, wszKeyword) == 8);
static_assert(offsetof(_TRVENGINE_CONNECTPROJ_ENTRY, nDisplayID) == 72);

// The projectors to connect; declared with one entry, further entries follow
// in the same block (see ConnectProjListSize).
struct _TRVENGINE_CONNECTPROJLIST {
    uint32_t nSize;
    // 0 network, 1 through the projector's access point, 3 and 4 the dongle modes.
    int32_t nConnectMode;
    uint8_t bQuickConnection; // each projector's use-default-keyword flag
    wchar_t wszPassPhrase[64]; // at most 63 characters and a terminator
    uint8_t bUsePassPhrase;
    int32_t nApplicationKind;
    uint8_t bNoControlPad;
    uint32_t nCount;
    _TRVENGINE_CONNECTPROJ_ENTRY Entries[1];
};
static_assert(sizeof(_TRVENGINE_CONNECTPROJLIST) == 360);
static_assert(offsetof(_TRVENGINE_CONNECTPROJLIST, nConnectMode) == 4);
static_assert(offsetof(_TRVENGINE_CONNECTPROJLIST, bQuickConnection) == 8);
static_assert(offsetof(_TRVENGINE_CONNECTPROJLIST, wszPassPhrase) == 12);
static_assert(offsetof(_TRVENGINE_CONNECTPROJLIST, bUsePassPhrase) == 268);
static_assert(offsetof(_TRVENGINE_CONNECTPROJLIST, nApplicationKind) == 272);
static_assert(offsetof(_TRVENGINE_CONNECTPROJLIST, bNoControlPad) == 276);
static_assert(offsetof(_TRVENGINE_CONNECTPROJLIST, nCount) == 280);
static_assert(offsetof(_TRVENGINE_CONNECTPROJLIST, Entries) == 284);

// Bytes of a connect list with `count` entries (at least the declared one).
constexpr std::size_t ConnectProjListSize(uint32_t count)
{
    return offsetof(_TRVENGINE_CONNECTPROJLIST, Entries) +
           sizeof(_TRVENGINE_CONNECTPROJ_ENTRY) * (count == 0 ? 1 : count);
}
static_assert(ConnectProjListSize(1) == 360);

// One movie format a projector can receive.
struct _TRVENGINE_MEDIAFORMAT_ENTRY {
    uint32_t nSize; // 20
    uint32_t nFormat; // 0 MPEG-2, 1 WMV8, 2 WMV9, 3 MPEG-4 ASP, 4 MPEG-4 AVC
    uint32_t nMaxBitRate;
    uint32_t nMaxHeight;
    uint32_t nMaxWidth;
};
static_assert(sizeof(_TRVENGINE_MEDIAFORMAT_ENTRY) == 20);

// What one projector supports of movie sending.
struct _TRVENGINE_SUPPORT_MEDIAINFO {
    uint32_t nSize; // 108
    uint32_t nProjectorID;
    _TRVENGINE_MEDIAFORMAT_ENTRY Formats[5];
};
static_assert(sizeof(_TRVENGINE_SUPPORT_MEDIAINFO) == 108);
static_assert(offsetof(_TRVENGINE_SUPPORT_MEDIAINFO, nProjectorID) == 4);
static_assert(offsetof(_TRVENGINE_SUPPORT_MEDIAINFO, Formats) == 8);
static_assert(offsetof(_TRVENGINE_SUPPORT_MEDIAINFO, Formats[4].nMaxWidth) == 104);

class INetworkManager;
struct tagSIZE;

// The engine's notice receiver: context, notice code, data and its size.
using ProjectionEngineCallback = int32_t (*)(void* context, int code, void* data, int size);

// The projection controller's initialisation record, built by the engine
// (zero-filled, then set). The dongle start-up data and the upload settings
// travel as bytes and are copied into their own records (_MARTEN_INFO,
// _HTTP_SETTING_INFO) by the controller.
struct _TRVENGINE_PRJCTRL_INITINFO {
    uint32_t nSize; // 13752
    int32_t nApplicationType; // 0 older generation, 3 multi-user generation
    ProjectionEngineCallback pCallback;
    void* pCallbackContext;
    INetworkManager* pNetworkManager;
    int32_t nConnectKind; // 3 USB dongle and 4 pseudo dongle are the dongle kinds
    char szClientIdentifier[8]; // zero-terminated ("TQLS100")
    uint8_t nFlags; // bit 0: install-less
    uint8_t reserved1[3];
    uint8_t MartenInfo[368]; // _MARTEN_INFO, handed unchanged to the dongle link
    uint8_t HttpSetting[12292]; // _HTTP_SETTING_INFO, handed unchanged to the uploader
    wchar_t wszLocale[260]; // UI locale, zero-terminated
    uint8_t bFindMode;
    uint8_t reserved2[3];
};
static_assert(sizeof(_TRVENGINE_PRJCTRL_INITINFO) == 13752);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, nApplicationType) == 4);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, pCallback) == 8);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, pCallbackContext) == 16);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, pNetworkManager) == 24);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, nConnectKind) == 32);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, szClientIdentifier) == 36);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, nFlags) == 44);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, MartenInfo) == 48);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, HttpSetting) == 416);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, wszLocale) == 12708);
static_assert(offsetof(_TRVENGINE_PRJCTRL_INITINFO, bFindMode) == 13748);
constexpr uint32_t kPrjCtrlInitInfoSize = sizeof(_TRVENGINE_PRJCTRL_INITINFO);
constexpr uint8_t kPrjCtrlFlagInstallLess = 0x01;

// The display list handed to the engine; declared with one entry, further
// 1064-byte entries follow in the same block (see DisplayInfoListSize).
struct _ENGINE_DISPLAYINFO_RAW {
    uint8_t bytes[1064];
};
struct _ENGINE_DISPLAYINFOLIST {
    uint32_t nSize; // 1076 + 1064 * (count - 1); 1076 below one display
    uint32_t nCount;
    uint32_t nEntrySize; // 1064
    _ENGINE_DISPLAYINFO_RAW Entries[1]; // each an _ENGINE_DISPLAYINFO
};
static_assert(sizeof(_ENGINE_DISPLAYINFOLIST) == 1076);
static_assert(offsetof(_ENGINE_DISPLAYINFOLIST, Entries) == 12);
constexpr uint32_t DisplayInfoListSize(int count)
{
    return 1076u + 1064u * static_cast<uint32_t>(count < 1 ? 0 : count - 1);
}

// An image the application hands in place of a captured display. The
// display side accepts the fields and does nothing with them.
struct _TRVENGINE_EXTERNAL_BUFFERINFO {
    uint32_t nSize; // 48
    uint32_t reserved;
    void* pBuffer;
    int32_t nValue[8]; // the one at offset 24 is read as an unsigned 16-bit value
};
static_assert(sizeof(_TRVENGINE_EXTERNAL_BUFFERINFO) == 48);
static_assert(offsetof(_TRVENGINE_EXTERNAL_BUFFERINFO, pBuffer) == 8);
static_assert(offsetof(_TRVENGINE_EXTERNAL_BUFFERINFO, nValue) == 16);

// Movie-sending status callback: status, data, context.
using MovieSendingStatusCallback = int (*)(int, void*, void*);

// Projection parameter ids (TRVENGINE_PARAMINFO_COMMONDATA::nParamID).
// PARAM_LAYEREDWINDOW (4) is declared with the display manager.
constexpr int PARAM_INTERRUPTPROHIBITION = 1;
constexpr int PARAM_ENCRYPTEDCOMMUNICATION = 3;
constexpr int PARAM_AUDIOTRANSFER = 5;
constexpr int PARAM_PERFORMANCE = 6;
constexpr int PARAM_SCREENDIVSION = 8;
constexpr int PARAM_AUDIODRIVER = 9;
constexpr int PARAM_ALLOW_AUDIOTRANSFER = 10;
constexpr int PARAM_MOVIESENDING_SUPPORT = 11;
constexpr int PARAM_DISPLAY_12 = 12;
constexpr int PARAM_OPT_CLIRESO_MULTIHIGH = 14;
constexpr int PARAM_OPT_CLIRESO_NETWORK = 15;
constexpr int PARAM_SET_CLIENTRESOLUTION = 17;
constexpr int PARAM_DISPLAY_18 = 18;
constexpr int PARAM_USE_FORWARD_COORDINATES_VIA_NETWORK = 19;
constexpr int PARAM_USE_FCVN_MULTI_TOUCH = 20;
constexpr int PARAM_ALLOW_MODERATOR_MONITORING = 21;
constexpr int PARAM_BAND_CONTROL = 22;
constexpr int PARAM_UPLOAD_PROJECTOR_LOG = 25;
constexpr int PARAM_USE_WEBRTC = 32;
constexpr int PARAM_SCREEN_SHARING_ON_CONNECT = 33;
