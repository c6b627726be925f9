/*
 * Exercises the rapid-start network name codec. Encoders turn a projector name, status, network
 * type, creation counter, six unique bytes and a format kind and sub-kind into a name. The v10,
 * v11, v12 and v20 decoders fill an _RS_SSID_AND_PJ_INFO with those fields, a parse status, and a
 * derived address and mask. The helpers wrap the raw C calls, so each test can create, parse and
 * compare in a few lines. Golden names pin the layout, round trips cover sub-kinds and name
 * lengths, status tables cover refused input, and the list tests check how repeated sightings are
 * grouped and one is selected.
 */
#include "Engine/common/RapidStartSsid.h"
#include "Engine/common/RapidStartSsidConstants.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds a zero-filled st_ssid. The copied bytes are clamped to the buffer, but the length field
// records the full string size. enumCount and rssi only matter to the list tie-breaks.
st_ssid makeSsid(const std::string& name, uint32_t enumCount = 0, int32_t rssi = 0)
{
    st_ssid ssid{};
    std::memcpy(ssid.pby_ssid, name.data(), std::min(name.size(), sizeof(ssid.pby_ssid)));
    ssid.un_ssid_length = static_cast<uint32_t>(name.size());
    ssid.un_enum_count = enumCount;
    ssid.n_rssi = rssi;
    return ssid;
}

// Formats a network-byte-order address as dotted text. inet_ntoa returns a shared static buffer,
// which the std::string return copies at once.
std::string address(uint32_t networkOrder)
{
    in_addr value{networkOrder};
    return inet_ntoa(value);
}

// Reads by_pj_name up to its first NUL, so it depends on the info struct having been
// zero-initialized before parsing.
std::string projectorName(const _RS_SSID_AND_PJ_INFO& info)
{
    return reinterpret_cast<const char*>(info.by_pj_name);
}

// Calls the v10 encoder into a zeroed 33-byte buffer. It returns an empty string on any nonzero
// code, which the tests treat as failure. The raw code goes to result when one is given.
std::string createV10(const std::string& name, uint8_t status, uint8_t extra, int networkType, int counter,
                      const uint8_t unique[6], int kind, int subkind, int32_t* result = nullptr)
{
    char out[33] = {};
    uint32_t length = 0;
    const int32_t code = rs_pub_create_rapid_start_ssid_r_v10(reinterpret_cast<const uint8_t*>(name.data()),
                                                              static_cast<uint32_t>(name.size()), status, extra,
                                                              networkType, counter, unique, kind, subkind, out, &length);
    if (result)
        *result = code;
    return code == 0 ? std::string(out, length) : std::string();
}

// Unlike createV10, this expects success on every call, so an encoder failure shows up as a test
// failure rather than as an empty string.
std::string createV20(const std::string& name, const uint8_t unique[6], bool defaultPassPhrase)
{
    char out[33] = {};
    uint32_t length = 0;
    EXPECT_EQ(0, rs_pub_create_rapid_start_ssid_r_v20(reinterpret_cast<const uint8_t*>(name.data()),
                                                      static_cast<uint32_t>(name.size()), unique, defaultPassPhrase, out,
                                                      &length));
    return std::string(out, length);
}

// The first three bytes are the prefix. The last three, 12 34 56, are device bytes that reappear
// in the low 24 bits of un_ext_info and in the host part of the address.
const uint8_t kUniqueOui1[6] = {0x02, 0x4C, 0x55, 0x12, 0x34, 0x56};

TEST(RapidStartSsidCheckValue, MatchesThePublicCheckValueAndTheHashRule)
{
    uint32_t crc = 0;
    ASSERT_EQ(0, rs_pri_crc12val_from_bytes(reinterpret_cast<const uint8_t*>("123456789"), 9, &crc));
    EXPECT_EQ(0xF5Bu, crc);

    uint32_t hash = 0;
    ASSERT_EQ(0, rs_pri_simple_hash(reinterpret_cast<const uint8_t*>("abc"), 3, &hash));
    // A three-byte input packs its bytes in order into the top three bytes and leaves the low byte
    // zero. With five bytes, H, e, l and o come from positions 0, 1, 3 and 4.
    EXPECT_EQ(((97u * 256 + 98) * 256 + 99) * 256, hash);
    ASSERT_EQ(0, rs_pri_simple_hash(reinterpret_cast<const uint8_t*>("Hello"), 5, &hash));
    EXPECT_EQ(0x48656C6Fu, hash); // first, second, second-to-last, last

    // Over 1024 bytes gives -2, null data gives -1, and a null output gives -3.
    std::vector<uint8_t> tooLong(1025, 'x');
    EXPECT_EQ(-2, rs_pri_crc12val_from_bytes(tooLong.data(), 1025, &crc));
    EXPECT_EQ(-1, rs_pri_crc12val_from_bytes(nullptr, 3, &crc));
    EXPECT_EQ(-3, rs_pri_crc12val_from_bytes(tooLong.data(), 3, nullptr));
}

TEST(RapidStartSsidDigits, AlphabetIsSixtyFourDistinctPrintableCharactersWithoutHyphen)
{
    // Each character must decode to its own position, so a digit's value is its index in
    // kDigitAlphabet. The hyphen, which separates parts of the names, must not be a digit.
    const std::string alphabet = rapid_start::kDigitAlphabet;
    ASSERT_EQ(64u, alphabet.size());
    for (size_t i = 0; i < alphabet.size(); ++i) {
        EXPECT_NE('-', alphabet[i]);
        EXPECT_TRUE(alphabet[i] > 0x20 && alphabet[i] < 0x7F);
        EXPECT_EQ(std::string::npos, alphabet.find(alphabet[i], i + 1));
        uint8_t value = 0;
        ASSERT_EQ(0, rs_pri_base64_to_byte(alphabet[i], &value));
        EXPECT_EQ(i, value);
    }
    char character;
    // 64 is one past the largest single digit. base16 accepts 0..15, and 11 gives 'B'.
    EXPECT_NE(0, rs_pri_base64_from_byte(64, &character));
    EXPECT_FALSE(rs_pri_check_base64('-'));
    EXPECT_NE(0, rs_pri_byte_to_base16(16, &character));
    ASSERT_EQ(0, rs_pri_byte_to_base16(11, &character));
    EXPECT_EQ('B', character);
    // Locally administered, distinct maker prefixes.
    EXPECT_NE(rapid_start::kMakerOui1, rapid_start::kMakerOui2);
    EXPECT_EQ(0x02u, (rapid_start::kMakerOui1 >> 16) & 0x03);
    EXPECT_EQ(0x02u, (rapid_start::kMakerOui2 >> 16) & 0x03);
}

// Names written down by hand from the layout tables, with the check value
// computed by a separate bitwise implementation.
TEST(RapidStartSsidGolden, V10NameWrittenFromTheLayout)
{
    // 19 characters: three for "PJ1" plus 16 for the hyphen and the encoded fields. The same
    // plus-16 rule holds for v20.
    EXPECT_EQ("PJ1-0A8anL4ZHM19Jd1", createV10("PJ1", 10, 0, 8, 0, kUniqueOui1, 1, 1));

    _RS_SSID_AND_PJ_INFO info{};
    const st_ssid ssid = makeSsid("PJ1-0A8anL4ZHM19Jd1");
    ASSERT_EQ(0u, rs_pub_parse_rapid_start_ssid_v10(&ssid, &info));
    EXPECT_EQ(0u, info.un_parse_status);
    EXPECT_EQ("PJ1", projectorName(info));
    EXPECT_EQ(3u, info.un_pj_name_length);
    EXPECT_EQ(10, info.by_pj_status);
    EXPECT_EQ(1, info.by_oui_type);
    EXPECT_EQ(8u, info.un_network_type);
    EXPECT_EQ(0, std::memcmp(kUniqueOui1, info.by_unique_info, 6));
    EXPECT_EQ(1u, info.un_format_kind);
    EXPECT_EQ(1u, info.un_format_subkind);
    EXPECT_EQ(0x01123456u, info.un_ext_info);
    // Network type 8 is a /24, so the host is the last device byte, 0x56 = 86.
    EXPECT_EQ("192.168.88.86", address(info.un_ip_addr));
    EXPECT_EQ("255.255.255.0", address(info.un_subnet_mask));
    EXPECT_STREQ("PJ1-0A8anL4ZHM19Jd1", reinterpret_cast<const char*>(info.st_ssid.pby_ssid));

    // v11 moves kind 1 with a sub-kind to the first host of its network.
    _RS_SSID_AND_PJ_INFO first{};
    ASSERT_EQ(0u, rs_pub_parse_rapid_start_ssid_v11(&ssid, &first));
    EXPECT_EQ("192.168.88.1", address(first.un_ip_addr));
}

TEST(RapidStartSsidGolden, V20NameWrittenFromTheLayout)
{
    const uint8_t unique[6] = {0, 0, 0, 0x80, 0x00, 0x05};
    EXPECT_EQ("DIRECT-H0005PJGI4a", createV20("PJ", unique, true));

    _RS_SSID_AND_PJ_INFO info{};
    const st_ssid ssid = makeSsid("DIRECT-H0005PJGI4a");
    ASSERT_EQ(0u, rs_pub_parse_rapid_start_ssid_v20(&ssid, &info));
    EXPECT_EQ(0u, info.un_parse_status);
    EXPECT_EQ("PJ", projectorName(info));
    EXPECT_EQ(0x0E, info.by_pj_status); // protected, default pass phrase, access point
    EXPECT_EQ(1, info.by_oui_type & 1);
    // un_ext_info is exactly the last three unique bytes, 80 00 05.
    EXPECT_EQ(0x800005u, info.un_ext_info);
    EXPECT_EQ(0, std::memcmp(unique, info.by_unique_info, 6));
    EXPECT_EQ(2u, info.un_format_kind);
    EXPECT_EQ(8u, info.un_network_type);
    EXPECT_EQ("192.168.88.1", address(info.un_ip_addr));
    EXPECT_EQ("255.255.255.0", address(info.un_subnet_mask));
}

TEST(RapidStartSsidRoundTrip, V10KindOneEverySubKind)
{
    for (int subkind = 0; subkind <= 7; ++subkind) {
        for (uint8_t ouiType : {uint8_t(1), uint8_t(2)}) {
            SCOPED_TRACE("subkind " + std::to_string(subkind) + " oui type " + std::to_string(ouiType));
            // Device bytes AB CD EF under a /20 keep the low 12 bits, 0xDEF. That adds 13 to the
            // third octet (80 + 13 = 93), and 0xEF = 239 becomes the fourth.
            uint8_t unique[6] = {0, 0, 0, 0xAB, 0xCD, 0xEF};
            // The prefix bytes are set to the matching maker constant, so the decoded OUI type
            // must equal the one given to the encoder.
            const uint32_t oui = ouiType == 1 ? rapid_start::kMakerOui1 : rapid_start::kMakerOui2;
            unique[0] = static_cast<uint8_t>(oui >> 16);
            unique[1] = static_cast<uint8_t>(oui >> 8);
            unique[2] = static_cast<uint8_t>(oui);
            const std::string name = createV10("Room 101", 0x05, ouiType, 4, 0x2ABCD, unique, 1, subkind);
            ASSERT_FALSE(name.empty());

            _RS_SSID_AND_PJ_INFO info{};
            const st_ssid ssid = makeSsid(name);
            ASSERT_EQ(0u, rs_pub_parse_rapid_start_ssid_v10(&ssid, &info));
            ASSERT_EQ(0u, info.un_parse_status);
            EXPECT_EQ("Room 101", projectorName(info));
            EXPECT_EQ(0, std::memcmp(unique, info.by_unique_info, 6));
            EXPECT_EQ(ouiType, info.by_oui_type);
            EXPECT_EQ(0x05, info.by_pj_status);
            EXPECT_EQ(static_cast<uint32_t>(subkind), info.un_format_subkind);
            // Only sub-kind 0 carries the creation counter; the others decode a count of 0.
            EXPECT_EQ(subkind == 0 ? 0x2ABCDu : 0u, info.un_create_count);
            // 172.20.80.0/20 with the device's host bits 0xDEF.
            EXPECT_EQ("172.20.93.239", address(info.un_ip_addr));

            // The later decoders keep the device address for sub-kind 0 and move every other
            // sub-kind to the first host, 172.20.80.1.
            for (auto decode : {rs_pub_parse_rapid_start_ssid_v11, rs_pub_parse_rapid_start_ssid_v12,
                                rs_pub_parse_rapid_start_ssid_v20}) {
                _RS_SSID_AND_PJ_INFO later{};
                ASSERT_EQ(0u, decode(&ssid, &later));
                EXPECT_EQ(subkind == 0 ? "172.20.93.239" : "172.20.80.1", address(later.un_ip_addr));
            }
        }
    }
}

TEST(RapidStartSsidRoundTrip, V10KindsOtherThanOneAreRefusedByStatus)
{
    struct Case { int kind; int subkind; uint32_t status; };
    // These still encode, but the v10 parse returns 0 and reports the refusal only in
    // un_parse_status, whatever the sub-kind.
    const Case cases[] = {{0, 0, RS_STATUS_KIND_ZERO}, {0, 3, RS_STATUS_KIND_ZERO}, {2, 0, RS_STATUS_UNSUPPORTED_KIND},
                          {3, 1, RS_STATUS_UNSUPPORTED_KIND}, {7, 7, RS_STATUS_UNSUPPORTED_KIND}};
    for (const auto& c : cases) {
        const std::string name = createV10("PJ", 0, 1, 0, 0, kUniqueOui1, c.kind, c.subkind);
        ASSERT_FALSE(name.empty());
        _RS_SSID_AND_PJ_INFO info{};
        const st_ssid ssid = makeSsid(name);
        EXPECT_EQ(0u, rs_pub_parse_rapid_start_ssid_v10(&ssid, &info));
        EXPECT_EQ(c.status, info.un_parse_status) << c.kind << "/" << c.subkind;
    }
}

TEST(RapidStartSsidRoundTrip, V20EveryNameLength)
{
    const uint8_t unique[6] = {0x11, 0x22, 0x33, 0x7F, 0xFF, 0xFE};
    // Names of 1..16 repeated characters, each with and without the default pass phrase. The
    // default flag adds 0x04 to the status, turning 0x0A into 0x0E.
    for (size_t length = 1; length <= 16; ++length) {
        const std::string name(length, static_cast<char>('a' + length));
        for (bool defaultPass : {false, true}) {
            const std::string ssid = createV20(name, unique, defaultPass);
            ASSERT_EQ(length + 16, ssid.size());
            _RS_SSID_AND_PJ_INFO info{};
            const st_ssid in = makeSsid(ssid);
            ASSERT_EQ(0u, rs_pub_parse_rapid_start_ssid_v20(&in, &info));
            ASSERT_EQ(0u, info.un_parse_status) << ssid;
            EXPECT_EQ(name, projectorName(info));
            EXPECT_EQ(defaultPass ? 0x0E : 0x0A, info.by_pj_status);
            EXPECT_EQ(0x7FFFFEu, info.un_ext_info);
            EXPECT_EQ("192.168.88.1", address(info.un_ip_addr));
        }
    }
}

TEST(RapidStartSsidStatus, TableOfRefusedNames)
{
    const std::string valid = "PJ1-0A8anL4ZHM19Jd1";
    std::string changedName = valid;
    changedName[1] = 'K';
    std::string badLengthCharacter = createV10("PJ1", 10, 0, 8, 0, kUniqueOui1, 1, 1);
    uint8_t noOui[6] = {0, 0, 0, 1, 2, 3};
    struct Case { std::string name; uint32_t status; };
    // Even a one-character name encodes to 17 characters, so 16 bytes is too short. 33 bytes
    // exceeds the longest possible name, 16 + 16 = 32.
    const Case cases[] = {
        {"sixteen-bytes-ab", RS_STATUS_TOO_SHORT},
        {"", RS_STATUS_TOO_SHORT},
        {"an ordinary home network", RS_STATUS_BAD_FORM},
        {changedName, RS_STATUS_BAD_CHECK},
        {createV10("PJ", 0, 0, 3, 7, noOui, 1, 0), RS_STATUS_NO_OUI}, // OUI type 0 names no OUI
        {createV10("P", 0, 1, 2, 1, noOui, 1, 0), RS_STATUS_DECODED}, // shortest name
        {std::string(33, 'x'), RS_STATUS_BAD_LENGTH},                 // longer than any projector name
    };
    for (const auto& c : cases) {
        _RS_SSID_AND_PJ_INFO info{};
        const st_ssid ssid = makeSsid(c.name);
        EXPECT_EQ(0u, rs_pub_parse_rapid_start_ssid_v10(&ssid, &info)) << c.name;
        EXPECT_EQ(c.status, info.un_parse_status) << c.name;
    }
}

TEST(RapidStartSsidStatus, LengthCharacterAndMalformedNamePart)
{
    // Rewrite the length character and fix up the check value so only the
    // length disagrees.
    std::string name = "PJ1-0A8anL4ZHM19";
    name += 'K'; // 20 instead of 19
    char check[2];
    // The check covers the first 17 characters, up to and including the length character. Its two
    // characters end the name, so only the length field disagrees.
    ASSERT_EQ(0, rs_pri_crc12base64_from_bytes(reinterpret_cast<const uint8_t*>(name.data()), 17, check));
    name.append(check, 2);
    _RS_SSID_AND_PJ_INFO info{};
    st_ssid ssid = makeSsid(name);
    ASSERT_EQ(0u, rs_pub_parse_rapid_start_ssid_v10(&ssid, &info));
    EXPECT_EQ(RS_STATUS_BAD_LENGTH, info.un_parse_status);

    // A control byte in the projector name.
    name = "P\x01J-0A8anL4ZHM19J";
    ASSERT_EQ(0, rs_pri_crc12base64_from_bytes(reinterpret_cast<const uint8_t*>(name.data()), 17, check));
    name.append(check, 2);
    ssid = makeSsid(name);
    ASSERT_EQ(0u, rs_pub_parse_rapid_start_ssid_v10(&ssid, &info));
    EXPECT_EQ(RS_STATUS_BAD_NAME_PART, info.un_parse_status);
}

TEST(RapidStartSsidStatus, OverlongInputsNeverReadPastTheField)
{
    // Lengths past 32 are refused through the status, not the return value. The copy kept in info
    // has a zero byte at index 33 for length 33 and at 35 for the longer ones.
    for (uint32_t length : {33u, 36u, 200u, 1024u}) {
        st_ssid ssid = makeSsid(std::string(36, 'D'));
        ssid.un_ssid_length = length;
        _RS_SSID_AND_PJ_INFO info{};
        EXPECT_EQ(0u, rs_pub_parse_rapid_start_ssid_v20(&ssid, &info));
        EXPECT_EQ(RS_STATUS_BAD_LENGTH, info.un_parse_status);
        EXPECT_EQ(0, info.st_ssid.pby_ssid[std::min(length, 35u)]);
    }
    st_ssid ssid = makeSsid("x");
    ssid.un_ssid_length = 1025;
    _RS_SSID_AND_PJ_INFO info{};
    // Past 1024 bytes the decoder fails through its return value instead of the status.
    EXPECT_EQ(0x40001u, rs_pub_parse_rapid_start_ssid_v10(&ssid, &info));

    // A list with one such entry stops there with the list error.
    st_ssid list[2] = {makeSsid("PJ1-0A8anL4ZHM19Jd1"), ssid};
    _RS_SSID_AND_PJ_INFO out[2] = {};
    // The list call reports its own error code. The entry before the bad one has already been
    // parsed.
    EXPECT_EQ(0x40003u, rs_pub_parse_rapid_start_ssid_list_v20(list, 2, out));
    EXPECT_EQ(0u, out[0].un_parse_status);
}

TEST(RapidStartSsidAddress, NetworkTypesAndHostEdges)
{
    struct Case { uint32_t type; uint8_t device[3]; const char* address; const char* mask; };
    const Case cases[] = {
        {0, {0x00, 0x00, 0x00}, "169.254.0.1", "255.255.240.0"},     // host 0 becomes 1
        {0, {0x00, 0x0F, 0xFF}, "169.254.15.254", "255.255.240.0"},  // all ones minus 1
        {1, {0x12, 0x34, 0x56}, "169.254.244.86", "255.255.240.0"},
        {6, {0x00, 0x00, 0xFF}, "10.20.30.254", "255.255.255.0"},
        {7, {0x00, 0x00, 0x10}, "172.22.22.16", "255.255.255.0"},
        {9, {0x00, 0x00, 0x00}, "169.254.56.1", "255.255.255.0"},
        {10, {0x00, 0xFF, 0xFF}, "169.254.255.254", "255.255.0.0"},
        {11, {0x00, 0x12, 0x34}, "10.80.18.52", "255.255.0.0"},
        {12, {0xFF, 0x00, 0x00}, "172.20.0.1", "255.255.0.0"},
    };
    for (const auto& c : cases) {
        const uint8_t unique[6] = {0, 0, 0, c.device[0], c.device[1], c.device[2]};
        uint32_t ip = 0;
        uint32_t mask = 0;
        ASSERT_EQ(0, rs_pri_get_ip_addr(c.type, unique, &ip, &mask));
        EXPECT_EQ(c.address, address(ip)) << c.type;
        EXPECT_EQ(c.mask, address(mask)) << c.type;
    }
    const uint8_t unique[6] = {};
    uint32_t ip = 99;
    uint32_t mask = 0;
    // Type 13 is past the table. The call still returns 0 but sets the address to 0.
    ASSERT_EQ(0, rs_pri_get_ip_addr(13, unique, &ip, &mask));
    EXPECT_EQ(0u, ip);
}

TEST(RapidStartSsidEncoder, ArgumentChecks)
{
    int32_t result = 0;
    // Empty and 17-character names give the same code, so accepted names are 1..16 bytes.
    createV10("", 0, 0, 0, 0, kUniqueOui1, 1, 1, &result);
    EXPECT_EQ(0x20005, result);
    createV10(std::string(17, 'a'), 0, 0, 0, 0, kUniqueOui1, 1, 1, &result);
    EXPECT_EQ(0x20005, result);
    createV10("a", 0, 0, 13, 0, kUniqueOui1, 1, 1, &result);
    EXPECT_EQ(0x20006, result);
    // 0x40000 is the first counter refused, so counters fit in 18 bits, at most 0x3FFFF.
    createV10("a", 0, 0, 0, 0x40000, kUniqueOui1, 1, 1, &result);
    EXPECT_EQ(0x20007, result);
    createV10("a", 0, 0, 0, 0, kUniqueOui1, 8, 1, &result);
    EXPECT_EQ(-8, result);
    createV10("a", 0, 0, 0, 0, kUniqueOui1, 1, 8, &result);
    EXPECT_EQ(-9, result);
    char out[33];
    uint32_t length;
    EXPECT_EQ(0x10001, rs_pub_create_rapid_start_ssid_r_v10(nullptr, 1, 0, 0, 0, 0, kUniqueOui1, 1, 1, out, &length));
    EXPECT_EQ(0x10002, rs_pub_create_rapid_start_ssid_r_v10(reinterpret_cast<const uint8_t*>("a"), 1, 0, 0, 0, 0,
                                                            nullptr, 1, 1, out, &length));
    EXPECT_EQ(0x107D1, rs_pub_create_rapid_start_ssid_r_v20(nullptr, 1, kUniqueOui1, false, out, &length));
    EXPECT_EQ(0x207D5, rs_pub_create_rapid_start_ssid_r_v20(reinterpret_cast<const uint8_t*>("a"), 0, kUniqueOui1,
                                                            false, out, &length));

    // The struct form takes the same fields and writes the code, text and length into the result.
    // On failure the text is empty and the length is 0.
    st_rs_create_ssid_param param{};
    std::memcpy(param.by_pj_name, "PJ1", 3);
    param.un_pj_name_length = 3;
    param.by_pj_status = 10;
    param.n_network_type = 8;
    std::memcpy(param.by_unique_info, kUniqueOui1, 6);
    param.n_format_kind = 1;
    param.n_format_subkind = 1;
    st_rs_create_ssid_result made{};
    rs_pub_create_rapid_start_ssid_c_v10(&made, &param);
    EXPECT_EQ(0, made.n_result);
    EXPECT_STREQ("PJ1-0A8anL4ZHM19Jd1", made.sz_ssid);
    EXPECT_EQ(19u, made.un_ssid_length);
    param.n_format_subkind = 9;
    rs_pub_create_rapid_start_ssid_c_v10(&made, &param);
    EXPECT_EQ(-9, made.n_result);
    EXPECT_STREQ("", made.sz_ssid);
    EXPECT_EQ(0u, made.un_ssid_length);
}

// A projector seen several times in one scan, kind 1 sub-kind 0 names.
std::string namedWithCounter(int counter, uint8_t status = 0, const char* name = "Hall")
{
    // The prefix bytes are zero, but OUI type 1 is passed, which decodes, as the shortest-name
    // case shows. Names that differ only in counter or status form one group in the list tests; a
    // different name forms its own.
    const uint8_t unique[6] = {0, 0, 0, 0x00, 0x10, 0x20};
    return createV10(name, status, 1, 8, counter, unique, 1, 0);
}

TEST(RapidStartSsidList, CreationCounterComparesAcrossTheWrap)
{
    // The 18-bit counter wraps, so 0x00001 counts as newer than 0x3FFFF and the comparison is
    // negative. Without a wrap it is the plain difference, 10 - 5 = 5.
    EXPECT_LT(rs_pri_cmp_create_count(0x3FFFF, 0x00001), 0);
    EXPECT_GT(rs_pri_cmp_create_count(0x00001, 0x3FFFF), 0);
    EXPECT_EQ(5, rs_pri_cmp_create_count(10, 5));

    st_ssid list[] = {makeSsid(namedWithCounter(0x3FFFF)), makeSsid(namedWithCounter(0x00001))};
    _RS_SSID_AND_PJ_INFO out[2] = {};
    ASSERT_EQ(0u, rs_pub_parse_rapid_start_ssid_list_v20(list, 2, out));
    EXPECT_EQ(RS_LIST_GROUP_MEMBER, out[0].un_status_bitsh);
    EXPECT_EQ(RS_LIST_GROUP_MEMBER | RS_LIST_SELECTED, out[1].un_status_bitsh);
}

TEST(RapidStartSsidList, TieBreaksByLastSeenSignalThenStandby)
{
    // With equal counters the order is: higher enum count, then stronger RSSI, then status 0 over
    // status 1, and otherwise the first entry.
    struct Case { uint32_t enumA, enumB; int32_t rssiA, rssiB; uint8_t statusA, statusB; int selected; };
    const Case cases[] = {
        {5, 4, -50, -40, 0, 0, 0},  // seen more recently
        {4, 5, -50, -60, 0, 0, 1},
        {5, 5, -40, -50, 0, 0, 0},  // stronger signal
        {5, 5, -50, -40, 0, 0, 1},
        {5, 5, -50, -50, 1, 0, 1},  // the one not in standby
        {5, 5, -50, -50, 0, 1, 0},
        {5, 5, -50, -50, 1, 1, 0},  // both in standby: the first stays
    };
    for (const auto& c : cases) {
        st_ssid list[] = {makeSsid(namedWithCounter(7, c.statusA), c.enumA, c.rssiA),
                          makeSsid(namedWithCounter(7, c.statusB), c.enumB, c.rssiB)};
        _RS_SSID_AND_PJ_INFO out[2] = {};
        ASSERT_EQ(0u, rs_pub_parse_rapid_start_ssid_list_v20(list, 2, out));
        EXPECT_TRUE(out[c.selected].un_status_bitsh & RS_LIST_SELECTED);
        EXPECT_FALSE(out[1 - c.selected].un_status_bitsh & RS_LIST_SELECTED);
    }
}

TEST(RapidStartSsidList, RepeatedNamesSingletonsAndStrangers)
{
    const std::string hall = namedWithCounter(3);
    // "home" is not a rapid-start name, so it only gets the repeated flag. Both "Hall" entries are
    // group members, and the first is selected because every tie-break is equal. "Lab" is selected
    // alone, with no group flag.
    st_ssid list[] = {makeSsid("home"), makeSsid(hall), makeSsid(namedWithCounter(3, 0, "Lab")), makeSsid(hall),
                      makeSsid("home")};
    _RS_SSID_AND_PJ_INFO out[5] = {};
    ASSERT_EQ(0u, rs_pub_parse_rapid_start_ssid_list_v20(list, 5, out));
    EXPECT_EQ(RS_LIST_NAME_REPEATED, out[0].un_status_bitsh); // not a projector: never selected
    EXPECT_EQ(RS_LIST_NAME_REPEATED | RS_LIST_GROUP_MEMBER | RS_LIST_SELECTED, out[1].un_status_bitsh);
    EXPECT_EQ(RS_LIST_SELECTED, out[2].un_status_bitsh); // alone in its group
    EXPECT_EQ(RS_LIST_NAME_REPEATED | RS_LIST_GROUP_MEMBER, out[3].un_status_bitsh);
    EXPECT_EQ(RS_LIST_NAME_REPEATED, out[4].un_status_bitsh);
}

TEST(RapidStartSsidRobustness, RandomAndTruncatedNamesThroughEveryDecoder)
{
    // Fixed seed with three mutations of good names: truncation, one random byte, or up to 36
    // random bytes. Every 50th round also gets a random length. Each decoder must return 0 for
    // lengths up to 1024 and never report a name over 16 bytes.
    std::mt19937 random(1234);
    const std::vector<std::string> seeds = {"PJ1-0A8anL4ZHM19Jd1", "DIRECT-H0005PJGI4a", namedWithCounter(9)};
    for (int round = 0; round < 3000; ++round) {
        std::string name = seeds[random() % seeds.size()];
        switch (random() % 3) {
        case 0: name.resize(random() % (name.size() + 1)); break;
        case 1: name[random() % name.size()] = static_cast<char>(random()); break;
        default:
            name.assign(random() % 37, 0);
            for (auto& c : name)
                c = static_cast<char>(random());
        }
        st_ssid ssid = makeSsid(name);
        if (round % 50 == 0)
            ssid.un_ssid_length = static_cast<uint32_t>(random());
        for (auto decode : {rs_pub_parse_rapid_start_ssid_v10, rs_pub_parse_rapid_start_ssid_v11,
                            rs_pub_parse_rapid_start_ssid_v12, rs_pub_parse_rapid_start_ssid_v20}) {
            _RS_SSID_AND_PJ_INFO info{};
            const uint32_t result = decode(&ssid, &info);
            if (ssid.un_ssid_length <= 1024) {
                EXPECT_EQ(0u, result);
            }
            EXPECT_LE(info.un_pj_name_length, 16u);
        }
    }
}

} // namespace
