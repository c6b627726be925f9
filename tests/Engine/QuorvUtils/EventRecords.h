/*
 * Builds engine event records as byte buffers: a connect result, a user list with a variable gap
 * before the list, and a projection configuration, plus a filled found-projector structure. Each
 * buffer writes its own total size at offset 0. Every other field is written by PutI32 or by a
 * single byte store, so the buffers carry fixed values at known offsets and zeros everywhere else.
 */
#pragma once
// Engine event records as the engine's threads hand them to the facade,
// built at the offsets the facade reads.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/common/TRVEngineSearchRetInfo.h"
#include "Engine/common/TRVEngineUserList.h"
#include "Engine/common/VaskProjectionNotice.h"

namespace quorv_test {

// Copies the 32-bit value by memcpy, so the offset needs no alignment and the bytes keep the
// host's order. There is no bounds check, so offset plus 4 must fit within the buffer.
inline void PutI32(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

inline std::vector<uint8_t> ConnectRecord(int retCode, bool withConfiguration = false, int configuration = 0)
{
    std::vector<uint8_t> bytes(kConnectRetInfoSize, 0);
    PutI32(bytes, 0, kConnectRetInfoSize);
    // The return code goes at offset 12; bytes 4 to 11 stay zero.
    PutI32(bytes, 12, retCode);
    if (withConfiguration) {
        // This flag byte is set only in records that carry a configuration. The value itself goes
        // at the nested field's offset, computed from both structures.
        bytes[25] = 1;
        PutI32(bytes, offsetof(CONNECT_RETINFO, ProjectionConfiguration) +
                          offsetof(_TRVENGINE_PROJECTION_CONFIGURATION_INFO, nProjectionConfiguration),
               configuration);
    }
    return bytes;
}

struct UserEntry {
    uint32_t id;
    bool leaving;
};

// A user-list event: header, `gap` bytes, then the list with its users.
inline std::vector<uint8_t> UserListRecord(const std::vector<UserEntry>& users, uint32_t gap = 0)
{
    // The list starts after the 16-byte header and the gap. For example, with gap 4 and two users,
    // the list starts at 20, the count sits at 1084, and the entries start at 1088 and at 1088
    // plus kTRVEngineUserInfoSize.
    const size_t list = 16 + gap;
    std::vector<uint8_t> bytes(list + kTRVEngineUserListFixedSize + kTRVEngineUserInfoSize * users.size(), 0);
    PutI32(bytes, 0, static_cast<int32_t>(bytes.size()));
    // The header records the gap at offset 8, so a reader can find the list at 16 plus that value.
    PutI32(bytes, 8, static_cast<int32_t>(gap));
    PutI32(bytes, list + 1064, static_cast<int32_t>(users.size()));
    for (size_t i = 0; i < users.size(); ++i) {
        const size_t entry = list + 1068 + i * kTRVEngineUserInfoSize;
        PutI32(bytes, entry, kTRVEngineUserInfoSize);
        PutI32(bytes, entry + 1028, static_cast<int32_t>(users[i].id));
        // The leaving flag is a single byte; the other bytes around it stay zero.
        bytes[entry + 1036] = users[i].leaving ? 1 : 0;
    }
    return bytes;
}

inline std::vector<uint8_t> ConfigurationRecord(int configuration)
{
    std::vector<uint8_t> bytes(kTRVEngineProjectionConfigurationSize, 0);
    PutI32(bytes, 0, kTRVEngineProjectionConfigurationSize);
    PutI32(bytes, 8, configuration);
    return bytes;
}

// A found projector, filled at the converter's offsets.
inline _TRVENGINE_SEARCHPRJ_RETINFO FoundRecord(int id, int status = 1, bool foundByNetwork = true)
{
    _TRVENGINE_SEARCHPRJ_RETINFO record{};
    record.nSize = _TRVENGINE_SEARCHPRJ_RETINFO::kSize;
    record.nProjectorID = id;
    std::wcscpy(record.szProjectorName, L"Room 4");
    std::wcscpy(record.szIPAddress, L"192.0.2.10");
    std::wcscpy(record.szSSID, L"PJ-AP");
    const uint8_t unique[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(record.ucUniqueInfo, unique, 6);
    record.nStatus = static_cast<uint32_t>(status);
    // foundByNetwork only sets bFindManualMode. Status defaults to 1.
    record.bFindManualMode = foundByNetwork ? 1 : 0;
    record.nMultiPCFunction = 1;
    return record;
}

} // namespace quorv_test
