#pragma once
// Records the engine hands to the NIC manager to ask about, or remove, the
// pass phrase stored for a Wi-Fi network. Names are wide text of at most
// 128 characters; they are read only within their field, terminated or not.
#include <cstddef>
#include <cstdint>

constexpr int kNetworkSettingNameChars = 128;

struct _TRV_ENGINE_CHK_NETWORK_SETTING_INFO {
    uint32_t dwSize;                                  // not read
    wchar_t szSSID[kNetworkSettingNameChars];         // the network name
    bool bRegistered;                                 // out: a pass phrase is stored
};

struct _TRV_ENGINE_DEL_NETWORK_SETTING_INFO {
    uint32_t dwSize;                                  // not read
    wchar_t szSSID[kNetworkSettingNameChars];         // the network name
};

static_assert(sizeof(wchar_t) == 4);
static_assert(offsetof(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO, szSSID) == 4);
static_assert(offsetof(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO, bRegistered) == 516);
static_assert(sizeof(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO) == 520);
static_assert(offsetof(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO, szSSID) == 4);
static_assert(sizeof(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO) == 516);
