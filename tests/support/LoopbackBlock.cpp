/*
 * Picks and claims this program's 127.a.b.x block, builds its addresses as text, as numbers and as
 * hex, rewrites 127.0.0.N fixtures into it, and finds or holds ports on it. The block is chosen
 * once, on the first call to LoopbackBlock::Current, and every other helper here goes through that
 * call. The claim is a UDP socket bound to the block's .255 address on one fixed port, so a second
 * program that lands on the same block fails that bind and moves on.
 */
#include "support/LoopbackBlock.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace lumora::test {

namespace {

// Index 0 is 127.1.0.x and index 65023 is 127.254.255.x, so 127.0.x.x is never produced.
constexpr int kBlocks = 254 * 256;   // a in 1..254, b in 0..255
// Every program claims on this same port, which is what makes a held block visible to the others.
constexpr uint16_t kClaimPort = 40999;

sockaddr_in Endpoint(uint32_t address, uint16_t port)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_addr.s_addr = htonl(address);
    endpoint.sin_port = htons(port);
    return endpoint;
}

uint32_t BlockAddress(int a, int b, int host)
{
    return (127u << 24) | (static_cast<uint32_t>(a) << 16) | (static_cast<uint32_t>(b) << 8) |
           static_cast<uint32_t>(host);
}

// Binds a UDP socket without address sharing; -1 when the address is taken.
int BindExclusive(int type, uint32_t address, uint16_t port)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in endpoint = Endpoint(address, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof(endpoint)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int BoundPort(int fd)
{
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

int FirstBlockIndex()
{
    if (const char* chosen = std::getenv("LUMORA_LOOPBACK_BLOCK")) {
        int a = 0, b = 0;
        // "3.7" gives index (3 − 1) × 256 + 7 = 519, which Current turns back into a = 3, b = 7. A
        // malformed value throws rather than falling back to the process id.
        if (std::sscanf(chosen, "%d.%d", &a, &b) == 2 && a >= 1 && a <= 254 && b >= 0 && b <= 255)
            return (a - 1) * 256 + b;
        throw std::runtime_error("LUMORA_LOOPBACK_BLOCK must be \"a.b\" with a in 1..254, b in 0..255");
    }
    return static_cast<int>(getpid() % kBlocks);
}

} // namespace

const LoopbackBlock& LoopbackBlock::Current()
{
    // The static initialiser runs once. If it throws, the next call tries again.
    static const LoopbackBlock block = [] {
        const int first = FirstBlockIndex();
        // The walk wraps around through all 65024 blocks, so a start near the end still reaches
        // the first ones.
        for (int step = 0; step < kBlocks; ++step) {
            const int index = (first + step) % kBlocks;
            const int a = 1 + index / 256;
            const int b = index % 256;
            // The claim stays open until the program ends.
            if (BindExclusive(SOCK_DGRAM, BlockAddress(a, b, 255), kClaimPort) >= 0)
                return LoopbackBlock(a, b);
        }
        throw std::runtime_error("no free loopback address block");
    }();
    return block;
}

std::string LoopbackBlock::Address(int host) const
{
    if (host < 1 || host > 254)
        throw std::out_of_range("loopback host number must be 1 to 254");
    return "127." + std::to_string(m_a) + "." + std::to_string(m_b) + "." + std::to_string(host);
}

uint32_t LoopbackBlock::Value(int host) const
{
    if (host < 1 || host > 254)
        throw std::out_of_range("loopback host number must be 1 to 254");
    return BlockAddress(m_a, m_b, host);
}

std::string LoopbackBlock::Hex(int host) const
{
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", Value(host));
    return text;
}

std::string LoopbackAddress(int host)
{
    return LoopbackBlock::Current().Address(host);
}

std::string InOwnBlock(const std::string& text)
{
    static const std::string kLoopbackPrefix = "127.0.0.";
    const LoopbackBlock& block = LoopbackBlock::Current();
    const std::string prefix = "127." + std::to_string(block.a()) + "." + std::to_string(block.b()) + ".";
    std::string result;
    size_t at = 0;
    for (;;) {
        const size_t found = text.find(kLoopbackPrefix, at);
        if (found == std::string::npos)
            break;
        // Only a whole address: not preceded by a digit or a dot.
        const bool whole = found == 0 || !(std::isdigit(static_cast<unsigned char>(text[found - 1])) || text[found - 1] == '.');
        result.append(text, at, found - at);
        result += whole ? prefix : kLoopbackPrefix;
        at = found + kLoopbackPrefix.size();
    }
    result.append(text, at, std::string::npos);
    return result;
}

int FreePort(const std::string& address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        throw std::invalid_argument("not an IPv4 address: " + address);
    const uint32_t value = ntohl(parsed.s_addr);
    // The system picks a UDP port, and it is kept only if TCP can bind the same number too. There
    // are up to 64 tries, and a failing UDP bind ends them early.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int udp = BindExclusive(SOCK_DGRAM, value, 0);
        if (udp < 0)
            break;
        const int port = BoundPort(udp);
        const int tcp = BindExclusive(SOCK_STREAM, value, static_cast<uint16_t>(port));
        // Both sockets are closed before returning, so the port is free but not held.
        close(udp);
        if (tcp >= 0) {
            close(tcp);
            return port;
        }
    }
    throw std::runtime_error("no free port on " + address);
}

ReservedPort::ReservedPort()
{
    m_fd = BindExclusive(SOCK_DGRAM, 0x7fffffffu, 0);
    if (m_fd < 0)
        throw std::runtime_error("cannot reserve a port on the loopback broadcast address");
    // The port stays taken while m_fd is open, and the destructor releases it.
    m_port = BoundPort(m_fd);
}

ReservedPort::~ReservedPort()
{
    if (m_fd >= 0)
        close(m_fd);
}

} // namespace lumora::test
