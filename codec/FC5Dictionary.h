#pragma once
// The per-row move-to-front dictionary of recent colours. Each row coding
// owns one, so codings never share state.
#include "FC5Tables.h"

#include <cstdint>

namespace fc5 {

class Dictionary {
public:
    static constexpr int kSize = 8;

    Dictionary()
    {
        for (int i = 0; i < kSize; ++i)
            m_entries[i] = DICTIONARY[i];
    }

    // Position of colour, or -1.
    int find(uint32_t colour) const
    {
        for (int i = 0; i < kSize; ++i)
            if (m_entries[i] == colour)
                return i;
        return -1;
    }

    uint32_t at(int position) const { return m_entries[position]; }

    // A shift over all eight places, each kept or taken from its neighbour:
    // no loop of variable length (which compiles to a memmove call).
    void moveToFront(int position)
    {
        const uint32_t colour = m_entries[position & (kSize - 1)];
        for (int i = kSize - 1; i > 0; --i)
            m_entries[i] = i <= position ? m_entries[i - 1] : m_entries[i];
        m_entries[0] = colour;
    }

    void insert(uint32_t colour)
    {
        for (int i = kSize - 1; i > 0; --i)
            m_entries[i] = m_entries[i - 1];
        m_entries[0] = colour;
    }

private:
    uint32_t m_entries[kSize];
};

} // namespace fc5
