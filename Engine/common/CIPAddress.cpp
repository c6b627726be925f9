/*
 * Holds one IPv4 or IPv6 socket address in a sockaddr_storage, and keeps its text form in a narrow
 * and a wide buffer. Every setter that changes the address rebuilds both texts through
 * RebuildTexts, and the setters carry the stored port across a change of family by reading it
 * before clearing. An address whose family is neither IPv4 nor IPv6, or whose address bytes are
 * all zero, counts as invalid, and the getters then return empty strings, null pointers or zero.
 * Ports are stored in network byte order; GetPort turns them back to host order.
 */
#include "Engine/common/CIPAddress.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned int kIPv4Size = 4;
constexpr unsigned int kIPv6Size = 16;
constexpr unsigned int kIPv4SockaddrLength = sizeof(sockaddr_in);
constexpr unsigned int kIPv6SockaddrLength = sizeof(sockaddr_in6);
// Fifteen characters of the fixed-width form plus the terminator.
constexpr unsigned int kU15Size = 16;

// Lets StoredPort read the port through sockaddr_in whatever the stored family.
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
static_assert(sizeof(sockaddr_storage) == 128);

// Returns true for a zero count as well; used to treat an all-zero address as no address.
bool AllZero(const unsigned char* bytes, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

} // namespace

CIPAddress::CIPAddress() { Clear(); }

// The port is applied only when non-zero and only after the address, because SetPort refuses a
// family that is not IPv4 or IPv6; a text that does not parse leaves the port unset.
CIPAddress::CIPAddress(char const* text, unsigned short port)
{
    Clear();
    SetAddr(text);
    if (port)
        SetPort(port, true);
}

CIPAddress::CIPAddress(wchar_t const* text, unsigned short port)
{
    Clear();
    SetAddr(text);
    if (port)
        SetPort(port, true);
}

// Unlike the text constructors, the caller says whether port is in host order.
CIPAddress::CIPAddress(unsigned char const* bytes, unsigned int count, unsigned short port, bool hostOrder)
{
    Clear();
    SetAddr(bytes, count);
    if (port)
        SetPort(port, hostOrder);
}

CIPAddress::CIPAddress(const CIPAddress& other) { *this = other; }

// The out-of-search flag travels with an assignment, though Copy leaves it alone.
CIPAddress& CIPAddress::operator=(const CIPAddress& other)
{
    if (this != &other) {
        std::memcpy(&m_addr, &other.m_addr, sizeof m_addr);
        m_bOutOfSearch = other.m_bOutOfSearch;
        std::memcpy(m_szAddr, other.m_szAddr, sizeof m_szAddr);
        std::memcpy(m_wszAddr, other.m_wszAddr, sizeof m_wszAddr);
    }
    return *this;
}

CIPAddress::~CIPAddress() = default;

void CIPAddress::Clear()
{
    std::memset(&m_addr, 0, sizeof m_addr);
    m_bOutOfSearch = false;
    std::memset(m_szAddr, 0, sizeof m_szAddr);
    std::memset(m_wszAddr, 0, sizeof m_wszAddr);
}

unsigned short CIPAddress::StoredPort() const
{
    // The port sits at the same place in both socket address layouts.
    return reinterpret_cast<const sockaddr_in*>(&m_addr)->sin_port;
}

const unsigned char* CIPAddress::AddressBytes() const
{
    if (m_addr.ss_family == AF_INET)
        return reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(&m_addr)->sin_addr);
    if (m_addr.ss_family == AF_INET6)
        return reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(&m_addr)->sin6_addr);
    return nullptr;
}

unsigned int CIPAddress::AddressSize() const
{
    if (m_addr.ss_family == AF_INET)
        return kIPv4Size;
    if (m_addr.ss_family == AF_INET6)
        return kIPv6Size;
    return 0;
}

// Runs after each address change so the texts never show an earlier address. A failed inet_ntop
// leaves both texts empty, and the wide text mirrors the narrow one character by character.
void CIPAddress::RebuildTexts()
{
    std::memset(m_szAddr, 0, sizeof m_szAddr);
    std::memset(m_wszAddr, 0, sizeof m_wszAddr);
    const unsigned char* bytes = AddressBytes();
    if (!bytes)
        return;
    if (!inet_ntop(m_addr.ss_family, bytes, m_szAddr, kTextSize))
        std::memset(m_szAddr, 0, sizeof m_szAddr);
    // Address texts are ASCII.
    for (unsigned int i = 0; i < kTextSize && m_szAddr[i]; ++i)
        m_wszAddr[i] = static_cast<wchar_t>(static_cast<unsigned char>(m_szAddr[i]));
}

bool CIPAddress::SetAddr(char const* text)
{
    if (!text)
        return false;
    unsigned char bytes[kIPv6Size] = {};
    unsigned short port = StoredPort();
    if (inet_pton(AF_INET, text, bytes) == 1) {
        std::memset(&m_addr, 0, sizeof m_addr);
        auto* v4 = reinterpret_cast<sockaddr_in*>(&m_addr);
        v4->sin_family = AllZero(bytes, kIPv4Size) ? 0 : AF_INET;
        v4->sin_port = port;
        std::memcpy(&v4->sin_addr, bytes, kIPv4Size);
    } else if (inet_pton(AF_INET6, text, bytes) == 1) {
        std::memset(&m_addr, 0, sizeof m_addr);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&m_addr);
        v6->sin6_family = AllZero(bytes, kIPv6Size) ? 0 : AF_INET6;
        v6->sin6_port = port;
        std::memcpy(&v6->sin6_addr, bytes, kIPv6Size);
    } else {
        return false;
    }
    RebuildTexts();
    return true;
}

bool CIPAddress::SetAddr(wchar_t const* text)
{
    if (!text)
        return false;
    // Address texts are ASCII and shorter than kTextSize: anything else is
    // refused rather than cut into a different address.
    char narrow[kTextSize] = {};
    for (unsigned int i = 0;; ++i) {
        if (i == kTextSize)
            return false;
        if (text[i] == 0)
            break;
        if (text[i] < 0 || text[i] > 0x7F)
            return false;
        narrow[i] = static_cast<char>(text[i]);
    }
    return SetAddr(narrow);
}

// Only 4 or 16 bytes are accepted, taken as network order. Unlike the text setter, all-zero bytes
// still set the family, though IsValid then reports false.
bool CIPAddress::SetAddr(unsigned char const* bytes, unsigned int count)
{
    if (!bytes || (count != kIPv4Size && count != kIPv6Size))
        return false;
    unsigned short port = StoredPort();
    std::memset(&m_addr, 0, sizeof m_addr);
    if (count == kIPv4Size) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&m_addr);
        v4->sin_family = AF_INET;
        v4->sin_port = port;
        std::memcpy(&v4->sin_addr, bytes, kIPv4Size);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&m_addr);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = port;
        std::memcpy(&v6->sin6_addr, bytes, kIPv6Size);
    }
    RebuildTexts();
    return true;
}

// One word is read as an IPv4 address and four as IPv6; the words are copied byte for byte, so
// they must already hold network order.
bool CIPAddress::SetAddr(unsigned int const* words, unsigned int count)
{
    if (!words || (count != 1 && count != 4))
        return false;
    unsigned char bytes[kIPv6Size];
    std::memcpy(bytes, words, count * sizeof(unsigned int));
    return SetAddr(bytes, count * static_cast<unsigned int>(sizeof(unsigned int)));
}

// Zero stores family 0, which leaves the object invalid.
bool CIPAddress::SetAddr(unsigned int networkOrderIPv4)
{
    unsigned short port = StoredPort();
    std::memset(&m_addr, 0, sizeof m_addr);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&m_addr);
    v4->sin_family = networkOrderIPv4 ? AF_INET : 0;
    v4->sin_port = port;
    v4->sin_addr.s_addr = networkOrderIPv4;
    RebuildTexts();
    return true;
}

// Copies the caller's structure as it is, family and port included, up to the size of the storage,
// and the remainder stays zero. A family other than IPv4 or IPv6 is kept but reads as invalid.
bool CIPAddress::SetAddr(sockaddr const* address, unsigned int length)
{
    if (!address || length == 0 || length > sizeof m_addr)
        return false;
    std::memset(&m_addr, 0, sizeof m_addr);
    std::memcpy(&m_addr, address, length);
    RebuildTexts();
    return true;
}

// Fails and changes nothing when no IPv4 or IPv6 family is set, so the address must come first.
// With hostOrder, 80 is stored as htons(80).
bool CIPAddress::SetPort(unsigned short port, bool hostOrder)
{
    unsigned short stored = hostOrder ? htons(port) : port;
    if (m_addr.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&m_addr)->sin_port = stored;
    else if (m_addr.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&m_addr)->sin6_port = stored;
    else
        return false;
    return true;
}

// Only the socket address is cleared; the old texts stay in their buffers, but GetString and
// GetWString return empty strings while the object is invalid.
void CIPAddress::SetInvalid() { std::memset(&m_addr, 0, sizeof m_addr); }

void CIPAddress::SetOutOfSearch(bool outOfSearch) { m_bOutOfSearch = outOfSearch; }

// Takes only a valid IPv4 or IPv6 address and copies just that family's structure; otherwise this
// object ends up cleared and invalid. The out-of-search flag is not copied.
void CIPAddress::Copy(CIPAddress& other)
{
    if (&other == this)
        return;
    std::memset(&m_addr, 0, sizeof m_addr);
    if (other.IsIPv4() && other.IsValid())
        std::memcpy(&m_addr, &other.m_addr, kIPv4SockaddrLength);
    else if (other.IsIPv6() && other.IsValid())
        std::memcpy(&m_addr, &other.m_addr, kIPv6SockaddrLength);
    RebuildTexts();
}

void CIPAddress::Copy(CIPAddress* other)
{
    if (other)
        Copy(*other);
}

bool CIPAddress::IsIPv4() const { return m_addr.ss_family == AF_INET; }

bool CIPAddress::IsIPv6() const { return m_addr.ss_family == AF_INET6; }

// Valid means an IPv4 or IPv6 family with at least one non-zero address byte.
bool CIPAddress::IsValid() const
{
    const unsigned char* bytes = AddressBytes();
    return bytes && !AllZero(bytes, AddressSize());
}

bool CIPAddress::IsInvalid() const { return !IsValid(); }

int CIPAddress::GetFamily() const { return IsIPv4() || IsIPv6() ? m_addr.ss_family : 0; }

// length is written only when a pointer is returned.
sockaddr* CIPAddress::GetSockaddr(int& length)
{
    if (!IsValid())
        return nullptr;
    length = static_cast<int>(IsIPv4() ? kIPv4SockaddrLength : kIPv6SockaddrLength);
    return reinterpret_cast<sockaddr*>(&m_addr);
}

sockaddr* CIPAddress::GetSockaddr() { return IsValid() ? reinterpret_cast<sockaddr*>(&m_addr) : nullptr; }

char const* CIPAddress::GetString() const { return IsValid() ? m_szAddr : ""; }

wchar_t const* CIPAddress::GetWString() const { return IsValid() ? m_wszAddr : L""; }

bool CIPAddress::GetString(char* output, unsigned int size) const
{
    if (!output || !IsValid())
        return false;
    if (size < (IsIPv4() ? 16u : kTextSize))
        return false;
    std::memset(output, 0, size);
    std::memcpy(output, m_szAddr, std::min<size_t>(std::strlen(m_szAddr), size - 1));
    return true;
}

void CIPAddress::GetStringU15(char* output) const
{
    if (!output)
        return;
    std::memset(output, 0, kU15Size);
    const unsigned char* bytes = AddressBytes();
    if (IsIPv4())
        snprintf(output, kU15Size, "%03d.%03d.%03d.%03d", bytes[0], bytes[1], bytes[2], bytes[3]);
    else if (IsIPv6())
        snprintf(output, kU15Size, ":%02x%02x:%02x%02x:%02x%02x", bytes[10], bytes[11], bytes[12], bytes[13],
                 bytes[14], bytes[15]);
    else
        snprintf(output, kU15Size, "000.000.000.000");
}

// Widens all 16 characters of the narrow form, terminator included, so output needs room for 16.
void CIPAddress::GetStringU15(wchar_t* output) const
{
    if (!output)
        return;
    char narrow[kU15Size];
    GetStringU15(narrow);
    for (unsigned int i = 0; i < kU15Size; ++i)
        output[i] = static_cast<wchar_t>(static_cast<unsigned char>(narrow[i]));
}

unsigned short CIPAddress::GetPort() const { return ntohs(GetPortNB()); }

unsigned short CIPAddress::GetPortNB() const
{
    if (IsIPv4())
        return reinterpret_cast<const sockaddr_in*>(&m_addr)->sin_port;
    if (IsIPv6())
        return reinterpret_cast<const sockaddr_in6*>(&m_addr)->sin6_port;
    return 0;
}

// Fails when no port is set, that is when the stored value is 0; otherwise writes the stored
// value's high byte first.
bool CIPAddress::GetPortNB(unsigned char* output) const
{
    unsigned short stored = GetPortNB();
    if (!output || stored == 0)
        return false;
    output[0] = static_cast<unsigned char>(stored >> 8);
    output[1] = static_cast<unsigned char>(stored & 0xFF);
    return true;
}

// Network order; 0 for anything but IPv4.
unsigned int CIPAddress::GetAddrN32() const
{
    return IsIPv4() ? reinterpret_cast<const sockaddr_in*>(&m_addr)->sin_addr.s_addr : 0;
}

bool CIPAddress::GetAddrNB(unsigned char* output, unsigned int size) const
{
    unsigned int needed = AddressSize();
    if (!output || needed == 0 || size < needed)
        return false;
    std::memcpy(output, AddressBytes(), needed);
    return true;
}

// count is in 16-bit units: 2 for IPv4, 8 for IPv6.
bool CIPAddress::GetAddrN16(unsigned short* output, unsigned int count) const
{
    unsigned int needed = AddressSize() / 2;
    if (!output || needed == 0 || count < needed)
        return false;
    std::memcpy(output, AddressBytes(), AddressSize());
    return true;
}

bool CIPAddress::GetAddrN32(unsigned int* output, unsigned int count) const
{
    unsigned int needed = AddressSize() / 4;
    if (!output || needed == 0 || count < needed)
        return false;
    std::memcpy(output, AddressBytes(), AddressSize());
    return true;
}

bool CIPAddress::IsOutOfSearch() const { return m_bOutOfSearch; }

// Compares the text forms rather than the raw bytes, so both sides must be valid and of one
// family; with comparePort the network-order ports must match as well.
bool CIPAddress::Equals(CIPAddress& other, bool comparePort)
{
    if (!IsValid() || GetFamily() != other.GetFamily())
        return false;
    char mine[kTextSize];
    char theirs[kTextSize];
    if (!GetString(mine, kTextSize) || !other.GetString(theirs, kTextSize))
        return false;
    if (std::strcmp(mine, theirs) != 0)
        return false;
    return !comparePort || GetPortNB() == other.GetPortNB();
}

// Compares the address bytes only; the port in address is ignored.
bool CIPAddress::Equals(sockaddr_storage const* address)
{
    if (!IsValid() || !address || address->ss_family != m_addr.ss_family)
        return false;
    const unsigned char* theirs =
        IsIPv4() ? reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
                 : reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return std::memcmp(AddressBytes(), theirs, AddressSize()) == 0;
}

bool CIPAddress::Equals(unsigned char const* bytes, unsigned int count)
{
    if (!IsValid() || !bytes || count != AddressSize())
        return false;
    return std::memcmp(AddressBytes(), bytes, count) == 0;
}

// count is in words: 1 for IPv4, 4 for IPv6.
bool CIPAddress::Equals(unsigned int const* words, unsigned int count)
{
    if (!IsValid() || !words || count * sizeof(unsigned int) != AddressSize())
        return false;
    return std::memcmp(AddressBytes(), words, AddressSize()) == 0;
}

bool CIPAddress::IsSameSubnet(CIPAddress& other, CIPAddress& mask)
{
    if (!IsValid() || !other.IsValid() || !mask.IsValid())
        return false;
    if (!IsIPv4() || !other.IsIPv4() || !mask.IsIPv4())
        return false;
    unsigned int mine = GetAddrN32() & mask.GetAddrN32();
    return mine != 0 && mine == (other.GetAddrN32() & mask.GetAddrN32());
}
