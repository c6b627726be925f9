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
