// Dongle pairing status and network names as the search manager meets them:
// the first byte picks the mix; then a 104-byte pairing record and 16 bytes
// of dongle information go to UpdateMartenPjInfo and IsMartenConnectableStatus,
// and the rest, cut into network name, projector name and unique information,
// to IsRapidStartSSID.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/common/CVaskSearchManager.h"

namespace {

CVaskSearchManager& Manager()
{
    static CVaskSearchManager* manager = [] {
        auto* m = new CVaskSearchManager();
        m->SetMode(3, CVaskSearchManager::kFindModeDongle);
        return m;
    }();
    return *manager;
}

// Bytes as wide characters, any value the input gives.
std::wstring WideFrom(const uint8_t* data, size_t size)
{
    std::wstring text;
    for (size_t index = 0; index < size; ++index)
        text += static_cast<wchar_t>(data[index] == 0 ? 1 : data[index]);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CVaskSearchManager& manager = Manager();
    const uint8_t mix = data[0];
    ++data;
    --size;
    manager.SetMode(mix & 1 ? 3 : 0, CVaskSearchManager::kFindModeDongle);
    manager.SetDebugQuickModeFlg(mix & 2);

    const size_t recordBytes = sizeof(dongle_ctrl_command_data_pairing_status) + sizeof(dongle_ctrl_command_dongle_info);
    if (size >= recordBytes) {
        dongle_ctrl_command_data_pairing_status status;
        dongle_ctrl_command_dongle_info info;
        std::memcpy(&status, data, sizeof status);
        std::memcpy(&info, data + sizeof status, sizeof info);
        manager.UpdateMartenPjInfo(&status, (mix & 4) ? nullptr : &info);
        manager.IsMartenConnectableStatus();
        data += recordBytes;
        size -= recordBytes;
    }

    const size_t ssidLength = size > 0 ? data[0] % 40 : 0;
    const uint8_t* rest = size > 0 ? data + 1 : data;
    size_t left = size > 0 ? size - 1 : 0;
    const size_t ssidTaken = ssidLength < left ? ssidLength : left;
    std::wstring ssid = WideFrom(rest, ssidTaken);
    rest += ssidTaken;
    left -= ssidTaken;
    uint8_t unique[6] = {};
    const size_t uniqueTaken = left < 6 ? left : 6;
    std::memcpy(unique, rest, uniqueTaken);
    rest += uniqueTaken;
    left -= uniqueTaken;
    std::wstring name = WideFrom(rest, left < 64 ? left : 64);

    int accessPoint = 0;
    int security = 0;
    bool partial = false;
    uint8_t uniqueOut[6] = {};
    _RS_SSID_AND_PJ_INFO decoded{};
    manager.IsRapidStartSSID(ssid.data(), name.data(), unique, &accessPoint, &security, &decoded, &partial, uniqueOut);
    manager.IsRapidStartSSID(ssid.data(), name.data(), unique, nullptr, nullptr, nullptr, nullptr, nullptr);
    return 0;
}
