#pragma once
// Reads a fuzz input as little-endian numbers and byte runs; past its end
// every number is 0 and every run is empty.
#include <cstddef>
#include <cstdint>

class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_offset >= m_size; }
    uint8_t U8() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    // Up to `length` bytes that remain; `length` becomes the count taken.
    const uint8_t* Take(uint32_t* length)
    {
        const size_t left = m_size - m_offset;
        if (*length > left)
            *length = static_cast<uint32_t>(left);
        const uint8_t* bytes = m_data + m_offset;
        m_offset += *length;
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};
