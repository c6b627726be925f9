#pragma once
// The engine's search request: what to look for before a search (a projector
// by address, by network name and projector name, or a known projector by id
// about to be connected). The engine passes it by pointer; the search manager
// copies it whole. Size and offsets bind across libraries.
//
// Texts are read only within their fields, terminated or not.
#include <cstddef>
#include <cstdint>

struct _CProjectorInfo;

constexpr int kSearchPrjNameLength = 64;
constexpr int kSearchPrjAddressLength = 46;
constexpr int kSearchPrjSSIDLength = 129;
constexpr int kSearchPrjPassPhraseLength = 64;
// A network name has at most 32 bytes.
constexpr int kSearchPrjMaxSSIDCharacters = 32;

struct _TRVENGINE_SEARCHPRJ_INFO {
    static constexpr uint32_t kSize = 1272;

    uint32_t nSize;
    wchar_t szProjectorName[kSearchPrjNameLength];
    wchar_t szIPAddress[kSearchPrjAddressLength];
    wchar_t szSSID[kSearchPrjSSIDLength];
    wchar_t szPassPhrase[kSearchPrjPassPhraseLength];
    uint8_t bKeepPassPhrase;
    uint8_t cUsbKeyDrive;
    // The facade writes 1 here for a manual target and 0 for an access-point
    // target; only the USB-key easy search reads it, as an entry index (-1 none).
    int32_t nUsbKeyIndex;
    uint8_t ucUniqueInfo[6];
    // Results of the network manager's AnalysisSearchInfo.
    uint8_t bRapidStartSSID;     // the network name carries projector information
    uint8_t bPartialUniqueInfo;  // only the last three unique bytes are known
    int32_t nRapidStartSSID;     // 1 together with bRapidStartSSID
    int32_t nAccessPoint;
    int32_t nSecurityType;       // 0 none, 1 default pass phrase, 2 pass phrase needed
    int32_t nProjectorID;        // -1 none
    int32_t nReserved;
    int32_t nConnectMode;        // 1 through the projector's access point
    uint8_t bPreConnect;
    uint8_t bUpdate;
    // Search manager's stored copies only: the placeholder made for the
    // request, null once announced or when it left the found list.
    _CProjectorInfo* pPlaceholder;
};

static_assert(sizeof(wchar_t) == 4);
static_assert(sizeof(_TRVENGINE_SEARCHPRJ_INFO) == _TRVENGINE_SEARCHPRJ_INFO::kSize);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, szProjectorName) == 4);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, szIPAddress) == 260);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, szSSID) == 444);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, szPassPhrase) == 960);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, bKeepPassPhrase) == 1216);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, cUsbKeyDrive) == 1217);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, nUsbKeyIndex) == 1220);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, ucUniqueInfo) == 1224);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, bRapidStartSSID) == 1230);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, bPartialUniqueInfo) == 1231);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, nRapidStartSSID) == 1232);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, nAccessPoint) == 1236);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, nSecurityType) == 1240);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, nProjectorID) == 1244);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, nReserved) == 1248);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, nConnectMode) == 1252);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, bPreConnect) == 1256);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, bUpdate) == 1257);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_INFO, pPlaceholder) == 1264);
