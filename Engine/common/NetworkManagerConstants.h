#pragma once
// Event numbers, result codes and the projector's default pass phrase of the
// network manager.
#include <cstdint>

// Network events (network callback).
constexpr int NM_EVENT_UDP_COMMAND = 10001;     // _TRVENGINE_NMCALLBACK_COMMAND, 760
constexpr int NM_EVENT_USB_KEY_DRIVE = 10003;   // one byte: the drive letter
constexpr int NM_EVENT_PROJECTOR_INFO = 17;     // _TRVENGINE_SEARCHPRJ_RETINFO of the dongle's projector

// Search events (search callback).
constexpr int SEARCH_EVENT_END = 0;             // int* result
constexpr int SEARCH_EVENT_FOUND = 1;           // _TRVENGINE_SEARCHPRJ_RETINFO
constexpr int SEARCH_EVENT_SAVE_PROFILE = 7;    // SSID text
constexpr int SEARCH_EVENT_LIST_UPDATED = 8;    // none
constexpr int SEARCH_EVENT_USB_KEY_RESULT = 10; // _TRVENGINE_SEARCH_USB_KEY_INFO
constexpr int SEARCH_EVENT_SETTING_NETWORK = 11;// none

// Find modes (the engine's connect kind) and search modes.
constexpr int NM_FINDMODE_MANUAL = 0;
constexpr int NM_FINDMODE_EASY = 1;
constexpr int NM_FINDMODE_USBKEY = 2;
constexpr int NM_FINDMODE_DONGLE = 3;
constexpr int NM_FINDMODE_PSEUDO_DONGLE = 4;
constexpr int NM_FINDMODE_MANUAL_AND_EASY = 5;

constexpr int NM_SEARCHMODE_SEARCH = 0;
constexpr int NM_SEARCHMODE_UPDATE = 1;
constexpr int NM_SEARCHMODE_UPDATE_RSSI = 2;
constexpr int NM_SEARCHMODE_USBKEY = 3;
constexpr int NM_SEARCHMODE_USBKEY_MANUAL = 4;
constexpr int NM_SEARCHMODE_USBKEY_EASY = 5;

// Environment commands of SetTRVNetworkEnv.
constexpr int NM_ENV_UNINIT = 0;
constexpr int NM_ENV_INIT = 1;
constexpr int NM_ENV_RESELECT = 2;
constexpr int NM_ENV_SELECT_AND_REMEMBER = 3;
constexpr int NM_ENV_REMEMBER = 4;
constexpr int NM_ENV_DISCONNECTED = 5;

// Results of the network manager; 0 is success, a cancelled search ends with 1.
constexpr int NM_RESULT_CANCELLED = 1;
constexpr int NM_ERROR_SECURED_ADHOC = -1;
constexpr int NM_ERROR_NOT_AVAILABLE = -2;
constexpr int NM_ERROR_NIC_ID = -4;
constexpr int NM_ERROR_PARAMETER = -5;
constexpr int NM_ERROR_NO_MEMORY = -6;
constexpr int NM_ERROR_NOT_INITIALIZED = -9;
constexpr int NM_ERROR_NOT_EASY_MODE = -10;
constexpr int NM_ERROR_SCAN = -200;
constexpr int NM_ERROR_NIC_NOT_FOUND = -201;
constexpr int NM_ERROR_NO_IP = -202;
constexpr int NM_ERROR_CONNECTING = -205;
constexpr int NM_ERROR_SEARCHING = -207;
constexpr int NM_ERROR_CREATE_THREAD = -208;
constexpr int NM_ERROR_END_THREAD = -209;
constexpr int NM_ERROR_RSSI = -211;
constexpr int NM_ERROR_NIC_NOT_SELECTED = -307;
constexpr int NM_ERROR_SEARCH_NO_IP_AFTER_JOIN = -316;
constexpr int NM_ERROR_CONNECT_NO_IP_AFTER_JOIN = -317;
constexpr int NM_ERROR_PASSPHRASE_JOIN = -326;

// The weakest signal the automatic search joins, in dBm.
constexpr int NM_AUTO_JOIN_MIN_RSSI = -72;

// Length of the projector's default pass phrase, without the terminator.
constexpr int kDefaultPassPhraseLength = 12;

// The default pass phrase of a projector's access point: 12 upper-case
// hexadecimal characters from its six unique bytes, in order for
// information kinds below 2 and in reverse order from kind 2 on. `out`
// receives 13 characters (terminated).
inline void MakeDefaultPassPhrase(const uint8_t* uniqueInfo, unsigned infoKind, wchar_t* out)
{
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    for (int i = 0; i < 6; ++i) {
        const uint8_t byte = uniqueInfo ? uniqueInfo[infoKind < 2 ? i : 5 - i] : 0;
        out[2 * i] = kDigits[byte >> 4];
        out[2 * i + 1] = kDigits[byte & 0x0F];
    }
    out[kDefaultPassPhraseLength] = L'\0';
}
