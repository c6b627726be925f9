// Network names from a scan are outside input: every decoder must give a
// status or an error result, never read or write past its records.
#include "Engine/common/RapidStartSsid.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Up to four names, each a length byte and its bytes.
    std::vector<st_ssid> names;
    size_t position = 0;
    while (position < size && names.size() < 4) {
        st_ssid ssid{};
        const size_t length = data[position++];
        const size_t available = std::min(length, size - position);
        std::memcpy(ssid.pby_ssid, data + position, std::min(available, sizeof(ssid.pby_ssid)));
        ssid.un_ssid_length = static_cast<uint32_t>(length);
        ssid.un_enum_count = static_cast<uint32_t>(available);
        position += available;
        names.push_back(ssid);
    }
    for (const auto& name : names) {
        _RS_SSID_AND_PJ_INFO info{};
        rs_pub_parse_rapid_start_ssid_v10(&name, &info);
        rs_pub_parse_rapid_start_ssid_v20(&name, &info);
    }
    std::vector<_RS_SSID_AND_PJ_INFO> out(names.size());
    if (!names.empty())
        rs_pub_parse_rapid_start_ssid_list_v20(names.data(), static_cast<uint32_t>(names.size()), out.data());
    return 0;
}
