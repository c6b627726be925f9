#pragma once
// Records the network manager exchanges with the engine: its init record,
// the lists it hands out (interfaces, Wi-Fi networks, found projectors) and
// the USB-key record. Lists begin with their byte size, record count and
// record size, are zero-filled, and hold at least one record's room.
// Integers are 32-bit in the machine's byte order; texts are wide and
// zero-terminated.
#include <cstddef>
#include <cstdint>

#include "Engine/common/TRVEngineNmCallbackCommand.h"
#include "Engine/common/TRVEngineSearchRetInfo.h"

// The network callback of the init record: (user, event, data, size).
typedef int (*TRVEngineNetworkCallback)(void* user, int event, void* data, int size);

constexpr int kInitInfoUsbKeyTextLength = 1024;
constexpr int kInitInfoFolderLength = 256;

struct _TRVENGINE_PRJSEARCH_INITINFO {
    static constexpr uint32_t kSize = 6184;

    uint32_t nSize;
    int32_t nApplicationType;
    int32_t nFindMode;           // the engine's connect kind
    uint8_t bDebugFlag;
    wchar_t szUsbKeyPath[kInitInfoUsbKeyTextLength];       // handed to the USB-key analysis
    wchar_t szSettingFolder[kInitInfoFolderLength];        // the engine's settings folder
    wchar_t szUsbKeySubPath[kInitInfoFolderLength];        // a further text, empty here
    TRVEngineNetworkCallback pfnNwCallback;
    void* pNwCallbackUser;
    uint8_t bControllerFlag;
    uint8_t bFindModeFlag;       // handed to the NIC manager's SetFindMode
};
static_assert(sizeof(_TRVENGINE_PRJSEARCH_INITINFO) == 6184);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, nApplicationType) == 4);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, nFindMode) == 8);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, bDebugFlag) == 12);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, szUsbKeyPath) == 16);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, szSettingFolder) == 4112);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, szUsbKeySubPath) == 5136);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, pfnNwCallback) == 6160);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, pNwCallbackUser) == 6168);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, bControllerFlag) == 6176);
static_assert(offsetof(_TRVENGINE_PRJSEARCH_INITINFO, bFindModeFlag) == 6177);

// The record holds address objects; its layout is still fixed and checked.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(_TRVENGINE_NMCALLBACK_COMMAND, local) == 8);
static_assert(offsetof(_TRVENGINE_NMCALLBACK_COMMAND, sender) == 376);
static_assert(offsetof(_TRVENGINE_NMCALLBACK_COMMAND, data) == 744);
static_assert(offsetof(_TRVENGINE_NMCALLBACK_COMMAND, length) == 752);
#pragma GCC diagnostic pop

// ---- interfaces

struct _TRVENGINE_NICINFO {
    static constexpr uint32_t kSize = 528;
    uint32_t nSize;
    uint32_t nNICID;
    uint32_t nReserved;
    wchar_t szNICName[128];      // the interface's user-defined name
    uint8_t bWireless;           // USB-key list only
    uint8_t ucReserved[3];
};
static_assert(sizeof(_TRVENGINE_NICINFO) == 528);
static_assert(offsetof(_TRVENGINE_NICINFO, nNICID) == 4);
static_assert(offsetof(_TRVENGINE_NICINFO, szNICName) == 12);
static_assert(offsetof(_TRVENGINE_NICINFO, bWireless) == 524);

struct _TRVENGINE_NICLIST {
    static constexpr uint32_t kHeaderSize = 24;
    uint32_t nSize;
    uint32_t nCount;
    uint32_t nRecordSize;        // 528
    int32_t nDefaultNICID;       // -1 none; USB-key list: the manual interface
    int32_t nUsbKeyManualNICID;  // USB-key list only, else -1
    int32_t nUsbKeyEasyNICID;    // USB-key list only, else -1
    _TRVENGINE_NICINFO stNICInfo[1];
};
static_assert(sizeof(_TRVENGINE_NICLIST) == 552);
static_assert(offsetof(_TRVENGINE_NICLIST, nDefaultNICID) == 12);
static_assert(offsetof(_TRVENGINE_NICLIST, nUsbKeyManualNICID) == 16);
static_assert(offsetof(_TRVENGINE_NICLIST, nUsbKeyEasyNICID) == 20);
static_assert(offsetof(_TRVENGINE_NICLIST, stNICInfo) == 24);

// ---- Wi-Fi networks

struct _TRVENGINE_SSIDINFO {
    static constexpr uint32_t kSize = 524;
    uint32_t nSize;
    uint32_t nSSIDID;
    wchar_t szSSID[128];
    int32_t nRSSI;
};
static_assert(sizeof(_TRVENGINE_SSIDINFO) == 524);
static_assert(offsetof(_TRVENGINE_SSIDINFO, szSSID) == 8);
static_assert(offsetof(_TRVENGINE_SSIDINFO, nRSSI) == 520);

struct _TRVENGINE_SSIDLIST {
    static constexpr uint32_t kHeaderSize = 12;
    uint32_t nSize;
    uint32_t nCount;
    uint32_t nRecordSize;        // 524
    _TRVENGINE_SSIDINFO stSSIDInfo[1];
};
static_assert(sizeof(_TRVENGINE_SSIDLIST) == 536);
static_assert(offsetof(_TRVENGINE_SSIDLIST, stSSIDInfo) == 12);

// ---- found projectors

static_assert(alignof(_TRVENGINE_SEARCHPRJ_RETINFO) <= 4);
struct _TRVENGINE_SEARCHPRJ_RETINFOLIST {
    static constexpr uint32_t kHeaderSize = 12;
    uint32_t nSize;
    uint32_t nCount;
    uint32_t nRecordSize;        // 5976
    _TRVENGINE_SEARCHPRJ_RETINFO stRetInfo[1];
};
static_assert(sizeof(_TRVENGINE_SEARCHPRJ_RETINFOLIST) == 5988);
static_assert(offsetof(_TRVENGINE_SEARCHPRJ_RETINFOLIST, stRetInfo) == 12);

// ---- USB key

struct _TRVENGINE_SEARCH_USB_KEY_DATA_INFO {
    static constexpr uint32_t kSize = 796;
    uint32_t nSize;              // 1844, the size of a one-entry record
    int32_t nIndex;              // the USB-key entry it was made from
    int32_t nKind;               // 1 easy, 2 manual
    wchar_t szProjectorName[64];
    wchar_t szSSID[128];
    uint8_t bRapidStartSSID;
    uint8_t ucReserved[3];
    int32_t nAccessPoint;
    int32_t nSecurityType;       // 0 none, 1 default pass phrase, 2 pass phrase needed
    int32_t nProjectorID;        // -1 none
};
static_assert(sizeof(_TRVENGINE_SEARCH_USB_KEY_DATA_INFO) == 796);
static_assert(offsetof(_TRVENGINE_SEARCH_USB_KEY_DATA_INFO, szProjectorName) == 12);
static_assert(offsetof(_TRVENGINE_SEARCH_USB_KEY_DATA_INFO, szSSID) == 268);
static_assert(offsetof(_TRVENGINE_SEARCH_USB_KEY_DATA_INFO, bRapidStartSSID) == 780);
static_assert(offsetof(_TRVENGINE_SEARCH_USB_KEY_DATA_INFO, nAccessPoint) == 784);
static_assert(offsetof(_TRVENGINE_SEARCH_USB_KEY_DATA_INFO, nSecurityType) == 788);
static_assert(offsetof(_TRVENGINE_SEARCH_USB_KEY_DATA_INFO, nProjectorID) == 792);

struct _TRVENGINE_SEARCH_USB_KEY_INFO {
    static constexpr uint32_t kHeaderSize = 1048;
    static constexpr uint32_t kOneEntrySize = 1844;
    uint32_t nSize;
    int32_t nResult;
    int32_t nValue;
    int32_t nDrive;
    wchar_t szInstallerPath[256];
    uint8_t bHasManual;
    uint8_t bHasEasy;
    uint8_t ucReserved[2];
    int32_t nCount;
    _TRVENGINE_SEARCH_USB_KEY_DATA_INFO stData[1];
};
static_assert(sizeof(_TRVENGINE_SEARCH_USB_KEY_INFO) == 1844);
static_assert(offsetof(_TRVENGINE_SEARCH_USB_KEY_INFO, szInstallerPath) == 16);
static_assert(offsetof(_TRVENGINE_SEARCH_USB_KEY_INFO, bHasManual) == 1040);
static_assert(offsetof(_TRVENGINE_SEARCH_USB_KEY_INFO, bHasEasy) == 1041);
static_assert(offsetof(_TRVENGINE_SEARCH_USB_KEY_INFO, nCount) == 1044);
static_assert(offsetof(_TRVENGINE_SEARCH_USB_KEY_INFO, stData) == 1048);

// Byte size of a USB-key record with `count` entries.
constexpr int UsbKeyInfoSize(int count)
{
    return count < 2 ? static_cast<int>(_TRVENGINE_SEARCH_USB_KEY_INFO::kOneEntrySize)
                     : static_cast<int>(_TRVENGINE_SEARCH_USB_KEY_INFO::kHeaderSize) +
                           static_cast<int>(_TRVENGINE_SEARCH_USB_KEY_DATA_INFO::kSize) * count;
}
