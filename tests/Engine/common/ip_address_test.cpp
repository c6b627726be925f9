/*
 * Exercises CIPAddress, which holds one IPv4 or IPv6 address plus a port. The tests set it from
 * text, wide text, raw bytes, network-order words and socket addresses, and read it back as text,
 * zero-padded 15-character text, bytes, words and a sockaddr. Rejected input must leave the
 * previous address and port in place, and all-zero addresses count as invalid. The last test
 * writes random addresses as hex lines to a temporary file and runs a Python reference script over
 * them. It then compares the script's output line by line with GetString, GetWString and a parse
 * back to bytes.
 */
#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/common/CIPAddress.h"
#include "support/Hex.h"
#include "support/TempDir.h"

namespace {

using lumora::test::FromHex;
using lumora::test::ToHex;

// Reads the fixed-width text form through a 16-character buffer prefilled with 'x', so a missing
// terminator at index 15 shows up as a failure instead of going unnoticed.
std::string U15(const CIPAddress& address)
{
    char text[16];
    // The 'x' filling makes an unwritten terminator visible; without it, stack garbage could
    // happen to be zero.
    std::memset(text, 'x', sizeof text);
    address.GetStringU15(text);
    EXPECT_EQ(text[15], '\0');
    return text;
}

TEST(CIPAddress, IPv4TextWithPort)
{
    CIPAddress address("192.168.1.10", 3620);
    EXPECT_TRUE(address.IsIPv4());
    EXPECT_TRUE(address.IsValid());
    EXPECT_EQ(address.GetFamily(), AF_INET);
    EXPECT_EQ(address.GetPort(), 3620);
    EXPECT_EQ(address.GetPortNB(), htons(3620));
    EXPECT_STREQ(address.GetString(), "192.168.1.10");
    EXPECT_EQ(std::wstring(address.GetWString()), L"192.168.1.10");
    // The 15-character form pads each IPv4 octet to three digits, so 1 becomes 001 and 10 becomes
    // 010.
    EXPECT_EQ(U15(address), "192.168.001.010");
    int length = 0;
    sockaddr* raw = address.GetSockaddr(length);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(length, static_cast<int>(sizeof(sockaddr_in)));
    // The first two bytes hold the family as stored on this host. They are followed by port 3620 =
    // 0x0E24 in network order (0E 24) and the address bytes C0 A8 01 0A, which are 192.168.1.10.
    EXPECT_EQ(ToHex(reinterpret_cast<uint8_t*>(raw), 8), "02 00 0E 24 C0 A8 01 0A");
    EXPECT_EQ(address.GetAddrN32(), htonl(0xC0A8010A));
    unsigned char port[2];
    EXPECT_TRUE(address.GetPortNB(port));
    // 3620 is 0x0E24, so this overload writes 0x24 before 0x0E, the reverse of the network-order
    // bytes inside the sockaddr.
    EXPECT_EQ(ToHex(port, 2), "24 0E") << "low byte of the port number first";
}

TEST(CIPAddress, AllZeroTextIsAcceptedButInvalid)
{
    CIPAddress address;
    // The all-zero text parses (SetAddr returns true), but the stored address is treated as
    // invalid and prints as an empty string.
    EXPECT_TRUE(address.SetAddr("0.0.0.0"));
    EXPECT_TRUE(address.IsInvalid());
    EXPECT_STREQ(address.GetString(), "");
    // -7 is a sentinel: an invalid address returns no sockaddr and must not touch the length
    // out-parameter.
    int length = -7;
    EXPECT_EQ(address.GetSockaddr(length), nullptr);
    EXPECT_EQ(length, -7);
    EXPECT_EQ(U15(address), "000.000.000.000");
    // The IPv6 all-zero text also parses but leaves the family at 0, unlike a 4-byte zero buffer,
    // which keeps AF_INET.
    EXPECT_TRUE(address.SetAddr("::"));
    EXPECT_TRUE(address.IsInvalid());
    EXPECT_EQ(address.GetFamily(), 0);
}

TEST(CIPAddress, IPv6Text)
{
    CIPAddress address("fe80::1", 0);
    EXPECT_TRUE(address.IsIPv6());
    int length = 0;
    ASSERT_NE(address.GetSockaddr(length), nullptr);
    EXPECT_EQ(length, static_cast<int>(sizeof(sockaddr_in6)));
    // For IPv6 the 15-character form is the tail of the fully expanded eight-group text, so
    // fe80::1 yields its last 15 characters, ":0000:0000:0001".
    EXPECT_EQ(U15(address), ":0000:0000:0001");
    wchar_t wide[16];
    address.GetStringU15(wide);
    EXPECT_EQ(std::wstring(wide), L":0000:0000:0001");
    // The single 32-bit getter answers 0 for an IPv6 address.
    EXPECT_EQ(address.GetAddrN32(), 0u);
    EXPECT_EQ(address.GetPort(), 0);
    // The second argument true means the port is given in host order; compare SetPort(htons(5000),
    // false), which also reads back as 5000.
    EXPECT_TRUE(address.SetPort(80, true));
    EXPECT_EQ(address.GetPort(), 80);
}

TEST(CIPAddress, RejectedTextLeavesTheAddressAndPort)
{
    CIPAddress address("10.1.2.3", 4000);
    // Each malformed text is refused: too few or too many IPv4 parts, nine IPv6 groups, an empty
    // string and an octet above 255. Each refusal is checked to keep both the address and the
    // port.
    for (const char* text : {"not an address", "10.1.2", "10.1.2.3.4", "1:2:3:4:5:6:7:8:9", "", "256.1.1.1"}) {
        EXPECT_FALSE(address.SetAddr(text)) << text;
        EXPECT_STREQ(address.GetString(), "10.1.2.3");
        EXPECT_EQ(address.GetPort(), 4000);
    }
    // A null text pointer is refused like malformed text.
    EXPECT_FALSE(address.SetAddr(static_cast<const char*>(nullptr)));
    // A new address keeps the port.
    EXPECT_TRUE(address.SetAddr("10.9.9.9"));
    EXPECT_EQ(address.GetPort(), 4000);
}

TEST(CIPAddress, WideTextLengthLimit)
{
    CIPAddress address("10.0.0.1", 0);
    // 45 characters is the longest address text.
    const std::wstring longest = L"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";
    // 45 characters is the IPv6 form with an embedded dotted IPv4 tail, all at maximum width.
    ASSERT_EQ(longest.size(), 45u);
    EXPECT_TRUE(address.SetAddr(longest.c_str()));
    EXPECT_STREQ(address.GetString(), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    // 46 or more characters: refused, never cut into another address.
    const std::wstring tooLong = L"10.0.0.2" + std::wstring(38, L' ');
    EXPECT_FALSE(address.SetAddr(tooLong.c_str()));
    EXPECT_FALSE(address.SetAddr((std::wstring(200, L'1')).c_str()));
    // A non-ASCII digit character in wide text is refused, not narrowed into an ASCII digit.
    EXPECT_FALSE(address.SetAddr(L"10.0.0.\u0663"));
    EXPECT_STREQ(address.GetString(), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_TRUE(address.SetAddr(L"10.0.0.3"));
    EXPECT_STREQ(address.GetString(), "10.0.0.3");
}

TEST(CIPAddress, RawByteSetters)
{
    CIPAddress address;
    const unsigned char five[5] = {1, 2, 3, 4, 5};
    // A 5-byte buffer is neither an IPv4 nor an IPv6 length and is refused.
    EXPECT_FALSE(address.SetAddr(five, 5));
    const unsigned char zeros[4] = {};
    // Four zero bytes are accepted and set the family to IPv4, but the address is still reported
    // invalid.
    EXPECT_TRUE(address.SetAddr(zeros, 4));
    EXPECT_TRUE(address.IsIPv4());
    EXPECT_TRUE(address.IsInvalid());

    std::vector<uint8_t> v6 = FromHex("20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 01");
    EXPECT_TRUE(address.SetAddr(v6.data(), 16));
    EXPECT_STREQ(address.GetString(), "2001:db8::1");
    unsigned char out[16];
    // Each raw getter refuses a buffer one element short: 15 bytes, 7 sixteen-bit words or 3
    // thirty-two-bit words for an IPv6 address.
    EXPECT_FALSE(address.GetAddrNB(out, 15));
    EXPECT_TRUE(address.GetAddrNB(out, 16));
    EXPECT_EQ(ToHex(out, 16), ToHex(v6));
    unsigned short words16[8];
    EXPECT_FALSE(address.GetAddrN16(words16, 7));
    EXPECT_TRUE(address.GetAddrN16(words16, 8));
    unsigned int words32[4];
    EXPECT_FALSE(address.GetAddrN32(words32, 3));
    EXPECT_TRUE(address.GetAddrN32(words32, 4));
    // The 32-bit words hold the address bytes in network order in memory, so a byte comparison
    // with the source matches.
    EXPECT_EQ(std::memcmp(words32, v6.data(), 16), 0);

    const unsigned int one = htonl(0x0A000001);
    // The word-pointer setter takes a count of 32-bit words in network order: 1 means IPv4, and 2
    // matches no family.
    EXPECT_TRUE(address.SetAddr(&one, 1));
    EXPECT_STREQ(address.GetString(), "10.0.0.1");
    EXPECT_FALSE(address.SetAddr(&one, 2));
    // A plain zero word sets no family, unlike the 4-byte zero buffer above.
    EXPECT_TRUE(address.SetAddr(0u));
    EXPECT_EQ(address.GetFamily(), 0);
    EXPECT_TRUE(address.SetAddr(htonl(0x7F000001)));
    EXPECT_STREQ(address.GetString(), "127.0.0.1");
}

TEST(CIPAddress, SocketAddressLengthIsBounded)
{
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(9);
    inet_pton(AF_INET6, "::2", &v6.sin6_addr);
    CIPAddress address;
    // Setting from a sockaddr_in6 takes both the address and the port.
    EXPECT_TRUE(address.SetAddr(reinterpret_cast<sockaddr*>(&v6), sizeof v6));
    EXPECT_STREQ(address.GetString(), "::2");
    EXPECT_EQ(address.GetPort(), 9);

    std::vector<unsigned char> oversized(129, 0);
    std::memcpy(oversized.data(), &v6, sizeof v6);
    // The length must lie between 1 and 128 bytes: 129 and 0 are refused, as is a null pointer,
    // and the address stays ::2.
    EXPECT_FALSE(address.SetAddr(reinterpret_cast<sockaddr*>(oversized.data()), 129));
    EXPECT_FALSE(address.SetAddr(reinterpret_cast<sockaddr*>(&v6), 0));
    EXPECT_FALSE(address.SetAddr(static_cast<const sockaddr*>(nullptr), 16));
    EXPECT_STREQ(address.GetString(), "::2");
    // The same bytes at exactly 128 are accepted, so the upper bound is inclusive.
    EXPECT_TRUE(address.SetAddr(reinterpret_cast<sockaddr*>(oversized.data()), 128));
}

TEST(CIPAddress, PortNeedsAFamily)
{
    CIPAddress fresh;
    // A port can only be set once a family exists; the fresh object refuses it and keeps port 0.
    EXPECT_FALSE(fresh.SetPort(1, true));
    EXPECT_EQ(fresh.GetPort(), 0);
    CIPAddress address("10.0.0.1", 0);
    EXPECT_TRUE(address.SetPort(htons(5000), false));
    EXPECT_EQ(address.GetPort(), 5000);
    // SetInvalid clears the port as well as the address, and both text forms become empty.
    address.SetInvalid();
    EXPECT_EQ(address.GetPort(), 0);
    EXPECT_STREQ(address.GetString(), "");
    EXPECT_EQ(std::wstring(address.GetWString()), L"");
}

TEST(CIPAddress, GetStringBufferSizes)
{
    CIPAddress v4("10.20.30.40", 0);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(v4.GetString(buffer, 15));
    EXPECT_TRUE(v4.GetString(buffer, 16));
    EXPECT_EQ(std::string(buffer), "10.20.30.40");
    // Index 16 keeps its 'x', so nothing is written beyond the given size.
    EXPECT_EQ(buffer[16], 'x') << "wrote past the given size";
    CIPAddress v6("1:2:3:4:5:6:7:8", 0);
    EXPECT_FALSE(v6.GetString(buffer, 45));
    EXPECT_TRUE(v6.GetString(buffer, 46));
    // A null buffer and an invalid address are both refused even with a large enough size.
    EXPECT_FALSE(v6.GetString(nullptr, 46));
    EXPECT_FALSE(CIPAddress().GetString(buffer, 46));
}

TEST(CIPAddress, EqualsAndSubnets)
{
    CIPAddress a("10.0.0.1", 1), b("10.0.0.1", 2), v6("::a00:1", 1);
    EXPECT_TRUE(a.Equals(b, false));
    EXPECT_FALSE(a.Equals(b, true));
    EXPECT_FALSE(a.Equals(v6, false));
    CIPAddress invalid;
    // An invalid address is not equal even to itself.
    EXPECT_FALSE(invalid.Equals(invalid, false));

    // Raw forms compare the address (10.0.0.2 is not 10.0.0.1).
    const unsigned char other[4] = {10, 0, 0, 2};
    const unsigned char same[4] = {10, 0, 0, 1};
    EXPECT_FALSE(a.Equals(other, 4));
    EXPECT_TRUE(a.Equals(same, 4));
    // The right bytes with an IPv6 length do not match an IPv4 address.
    EXPECT_FALSE(a.Equals(same, 16));
    unsigned int word = 0;
    std::memcpy(&word, other, 4);
    EXPECT_FALSE(a.Equals(&word, 1));
    std::memcpy(&word, same, 4);
    EXPECT_TRUE(a.Equals(&word, 1));
    EXPECT_FALSE(a.Equals(static_cast<const unsigned int*>(nullptr), 1));
    unsigned char v6bytes[16];
    ASSERT_TRUE(v6.GetAddrNB(v6bytes, 16));
    EXPECT_TRUE(v6.Equals(v6bytes, 16));
    v6bytes[15] ^= 1;
    EXPECT_FALSE(v6.Equals(v6bytes, 16));
    unsigned int v6words[4];
    ASSERT_TRUE(v6.GetAddrN32(v6words, 4));
    EXPECT_TRUE(v6.Equals(v6words, 4));

    sockaddr_storage storage{};
    auto* sin = reinterpret_cast<sockaddr_in*>(&storage);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(999);
    inet_pton(AF_INET, "10.0.0.1", &sin->sin_addr);
    // Comparing with a sockaddr_storage checks the address only: the port here is 999, while a has
    // port 1.
    EXPECT_TRUE(a.Equals(&storage));
    inet_pton(AF_INET, "10.0.0.3", &sin->sin_addr);
    EXPECT_FALSE(a.Equals(&storage));
    EXPECT_FALSE(a.Equals(static_cast<const sockaddr_storage*>(nullptr)));

    CIPAddress x("192.168.1.10", 0), y("192.168.1.200", 0), mask("255.255.255.0", 0), zero("0.0.0.0", 0);
    CIPAddress far("192.168.2.1", 0);
    EXPECT_TRUE(x.IsSameSubnet(y, mask));
    EXPECT_FALSE(x.IsSameSubnet(far, mask));
    // An all-zero (invalid) address is never in the same subnet as anything.
    EXPECT_FALSE(zero.IsSameSubnet(y, mask));
    CIPAddress six1("fe80::1", 0), six2("fe80::2", 0), sixMask("ffff:ffff:ffff:ffff::", 0);
    // For IPv6 pairs IsSameSubnet answers false, even when both share the masked /64 prefix.
    EXPECT_FALSE(six1.IsSameSubnet(six2, sixMask));
}

TEST(CIPAddress, CopyAndAssignment)
{
    CIPAddress source("10.0.0.7", 80);
    source.SetOutOfSearch(true);
    CIPAddress target("10.0.0.8", 81);
    // Copy takes the address and port but keeps the target's own out-of-search flag.
    target.Copy(source);
    EXPECT_STREQ(target.GetString(), "10.0.0.7");
    EXPECT_EQ(target.GetPort(), 80);
    EXPECT_FALSE(target.IsOutOfSearch()) << "Copy must not take the flag";

    CIPAddress invalid;
    target.SetOutOfSearch(true);
    // Copying an invalid address makes the target invalid and still leaves its flag set.
    target.Copy(invalid);
    EXPECT_TRUE(target.IsInvalid());
    EXPECT_TRUE(target.IsOutOfSearch());

    // The copy constructor and assignment operator do carry the flag, unlike Copy.
    CIPAddress copied(source);
    EXPECT_TRUE(copied.IsOutOfSearch());
    EXPECT_TRUE(copied.Equals(source, true));
    CIPAddress assigned;
    assigned = source;
    EXPECT_TRUE(assigned.IsOutOfSearch());
    EXPECT_EQ(std::wstring(assigned.GetWString()), L"10.0.0.7");
}

// Text forms of random addresses against Python's ipaddress module.
TEST(CIPAddress, TextFormsMatchAnIndependentReference)
{
    // A fixed seed makes the 2000 random addresses the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20261213);
    std::vector<std::vector<uint8_t>> addresses;
    // These fixed cases cover forms whose text rules differ from plain compression, such as an
    // embedded IPv4 tail and a single nonzero word.
    for (const char* fixed : {"00000000000000000000ffff01020304", "00000000000000000000000001020304",
                              "00000000000000000000000000000001", "00000000000000000000ffff00000000",
                              "20010db8000000000001000000000001", "ff020000000000000000000000000001"}) {
        addresses.push_back(FromHex(fixed));
    }
    for (int i = 0; i < 2000; ++i) {
        // Odd iterations make IPv6 addresses and even ones IPv4 addresses.
        std::vector<uint8_t> bytes(i % 2 ? 16 : 4);
        for (size_t w = 0; w < bytes.size(); w += 2) {
            // Many zero words, so that runs of zeros of every length occur.
            uint16_t word = random() % 3 == 0 ? static_cast<uint16_t>(random()) : 0;
            bytes[w] = static_cast<uint8_t>(word >> 8);
            bytes[w + 1] = static_cast<uint8_t>(word);
        }
        // An all-zero address would be invalid and print as empty, so its last byte is set to 1.
        if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
            bytes.back() = 1;
        addresses.push_back(bytes);
    }
    lumora::test::TempDir dir;
    std::string input;
    // The script reads one lowercase hex address per line and writes one text form per line in the
    // same order.
    for (const auto& bytes : addresses) {
        for (uint8_t b : bytes) {
            char hex[3];
            snprintf(hex, sizeof hex, "%02x", b);
            input += hex;
        }
        input += "\n";
    }
    auto inputPath = dir.write("in.txt", input);
    auto outputPath = dir / "out.txt";
    std::string command = std::string(LUMORA_PYTHON) + " " + LUMORA_SOURCE_DIR +
                          "/tests/Engine/common/ip_text_reference.py < " + inputPath.string() + " > " +
                          outputPath.string();
    // A nonzero exit status (script missing or failing) stops the test before any line is
    // compared.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream output(outputPath);
    for (const auto& bytes : addresses) {
        std::string expected;
        ASSERT_TRUE(std::getline(output, expected));
        CIPAddress address;
        ASSERT_TRUE(address.SetAddr(bytes.data(), static_cast<unsigned int>(bytes.size())));
        EXPECT_EQ(std::string(address.GetString()), expected) << ToHex(bytes);
        std::wstring wide(expected.begin(), expected.end());
        EXPECT_EQ(std::wstring(address.GetWString()), wide);
        CIPAddress parsed(expected.c_str(), 0);
        unsigned char back[16];
        // Parsing the reference text must give back the original bytes; for IPv4 only the first 4
        // of the 16 output bytes are compared.
        ASSERT_TRUE(parsed.GetAddrNB(back, 16));
        EXPECT_EQ(ToHex(back, bytes.size()), ToHex(bytes)) << expected;
    }
}

} // namespace
