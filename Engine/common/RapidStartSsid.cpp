/*
 * Reads and writes projector names packed into network names. One layout is a projector name, a
 * '-', then 6-bit digit characters. The other is a fixed DIRECT prefix, digits, then the name.
 * Both close with a length digit and two CRC-12 check characters. The single-name decoders fill a
 * _RS_SSID_AND_PJ_INFO with the projector name, six unique-info bytes, status bits and an address
 * built from a row of RS_NETWORK_TYPE_TABLE; the verdict goes in un_parse_status, and the return
 * value is kept for argument and internal errors. rs_pub_parse_rapid_start_ssid_v20 tries the
 * first layout through v12, v11 and v10, then falls back to the DIRECT layout. The list parser
 * decodes each entry that way, flags repeated names and picks one entry per projector, while the
 * create functions write the layouts the decoders read.
 */
#include "Engine/common/RapidStartSsid.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Engine/common/RapidStartSsidConstants.h"

using namespace rapid_start;

namespace {

// Longest input the hash and CRC-12 helpers take, and the longest name beginDecode accepts before
// answering with an internal error result rather than a status.
constexpr uint32_t kMaxHashedLength = 1024;
// The longest name of either layout: a 16-byte projector name and 16 more.
constexpr uint32_t kMaxProjectorSsidLength = 32;
// One projector-name byte plus the 16 characters each layout adds around the name.
constexpr uint32_t kMinProjectorSsidLength = 17;
// Rows of RS_NETWORK_TYPE_TABLE; a network type at or past this count gets no address.
constexpr uint32_t kNetworkTypeCount = 13;

// Error results: class in the upper 16 bits, the failed check below.
constexpr uint32_t errorCode(uint32_t errorClass, uint32_t check) { return errorClass << 16 | check; }
// A result reads as class and check together, e.g. errorCode(kClassMissingArgument, 2) gives
// 0x10002.
constexpr uint32_t kClassMissingArgument = 1;
constexpr uint32_t kClassOutOfRange = 2;
constexpr uint32_t kClassInternal = 4;
constexpr uint32_t kClassInconsistent = 5;

// Logs where the error arose and returns code plus extra; RS_ERROR passes 0, so callers return the
// code itself, e.g. 0x40001 for errorCode(kClassInternal, 1).
uint32_t errorPrint(const char* file, int line, const char* function, uint32_t code, int extra)
{
    std::printf("(Fi:%s L:%d Fn:%s) : err( 0x%X , %d ) \n", file, line, function, code, extra);
    return code + static_cast<uint32_t>(extra);
}
#define RS_ERROR(code) errorPrint(__FILE__, __LINE__, __func__, (code), 0)

// Space through tilde: projector-name bytes of the first layout must be printable ASCII.
bool isVisibleAscii(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// Reads count digit characters, most significant first, six bits each: digits worth 1, 2, 3 give
// 1<<12 | 2<<6 | 3 = 4227. Returns false at the first character outside the digit alphabet,
// leaving value untouched.
bool decodeDigits(const uint8_t* characters, int count, uint32_t* value)
{
    uint32_t result = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t digit;
        if (rs_pri_base64_to_byte(static_cast<char>(characters[i]), &digit) != 0)
            return false;
        result = result << 6 | digit;
    }
    *value = result;
    return true;
}

// Writes the low 6*count bits of value as count digits, most significant first; higher bits are
// dropped, so callers mask or range-check beforehand. No terminator is written.
bool encodeDigits(uint32_t value, int count, char* out)
{
    for (int i = 0; i < count; ++i) {
        const int shift = 6 * (count - 1 - i);
        if (rs_pri_base64_from_byte(static_cast<uint8_t>((value >> shift) & 0x3F), &out[i]) != 0)
            return false;
    }
    return true;
}

// Bytes 3 to 5 of the unique info, big-endian: 0x12, 0x34, 0x56 give 0x123456.
uint32_t deviceValueOf(const uint8_t* uniqueInfo)
{
    return static_cast<uint32_t>(uniqueInfo[3]) << 16 | static_cast<uint32_t>(uniqueInfo[4]) << 8 | uniqueInfo[5];
}

// Inverse of deviceValueOf; only the low 24 bits of device are kept.
void storeDeviceValue(uint32_t device, uint8_t* uniqueInfo)
{
    uniqueInfo[3] = static_cast<uint8_t>(device >> 16);
    uniqueInfo[4] = static_cast<uint8_t>(device >> 8);
    uniqueInfo[5] = static_cast<uint8_t>(device);
}

// Bytes 0 to 2 of the unique info from the low 24 bits of oui.
void storeOui(uint32_t oui, uint8_t* uniqueInfo)
{
    uniqueInfo[0] = static_cast<uint8_t>(oui >> 16);
    uniqueInfo[1] = static_cast<uint8_t>(oui >> 8);
    uniqueInfo[2] = static_cast<uint8_t>(oui);
}

// Step 1 of every decoder: copy the input, terminate the copied name inside
// its field, clear the result fields and store the hash. Returns an error
// result, or 0 with the status possibly set for names too long to be ours.
uint32_t beginDecode(const st_ssid* in, _RS_SSID_AND_PJ_INFO* out)
{
    out->st_ssid = *in;
    const uint32_t length = in->un_ssid_length;
    // The copy is cut at length, or at the field's last byte when the name fills the field; the
    // decoders parse in->pby_ssid, so the cut never shortens what they read.
    const uint32_t terminator = length < sizeof(out->st_ssid.pby_ssid) ? length : sizeof(out->st_ssid.pby_ssid) - 1;
    out->st_ssid.pby_ssid[terminator] = 0;
    out->un_hash = 0;
    out->un_parse_status = 0;
    out->un_ext_info = 0;
    out->un_ip_addr = 0;
    out->un_subnet_mask = 0;
    out->un_status_bitsh = 0;
    // Checked before any byte is read, since the hash refuses longer input; the result is an
    // error, not a status.
    if (length > kMaxHashedLength)
        return RS_ERROR(errorCode(kClassInternal, 1));
    // Longer than any projector name: not ours, and its bytes would run past
    // the name field.
    if (length > kMaxProjectorSsidLength) {
        out->un_parse_status = RS_STATUS_BAD_LENGTH;
        return 0;
    }
    // The hash feeds sameLeadingName in the list parser; names longer than 32 returned above with
    // hash 0.
    rs_pri_simple_hash(in->pby_ssid, length, &out->un_hash);
    // Too short to hold even a one-byte projector name; the callers stop on any nonzero status and
    // return 0.
    if (length < kMinProjectorSsidLength)
        out->un_parse_status = RS_STATUS_TOO_SHORT;
    return 0;
}

// Check characters: the last two against CRC-12 of everything before them.
bool checkValueMatches(const uint8_t* name, uint32_t length, bool* decodable)
{
    // decodable is false when either of the last two characters is no digit, which lets the caller
    // tell a malformed name from a wrong check value. Callers pass a length of at least 17, so
    // length - 2 stays in range.
    uint32_t stored = 0;
    *decodable = rs_pri_crc12val_from_crc12base64(reinterpret_cast<const char*>(name + length - 2), &stored) == 0;
    uint32_t computed = 0;
    rs_pri_crc12val_from_bytes(name, length - 2, &computed);
    return *decodable && stored == computed;
}

// The last nine characters of the v10 layout.
bool checkCoreFormat(const uint8_t* name, uint32_t length)
{
    // core starts at the four device digits; then come the OUI-type digit (4), the layout digit
    // (5), the length digit (6) and the two check characters (7, 8). The OUI type must be 0 to 9
    // and the length 9 to 32.
    const uint8_t* core = name + length - 9;
    for (int i : {0, 1, 2, 3, 5, 7, 8})
        if (!rs_pri_check_base64(static_cast<char>(core[i])))
            return false;
    uint8_t ouiType;
    uint8_t lengthValue;
    if (rs_pri_base64_to_byte(static_cast<char>(core[4]), &ouiType) != 0 || ouiType > 9)
        return false;
    if (rs_pri_base64_to_byte(static_cast<char>(core[6]), &lengthValue) != 0 || lengthValue < 9 || lengthValue > 32)
        return false;
    return true;
}

// Covers what checkCoreFormat leaves: printable name bytes, the '-' after them, and the status,
// network-type and three middle digits at nameLength + 2 to nameLength + 6.
bool checkExtFormat(const uint8_t* name, uint32_t nameLength)
{
    for (uint32_t i = 0; i < nameLength; ++i)
        if (!isVisibleAscii(name[i]))
            return false;
    if (name[nameLength] != '-')
        return false;
    for (uint32_t i = nameLength + 2; i <= nameLength + 6; ++i)
        if (!rs_pri_check_base64(static_cast<char>(name[i])))
            return false;
    return true;
}

// nameLength is length - 16 in both decoders, so at most 16 bytes plus the terminator are written.
void storeProjectorName(const uint8_t* name, uint32_t nameLength, _RS_SSID_AND_PJ_INFO* out)
{
    std::memcpy(out->by_pj_name, name, nameLength);
    out->by_pj_name[nameLength] = 0;
}

// Layouts whose digit after '-' and three middle digits carry the OUI instead of a creation
// counter: kind 1 with a nonzero subkind, or any kind from 2.
bool isOuiLayout(uint32_t kind, uint32_t subkind) { return (kind == 1 && subkind >= 1) || kind >= 2; }

void applyFirstHost(_RS_SSID_AND_PJ_INFO* out)
{
    const uint32_t address = ntohl(out->un_ip_addr);
    const uint32_t mask = ntohl(out->un_subnet_mask);
    out->un_ip_addr = htonl(rs_pri_host_id_to_1(address, mask));
}

// The layouts that get applyFirstHost after decoding.
bool isFirstHostLayout(const _RS_SSID_AND_PJ_INFO& info) { return info.un_format_kind == 1 && info.un_format_subkind != 0; }

// DIRECT layout: 'DIRECT-', a flags digit, one digit with device bits 18 to 22, three digits with
// its low 18 bits, the projector name, the layout digit, the length digit and two check
// characters.
uint32_t decodeV20Layout(const st_ssid* in, _RS_SSID_AND_PJ_INFO* out)
{
    // Stops on an error or on a status beginDecode set (too long, too short), passing its result
    // on.
    if (const uint32_t error = beginDecode(in, out); error != 0 || out->un_parse_status != 0)
        return error;
    const uint8_t* name = in->pby_ssid;
    const uint32_t length = in->un_ssid_length;

    bool decodable = false;
    if (!checkValueMatches(name, length, &decodable)) {
        out->un_parse_status = decodable ? RS_STATUS_BAD_CHECK : RS_STATUS_BAD_FORM;
        return 0;
    }
    uint8_t lengthValue;
    if (rs_pri_base64_to_byte(static_cast<char>(name[length - 3]), &lengthValue) != 0) {
        out->un_parse_status = RS_STATUS_BAD_FORM;
        return 0;
    }
    // The length digit must match the real length: a 20-byte name carries the digit worth 20.
    if (lengthValue != length) {
        out->un_parse_status = RS_STATUS_BAD_LENGTH;
        return 0;
    }
    // Bytes 0 to 5 must be the prefix and byte 6 a '-'; the projector name then starts at 12,
    // after the flags digit and four device digits.
    if (std::memcmp(name, DIRECT_STR, sizeof(DIRECT_STR)) != 0 || name[sizeof(DIRECT_STR)] != '-') {
        out->un_parse_status = RS_STATUS_BAD_FORM;
        return 0;
    }
    const uint32_t nameLength = length - 16;
    out->un_pj_name_length = nameLength;
    uint8_t layout;
    if (rs_pri_base64_to_byte(static_cast<char>(name[length - 4]), &layout) != 0) {
        out->un_parse_status = RS_STATUS_BAD_FORM;
        return 0;
    }
    // The layout digit is kind * 8 + subkind; the encoder writes 16, i.e. kind 2, subkind 0. Only
    // kinds 1 and 2 with subkind 0 pass the next two checks.
    out->un_format_kind = layout >> 3;
    out->un_format_subkind = layout & 7;
    if (out->un_format_kind == 0) {
        out->un_parse_status = RS_STATUS_KIND_ZERO;
        return 0;
    }
    if (out->un_format_kind > 2 || out->un_format_subkind > 0) {
        out->un_parse_status = RS_STATUS_UNSUPPORTED_KIND;
        return 0;
    }
    uint8_t flags;
    uint32_t lowBits;
    // Flags bit 0 becomes status bit 2 and flags bit 4 becomes device bit 23; the digit after it
    // gives device bits 18 and up.
    if (rs_pri_base64_to_byte(static_cast<char>(name[7]), &flags) != 0 || !decodeDigits(name + 8, 1, &lowBits)) {
        out->un_parse_status = RS_STATUS_BAD_FORM;
        return 0;
    }
    uint32_t lowest;
    if (!decodeDigits(name + 9, 3, &lowest)) {
        out->un_parse_status = RS_STATUS_BAD_FORM;
        return 0;
    }
    // Status bits 1 and 3 are set for every name decoded in this layout.
    out->by_pj_status = static_cast<uint8_t>((1u << 1) | (1u << 3) | ((flags & 1) ? (1u << 2) : 0));
    out->by_oui_type |= 1;
    // E.g. flags bit 4 set, lowBits 1 and lowest 5 give 1<<23 | 1<<18 | 5 = 0x840005.
    const uint32_t device = ((flags >> 4) & 1u) << 23 | lowBits << 18 | lowest;
    // This layout carries no OUI, so bytes 0 to 2 are zero.
    storeOui(0, out->by_unique_info);
    storeDeviceValue(device & 0xFFFFFF, out->by_unique_info);
    out->un_ext_info = device;
    storeProjectorName(name + 12, nameLength, out);
    out->un_network_type = 8;
    uint32_t address = 0;
    uint32_t mask = 0;
    rs_pri_get_ip_addr(8, out->by_unique_info, &address, &mask);
    out->un_ip_addr = address;
    out->un_subnet_mask = mask;
    applyFirstHost(out);
    // No creation counter travels in this layout, so bestStays compares it as 0.
    out->un_create_count = 0;
    out->un_parse_status = RS_STATUS_DECODED;
    return 0;
}

// Same hash and same bytes up to a's length, clipped to the field: the list parser's test for a
// repeated name.
bool sameLeadingName(const _RS_SSID_AND_PJ_INFO& a, const _RS_SSID_AND_PJ_INFO& b)
{
    uint32_t length = a.st_ssid.un_ssid_length;
    if (length > sizeof(a.st_ssid.pby_ssid))
        length = sizeof(a.st_ssid.pby_ssid);
    return a.un_hash == b.un_hash && std::memcmp(a.st_ssid.pby_ssid, b.st_ssid.pby_ssid, length) == 0;
}

// Same six unique-info bytes and same projector name: entries from one projector.
bool sameProjector(const _RS_SSID_AND_PJ_INFO& a, const _RS_SSID_AND_PJ_INFO& b)
{
    return std::memcmp(a.by_unique_info, b.by_unique_info, sizeof(a.by_unique_info)) == 0 &&
           strncmp(reinterpret_cast<const char*>(a.by_pj_name), reinterpret_cast<const char*>(b.by_pj_name),
                   sizeof(a.by_pj_name)) == 0;
}

// True when the current best entry stays preferred over a later member.
bool bestStays(const _RS_SSID_AND_PJ_INFO& best, const _RS_SSID_AND_PJ_INFO& later)
{
    // Creation counter first, with wraparound, then enumeration count, then signal strength; on a
    // full tie the earlier entry stays unless it has status bit 0 set and the later one does not.
    const int32_t counters = rs_pri_cmp_create_count(best.un_create_count, later.un_create_count);
    if (counters != 0)
        return counters > 0;
    if (best.st_ssid.un_enum_count != later.st_ssid.un_enum_count)
        return best.st_ssid.un_enum_count > later.st_ssid.un_enum_count;
    if (best.st_ssid.n_rssi != later.st_ssid.n_rssi)
        return best.st_ssid.n_rssi > later.st_ssid.n_rssi;
    const bool bestStandby = best.by_pj_status & 1;
    const bool laterStandby = later.by_pj_status & 1;
    return !(bestStandby && !laterStandby);
}

} // namespace

extern "C" {

// Indexed by network type, network and mask in host order; rs_pri_get_ip_addr adds a host part
// taken from the device value.
const RS_NETWORK_TYPE_ROW RS_NETWORK_TYPE_TABLE[13] = {
    {0xA9FE0000, 0xFFFFF000}, // 169.254.0.0/20
    {0xA9FEF000, 0xFFFFF000}, // 169.254.240.0/20
    {0x0A505000, 0xFFFFF000}, // 10.80.80.0/20
    {0x0A08A000, 0xFFFFF000}, // 10.8.160.0/20
    {0xAC145000, 0xFFFFF000}, // 172.20.80.0/20
    {0xAC1EA000, 0xFFFFF000}, // 172.30.160.0/20
    {0x0A141E00, 0xFFFFFF00}, // 10.20.30.0/24
    {0xAC161600, 0xFFFFFF00}, // 172.22.22.0/24
    {0xC0A85800, 0xFFFFFF00}, // 192.168.88.0/24
    {0xA9FE3800, 0xFFFFFF00}, // 169.254.56.0/24
    {0xA9FE0000, 0xFFFF0000}, // 169.254.0.0/16
    {0x0A500000, 0xFFFF0000}, // 10.80.0.0/16
    {0xAC140000, 0xFFFF0000}, // 172.20.0.0/16
};

// Indexed by OUI type; type 0 has no OUI.
const uint32_t RS_UNIQUE_INFO_OUI_TYPE[3] = {0, kMakerOui1, kMakerOui2};
// Six bytes with no terminator, so it is compared and copied by sizeof.
const char DIRECT_STR[6] = {'D', 'I', 'R', 'E', 'C', 'T'};

// Maps a 6-bit value to its digit character; -1 for a null pointer or a value over 63.
int32_t rs_pri_base64_from_byte(uint8_t value, char* character)
{
    if (!character || value > 63)
        return -1;
    *character = kDigitAlphabet[value];
    return 0;
}

// The character's position in kDigitAlphabet is its value; 0 is refused first because strchr would
// find the terminator.
int32_t rs_pri_base64_to_byte(char character, uint8_t* value)
{
    if (!value || character == 0)
        return -1;
    const char* found = std::strchr(kDigitAlphabet, character);
    if (!found)
        return -1;
    *value = static_cast<uint8_t>(found - kDigitAlphabet);
    return 0;
}

bool rs_pri_check_base64(char character)
{
    return character != 0 && std::strchr(kDigitAlphabet, character) != nullptr;
}

// Each byte enters at bits 4 to 11 and is shifted out bit by bit, with 0x80F folded in when bit 11
// carries out; the value is cut to 12 bits after each byte, so two digits hold it.
int32_t rs_pri_crc12val_from_bytes(const uint8_t* data, uint32_t length, uint32_t* crc)
{
    if (!data)
        return -1;
    if (length > kMaxHashedLength)
        return -2;
    if (!crc)
        return -3;
    uint32_t value = 0;
    for (uint32_t i = 0; i < length; ++i) {
        value ^= static_cast<uint32_t>(data[i]) << 4;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x800) ? ((value << 1) ^ 0x80F) : (value << 1);
        value &= 0xFFF;
    }
    *crc = value;
    return 0;
}

// Writes the CRC as two digits, high six bits first, with no terminator.
int32_t rs_pri_crc12base64_from_bytes(const uint8_t* data, uint32_t length, char* characters)
{
    if (!characters)
        return -3;
    uint32_t crc = 0;
    if (const int32_t result = rs_pri_crc12val_from_bytes(data, length, &crc); result != 0)
        return result;
    return encodeDigits(crc, 2, characters) ? 0 : -4;
}

// Inverse of the above: high digit * 64 + low digit; -2 when either character is no digit.
int32_t rs_pri_crc12val_from_crc12base64(const char* characters, uint32_t* crc)
{
    if (!characters || !crc)
        return -1;
    uint8_t high;
    uint8_t low;
    if (rs_pri_base64_to_byte(characters[0], &high) != 0 || rs_pri_base64_to_byte(characters[1], &low) != 0)
        return -2;
    *crc = static_cast<uint32_t>(high) * 64 + low;
    return 0;
}

// Five bytes or more hash to the first two and last two bytes, e.g. 'AB...YZ' gives 0x4142595A;
// shorter input shifts each byte in and multiplies by 256, so bytes 1, 2 give 0x10200.
int32_t rs_pri_simple_hash(const uint8_t* data, uint32_t length, uint32_t* hash)
{
    if (!data || !hash)
        return -1;
    if (length > kMaxHashedLength)
        return -2;
    uint32_t value = 0;
    if (length >= 5) {
        value = static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
                static_cast<uint32_t>(data[length - 2]) << 8 | data[length - 1];
    } else {
        for (uint32_t i = 0; i < length; ++i)
            value = (value + data[i]) * 256u;
    }
    *hash = value;
    return 0;
}

// Only types 1 and 2 name a maker OUI; 0 and 3 to 9 give 0, which the v10 decoder reports as
// RS_STATUS_NO_OUI, and types over 9 return -2.
int32_t rs_pri_oui_type_to_oui(uint32_t ouiType, uint32_t* oui)
{
    if (!oui)
        return -1;
    if (ouiType > 9)
        return -2;
    *oui = ouiType < 3 ? RS_UNIQUE_INFO_OUI_TYPE[ouiType] : 0;
    return 0;
}

// Reverse lookup over types 1 and 2; 0 when oui is neither.
uint32_t rs_pri_oui_to_oui_type(uint32_t oui)
{
    for (uint32_t type = 1; type < 3; ++type)
        if (RS_UNIQUE_INFO_OUI_TYPE[type] == oui)
            return type;
    return 0;
}

int32_t rs_pri_get_ip_addr(uint32_t networkType, const uint8_t* uniqueInfo, uint32_t* address, uint32_t* mask)
{
    if (!uniqueInfo || !address || !mask)
        return -1;
    if (networkType >= kNetworkTypeCount) {
        *address = 0;
        return 0;
    }
    const RS_NETWORK_TYPE_ROW& row = RS_NETWORK_TYPE_TABLE[networkType];
    const uint32_t hostBits = ~row.mask;
    uint32_t host = deviceValueOf(uniqueInfo) & hostBits;
    if (host == 0)
        host = 1;
    else if (host == hostBits)
        host = hostBits - 1;
    *address = htonl(row.network | host);
    *mask = htonl(row.mask);
    return 0;
}

// Host order in and out: the network part plus one.
uint32_t rs_pri_host_id_to_1(uint32_t address, uint32_t mask)
{
    return (address & mask) + 1;
}

// Creation counters are 18-bit (0 to 0x3FFFF) and wrap, so a gap over half the range counts the
// other way: a = 0x3FFFF, b = 1 gives 0x3FFFE - 0x40000 = -2, and b counts as newer.
int32_t rs_pri_cmp_create_count(uint32_t a, uint32_t b)
{
    const int32_t difference = static_cast<int32_t>(a) - static_cast<int32_t>(b);
    if (rs_pri_abs(difference) <= 0x20000)
        return difference;
    return difference > 0 ? difference - 0x40000 : difference + 0x40000;
}

// Hex digit for 0 to 15; -1 otherwise.
int32_t rs_pri_byte_to_base16(uint8_t value, char* character)
{
    if (!character || value > 15)
        return -1;
    *character = "0123456789ABCDEF"[value];
    return 0;
}

int32_t rs_pri_abs(int32_t value)
{
    return value < 0 ? -value : value;
}

// With n the name length: name, '-', OUI-high digit, status digit, network-type digit, three
// counter-or-OUI digits, four device digits, OUI-type digit, layout digit, length digit and two
// check characters. Nonzero results mean argument or internal errors; un_parse_status holds the
// verdict.
uint32_t rs_pub_parse_rapid_start_ssid_v10(const st_ssid* in, _RS_SSID_AND_PJ_INFO* out)
{
    if (!in)
        return RS_ERROR(errorCode(kClassMissingArgument, 1));
    if (!out)
        return RS_ERROR(errorCode(kClassMissingArgument, 2));
    if (const uint32_t error = beginDecode(in, out); error != 0 || out->un_parse_status != 0)
        return error;
    const uint8_t* name = in->pby_ssid;
    const uint32_t length = in->un_ssid_length;

    // Format first, so a mismatch below means a wrong check value, never an unreadable one.
    if (!checkCoreFormat(name, length)) {
        out->un_parse_status = RS_STATUS_BAD_FORM;
        return 0;
    }
    bool decodable = false;
    if (!checkValueMatches(name, length, &decodable)) {
        out->un_parse_status = RS_STATUS_BAD_CHECK;
        return 0;
    }
    uint32_t lengthValue = 0;
    // checkCoreFormat already accepted these digits, so this decode and the three after it cannot
    // fail and are not tested.
    decodeDigits(name + length - 3, 1, &lengthValue);
    if (lengthValue != length) {
        out->un_parse_status = RS_STATUS_BAD_LENGTH;
        return 0;
    }
    const uint32_t nameLength = length - 16;
    out->un_pj_name_length = nameLength;
    uint32_t layout = 0;
    decodeDigits(name + nameLength + 12, 1, &layout);
    out->un_format_kind = layout >> 3;
    out->un_format_subkind = layout & 7;
    if (out->un_format_kind == 0) {
        out->un_parse_status = RS_STATUS_KIND_ZERO;
        return 0;
    }
    // Only kind 1 is read in this layout; when entered through v20, other names go on to
    // decodeV20Layout.
    if (out->un_format_kind > 1) {
        out->un_parse_status = RS_STATUS_UNSUPPORTED_KIND;
        return 0;
    }
    uint32_t ouiType = 0;
    decodeDigits(name + nameLength + 11, 1, &ouiType);
    out->by_oui_type = static_cast<uint8_t>(ouiType);
    // Subkind 0 maps the OUI-type digit to an OUI; other subkinds read the OUI from the name
    // further down.
    if (out->un_format_subkind == 0) {
        uint32_t oui = 0;
        rs_pri_oui_type_to_oui(ouiType, &oui);
        if (oui == 0) {
            out->un_parse_status = RS_STATUS_NO_OUI;
            return 0;
        }
        storeOui(oui, out->by_unique_info);
    }
    uint32_t device = 0;
    decodeDigits(name + nameLength + 7, 4, &device);
    storeDeviceValue(device & 0xFFFFFF, out->by_unique_info);
    // The OUI type goes above the 24-bit device value, e.g. type 1 and device 0x123456 give
    // 0x01123456.
    out->un_ext_info = ouiType << 24 | (device & 0xFFFFFF);

    if (!checkExtFormat(name, nameLength)) {
        out->un_parse_status = RS_STATUS_BAD_NAME_PART;
        return 0;
    }
    storeProjectorName(name, nameLength, out);

    uint32_t networkType = 0;
    decodeDigits(name + nameLength + 3, 1, &networkType);
    out->un_network_type = networkType;
    uint32_t address = 0;
    // mask starts at 0 from beginDecode and stays 0 for a type past the table, where address 0
    // leads to RS_STATUS_NO_ADDRESS.
    uint32_t mask = out->un_subnet_mask;
    rs_pri_get_ip_addr(networkType, out->by_unique_info, &address, &mask);
    out->un_ip_addr = address;
    out->un_subnet_mask = mask;
    if (address == 0) {
        out->un_parse_status = RS_STATUS_NO_ADDRESS;
        return 0;
    }
    uint32_t statusBits = 0;
    decodeDigits(name + nameLength + 2, 1, &statusBits);
    out->by_pj_status = static_cast<uint8_t>(statusBits);

    // OUI layouts: OUI bits 18 to 23 come from the digit after '-', bits 0 to 17 from the three
    // middle digits. Neither format check covers that digit, so a failed read there is an internal
    // error result.
    if (isOuiLayout(out->un_format_kind, out->un_format_subkind)) {
        uint32_t high = 0;
        uint32_t rest = 0;
        if (!decodeDigits(name + nameLength + 1, 1, &high))
            return RS_ERROR(errorCode(kClassInternal, 2));
        decodeDigits(name + nameLength + 4, 3, &rest);
        storeOui((high << 18 | rest) & 0xFFFFFF, out->by_unique_info);
    } else {
        // Other layouts carry the creation counter in the three middle digits.
        uint32_t counter = 0;
        decodeDigits(name + nameLength + 4, 3, &counter);
        out->un_create_count = counter;
    }
    out->un_parse_status = RS_STATUS_DECODED;
    return 0;
}

// v10 plus first-host addressing for kind 1 with a nonzero subkind.
uint32_t rs_pub_parse_rapid_start_ssid_v11(const st_ssid* in, _RS_SSID_AND_PJ_INFO* out)
{
    const uint32_t result = rs_pub_parse_rapid_start_ssid_v10(in, out);
    if (result == 0 && out->un_parse_status == RS_STATUS_DECODED && isFirstHostLayout(*out))
        applyFirstHost(out);
    return result;
}

uint32_t rs_pub_parse_rapid_start_ssid_v12(const st_ssid* in, _RS_SSID_AND_PJ_INFO* out)
{
    return rs_pub_parse_rapid_start_ssid_v11(in, out);
}

uint32_t rs_pub_parse_rapid_start_ssid_v20(const st_ssid* in, _RS_SSID_AND_PJ_INFO* out)
{
    if (!in)
        return RS_ERROR(errorCode(kClassMissingArgument, 1));
    if (!out)
        return RS_ERROR(errorCode(kClassMissingArgument, 2));
    // The status is cleared before each attempt; if the first layout does not decode,
    // decodeV20Layout starts over from a fresh beginDecode.
    out->un_parse_status = 0;
    const uint32_t result = rs_pub_parse_rapid_start_ssid_v12(in, out);
    if (result == 0 && out->un_parse_status == RS_STATUS_DECODED)
        return 0;
    out->un_parse_status = 0;
    return decodeV20Layout(in, out);
}

// Decodes count entries in place, then sets flags in un_status_bitsh: RS_LIST_NAME_REPEATED on
// each entry whose name appears more than once, RS_LIST_GROUP_MEMBER on decoded entries that share
// a projector, RS_LIST_SELECTED on one entry per projector. out needs count entries.
uint32_t rs_pub_parse_rapid_start_ssid_list_v10(const st_ssid* in, uint32_t count, _RS_SSID_AND_PJ_INFO* out)
{
    if (!in)
        return RS_ERROR(errorCode(kClassMissingArgument, 1));
    if (!out)
        return RS_ERROR(errorCode(kClassMissingArgument, 2));
    // Any entry's error result stops the list with 0x40003; entries before it stay decoded but
    // unflagged.
    for (uint32_t i = 0; i < count; ++i)
        if (rs_pub_parse_rapid_start_ssid_v20(&in[i], &out[i]) != 0)
            return RS_ERROR(errorCode(kClassInternal, 3));

    // Each pair is compared once; an entry already flagged was matched by an earlier one whose
    // loop also flagged the later copies.
    for (uint32_t i = 0; i < count; ++i) {
        if (out[i].un_status_bitsh & RS_LIST_NAME_REPEATED)
            continue;
        for (uint32_t j = i + 1; j < count; ++j) {
            if (sameLeadingName(out[i], out[j])) {
                out[j].un_status_bitsh |= RS_LIST_NAME_REPEATED;
                out[i].un_status_bitsh |= RS_LIST_NAME_REPEATED;
            }
        }
    }

    // A decoded entry not yet grouped starts a group, and best moves to any later match that
    // bestStays does not keep behind: if entries 0 and 2 match and 2 has the newer counter, both
    // are members and 2 is selected. A projector seen once is selected without the group flag.
    for (uint32_t k = 0; k < count; ++k) {
        if (out[k].un_parse_status != RS_STATUS_DECODED || (out[k].un_status_bitsh & RS_LIST_GROUP_MEMBER))
            continue;
        uint32_t best = k;
        for (uint32_t j = k + 1; j < count; ++j) {
            if (!sameProjector(out[k], out[j]))
                continue;
            out[j].un_status_bitsh |= RS_LIST_GROUP_MEMBER;
            out[best].un_status_bitsh |= RS_LIST_GROUP_MEMBER;
            if (!bestStays(out[best], out[j]))
                best = j;
        }
        out[best].un_status_bitsh |= RS_LIST_SELECTED;
    }
    return 0;
}

// The single-entry decoder already applied first-host addressing; since (first host & mask) + 1 is
// that same host, applying it again leaves the address as it was.
uint32_t rs_pub_parse_rapid_start_ssid_list_v11(const st_ssid* in, uint32_t count, _RS_SSID_AND_PJ_INFO* out)
{
    const uint32_t result = rs_pub_parse_rapid_start_ssid_list_v10(in, count, out);
    if (result != 0)
        return result;
    for (uint32_t i = 0; i < count; ++i)
        if ((out[i].un_status_bitsh & RS_LIST_SELECTED) && isFirstHostLayout(out[i]))
            applyFirstHost(&out[i]);
    return 0;
}

uint32_t rs_pub_parse_rapid_start_ssid_list_v12(const st_ssid* in, uint32_t count, _RS_SSID_AND_PJ_INFO* out)
{
    return rs_pub_parse_rapid_start_ssid_list_v11(in, count, out);
}

uint32_t rs_pub_parse_rapid_start_ssid_list_v20(const st_ssid* in, uint32_t count, _RS_SSID_AND_PJ_INFO* out)
{
    return rs_pub_parse_rapid_start_ssid_list_v12(in, count, out);
}

// Writes the first layout into out, which needs nameLength + 17 bytes with the terminator. The
// ranges match what the digits hold: network type in one digit below 13, counter in three digits
// up to 0x3FFFF, kind * 8 + subkind in one digit. Kind and subkind errors return -8 and -9 without
// logging.
int32_t rs_pub_create_rapid_start_ssid_r_v10(const uint8_t* name, uint32_t nameLength, uint8_t statusBits, uint8_t extra,
                                            int32_t networkType, int32_t createCount, const uint8_t* uniqueInfo,
                                            int32_t kind, int32_t subkind, char* out, uint32_t* outLength)
{
    if (!name)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassMissingArgument, 1)));
    if (!uniqueInfo)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassMissingArgument, 2)));
    if (!out)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassMissingArgument, 3)));
    if (!outLength)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassMissingArgument, 4)));
    if (nameLength == 0 || nameLength > 16)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassOutOfRange, 5)));
    if (networkType < 0 || networkType >= static_cast<int32_t>(kNetworkTypeCount))
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassOutOfRange, 6)));
    if (createCount < 0 || createCount > 0x3FFFF)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassOutOfRange, 7)));
    if (kind < 0 || kind > 7)
        return -8;
    if (subkind < 0 || subkind > 7)
        return -9;

    // E.g. a 4-byte name gives a 20-byte result, whose length fits the one length digit.
    const uint32_t length = nameLength + 16;
    const uint32_t oui = static_cast<uint32_t>(uniqueInfo[0]) << 16 | static_cast<uint32_t>(uniqueInfo[1]) << 8 | uniqueInfo[2];
    const bool ouiLayout = isOuiLayout(static_cast<uint32_t>(kind), static_cast<uint32_t>(subkind));
    uint32_t written = 0;
    std::memcpy(out, name, nameLength);
    written += nameLength;
    out[written++] = '-';
    bool ok = true;
    // Non-OUI layouts put '0' where the OUI-high digit would go and the counter in the three
    // middle digits.
    if (ouiLayout)
        ok = ok && encodeDigits(oui >> 18, 1, out + written);
    else
        out[written] = '0';
    written += 1;
    ok = ok && encodeDigits(statusBits & 0x3F, 1, out + written++);
    ok = ok && encodeDigits(static_cast<uint32_t>(networkType), 1, out + written++);
    ok = ok && encodeDigits(ouiLayout ? (oui & 0x3FFFF) : static_cast<uint32_t>(createCount), 3, out + written);
    written += 3;
    ok = ok && encodeDigits(deviceValueOf(uniqueInfo), 4, out + written);
    written += 4;
    // Kind 1 with a subkind stores the OUI type the table gives for the OUI, or 0; other layouts
    // store the low six bits of extra, which the v10 decoder reads back as the OUI type for
    // subkind 0.
    const uint32_t ouiType = (kind == 1 && subkind >= 1) ? rs_pri_oui_to_oui_type(oui) : (extra & 0x3Fu);
    ok = ok && encodeDigits(ouiType, 1, out + written++);
    ok = ok && encodeDigits(static_cast<uint32_t>(kind * 8 + subkind), 1, out + written++);
    ok = ok && encodeDigits(length, 1, out + written++);
    if (!ok)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassInternal, 0x10)));
    // written must stand at length - 2, leaving room for the two check characters, which cover
    // every byte before them.
    if (written != length - 2)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassInconsistent, 0x15)));
    if (rs_pri_crc12base64_from_bytes(reinterpret_cast<const uint8_t*>(out), length - 2, out + written) != 0)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassInternal, 0x11)));
    out[length] = 0;
    *outLength = length;
    return 0;
}

// Struct form of the call above: a name length past the by_pj_name field is passed as 0 and fails
// as out of range, and any failure leaves an empty name with length 0 while n_result keeps the
// code.
st_rs_create_ssid_result* rs_pub_create_rapid_start_ssid_c_v10(st_rs_create_ssid_result* out,
                                                              const st_rs_create_ssid_param* param)
{
    if (!out || !param)
        return out;
    // At most 32 characters plus the terminator.
    char ssid[33] = {};
    uint32_t length = 0;
    const uint32_t nameLength = param->un_pj_name_length <= sizeof(param->by_pj_name) ? param->un_pj_name_length : 0;
    out->n_result = rs_pub_create_rapid_start_ssid_r_v10(
        param->by_pj_name, nameLength, param->by_pj_status, param->by_extra, param->n_network_type,
        param->n_create_count, param->by_unique_info, param->n_format_kind, param->n_format_subkind, ssid, &length);
    if (out->n_result < 0) {
        out->sz_ssid[0] = 0;
        out->un_ssid_length = 0;
        return out;
    }
    std::memcpy(out->sz_ssid, ssid, sizeof(ssid));
    out->un_ssid_length = length;
    return out;
}

// Writes the DIRECT layout decodeV20Layout reads; the first 33 bytes of out are zeroed first. E.g.
// device 0x840005 gives the flags digit 16, or 17 with defaultPassPhrase, then 1, then 5 in three
// digits.
int32_t rs_pub_create_rapid_start_ssid_r_v20(const uint8_t* name, uint32_t nameLength, const uint8_t* uniqueInfo,
                                            bool defaultPassPhrase, char* out, uint32_t* outLength)
{
    if (!name)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassMissingArgument, 0x7D1)));
    if (!uniqueInfo)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassMissingArgument, 0x7D2)));
    if (!out)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassMissingArgument, 0x7D3)));
    if (!outLength)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassMissingArgument, 0x7D4)));
    if (nameLength == 0 || nameLength > 16)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassOutOfRange, 0x7D5)));

    std::memset(out, 0, 33);
    const uint32_t length = nameLength + 16;
    const uint32_t device = deviceValueOf(uniqueInfo);
    uint32_t written = 0;
    std::memcpy(out, DIRECT_STR, sizeof(DIRECT_STR));
    written += sizeof(DIRECT_STR);
    out[written++] = '-';
    const uint32_t flags = (defaultPassPhrase ? 1u : 0u) | ((device >> 23) & 1u) << 4;
    bool ok = encodeDigits(flags, 1, out + written++);
    ok = ok && encodeDigits((device >> 18) & 0x1F, 1, out + written++);
    ok = ok && encodeDigits(device & 0x3FFFF, 3, out + written);
    written += 3;
    if (!ok)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassInternal, 0x7E3)));
    std::memcpy(out + written, name, nameLength);
    written += nameLength;
    // Layout digit 16 is kind 2, subkind 0; the length digit follows.
    ok = encodeDigits(16, 1, out + written++) && encodeDigits(length, 1, out + written++);
    if (!ok)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassInternal, 0x7E4)));
    if (written != length - 2)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassInconsistent, 0x7E5)));
    if (rs_pri_crc12base64_from_bytes(reinterpret_cast<const uint8_t*>(out), length - 2, out + written) != 0)
        return static_cast<int32_t>(RS_ERROR(errorCode(kClassInternal, 0xA90)));
    out[length] = 0;
    *outLength = length;
    return 0;
}

} // extern "C"

#undef RS_ERROR
