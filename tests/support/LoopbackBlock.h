#pragma once
// Loopback addresses and ports that no other test program on this machine
// uses at the same time, so that two runs of the suite never meet.
//
// Each test program claims a block 127.a.b.1 … 127.a.b.254 of its own (a and
// b from the process id, or from LUMORA_LOOPBACK_BLOCK="a.b" when set); the
// claim is a socket held on 127.a.b.255 for the program's life, so a block
// another running program holds is skipped. 127.0.x.x stays with the system.
#include <cstdint>
#include <string>

namespace lumora::test {

class LoopbackBlock {
public:
    // The block of this program, claimed on first use.
    static const LoopbackBlock& Current();

    // "127.a.b.host" for host 1 to 254.
    std::string Address(int host) const;
    // The same address as eight hex digits, as it appears on the wire.
    std::string Hex(int host) const;
    // The address in host byte order.
    uint32_t Value(int host) const;

    int a() const { return m_a; }
    int b() const { return m_b; }

private:
    LoopbackBlock(int a, int b) : m_a(a), m_b(b) {}
    int m_a;
    int m_b;
};

// Shorthand for LoopbackBlock::Current().Address(host).
std::string LoopbackAddress(int host);

// `text` with every "127.0.0.N" written as this program's "127.a.b.N": test
// fixtures name projectors 127.0.0.2, 127.0.0.3, … and run on the block.
std::string InOwnBlock(const std::string& text);

// A port free for both UDP and TCP on `address` (one of this program's own
// addresses, so no other program takes it in between).
int FreePort(const std::string& address);

// A UDP port held on the loopback broadcast address while the object lives:
// datagrams sent there, broadcast or unicast to this program's addresses,
// reach no other program. For tests that send where nobody must answer.
class ReservedPort {
public:
    ReservedPort();
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace lumora::test
