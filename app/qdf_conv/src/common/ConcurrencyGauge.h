#pragma once
// Counts how many of some piece of work are under way at once, and the most
// there ever were: a check that a bound on parallel work holds.
#include <atomic>
#include <cstddef>

namespace qdf_conv {

class ConcurrencyGauge {
public:
    // One piece of work under way, from construction to destruction.
    class Entry {
    public:
        explicit Entry(ConcurrencyGauge* gauge) : m_gauge(gauge)
        {
            if (m_gauge)
                m_gauge->enter();
        }
        ~Entry()
        {
            if (m_gauge)
                m_gauge->m_now.fetch_sub(1);
        }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        ConcurrencyGauge* m_gauge;
    };

    size_t now() const { return m_now.load(); }
    size_t peak() const { return m_peak.load(); }

private:
    void enter()
    {
        const size_t now = m_now.fetch_add(1) + 1;
        size_t peak = m_peak.load();
        while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
        }
    }

    std::atomic<size_t> m_now{0};
    std::atomic<size_t> m_peak{0};
};

} // namespace qdf_conv
