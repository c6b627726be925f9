#pragma once
// The 44-byte encryption parameter block of the audio data channel. The
// projection link fills it; the socket layer only carries it to the dongle's
// audio channel, network sockets ignore it.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct encrypt_info {
    uint32_t type;          // 0 none, 1 AES, 2 counter mode (little-endian)
    uint8_t key[16];
    uint8_t rc[8];
    uint8_t rs[8];
    uint8_t counterStart[8];
};
#pragma pack(pop)
static_assert(sizeof(encrypt_info) == 44, "encrypt_info is 44 bytes on the wire");
static_assert(offsetof(encrypt_info, key) == 4 && offsetof(encrypt_info, rc) == 20 &&
              offsetof(encrypt_info, rs) == 28 && offsetof(encrypt_info, counterStart) == 36);
