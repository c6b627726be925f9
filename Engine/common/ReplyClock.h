#pragma once
// The clock of a request that waits for its reply: when the request last
// went out and whether the reply is overdue. The time is kept as 32-bit
// engine milliseconds and the time since it is taken modulo 2^32, so the
// engine tick passing a multiple of 2^32 ms (every 49.7 days) between the
// request and the check neither ends the wait early nor lets it run for
// ever. Any wait up to 2^32 - 1 ms is measured exactly.
#include <atomic>
#include <cstdint>

class ReplyClock {
public:
    // `now`: engine milliseconds (CToolMac::GetTickCount).
    void MarkSent(uint64_t now) { m_sent.store(static_cast<uint32_t>(now)); }
    // The stamp of the last request, 0 before the first.
    uint32_t SentAt() const { return m_sent.load(); }
    uint32_t ElapsedSince(uint64_t now) const { return static_cast<uint32_t>(now) - m_sent.load(); }
    bool IsOverdue(uint64_t now, uint64_t timeoutMs) const { return ElapsedSince(now) >= timeoutMs; }

private:
    std::atomic<uint32_t> m_sent{0};
};
