#pragma once
// Projector information carried in Wi-Fi network names: a stateless codec
// with plain C entry points. Callers provide every record and buffer.
#include <cstddef>
#include <cstdint>

#include "Base/LumoraExport.h"

// One network seen in a scan.
typedef struct st_ssid {
    uint8_t pby_ssid[36];    // name bytes, not terminated
    uint32_t un_ssid_length; // number of name bytes
    uint32_t un_enum_count;  // scan counter value when last seen
    int32_t n_rssi;          // signal strength
} st_ssid;

// What a decoder found in one name.
typedef struct _RS_SSID_AND_PJ_INFO {
    struct st_ssid st_ssid;
    uint8_t by_pj_name[32];
    uint32_t un_pj_name_length;
    uint8_t by_pj_status; // bit 0 standby, 1 pass phrase, 2 default pass phrase, 3 access point
    uint8_t by_oui_type;
    uint32_t un_network_type;
    uint32_t un_create_count;
    uint8_t by_unique_info[6];
    uint32_t un_format_kind;
    uint32_t un_format_subkind;
    uint32_t un_hash;
    uint32_t un_parse_status;
    uint32_t un_ext_info;
    uint32_t un_ip_addr;     // network byte order
    uint32_t un_subnet_mask; // network byte order
    uint32_t un_status_bitsh;
    // The record is 140 bytes; the 4 bytes beyond the last field stay zero.
    uint8_t by_reserved[4];
} _RS_SSID_AND_PJ_INFO;

static_assert(sizeof(st_ssid) == 48);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, by_pj_name) == 48);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, un_pj_name_length) == 80);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, by_pj_status) == 84);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, by_oui_type) == 85);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, un_network_type) == 88);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, un_create_count) == 92);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, by_unique_info) == 96);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, un_format_kind) == 104);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, un_hash) == 112);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, un_parse_status) == 116);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, un_status_bitsh) == 132);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, un_ext_info) == 120);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, un_ip_addr) == 124);
static_assert(offsetof(_RS_SSID_AND_PJ_INFO, un_subnet_mask) == 128);
static_assert(sizeof(_RS_SSID_AND_PJ_INFO) == 140);

// Parameters and result of the record form of the v10 encoder.
typedef struct st_rs_create_ssid_param {
    uint8_t by_pj_name[32];
    uint32_t un_pj_name_length;
    uint8_t by_pj_status;
    uint8_t by_extra;
    int32_t n_network_type;
    int32_t n_create_count;
    uint8_t by_unique_info[6];
    int32_t n_format_kind;
    int32_t n_format_subkind;
} st_rs_create_ssid_param;

typedef struct st_rs_create_ssid_result {
    char sz_ssid[36];
    uint32_t un_ssid_length;
    int32_t n_result;
} st_rs_create_ssid_result;

// Parse status codes (un_parse_status).
enum RS_PARSE_STATUS : uint32_t {
    RS_STATUS_DECODED = 0,
    RS_STATUS_TOO_SHORT = 1,
    RS_STATUS_BAD_FORM = 2,
    RS_STATUS_BAD_CHECK = 3,
    RS_STATUS_BAD_LENGTH = 4,
    RS_STATUS_BAD_NAME_PART = 5,
    RS_STATUS_NO_ADDRESS = 6,
    RS_STATUS_KIND_ZERO = 8,
    RS_STATUS_UNSUPPORTED_KIND = 9,
    RS_STATUS_NO_OUI = 11,
};

// Bits of un_status_bitsh set by the list decoders.
enum : uint32_t {
    RS_LIST_SELECTED = 1u << 0,
    RS_LIST_NAME_REPEATED = 1u << 1,
    RS_LIST_GROUP_MEMBER = 1u << 2,
};

typedef struct RS_NETWORK_TYPE_ROW {
    uint32_t network; // host byte order
    uint32_t mask;    // host byte order
} RS_NETWORK_TYPE_ROW;

extern "C" {

LUMORA_EXPORT extern const RS_NETWORK_TYPE_ROW RS_NETWORK_TYPE_TABLE[13];
LUMORA_EXPORT extern const uint32_t RS_UNIQUE_INFO_OUI_TYPE[3];
LUMORA_EXPORT extern const char DIRECT_STR[6];

LUMORA_EXPORT uint32_t rs_pub_parse_rapid_start_ssid_v10(const st_ssid* in, _RS_SSID_AND_PJ_INFO* out);
LUMORA_EXPORT uint32_t rs_pub_parse_rapid_start_ssid_v11(const st_ssid* in, _RS_SSID_AND_PJ_INFO* out);
LUMORA_EXPORT uint32_t rs_pub_parse_rapid_start_ssid_v12(const st_ssid* in, _RS_SSID_AND_PJ_INFO* out);
LUMORA_EXPORT uint32_t rs_pub_parse_rapid_start_ssid_v20(const st_ssid* in, _RS_SSID_AND_PJ_INFO* out);

LUMORA_EXPORT uint32_t rs_pub_parse_rapid_start_ssid_list_v10(const st_ssid* in, uint32_t count, _RS_SSID_AND_PJ_INFO* out);
LUMORA_EXPORT uint32_t rs_pub_parse_rapid_start_ssid_list_v11(const st_ssid* in, uint32_t count, _RS_SSID_AND_PJ_INFO* out);
LUMORA_EXPORT uint32_t rs_pub_parse_rapid_start_ssid_list_v12(const st_ssid* in, uint32_t count, _RS_SSID_AND_PJ_INFO* out);
LUMORA_EXPORT uint32_t rs_pub_parse_rapid_start_ssid_list_v20(const st_ssid* in, uint32_t count, _RS_SSID_AND_PJ_INFO* out);

// out must hold 33 bytes (a 32-byte name and its terminator).
LUMORA_EXPORT int32_t rs_pub_create_rapid_start_ssid_r_v10(const uint8_t* name, uint32_t nameLength, uint8_t statusBits,
                                                           uint8_t extra, int32_t networkType, int32_t createCount,
                                                           const uint8_t* uniqueInfo, int32_t kind, int32_t subkind,
                                                           char* out, uint32_t* outLength);
LUMORA_EXPORT st_rs_create_ssid_result* rs_pub_create_rapid_start_ssid_c_v10(st_rs_create_ssid_result* out,
                                                                            const st_rs_create_ssid_param* param);
LUMORA_EXPORT int32_t rs_pub_create_rapid_start_ssid_r_v20(const uint8_t* name, uint32_t nameLength,
                                                           const uint8_t* uniqueInfo, bool defaultPassPhrase,
                                                           char* out, uint32_t* outLength);

// Building blocks, exported for the tests.
LUMORA_EXPORT int32_t rs_pri_base64_from_byte(uint8_t value, char* character);
LUMORA_EXPORT int32_t rs_pri_base64_to_byte(char character, uint8_t* value);
LUMORA_EXPORT bool rs_pri_check_base64(char character);
LUMORA_EXPORT int32_t rs_pri_crc12val_from_bytes(const uint8_t* data, uint32_t length, uint32_t* crc);
LUMORA_EXPORT int32_t rs_pri_crc12base64_from_bytes(const uint8_t* data, uint32_t length, char* characters);
LUMORA_EXPORT int32_t rs_pri_crc12val_from_crc12base64(const char* characters, uint32_t* crc);
LUMORA_EXPORT int32_t rs_pri_simple_hash(const uint8_t* data, uint32_t length, uint32_t* hash);
LUMORA_EXPORT int32_t rs_pri_oui_type_to_oui(uint32_t ouiType, uint32_t* oui);
LUMORA_EXPORT uint32_t rs_pri_oui_to_oui_type(uint32_t oui);
LUMORA_EXPORT int32_t rs_pri_get_ip_addr(uint32_t networkType, const uint8_t* uniqueInfo, uint32_t* address, uint32_t* mask);
LUMORA_EXPORT uint32_t rs_pri_host_id_to_1(uint32_t address, uint32_t mask);
LUMORA_EXPORT int32_t rs_pri_cmp_create_count(uint32_t a, uint32_t b);
LUMORA_EXPORT int32_t rs_pri_byte_to_base16(uint8_t value, char* character);
LUMORA_EXPORT int32_t rs_pri_abs(int32_t value);

} // extern "C"
